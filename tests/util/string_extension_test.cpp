/*
 * Checks the text helpers for MD5 digests, Base64, AES and colour tags against fixed expected
 * values. Text goes in as UTF-8 bytes and ciphertext travels as Base64, so decryption has to
 * decode before it decrypts. Missing or empty input to AES gives none, while a bad key length, bad
 * Base64, a partial block or bad padding throws. One error case calls the raw crypto functions to
 * build a ciphertext with invalid padding.
 */
#include "util/string_extension.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/data/crypto.h"

namespace hs {
namespace {

// Runs fn and passes only if it throws a std::exception whose message contains part. A normal
// return is a test failure, and an exception of another type is not caught here.
template <class Fn>
void ExpectErrorNaming(Fn&& fn, const std::string& part) {
  try {
    fn();
    ADD_FAILURE() << "no error; expected one naming \"" << part << "\"";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

TEST(StringExtensionDigest, WorkedExamplesAndEmptyText) {
  struct Case {
    std::string value, md5_32, md5_16, md5_base64;
  };
  const std::vector<Case> cases = {
      {"abc", "900150983CD24FB0D6963F7D28E17F72", "3CD24FB0D6963F7D", "kAFQmDzST7DWlj99KOF/cg=="},
      {"", "D41D8CD98F00B204E9800998ECF8427E", "8F00B204E9800998", "1B2M2Y8AsgTpgAmY7PhCfg=="},
      // UTF-8 bytes of the text are digested.
      {"中文", "A7BAC2239FCDCB3A067903D8077C4A07", "9FCDCB3A067903D8", "p7rCI5/NyzoGeQPYB3xKBw=="},
  };
  // The 16-character form is the middle of the 32-character one: for abc, 90015098 is dropped in
  // front and 28E17F72 at the end. The Base64 form encodes the 16 raw digest bytes, not the hex
  // text, hence 24 characters.
  for (const auto& c : cases) {
    EXPECT_EQ(StringExtension::GetMD5_32(c.value), c.md5_32) << c.value;
    EXPECT_EQ(StringExtension::GetMD5_16(c.value), c.md5_16) << c.value;
    EXPECT_EQ(StringExtension::GetMD5_32(c.value).substr(8, 16), c.md5_16) << c.value;
    EXPECT_EQ(StringExtension::GetMD5_Base64(c.value), c.md5_base64) << c.value;
  }
}

TEST(StringExtensionBase64, TextRoundTripAndErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"abc", "YWJj"}, {"中文", "5Lit5paH"}, {"a\nb", "YQpi"}};
  for (const auto& [text, b64] : cases) {
    EXPECT_EQ(StringExtension::ToBase64(text), b64);
    EXPECT_EQ(StringExtension::FromBase64(b64), text);
  }
  ExpectErrorNaming([] { StringExtension::FromBase64("not base64!"); }, "Base64");
  // Three characters, where padded Base64 needs groups of four.
  ExpectErrorNaming([] { StringExtension::FromBase64("YWJ"); }, "Base64");
  // Bytes that are not UTF-8 read as replacement characters, as text does.
  EXPECT_EQ(StringExtension::FromBase64("/w=="), "\xEF\xBF\xBD");
}

TEST(StringExtensionAes, KnownCipherTexts) {
  // Expected values from the openssl command-line tool.
  struct Case {
    std::string plain, key, cipher;
  };
  // One row for each key size: 16, 24 and 32 bytes. The text of the second row fills a block
  // exactly, so a whole padding block follows and the cipher has 32 bytes, 44 characters in
  // Base64.
  const std::vector<Case> cases = {
      {"hello", "0123456789abcdef", "Z0x+8454yr2c7JwSWCOmOQ=="},
      {"abcdefghijklmnop", "0123456789abcdef01234567",
       "OCqOJFk/uySTZ4aPC7mbPAxnU7WuDCUICrbQ4y4xjTI="},
      {"中文测试", "0123456789abcdef0123456789abcdef", "xM+vXmHo/+bQh77BxuJD4Q=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringExtension::AesEncrypt(c.plain, c.key), c.cipher) << c.plain;
    EXPECT_EQ(StringExtension::AesDecrypt(c.cipher, c.key), c.plain) << c.plain;
  }
}

TEST(StringExtensionAes, RoundTripBlocksAndEcb) {
  // Keys are UTF-8 bytes: five Chinese characters and a letter make 16 bytes.
  const std::vector<std::string> keys = {"0123456789abcdef", "一二三四五a",
                                         "0123456789abcdef01234567",
                                         "0123456789abcdef0123456789abcdef"};
  struct Case {
    std::string plain;
    size_t base64Length;
  };
  // Padding adds 1 to 16 bytes: 15 bytes become 16, which is 24 characters, but 16 bytes become
  // 32, which is 44. The six Chinese characters take 18 bytes and so need two blocks too.
  const std::vector<Case> cases = {
      {"x", 24}, {std::string(15, 'p'), 24}, {std::string(16, 'p'), 44}, {"中文中文中文", 44}};
  for (const auto& key : keys) {
    for (const auto& c : cases) {
      auto enc = StringExtension::AesEncrypt(c.plain, key);
      ASSERT_TRUE(enc.has_value());
      EXPECT_EQ(enc->size(), c.base64Length) << key << " / " << c.plain;
      EXPECT_EQ(StringExtension::AesDecrypt(*enc, key), c.plain);
    }
  }
  // Equal plain blocks give equal cipher blocks.
  auto enc = StringExtension::AesEncrypt("0123456789ABCDEF0123456789ABCDEF", keys[0]);
  auto bytes = *crypto::Base64Decode(*enc);
  // 32 bytes of text plus a full padding block. The comparison below reads the first 32 bytes, so
  // the size must hold before it runs.
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, bytes.begin() + 16));
}

TEST(StringExtensionAes, NoneOrEmptyGivesNoneWhateverTheKey) {
  // Empty input is settled before the key is looked at, so a key of a bad length raises no error
  // here.
  for (std::string key : {"0123456789abcdef", "short", ""}) {
    EXPECT_EQ(StringExtension::AesEncrypt("", key), std::nullopt);
    EXPECT_EQ(StringExtension::AesEncrypt(std::nullopt, key), std::nullopt);
    EXPECT_EQ(StringExtension::AesDecrypt("", key), std::nullopt);
    EXPECT_EQ(StringExtension::AesDecrypt(std::nullopt, key), std::nullopt);
  }
}

TEST(StringExtensionAes, ClearErrors) {
  const std::string key = "0123456789abcdef";
  ExpectErrorNaming([] { StringExtension::AesEncrypt("x", "short"); }, "got 5 bytes");
  ExpectErrorNaming([] { StringExtension::AesEncrypt("x", "一二三四五六"); }, "got 18 bytes");
  // Both arguments are bad; the key must be the one reported.
  ExpectErrorNaming([] { StringExtension::AesDecrypt("not base64!", "short"); }, "got 5 bytes");
  ExpectErrorNaming([&] { StringExtension::AesDecrypt("not base64!", key); }, "Base64");
  // YWJj decodes to the three bytes abc, less than one 16-byte block.
  ExpectErrorNaming([&] { StringExtension::AesDecrypt("YWJj", key); }, "not a whole number");
  // One block whose plain text ends in 0 never has valid padding (what a wrong key looks like).
  std::vector<uint8_t> block(16, 'A');
  block[15] = 0;
  auto cipher = crypto::AesEcbEncrypt(crypto::AsBytes(key), block);
  // Keeps just the first cipher block, so the byte read as the padding length is the 0 set above;
  // valid lengths are 1 to 16.
  cipher.resize(16);
  ExpectErrorNaming([&] { StringExtension::AesDecrypt(crypto::Base64Encode(cipher), key); },
                    "padding");
}

TEST(StringExtensionColor, HelpersAndTags) {
  using Fn = std::function<std::optional<std::string>(std::optional<std::string_view>)>;
  const std::vector<std::pair<Fn, std::string>> helpers = {
      {StringExtension::Red, "FF0000"},   {StringExtension::Glod, "FEFE00"},
      {StringExtension::Green, "00FF00"}, {StringExtension::Yellow, "FFFF00"},
      {StringExtension::White, "FFFFFF"}, {StringExtension::Black, "000000"},
      {StringExtension::Blue, "0000FF"},  {StringExtension::BlueSea, "00FFFF"},
      {StringExtension::Gray, "666666"},
  };
  // Tags go around real text only: empty text stays empty and none stays none.
  for (const auto& [fn, code] : helpers) {
    EXPECT_EQ(fn("HP"), "[color=#" + code + "]HP[/color]");
    EXPECT_EQ(fn(""), "");
    EXPECT_EQ(fn(std::nullopt), std::nullopt);
  }
  EXPECT_EQ(StringExtension::Red("HP"), "[color=#FF0000]HP[/color]");
  // Without a colour code the text comes back bare; without text there is nothing to tag, whatever
  // the code.
  EXPECT_EQ(StringExtension::Color("HP", ""), "HP");
  EXPECT_EQ(StringExtension::Color("HP", std::nullopt), "HP");
  EXPECT_EQ(StringExtension::Color(std::nullopt, "FF0000"), std::nullopt);
  EXPECT_EQ(StringExtension::Color("", "FF0000"), "");
  // The hexadecimal text is used as it is.
  EXPECT_EQ(StringExtension::Color("名字", "#abc"), "[color=##abc]名字[/color]");
}

}  // namespace
}  // namespace hs
