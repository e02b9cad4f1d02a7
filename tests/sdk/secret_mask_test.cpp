/*
 * Checks that excerpts of secret-bearing text are masked and cut cleanly, and that JSON error
 * texts lose the values they quote.
 */
#include "sdk/secret_mask.h"

#include <gtest/gtest.h>

#include "platform/data/encoding.h"

namespace hs::Vorta {
namespace {

TEST(MaskSecrets, ExcerptsStayTextAndCutOnACharacter) {
  std::string chinese = "已登录已登录";  // 3 bytes a character
  // Seven bytes hold two 3-byte characters; the cut falls back to 6 rather than split the third.
  EXPECT_EQ(MaskedExcerpt(chinese, 7), "已登...");
  EXPECT_EQ(MaskedExcerpt(chinese, 100), chinese);
  EXPECT_TRUE(encoding::IsValidUtf8(MaskedExcerpt("a\xff\xfe b", 100)));
  // Masking comes before the cut: twelve bytes of key and quotes plus two stars fill the limit of
  // 14.
  EXPECT_EQ(MaskedExcerpt(R"({"transNo":"0123456789"})", 14), R"({"transNo":"**...)");
}

TEST(MaskSecrets, MapperErrorsLoseWhatTheyQuote) {
  EXPECT_EQ(JsonErrorReason("JSON value at $.accessToken: expected a string, got number 123456"),
            "JSON value at $.accessToken: expected a string, got number");
  EXPECT_EQ(JsonErrorReason("invalid JSON: syntax error while parsing value - invalid literal; "
                            "last read: '\"s3cr'; expected end of input"),
            "invalid JSON: syntax error while parsing value - invalid literal");
}

}  // namespace
}  // namespace hs::Vorta
