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

// Keys written with JSON escapes are the keys JSON reads, at any depth of escaping.
TEST(MaskSecrets, JudgesKeysOnTheirDecodedText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {R"({"eventType":2,"extend":"tr\u0061nsNo=TN-ESC \u0061ccessKey=AK-ESC"})",
       R"({"eventType":2,"extend":"tr\u0061nsNo=*** \u0061ccessKey=***"})"},
      {R"({"tr\u0061nsNo":"T1","\u0041CCESS\u005fTOKEN" : "tok"})",
       R"({"tr\u0061nsNo":"***","\u0041CCESS\u005fTOKEN" : "***"})"},
      {R"({"extend":"{\"\\u0061ccessToken\":\"tok\"}"})",
       R"({"extend":"{\"\\u0061ccessToken\":\"***\"}"})"},
      {R"({"extend":"{\"inner\":\"{\\\"\\\\u0061ccessKey\\\":\\\"k\\\"}\"}"})",
       R"({"extend":"{\"inner\":\"{\\\"\\\\u0061ccessKey\\\":\\\"***\\\"}\"}"})"},
      // An escaped separator, and escapes inside a bare value, are read through.
      {R"(tr\u0061nsNo\u003dTN-1 accessKey=AK\u002d2 end)",
       R"(tr\u0061nsNo\u003d*** accessKey=*** end)"},
      // An escape that is no key character ends the word before a key; after backslashes a
      // letter may be an escape ("\n") or the key's own.
      {R"(a\ntransNo=T1 \u002daccessKey=K2 \u00e9transNo=T3)",
       R"(a\ntransNo=*** \u002daccessKey=*** \u00e9transNo=***)"},
      {R"(\\transNo=T1 \\taccessKey=K2 \\\"transNo\\\":\\\"T3\\\")",
       R"(\\transNo=*** \\taccessKey=*** \\\"transNo\\\":\\\"***\\\")"},
      {R"(transNo=AB\\CD accessKey=K\nL end)", R"(transNo=*** accessKey=*** end)"},
      // Escaped names that only contain a key stay, as their plain forms do.
      {R"({"x\u0061ccessKey":"k","tr\u0061nsNumber":"n","\u006dyTransNo":"t"})",
       R"({"x\u0061ccessKey":"k","tr\u0061nsNumber":"n","\u006dyTransNo":"t"})"},
      // Escapes that are cut off or not hexadecimal decode to nothing.
      {R"({"tr\u00zznsNo":"v","transNo\u00")", R"({"tr\u00zznsNo":"v","transNo\u00")"},
      {std::string(1000, '\\') + "transNo=T", std::string(1000, '\\') + "transNo=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace hs
