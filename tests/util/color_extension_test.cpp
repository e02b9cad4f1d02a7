/*
 * Checks the conversion between a Color and its hex text in both directions, each test walking a
 * table of inputs. One table fixes how components are rounded and clamped on the way out, another
 * which texts are read and to what values, and the last which texts are refused and what the
 * exception says.
 */
#include "util/color_extension.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace hs {
namespace {

TEST(ColorExtension, ToHexRoundsEachComponentHalvesToEven) {
  struct Case {
    Color color;
    const char* hex;
  } cases[] = {
      {{1, 1, 1, 1}, "FFFFFFFF"},
      {{1, 0, 0, 1}, "FF0000FF"},
      {{0, 0, 0, 0}, "00000000"},
      // 127.5 goes to the even 128 (the one exact half a component in 0..1 can give).
      {{0.5f, 0.5f, 0.5f, 0.5f}, "80808080"},
      {{0.499f, 0.501f, 1 / 255.0f, 254 / 255.0f}, "7F8001FE"},
      {{0.2f, 0.4f, 0.6f, 0.8f}, "336699CC"},
      {{1.5f, -1, 0, 2}, "FF0000FF"},  // outside 0..1: clamped
  };
  for (const Case& c : cases) EXPECT_EQ(ColorExtension::ToHex(c.color), c.hex) << c.hex;
}

// Six digits give alpha 1. In the ten-digit row 44 becomes the alpha and the trailing FF has no
// effect on the color.
TEST(ColorExtension, ToColorReadsRrggbbWithOptionalAlpha) {
  struct Case {
    const char* hex;
    Color color;
  } cases[] = {
      {"FF0000", {1, 0, 0, 1}},
      {"FF000080", {1, 0, 0, 128 / 255.0f}},
      {"00ff7f", {0, 1, 127 / 255.0f, 1}},
      {"aBcDeF01", {0xAB / 255.0f, 0xCD / 255.0f, 0xEF / 255.0f, 1 / 255.0f}},
      {"11223344FF", {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorExtension::ToColor(c.hex), c.color) << c.hex;
  // A byte read as n/255 is scaled back to n on writing, so eight upper-case digits survive the
  // round trip.
  for (const char* hex : {"FFFFFFFF", "336699CC", "00000000"})
    EXPECT_EQ(ColorExtension::ToHex(ColorExtension::ToColor(hex)), hex);
}

// Seven characters starting with '#' are reported by length, eight by the '#', so the length is
// judged first. The 'z' row shows that characters past the eighth are still checked.
TEST(ColorExtension, ToColorRefusesBadLengthsAndCharacters) {
  struct Case {
    const char* hex;
    const char* mention;
  } cases[] = {
      {"", "0 characters"},        {"FFFFF", "5 characters"}, {"FF00000", "7 characters"},
      {"#FF0000", "7 characters"}, {"#FF00000", "'#'"},       {"GG0000", "'G'"},
      {"FF 000", "' '"},           {"FF0000FX", "'X'"},       {"FF0000FF0z", "'z'"},
  };
  for (const Case& c : cases) {
    try {
      ColorExtension::ToColor(c.hex);
      ADD_FAILURE() << "accepted \"" << c.hex << "\"";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace hs
