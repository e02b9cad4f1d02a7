#include "sdk/secret_mask.h"

#include <gtest/gtest.h>

#include "platform/data/encoding.h"

namespace hs::Vorta {
namespace {

struct MaskCase {
  std::string in;
  std::string out;
};

TEST(MaskSecrets, HidesTheValuesOfSecretKeysWhereverTheyAre) {
  const MaskCase cases[] = {
      {R"({"productId":"p1","transNo":"T-99","accessKey":"k\"ey","payType":3})",
       R"({"productId":"p1","transNo":"***","accessKey":"***","payType":3})"},
      {R"({"eventType":1,"extend":"{\"name\":\"a\",\"accessToken\":\"tok\\\\en\"}"})",
       R"({"eventType":1,"extend":"{\"name\":\"a\",\"accessToken\":\"***\"}"})"},
      {R"({ "access_token" : "abc" , "refreshToken": 12345, "TRANSNO":"x"})",
       R"({ "access_token" : "***" , "refreshToken": ***, "TRANSNO":"***"})"},
      {"native paySdkManager.pay(accessKey=s3cret&transNo=77)",
       "native paySdkManager.pay(accessKey=***&transNo=***)"},
      {R"({"name":"token","openId":"accessKey"})", R"({"name":"token","openId":"accessKey"})"},
      {R"({"accessToken":"cut-off)", R"({"accessToken":"***)"},
      {R"({"accessToken":"")", R"({"accessToken":"***")"},
      {R"({"myaccessKey":"keep","transNumber":"keep"})",
       R"({"myaccessKey":"keep","transNumber":"keep"})"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

TEST(MaskSecrets, ExcerptsStayTextAndCutOnACharacter) {
  std::string chinese = "已登录已登录";  // 3 bytes a character
  EXPECT_EQ(MaskedExcerpt(chinese, 7), "已登...");
  EXPECT_EQ(MaskedExcerpt(chinese, 100), chinese);
  EXPECT_TRUE(encoding::IsValidUtf8(MaskedExcerpt("a\xff\xfe b", 100)));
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
