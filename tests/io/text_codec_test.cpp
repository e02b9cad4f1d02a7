#include "io/text_codec.h"

#include <gtest/gtest.h>

namespace hs {
namespace {

TEST(TextCodecTest, DecodeUtf8ReplacesMaximalSubparts) {
  using namespace std::string_literals;
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // the byte-order mark is an ordinary character here
      {"\xFF", R},
      {"\xC0\xAF", R + R},  // overlong
      {"\xE4\xB8", R},      // cut off: one replacement for the subpart
      {"\xE4\xB8x", R + "x"},
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80"
       "b",
       "a" + R + "b"},
      {"\0x"s, "\0x"s},
  };
  for (const auto& c : cases) EXPECT_EQ(text::DecodeUtf8(c.in), c.out) << c.in;
}

TEST(TextCodecTest, ToLowerHandlesNonAscii) {
  EXPECT_EQ(text::ToLower(".PNG"), ".png");
  EXPECT_EQ(text::ToLower("\xC3\x84"
                          "B"),
            "\xC3\xA4"
            "b");  // ÄB -> äb
  EXPECT_EQ(text::ToLower("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
  EXPECT_EQ(text::ToLower("a\xFF"), "a\xFF");
}

}  // namespace
}  // namespace hs
