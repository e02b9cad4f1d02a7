#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/native/secret_mask.h"

namespace hs {
namespace {

TEST(MaskSecrets, MasksTheValuesOfSecretMembersInEveryForm) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {R"({"transNo":"T1","accessKey":"K2","payType":3})",
       R"({"transNo":"***","accessKey":"***","payType":3})"},
      {R"({"accessToken" : "a\"b", "name":"n"})", R"({"accessToken" : "***", "name":"n"})"},
      // JSON held in a JSON string, as "extend" is.
      {R"({"extend":"{\"openId\":\"o\",\"accessToken\":\"tok\"}"})",
       R"({"extend":"{\"openId\":\"o\",\"accessToken\":\"***\"}"})"},
      {"pay accessKey=abc&transNo=42 done", "pay accessKey=***&transNo=*** done"},
      {R"({"ACCESSTOKEN":"x"})", R"({"ACCESSTOKEN":"***"})"},
      // Other names that contain a key, and a key without a value, stay.
      {R"({"accessKeyId":"k","myTransNo":"t"})", R"({"accessKeyId":"k","myTransNo":"t"})"},
      {"the accessToken is missing", "the accessToken is missing"},
      {R"({"transNo":""})", R"({"transNo":""})"},
      // An unterminated value is masked to the end.
      {R"({"transNo":"T1)", R"({"transNo":"***)"},
      {"transNo", "transNo"},
  };
  for (auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

// Any key ending in "token", underscores and case ignored; escaped JSON at any depth.
TEST(MaskSecrets, HidesTheValuesOfSecretKeysWhereverTheyAre) {
  const struct {
    std::string in, out;
  } cases[] = {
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
      {R"({"accessToken":"")", R"({"accessToken":"")"},  // an empty value hides nothing
      {R"({"myaccessKey":"keep","transNumber":"keep"})",
       R"({"myaccessKey":"keep","transNumber":"keep"})"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace hs
