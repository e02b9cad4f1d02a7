// Patches against an earlier version: a changed file comes back byte for byte from the old one and
// a patch far smaller than the file; everything that is not that patch of that file is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/archive/zstd_patch.h"

namespace hs {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// `old` with a tenth of it replaced by other random blocks.
Bytes Changed(const Bytes& old, uint32_t seed) {
  Bytes b = old;
  std::mt19937 rng(seed);
  for (size_t at = 0; at + 4096 <= b.size(); at += 40960)
    for (size_t i = 0; i < 4096; ++i) b[at + i] = static_cast<uint8_t>(rng());
  return b;
}

TEST(ZstdPatch, AChangedFileComesBackFromItsPreviousVersion) {
  const Bytes old = Random(4 << 20, 1), next = Changed(old, 2);
  const Bytes patch = zstd_patch::Make(old, next);
  EXPECT_LT(patch.size(), next.size() / 5) << "a tenth changed: the patch is about a tenth";
  EXPECT_EQ(zstd_patch::Apply(old, patch, next.size()), next);
  // Edge sizes: an empty previous file (the patch is the whole file) and an empty next one.
  EXPECT_EQ(zstd_patch::Apply({}, zstd_patch::Make({}, next), next.size()), next);
  EXPECT_EQ(zstd_patch::Apply(old, zstd_patch::Make(old, {}), 0), Bytes{});
}

TEST(ZstdPatch, WhatIsNotThePatchOfThatFileIsRefused) {
  const Bytes old = Random(1 << 20, 3), next = Changed(old, 4);
  const Bytes patch = zstd_patch::Make(old, next);
  Bytes damaged = patch;
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes otherOld = old;
  otherOld[12345] ^= 1;
  Bytes trailing = patch;
  trailing.push_back(0);
  struct Case {
    const char* what;
    Bytes previous, patch;
    size_t expected;
  } cases[] = {
      {"a damaged patch", old, damaged, next.size()},
      {"another previous file", otherOld, patch, next.size()},
      {"a listed size below what it makes", old, patch, next.size() - 1},
      {"a listed size above what it makes", old, patch, next.size() + 1},
      {"a truncated patch", old, Bytes(patch.begin(), patch.end() - 9), next.size()},
      {"bytes after the frame", old, trailing, next.size()},
      {"no zstd frame", old, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, next.size()},
      {"nothing", old, Bytes{}, next.size()},
  };
  for (const auto& c : cases)
    EXPECT_THROW(zstd_patch::Apply(c.previous, c.patch, c.expected), std::runtime_error) << c.what;
}

TEST(ZstdPatch, AWindowAboveTheLimitIsRefused) {
  // 3 MiB of files make a window of 2^22; a limit of 2^20 refuses it before it is used.
  const Bytes old = Random(2 << 20, 5), next = Changed(old, 6);
  const Bytes patch = zstd_patch::Make(old, next);
  EXPECT_THROW(zstd_patch::Apply(old, patch, next.size(), 20), std::runtime_error);
  EXPECT_EQ(zstd_patch::Apply(old, patch, next.size(), 23), next);
  // Made for that limit, the patch applies under it, the previous file then being longer than
  // the window.
  const Bytes narrow = zstd_patch::Make(old, next, 3, 20);
  EXPECT_EQ(zstd_patch::Apply(old, narrow, next.size(), 20), next);
  EXPECT_THROW(zstd_patch::Make(old, next, 3, 32), std::invalid_argument);
}

// A patch made by the zstd tool (`zstd --patch-from`) applies too, so patches can be made by
// either and the tool's speed is the reference of ours.
TEST(ZstdPatch, PatchesOfTheZstdToolApply) {
  if (std::system("command -v zstd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zstd tool";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("hotshell-zstd-patch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Bytes old = Random(1 << 20, 7), next = Changed(old, 8);
  auto write = [&](const char* name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  write("old", old);
  write("new", next);
  const std::string cmd = "zstd -q -f -19 --patch-from=" + (dir / "old").string() + " " +
                          (dir / "new").string() + " -o " + (dir / "patch").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "patch", std::ios::binary);
  const Bytes patch((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(zstd_patch::Apply(old, patch, next.size()), next);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hs
