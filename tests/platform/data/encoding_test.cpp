/*
 * Pins down how text moves between UTF-8, GBK and UTF-16 views. The GBK conversions are strict and
 * throw on what they cannot map, while ToValidUtf8 repairs bad bytes with U+FFFD and Utf16Length
 * counts units of that repaired text. IsValidUtf8 is tested by itself and then used to check the
 * repaired output.
 */
#include "platform/data/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hs::encoding {
namespace {

TEST(Encoding, GbkRoundTrip) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abc/1.txt", "abc/1.txt"},
      {"中文", "\xD6\xD0\xCE\xC4"},
      {"资源/图片.png", "\xD7\xCA\xD4\xB4/\xCD\xBC\xC6\xAC.png"},
  };
  // ASCII keeps its single byte and each of these Chinese characters takes two, so the second path
  // shrinks from 17 bytes to 13.
  for (const auto& [utf8, gbk] : cases) {
    EXPECT_EQ(Utf8ToGbk(utf8), gbk) << utf8;
    EXPECT_EQ(GbkToUtf8(gbk), utf8) << utf8;
  }
}

TEST(Encoding, UnconvertibleInputThrows) {
  EXPECT_THROW(Utf8ToGbk("\xF0\x9F\x98\x80"), std::runtime_error);  // emoji: not in GBK
  EXPECT_THROW(Utf8ToGbk("a\xFF"), std::runtime_error);
  EXPECT_THROW(GbkToUtf8("\xD6"), std::runtime_error);  // half a character
  try {
    // The lead byte 0xC3 has no continuation; its offset counts from zero, after "a" and "b".
    Utf8ToGbk("ab\xC3");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("byte 2"), std::string::npos) << e.what();
  }
}

TEST(Encoding, IsValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"中文", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},          // truncated
      {"\x80", false},              // stray continuation
      {"\xD6\xD0\xCE\xC4", false},  // GBK bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(Encoding, LenientDecodingAndUtf16Lengths) {
  struct Case {
    std::string bytes, text;
    size_t utf16;
  };
  // A replacement counts as one unit. E4 B8 could begin a character and yields one; A0 cannot
  // follow ED, nor can C0 start anything, so there each byte yields its own. The literals are
  // split because "\xFFb" would read b as another hex digit.
  const std::vector<Case> cases = {
      {"", "", 0},
      {"abc", "abc", 3},
      {"中文", "中文", 2},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 2},  // a surrogate pair
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       3},
      {"\xE4\xB8", "\xEF\xBF\xBD", 1},  // truncated: one replacement for the whole prefix
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},  // surrogate: each byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(Utf16Length(c.bytes), c.utf16) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(c.bytes)));
  }
}

TEST(Encoding, OrdinalComparisonIsByUtf16CodeUnits) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // U+1F600 starts with unit D83D, below FF21, though its code point and its UTF-8 bytes sort
  // higher. "Z" before "_" would flip if case were folded.
  const std::vector<Case> cases = {
      {"a", "a", 0},
      {"B", "a", -1},
      {"a", "b", -1},
      {"ab", "a", 1},
      {"", "a", -1},
      {"Z", "_", -1},
      {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", -1},  // U+1F600 < U+FF21
      {"\xEF\xBC\xA1", "\xE4\xB8\xAD", 1},       // U+FF21 > U+4E2D
  };
  for (const auto& c : cases) {
    const int r = CompareOrdinal(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since its size is not part of the contract: -7 gives 0 - 1
    // = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    const int back = CompareOrdinal(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

}  // namespace
}  // namespace hs::encoding
