#include "platform/data/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace hs {
namespace {

TEST(TextCaseTest, LowerCasesEveryLetterByFullCaseMapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"Assets/Resources/UI/Login", "assets/resources/ui/login"},
      {"ÄPFEL", "äpfel"},
      {"Ünïcödé ÀÉÎ", "ünïcödé àéî"},
      {"ΟΔΟΣ", "οδος"},                // a final capital sigma becomes the final form
      {"ΣΟΦΊΑ", "σοφία"},              // elsewhere the ordinary one
      {"İstanbul", "i\u0307stanbul"},  // one letter becomes two code points
      {"STRAẞE", "straße"},
      {"ДОБРО", "добро"},
      {"\U00010400\U00010401", "\U00010428\U00010429"},  // outside the basic plane
      {"大写ABC", "大写abc"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::LowerCase(c.in), c.out);
  }
}

// Ill-formed bytes stay as they are, and the letters around them are still lower-cased.
TEST(TextCaseTest, KeepsBytesThatAreNotUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\xFF", "\xFF"},
      {"AB\xFF"
       "CD",
       "ab\xFF"
       "cd"},
      {"Ä\xC3", "ä\xC3"},  // a cut-off sequence at the end
      {"\xC3"
       "Ä",
       "\xC3"
       "ä"},                               // a lead byte without its continuation
      {"\xED\xA0\x80Ä", "\xED\xA0\x80ä"},  // an encoded surrogate
      {"\xC0\xC1"
       "A\xF5\x80Ω",
       "\xC0\xC1"
       "a\xF5\x80ω"},                // bytes that never occur in UTF-8
      {"\x80\x80ÄÖ", "\x80\x80äö"},  // stray continuation bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::LowerCase(c.in), c.out);
  }
}

}  // namespace
}  // namespace hs
