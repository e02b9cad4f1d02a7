// General helpers: largest and smallest value, page counts, a swap, a seeded random sequence that
// is the same on every device, the anti-addiction age test, a phone number length check, a
// non-ASCII test and the size text shared by the hot update and the HTTP client.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace hs {

class Utility {
 public:
  static constexpr std::string_view kAdultText = "已成年，未纳入防沉迷系统";
  static constexpr std::string_view kMinorText = "未成年，纳入防沉迷系统";
  static constexpr std::string_view kPhoneLengthText = "手机号必须是11位";

  // In the runtime's float order (NaN before every number). Empty: std::out_of_range.
  static float GetMaxValue(std::span<const float> values);
  static float GetMaxValue(std::initializer_list<float> values) {
    return GetMaxValue(std::span<const float>(values.begin(), values.size()));
  }
  static float GetMaxValue(float f1, float f2) { return GetMaxValue({f1, f2}); }
  static float GetMaxValue(float f1, float f2, float f3) { return GetMaxValue({f1, f2, f3}); }
  static float GetMaxValue(float f1, float f2, float f3, float f4) {
    return GetMaxValue({f1, f2, f3, f4});
  }
  static float GetMaxValue(float f1, float f2, float f3, float f4, float f5) {
    return GetMaxValue({f1, f2, f3, f4, f5});
  }
  static float GetMinValue(std::span<const float> values);
  static float GetMinValue(std::initializer_list<float> values) {
    return GetMinValue(std::span<const float>(values.begin(), values.size()));
  }
  static float GetMinValue(float f1, float f2) { return GetMinValue({f1, f2}); }
  static float GetMinValue(float f1, float f2, float f3) { return GetMinValue({f1, f2, f3}); }
  static float GetMinValue(float f1, float f2, float f3, float f4) {
    return GetMinValue({f1, f2, f3, f4});
  }
  static float GetMinValue(float f1, float f2, float f3, float f4, float f5) {
    return GetMinValue({f1, f2, f3, f4, f5});
  }

  // Pages for `num` items, the quotient taken in 32-bit float and rounded up. A page size of 0
  // throws std::invalid_argument.
  static float CalcPageF(int32_t num, int32_t everyPageNum);
  static int32_t CalcPage(int32_t num, int32_t everyPageNum);

  template <class T>
  static void Swap(T& a, T& b) {
    using std::swap;
    swap(a, b);
  }

  // The seeded generator's state (0 in a new Runtime).
  static int64_t seed();
  static void set_seed(int64_t value);
  static void SetSeed(int64_t mSeed) { set_seed(mSeed); }
  // Next number of the sequence, in [min, max); the arithmetic is fixed to 64-bit integers and
  // 32-bit floats so that every device gets the same numbers.
  static int32_t SeededRandom(int32_t min, int32_t max);

  // Adult or minor text for a 15- or 18-character resident identity number, on the current local
  // date; "" for "". Throws std::invalid_argument for other lengths and std::runtime_error when
  // the date characters are not a date.
  static std::string GetUserState(std::string_view num);

  static bool CheckCharChinese(char16_t c) { return c >= 128; }
  // The message unless the text is exactly 11 characters (UTF-16 code units) long.
  static std::optional<std::string> CheckPhoneCn(std::optional<std::string_view> phone);

  // "1023B", "1.5KB", "2MB", "1.33GB" (with `space` before the unit); 1 TiB and above: the digits.
  static std::string GetFormatSize(int64_t size, std::string_view space);
};

}  // namespace hs
