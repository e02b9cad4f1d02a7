// The zlib adapter under ZipHelper.
#include "platform/archive/gzip.h"

#include <gtest/gtest.h>

#include <random>

namespace hs {
namespace {

// The seed fixes the bytes, so a failure repeats with the same data. Values stay in 0 to 15, which
// leaves half the bits of each byte for the compressor to save.
std::vector<uint8_t> Sample(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % 16);  // compressible but not trivial
  return v;
}

TEST(GzipAdapterTest, RoundTripAtEveryLevelAndSize) {
  for (int level : {0, 1, 6, 9}) {
    // 0 and 1 are the smallest inputs, 1023 and 1025 lie on either side of 1024, and 300000 is far
    // larger than the rest. The header must come out the same at each level, for empty input too.
    for (size_t n : {size_t{0}, size_t{1}, size_t{1023}, size_t{1025}, size_t{300000}}) {
      auto data = Sample(n, static_cast<unsigned>(n));
      auto z = gzip::Compress(data, level);
      EXPECT_TRUE(std::equal(std::begin(gzip::kHeader), std::end(gzip::kHeader), z.begin()));
      EXPECT_EQ(gzip::Decompress(z), data) << level << " " << n;
    }
  }
}

TEST(GzipAdapterTest, ReadsHeadersWithOptionalFields) {
  // A member with a file name field (FNAME), as the gzip tool writes.
  auto z = gzip::Compress(std::vector<uint8_t>{'h', 'i'});
  // The ten fixed header bytes come first and byte 3 holds the flags. With 0x08 set, a
  // zero-terminated name has to stand between the header and the deflate data, so the rest of z
  // follows it.
  std::vector<uint8_t> named(z.begin(), z.begin() + 10);
  named[3] = 0x08;
  for (char c : std::string("f.txt")) named.push_back(static_cast<uint8_t>(c));
  named.push_back(0);
  named.insert(named.end(), z.begin() + 10, z.end());
  EXPECT_EQ(gzip::Decompress(named), (std::vector<uint8_t>{'h', 'i'}));
}

TEST(GzipAdapterTest, OutputLimit) {
  auto z = gzip::Compress(std::vector<uint8_t>(100000, 0));
  EXPECT_THROW(gzip::Decompress(z, 1000), std::runtime_error);
  EXPECT_EQ(gzip::Decompress(z, 200000).size(), 100000u);
}

TEST(GzipAdapterTest, RejectsWhatIsNotGzip) {
  EXPECT_THROW(gzip::Decompress({}), std::runtime_error);
  EXPECT_THROW(gzip::Decompress(std::vector<uint8_t>{0x1F}), std::runtime_error);
  // A bare header has no deflate data and no trailer, so it counts as cut off.
  EXPECT_THROW(gzip::Decompress(std::vector<uint8_t>(gzip::kHeader, gzip::kHeader + 10)),
               std::runtime_error);
  EXPECT_THROW(gzip::Compress({}, 11), std::invalid_argument);
}

}  // namespace
}  // namespace hs
