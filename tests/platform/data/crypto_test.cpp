/*
 * Checks the MD5, hex, Base64, AES-ECB and Ed25519 helpers against known vectors, round trips and
 * input they must refuse. Refusals come in two forms: the hex and Base64 decoders return an empty
 * optional, while AES, a finished Md5 and the stream signer throw. The signer takes the whole
 * message twice, with SecondPass between the passes and Finish last, and its result is compared
 * with the one-shot signature.
 */
#include "platform/data/crypto.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace hs::crypto {
namespace {

// The result owns a copy of the characters, so a temporary string may be passed.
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
  // The 43 characters must pile up inside the object across calls, since together they do not fill
  // MD5's 64-byte block.
  for (char ch : text) md5.Update(&ch, 1);
  EXPECT_EQ(md5.Final(), Md5Digest(text));
  // Final ends the object: neither a second digest nor more input is accepted afterwards.
  EXPECT_THROW(md5.Final(), std::logic_error);
  EXPECT_THROW(md5.Update("x"), std::logic_error);
}

TEST(CryptoHex, CaseAndRoundTrip) {
  std::vector<uint8_t> b = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(ToHex(b), "000fa5ff");
  EXPECT_EQ(ToHex(b, true), "000FA5FF");
  EXPECT_EQ(FromHex("000FA5ff"), b);
  // An odd number of digits leaves half a byte, and "z" is no hex digit; both give no value
  // instead of a shortened result.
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
  // All byte values, zero included. 256 is 85 groups of three and one byte over, so the text also
  // ends in padding.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(CryptoBase64, RejectsWhatIsNotBase64) {
  // Wrong lengths, padding at the start or in the middle, and foreign characters. "Z===" has a
  // valid length, but its one character carries 6 bits, too few for a byte.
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
  // ECB encrypts each block on its own, so the first one still matches the standard's vector
  // although a padding block follows.
  EXPECT_EQ(ToHex(std::span(enc).first(16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(AesEcbDecrypt(key, enc), plain);
}

TEST(CryptoAes, RoundTripEveryKeySizeAndLength) {
  for (size_t keyLen : {16u, 24u, 32u}) {
    std::vector<uint8_t> key(keyLen, 0x5a);
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 100u}) {
      std::vector<uint8_t> plain(len, 0x42);
      auto enc = AesEcbEncrypt(key, plain);
      // Padding adds 1 to 16 bytes: 15 gives 16, 16 gives 32 and 100 gives 112.
      EXPECT_EQ(enc.size(), (len / 16 + 1) * 16);
      EXPECT_EQ(AesEcbDecrypt(key, enc), plain) << keyLen << "/" << len;
    }
  }
}

TEST(CryptoAes, ClearErrors) {
  auto key = Bytes("0123456789abcdef");
  // Passes when fn throws and the message contains `part`. ADD_FAILURE records the failure without
  // throwing by default, so the catch below does not swallow it.
  auto expectMessage = [](auto fn, const std::string& part) {
    try {
      fn();
      ADD_FAILURE() << "no error, expected one naming: " << part;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  };
  expectMessage([&] { AesEcbEncrypt(Bytes("short"), Bytes("x")); }, "got 5 bytes");
  // Key and data are both of a wrong length here; the message must name the key's.
  expectMessage([&] { AesEcbDecrypt(Bytes(std::string(33, 'k')), Bytes("x")); }, "got 33 bytes");
  expectMessage([&] { AesEcbDecrypt(key, std::vector<uint8_t>(17)); }, "not a whole number");
  expectMessage([&] { AesEcbDecrypt(key, {}); }, "empty");
  // Swap the padding block for a block whose plain text ends in 0: never valid PKCS#7.
  std::vector<uint8_t> plain(16, 0x41);
  plain[15] = 0;
  auto enc = AesEcbEncrypt(key, plain);
  // Both blocks are now the same, and ECB decrypts the last one to the plain text ending in 0,
  // where PKCS#7 needs 1 to 16.
  std::copy(enc.begin(), enc.begin() + 16, enc.begin() + 16);
  expectMessage([&] { AesEcbDecrypt(key, enc); }, "padding");
}

// Feeds `msg` in pieces of `piece` bytes.
void Feed(Ed25519StreamSigner& s, const std::vector<uint8_t>& msg, size_t piece) {
  // `piece` must not be 0, or the loop would not advance. An empty message makes no Update call at
  // all.
  for (size_t at = 0; at < msg.size(); at += piece)
    s.Update(std::span<const uint8_t>(msg).subspan(at, std::min(piece, msg.size() - at)));
}

// However the message is cut, in either pass, the streamed signature is the one-shot one.
TEST(CryptoEd25519, StreamedSignatureIsTheOneShotSignature) {
  std::mt19937 rng(11);
  auto key = Ed25519GenerateKeyPair();
  for (size_t n : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{129}, size_t{200003}}) {
    std::vector<uint8_t> msg(n);
    for (auto& b : msg) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> expected = Ed25519Sign(key.privateKey, msg);
    // Pieces for the first and the second pass. n + 1 hands over the message whole and stays above
    // 0 when n is 0.
    const std::pair<size_t, size_t> cuts[] = {{n + 1, n + 1}, {1, 4096}, {7, 128}, {65536, 3}};
    for (auto [first, second] : cuts) {
      if (n > 100000 && (first < 64 || second < 64)) continue;  // byte by byte is only slow
      SCOPED_TRACE(std::to_string(n) + " bytes in pieces of " + std::to_string(first) + ", then " +
                   std::to_string(second));
      Ed25519StreamSigner s(key.privateKey);
      Feed(s, msg, first);
      s.SecondPass();
      Feed(s, msg, second);
      std::vector<uint8_t> sig = s.Finish();
      EXPECT_EQ(sig, expected);
      EXPECT_TRUE(Ed25519Verify(key.publicKey, msg, sig));
    }
  }
}

TEST(CryptoEd25519, StreamedSignerRefusesMisuse) {
  auto key = Ed25519GenerateKeyPair().privateKey;
  const std::vector<uint8_t> msg(100, 1);
  EXPECT_THROW(Ed25519StreamSigner(std::vector<uint8_t>(31)), std::invalid_argument);
  {
    Ed25519StreamSigner s(key);
    Feed(s, msg, 10);
    EXPECT_THROW(s.Finish(), std::logic_error) << "no second pass";
  }
  {
    Ed25519StreamSigner s(key);
    Feed(s, msg, 10);
    s.SecondPass();
    EXPECT_THROW(s.SecondPass(), std::logic_error);
    // 99 of the 100 bytes: Finish must notice that the passes differ in length.
    s.Update(std::span<const uint8_t>(msg).first(99));
    EXPECT_THROW(s.Finish(), std::logic_error) << "a second pass shorter than the first";
    EXPECT_THROW(s.Update(msg), std::logic_error) << "after the end";
  }
}

}  // namespace
}  // namespace hs::crypto
