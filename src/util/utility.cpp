/*
 * Computes extremes, page counts, seeded random numbers, an age verdict from an identity number
 * and size texts. Two parts depend on more than their arguments: the random sequence keeps its
 * seed in the current Runtime's state, and the age test reads that Runtime's clock. Float results
 * that become integers pass through one saturating conversion. Unusable input mostly ends in an
 * exception, while the phone check returns its message instead.
 */
#include "util/utility.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/core/runtime.h"
#include "platform/data/encoding.h"
#include "util/date_format_info.h"
#include "util/date_time.h"

namespace hs {
namespace {

// Shared by seed, set_seed and SeededRandom, so one caller's draw shifts what the next caller
// gets.
struct UtilityState {
  int64_t seed = 0;
};

// The runtime's float order: NaN first, then numbers ascending.
bool FloatLess(float a, float b) {
  // Two NaNs compare as equal, which keeps this a strict order. For the values NaN and 1,
  // GetMaxValue gives 1 and GetMinValue gives NaN.
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a < b;
}

// Truncation toward zero that saturates instead of overflowing.
int32_t TruncateToInt32(float x) {
  if (std::isnan(x)) return 0;
  // The bound is 2^31, one above the largest int32_t, which a float cannot hold exactly, hence >=.
  // The lower bound itself fits, hence the strict <. Casting a float outside this range is
  // undefined behaviour.
  if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (x < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// The birth date characters as digits; anything else is not a date.
void RequireDigits(std::string_view date, std::string_view pattern) {
  for (char c : date) {
    if (c < '0' || c > '9') {
      throw std::runtime_error("GetUserState: birth date \"" + std::string(date) +
                               "\" of the identity number is not a date (" + std::string(pattern) +
                               ")");
    }
  }
}

// RequireDigits must have passed first, since nothing is checked here. Callers give at most four
// digits, so the int cannot overflow.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

float Utility::GetMaxValue(std::span<const float> values) {
  if (values.empty()) throw std::out_of_range("GetMaxValue: the array of values is empty");
  float best = values[0];
  for (float v : values.subspan(1))
    if (FloatLess(best, v)) best = v;
  return best;
}

float Utility::GetMinValue(std::span<const float> values) {
  if (values.empty()) throw std::out_of_range("GetMinValue: the array of values is empty");
  float best = values[0];
  for (float v : values.subspan(1))
    if (FloatLess(v, best)) best = v;
  return best;
}

float Utility::CalcPageF(int32_t num, int32_t everyPageNum) {
  if (everyPageNum == 0) throw std::invalid_argument("CalcPage: everyPageNum must not be 0");
  // 7 items at 3 per page give 2.33 and so 3 pages; an integer division would drop the fraction
  // that ceil needs.
  const float q = static_cast<float>(num) / static_cast<float>(everyPageNum);
  return std::ceil(q);
}

int32_t Utility::CalcPage(int32_t num, int32_t everyPageNum) {
  return TruncateToInt32(CalcPageF(num, everyPageNum));
}

int64_t Utility::seed() {
  return Runtime::Current().State<UtilityState>().seed;
}

void Utility::set_seed(int64_t value) {
  Runtime::Current().State<UtilityState>().seed = value;
}

int32_t Utility::SeededRandom(int32_t min, int32_t max) {
  auto& state = Runtime::Current().State<UtilityState>();
  // Wrap-around products as the 64-bit signed arithmetic of the original gives; % keeps the
  // dividend's sign.
  const auto product = static_cast<int64_t>(static_cast<uint64_t>(state.seed) * 9301u + 49297u);
  // From seed 0 the first state is 49297, which for min 0 and max 100 gives 21.13 and returns 21.
  // The second state is 165494, which returns 70.
  state.seed = product % 233280;
  const auto range = static_cast<int32_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min));
  const float x = static_cast<float>(state.seed) / 233280.0f * static_cast<float>(range) +
                  static_cast<float>(min);
  return TruncateToInt32(x);
}

std::string Utility::GetUserState(std::string_view num) {
  if (num.empty()) return {};
  std::string_view date;
  std::string_view pattern;
  int year = 0;
  if (num.size() == 15) {
    date = num.substr(6, 6);
    pattern = "yyMMdd";
    RequireDigits(date, pattern);
    year = DateFormatInfo::Current().ToFourDigitYear(Number(date.substr(0, 2)));
    // Dropping the year leaves MMdd in both branches, so month and day are read from the same
    // offsets below.
    date.remove_prefix(2);
  } else if (num.size() == 18) {
    date = num.substr(6, 8);
    pattern = "yyyyMMdd";
    RequireDigits(date, pattern);
    year = Number(date.substr(0, 4));
    date.remove_prefix(4);
  } else {
    // Without a birth date the age is unknown; counting it as adult would let any text pass.
    throw std::invalid_argument("GetUserState: an identity number has 15 or 18 characters, got " +
                                std::to_string(encoding::Utf16Length(num)));
  }
  const int month = Number(date.substr(0, 2));
  const int day = Number(date.substr(2, 2));
  try {
    // Built only for its range check: a month 13 or a 30 February ends in the catch.
    DateTime(year, month, day);
  } catch (const std::out_of_range&) {
    throw std::runtime_error(
        "GetUserState: birth date \"" + std::string(num.substr(6, pattern.size())) +
        "\" of the identity number is not a date (" + std::string(pattern) + ")");
  }
  const DateTime today = DateTime::FromTimePoint(Runtime::Current().Now()).ToLocalTime();
  const int years = today.Year() - year;
  bool adult = years > 18;
  // In the year of the 18th birthday the day decides: someone born on 2000-05-20 is a minor on
  // 2018-05-19 and an adult the day after.
  if (years == 18) {
    adult = today.Month() > month || (today.Month() == month && today.Day() >= day);
  }
  return std::string(adult ? kAdultText : kMinorText);
}

std::optional<std::string> Utility::CheckPhoneCn(std::optional<std::string_view> phone) {
  if (!phone || encoding::Utf16Length(*phone) != 11) return std::string(kPhoneLengthText);
  return std::nullopt;
}

std::string Utility::GetFormatSize(int64_t size, std::string_view space) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = kKB * 1024;
  constexpr int64_t kGB = kMB * 1024;
  constexpr int64_t kTB = kGB * 1024;
  const std::string spacer(space);
  if (size < kKB) return std::to_string(size) + spacer + "B";
  if (size >= kTB) return std::to_string(size);
  const char* unit = "KB";
  double divisor = static_cast<double>(kKB);
  // The unit is chosen before rounding, so 1048575 bytes stay in KB and come out as 1024KB, not
  // 1MB.
  if (size >= kGB) {
    unit = "GB";
    divisor = static_cast<double>(kGB);
  } else if (size >= kMB) {
    unit = "MB";
    divisor = static_cast<double>(kMB);
  }
  // Two decimals, halves to even, the way the runtime rounds: scale, round, scale back.
  const double value = std::nearbyint(static_cast<double>(size) / divisor * 100.0) / 100.0;
  char buffer[64];
  // Without a precision argument to_chars writes the shortest digits, so 2 MiB reads 2MB and not
  // 2.00MB.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  (void)ec;  // a value below 1025 always fits
  return std::string(buffer, end) + spacer + unit;
}

}  // namespace hs
