/*
 * Checks how ZipHelper turns text into Base64, with or without gzip in between, and back again.
 * Packing compresses first and encodes second, so unpacking can fail in the Base64 step or in the
 * gzip step, and both must end in runtime_error. The byte-level Compress and Decompress are tested
 * directly for header, trailer and joined members. The isZip switch bypasses the text conversion
 * when off; its state belongs to the Runtime, which the fixture makes anew for each test.
 */
#include "io/zip_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "platform/data/crypto.h"

namespace hs {
namespace {

using testing_io::IoTest;

using ZipHelperTest = IoTest;

// While the switch is on, a missing text and an empty one both give "", with either flag, so
// callers cannot tell them apart afterwards.
TEST_F(ZipHelperTest, EmptyTextStaysEmpty) {
  for (bool flag : {true, false}) {
    EXPECT_EQ(ZipHelper::GZipCompressString(std::string(), flag), "");
    EXPECT_EQ(ZipHelper::GZipDecompressString(std::string(), flag), "");
    EXPECT_EQ(ZipHelper::GZipCompressString(std::nullopt, flag), "");
    EXPECT_EQ(ZipHelper::GZipDecompressString(std::nullopt, flag), "");
  }
}

TEST_F(ZipHelperTest, PlainBase64WithoutCompression) {
  EXPECT_EQ(ZipHelper::GZipCompressString(std::string("hello"), false), "aGVsbG8=");
  EXPECT_EQ(ZipHelper::GZipDecompressString(std::string("aGVsbG8="), false), "hello");
}

TEST_F(ZipHelperTest, RoundTrips) {
  std::string longText;
  for (int i = 0; i < 500; ++i)
    longText += "line " + std::to_string(i) + " \xE4\xB8\xAD\xE6\x96\x87\n";
  const std::string texts[] = {"a", "\xE4\xB8\xAD\xE6\x96\x87 text", longText,
                               std::string(5000, 'z')};
  for (const auto& s : texts) {
    auto packed = ZipHelper::GZipCompressString(s, true);
    ASSERT_TRUE(packed);
    EXPECT_EQ(ZipHelper::GZipDecompressString(packed, true), s);
  }
  // The 500 lines add up to 7890 bytes. Base64 adds a third, so for the packed text to stay under
  // half of that, the gzip data must be below about 2960 bytes.
  EXPECT_GT(longText.size(), 1024u);
  EXPECT_LT(ZipHelper::GZipCompressString(longText, true)->size(), longText.size() / 2);
}

TEST_F(ZipHelperTest, HeaderIsTheFixedTenBytes) {
  Bytes raw{'a', 'b', 'c'};
  Bytes z = ZipHelper::Compress(raw);
  // Ten header bytes and eight trailer bytes are the least a member can have, and the slices below
  // rely on them.
  ASSERT_GE(z.size(), 18u);
  EXPECT_EQ(Bytes(z.begin(), z.begin() + 10),
            (Bytes{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}));
  // Trailer: CRC-32 of "abc" (0x352441C2) and the length, little-endian.
  EXPECT_EQ(Bytes(z.end() - 8, z.end()), (Bytes{0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0}));
  EXPECT_EQ(ZipHelper::Decompress(z), raw);
  EXPECT_EQ(ZipHelper::Decompress(ZipHelper::Compress(Bytes{})), Bytes{});
}

TEST_F(ZipHelperTest, SwitchedOffGivesInputBack) {
  // When off, text passes through whatever the flag says, even if it is not Base64, and nullopt
  // stays nullopt instead of becoming "".
  ZipHelper::set_isZip(false);
  EXPECT_FALSE(ZipHelper::isZip());
  EXPECT_EQ(ZipHelper::GZipCompressString(std::string("raw"), true), "raw");
  EXPECT_EQ(ZipHelper::GZipDecompressString(std::string("not base64!"), true), "not base64!");
  EXPECT_EQ(ZipHelper::GZipCompressString(std::nullopt, true), std::nullopt);
  EXPECT_EQ(ZipHelper::GZipDecompressString(std::nullopt, true), std::nullopt);
}

TEST_F(ZipHelperTest, SwitchIsPerRuntime) {
  // In declaration order this follows the test that leaves the switch off, so a value shared by
  // the whole process would show here as false.
  EXPECT_TRUE(ZipHelper::isZip());
}

TEST_F(ZipHelperTest, BadInputFailsClearly) {
  auto valid = *ZipHelper::GZipCompressString(std::string("some text to compress"), true);
  auto gz = *crypto::Base64Decode(valid);
  auto b64 = [](const Bytes& b) { return crypto::Base64Encode(b); };
  ASSERT_GT(gz.size(), 18u);
  const size_t n = gz.size();
  Bytes badCrc = gz;
  // The trailer is four CRC bytes, n - 8 to n - 5, and four length bytes, n - 4 to n - 1. This
  // flips a bit in the CRC; the next one changes the top byte of the length.
  badCrc.at(n - 6) ^= 0x01;
  Bytes badLength = gz;
  badLength.at(n - 1) ^= 0x01;
  Bytes badMagic = gz;
  badMagic[0] = 0x1E;
  // Cuts into the length field only, so the compressed data and the CRC are still whole.
  Bytes truncated(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(n - 3));
  Bytes trailing = gz;
  // Further members may follow a trailer, but a lone zero byte does not start one.
  trailing.push_back(0x00);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"not base64", "%%%not base64%%%"},
      {"base64 without padding", "aGVsbG8"},
      {"base64 of plain text", b64(Bytes{'h', 'e', 'l', 'l', 'o'})},
      {"bad crc", b64(badCrc)},
      {"bad length", b64(badLength)},
      {"bad magic", b64(badMagic)},
      {"truncated", b64(truncated)},
      {"trailing garbage", b64(trailing)},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ZipHelper::GZipDecompressString(c.text, true), std::runtime_error) << c.what;
  }
  // Not gzip, but valid Base64 that is not asked to decompress: decoded with U+FFFD.
  EXPECT_EQ(ZipHelper::GZipDecompressString(b64(Bytes{'a', 0xFF}), false), "a\xEF\xBF\xBD");
}

TEST_F(ZipHelperTest, ConcatenatedMembersDecompressInFull) {
  Bytes a = ZipHelper::Compress(Bytes{'a', 'b'});
  Bytes b = ZipHelper::Compress(Bytes{'c'});
  a.insert(a.end(), b.begin(), b.end());
  // Each member has its own header and trailer; the outputs are joined in order, not stopped after
  // the first.
  EXPECT_EQ(ZipHelper::Decompress(a), (Bytes{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace hs
