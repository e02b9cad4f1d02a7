// ColorExtension: colours to and from hexadecimal text.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/math.h"

namespace hs {

class ColorExtension {
 public:
  // Eight upper-case hexadecimal digits RRGGBBAA: each component (clamped to 0..1) times 255,
  // rounded to the nearest integer, halves to even.
  static std::string ToHex(Color color);
  // The colour of the text RRGGBB (opaque) or RRGGBBAA; characters after the eighth are ignored.
  // Throws std::invalid_argument for text shorter than 6 characters, of exactly 7, or holding a
  // character that is not a hexadecimal digit (a "#" prefix included).
  static Color ToColor(std::string_view hex);
};

}  // namespace hs
