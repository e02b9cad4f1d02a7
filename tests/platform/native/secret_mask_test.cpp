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

}  // namespace
}  // namespace hs
