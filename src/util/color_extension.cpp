#include "util/color_extension.h"

#include <cmath>
#include <stdexcept>

namespace hs {

namespace {

int Byte(float component) {
  if (!(component > 0)) return 0;  // also NaN
  if (component >= 1) return 255;
  // nearbyint rounds halves to even in the default rounding mode, which the process keeps.
  return static_cast<int>(std::nearbyint(static_cast<double>(component) * 255.0));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ColorExtension::ToHex(Color color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (float c : {color.r, color.g, color.b, color.a}) {
    const int b = Byte(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Color ColorExtension::ToColor(std::string_view hex) {
  if (hex.size() < 6 || hex.size() == 7)
    throw std::invalid_argument("ToColor: \"" + std::string(hex) +
                                "\" is not RRGGBB or RRGGBBAA (it has " +
                                std::to_string(hex.size()) + " characters)");
  for (size_t i = 0; i < hex.size(); ++i)
    if (HexDigit(hex[i]) < 0)
      throw std::invalid_argument("ToColor: \"" + std::string(hex) + "\" holds '" +
                                  std::string(1, hex[i]) + "', not a hexadecimal digit, at " +
                                  std::to_string(i + 1));
  auto byte = [&](size_t at) {
    return static_cast<float>(HexDigit(hex[at]) * 16 + HexDigit(hex[at + 1])) / 255.0f;
  };
  return {byte(0), byte(2), byte(4), hex.size() >= 8 ? byte(6) : 1.0f};
}

}  // namespace hs
