/*
 * Checks a growable byte buffer whose large allocations are mapped and advised for huge pages, and
 * the shared buffer that can take over its memory. Patterned bytes go in by appends or direct
 * writes, and the tests compare contents, addresses and the huge page advice. The last tests cover
 * deferred shared buffers, which get their bytes from a function run on first read and then share
 * the result among their copies.
 */
#include "platform/core/large_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/shared_buffer.h"

namespace hs {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Bytes that tell every offset apart, so a piece lost or moved in growth shows.
std::string Pattern(size_t n, size_t seed) {
  std::string s(n, '\0');
  // The first term repeats after 256 bytes, so i / 4099 shifts the values as the offset grows and
  // tells blocks 4096 bytes apart from each other. The seed sets pieces apart: with seed 1, offset
  // 2 gives 262 + 7 = 269, kept as 13.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 4099) & 0xFF);
  return s;
}

TEST(LargeBufferTest, GrowthKeepsTheContentsAndLargeOnesAreMappedForHugePages) {
  struct Case {
    const char* name;
    // Zero leaves out the reserve call, so the first append has to allocate.
    size_t reserve;
    std::vector<size_t> pieces;
    bool mapped;
  };
  const Case cases[] = {
      {"small, grown by appends", 0, {1, 100, 3000}, false},
      {"small to large", 1000, {3 * kMiB, 2 * kMiB}, true},
      {"reserved large", 40 * kMiB, {kMiB + 5, 7 * kMiB}, true},
      {"large, grown past its reservation", 5 * kMiB, {5 * kMiB, 9 * kMiB + 3, 30 * kMiB}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LargeBuffer b;
    if (c.reserve) b.reserve(c.reserve);
    std::string expected;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      std::string piece = Pattern(c.pieces[i], i);
      b.append(piece.data(), piece.size());
      expected += piece;
    }
    ASSERT_EQ(b.size(), expected.size());
    EXPECT_GE(b.capacity(), b.size());
    EXPECT_TRUE(b.view() == expected);
    EXPECT_EQ(b.mapped(), c.mapped);
    EXPECT_EQ(AdvisedForHugePages(b.data()), c.mapped);
    if (c.mapped) {
      // Mapped memory must start on a huge page boundary, also after growth has moved it.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % kHugePageSize, 0u);
    }
  }
}

TEST(LargeBufferTest, MovesAndSizesWithoutCopies) {
  LargeBuffer b(8 * kMiB);
  ASSERT_GE(b.capacity(), 8 * kMiB);
  std::string piece = Pattern(6 * kMiB, 1);
  std::memcpy(b.data(), piece.data(), piece.size());
  // Bytes written through data() do not count until the size is set.
  b.set_size(piece.size());
  const char* at = b.data();
  LargeBuffer moved(std::move(b));
  EXPECT_EQ(moved.data(), at);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_TRUE(moved.view() == piece);
  // A shared buffer takes the memory as it is.
  SharedBuffer shared(std::move(moved));
  EXPECT_EQ(reinterpret_cast<const char*>(shared.data()), at);
  EXPECT_EQ(shared, piece);
  EXPECT_TRUE(AdvisedForHugePages(shared.data()));
}

TEST(LargeBufferTest, ReadsOfTheHeapAreNotAdvised) {
  std::vector<char> small(4096);
  EXPECT_FALSE(AdvisedForHugePages(small.data()));
  int local = 0;
  EXPECT_FALSE(AdvisedForHugePages(&local));
}

TEST(SharedBufferTest, DeferredBufferIsMadeOnceOnFirstReadForEveryCopy) {
  std::atomic<int> made{0};
  SharedBuffer source("bytes");
  // `made` is held by reference and outlives the readers, which are joined below; `source` is held
  // by value.
  auto later = SharedBuffer::Deferred([&made, source] {
    ++made;
    return SharedBuffer(source.str() + "!");
  });
  SharedBuffer copy = later;
  EXPECT_TRUE(later.pending());
  EXPECT_TRUE(copy.SharesWith(later));  // asks nothing of it
  EXPECT_FALSE(later.SharesWith(source));
  EXPECT_EQ(made.load(), 0);

  std::vector<std::thread> readers;
  std::vector<size_t> sizes(4);
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Each thread reads through its own copy and writes only its own slot, so the sizes need no
    // lock.
    readers.emplace_back([&sizes, i, copy] { sizes[i] = copy.size(); });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(made.load(), 1);
  // Four readers, each seeing the 6 characters of "bytes!".
  EXPECT_EQ(sizes, std::vector<size_t>(4, 6));
  EXPECT_FALSE(later.pending());
  EXPECT_EQ(later, "bytes!");
  EXPECT_EQ(copy.view().data(), later.view().data());
  EXPECT_TRUE(copy.SharesWith(later));
  EXPECT_EQ(made.load(), 1);
}

TEST(SharedBufferTest, DeferredBufferThatGivesAnotherSharesItsStorage) {
  SharedBuffer source("same");
  auto later = SharedBuffer::Deferred([source] { return source; });
  EXPECT_FALSE(later.SharesWith(source));  // not made yet
  EXPECT_EQ(later, "same");
  EXPECT_TRUE(later.SharesWith(source));
  auto nested = SharedBuffer::Deferred([later] { return later; });
  // The comparison reads `nested`, which makes it; its storage is that of `source`, reached
  // through `later`.
  EXPECT_EQ(nested, "same");
  EXPECT_TRUE(nested.SharesWith(source));
  EXPECT_FALSE(nested.pending());
}

}  // namespace
}  // namespace hs
