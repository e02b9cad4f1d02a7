/*
 * Compares the MD5, hex, Base64 and AES-ECB helpers with known answers, then makes encoding and
 * decoding cancel out. FromHex and Base64Decode report bad input as an empty optional, while
 * misuse of a finished Md5 and bad AES input raise exceptions. The AES vector test builds its key
 * and plain text with FromHex and compares through ToHex, so a hex fault shows up there too.
 */
#include "platform/data/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hs::crypto {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(CryptoMd5, KnownDigests) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(Md5Digest(c.input)), c.hex) << c.input.size();
  }
}

TEST(CryptoMd5, StreamingEqualsOneShot) {
  std::string text = "The quick brown fox jumps over the lazy dog";
  Md5 md5;
  // Single-byte calls make the object gather its input over 43 updates, fewer than the 64 bytes of
  // one MD5 block.
  for (char ch : text) md5.Update(&ch, 1);
  EXPECT_EQ(md5.Final(), Md5Digest(text));
  // The Final above closed the object, so both a second Final and a later Update must throw.
  EXPECT_THROW(md5.Final(), std::logic_error);
  EXPECT_THROW(md5.Update("x"), std::logic_error);
}

TEST(CryptoHex, CaseAndRoundTrip) {
  std::vector<uint8_t> b = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(ToHex(b), "000fa5ff");
  EXPECT_EQ(ToHex(b, true), "000FA5FF");
  EXPECT_EQ(FromHex("000FA5ff"), b);
  // Three digits leave half a byte over; "zz" has an even length but no hex digits.
  EXPECT_FALSE(FromHex("abc").has_value());
  EXPECT_FALSE(FromHex("zz").has_value());
}

TEST(CryptoBase64, EncodeDecodeVectors) {
  // RFC 4648 test vectors.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Base64Encode(plain), text);
    auto back = Base64Decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(AsString(*back), plain);
  }
  // 256 bytes make 85 groups of three with one byte left over, so the text ends in "==".
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(CryptoBase64, RejectsWhatIsNotBase64) {
  // Covers wrong padding counts, a lone character (6 bits, less than a byte), a character outside
  // the alphabet, and padding before or between data.
  for (std::string_view bad :
       {"Zg=", "Zg===", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm9", "é"}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
  // Wrapped lines are accepted.
  EXPECT_EQ(AsString(*Base64Decode("Zm9v\r\nYmFy")), "foobar");
}

TEST(CryptoAes, Fips197VectorAndPadding) {
  // FIPS-197 C.1 (AES-128) first block; PKCS#7 adds a whole padding block to a 16-byte input.
  auto key = *FromHex("000102030405060708090a0b0c0d0e0f");
  auto plain = *FromHex("00112233445566778899aabbccddeeff");
  auto enc = AesEcbEncrypt(key, plain);
  ASSERT_EQ(enc.size(), 32u);
  EXPECT_EQ(ToHex(std::span(enc).first(16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(AesEcbDecrypt(key, enc), plain);
}

TEST(CryptoAes, RoundTripEveryKeySizeAndLength) {
  for (size_t keyLen : {16u, 24u, 32u}) {
    std::vector<uint8_t> key(keyLen, 0x5a);
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 100u}) {
      std::vector<uint8_t> plain(len, 0x42);
      auto enc = AesEcbEncrypt(key, plain);
      // Padding adds 1 to 16 bytes: length 15 gives 16, 16 gives 32, and 100 gives (6 + 1) * 16 =
      // 112.
      EXPECT_EQ(enc.size(), (len / 16 + 1) * 16);
      EXPECT_EQ(AesEcbDecrypt(key, enc), plain) << keyLen << "/" << len;
    }
  }
}

TEST(CryptoAes, ClearErrors) {
  auto key = Bytes("0123456789abcdef");
  auto expectMessage = [](auto fn, const std::string& part) {
    try {
      fn();
      ADD_FAILURE() << "no error, expected one naming: " << part;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  };
  expectMessage([&] { AesEcbEncrypt(Bytes("short"), Bytes("x")); }, "got 5 bytes");
  expectMessage([&] { AesEcbDecrypt(Bytes(std::string(33, 'k')), Bytes("x")); }, "got 33 bytes");
  expectMessage([&] { AesEcbDecrypt(key, std::vector<uint8_t>(17)); }, "not a whole number");
  expectMessage([&] { AesEcbDecrypt(key, {}); }, "empty");
  // Swap the padding block for a block whose plain text ends in 0: never valid PKCS#7.
  std::vector<uint8_t> plain(16, 0x41);
  plain[15] = 0;
  auto enc = AesEcbEncrypt(key, plain);
  // ECB encrypts blocks independently, so the copied first block decrypts to the same 16 bytes in
  // last place, and the final 0 is read as the padding count.
  std::copy(enc.begin(), enc.begin() + 16, enc.begin() + 16);
  expectMessage([&] { AesEcbDecrypt(key, enc); }, "padding");
}

}  // namespace
}  // namespace hs::crypto
