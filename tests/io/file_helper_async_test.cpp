/*
 * Covers the file operations that return tasks. Worker threads do the file access, while results
 * and progress callbacks arrive when the main thread is driven, which the tests do through Await
 * and Settle. Await is used where a value is wanted. Settle is used where a failure is expected,
 * so that the test can then look at the task and see the exception come out of Result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "io/file_helper.h"
#include "io_test_support.h"

namespace hs {
namespace {

using ::testing::ElementsAre;
using testing_io::IoTest;
namespace fs = std::filesystem;

using FileHelperAsyncTest = IoTest;

TEST_F(FileHelperAsyncTest, CreateOrReplaceFileAsync) {
  Write("f.txt", "0123456789");
  // Two bytes replace ten, so nothing of the longer old content may remain.
  Await(FileHelper::CreateOrReplaceFileAsync(P("f.txt"), std::string("ab")));
  EXPECT_EQ(Read("f.txt"), "ab");
  Await(FileHelper::CreateOrReplaceFileAsync(P("new.bin"), Bytes{1, 2, 3}));
  EXPECT_EQ(Read("new.bin"), "\1\2\3");
  // The exact listing also proves that no temporary file stays beside the targets.
  EXPECT_THAT(Tree(P("")), ElementsAre("f.txt", "new.bin"));

  // Unlike the synchronous form, this one does not create a missing folder. The failure is stored
  // in the task and is thrown by Result, not by the call.
  auto t = FileHelper::CreateOrReplaceFileAsync(P("nofolder/x.txt"), std::string("x"));
  Settle(t);
  EXPECT_TRUE(t.state()->IsFaulted());
  EXPECT_THROW(t.Result(), std::runtime_error);
  EXPECT_FALSE(fs::exists(P("nofolder")));
}

TEST_F(FileHelperAsyncTest, DataMovesOffTheMainThread) {
  // The task cannot complete before the main thread services the worker's result.
  Write("f", "data");
  // Nothing drives the main thread between this call and the check, so the task is still open
  // however fast the worker is.
  auto t = FileHelper::ReadAllBytesAsync(P("f"));
  EXPECT_FALSE(t.IsCompleted());
  EXPECT_EQ(*Await(t), (Bytes{'d', 'a', 't', 'a'}));
}

TEST_F(FileHelperAsyncTest, ReadsAndDigests) {
  Write("bom.txt", "\xEF\xBB\xBFx");
  Write("ten", "0123456789");
  // The mark stays in the text here, whereas FileHelper::ReadAllText drops it.
  EXPECT_EQ(*Await(FileHelper::ReadAllTextAsync(P("bom.txt"))), "\xEF\xBB\xBFx");
  EXPECT_EQ(Await(FileHelper::ReadAllTextAsync(P("none"))), std::nullopt);
  EXPECT_EQ(Await(FileHelper::ReadAllBytesAsync(P("none"))), std::nullopt);
  EXPECT_EQ(Await(FileHelper::GetMD5Async(P("none"))), std::nullopt);
  // A missing file has size 0 and not an empty optional, so the size alone cannot tell it from an
  // empty file.
  EXPECT_EQ(Await(FileHelper::GetFileSizeAsync(P("none"))), 0);
  EXPECT_EQ(Await(FileHelper::GetFileSizeAsync(P("ten"))), 10);
  EXPECT_EQ(*Await(FileHelper::GetMD5Async(P("ten"))), "781e5e245d69b566979b86e28d23f2c7");
  // An offset equal to the size is valid and gives no bytes; offset 7 of 10 gives the last three,
  // and 11 is out of range.
  EXPECT_TRUE(Await(FileHelper::ReadBytesAsync(P("ten"), 10))->empty());
  EXPECT_EQ(*Await(FileHelper::ReadBytesAsync(P("ten"), 7)), (Bytes{'7', '8', '9'}));

  auto past = FileHelper::ReadBytesAsync(P("ten"), 11);
  Settle(past);
  EXPECT_THROW(past.Result(), std::out_of_range);
}

TEST_F(FileHelperAsyncTest, DeleteAllFileAsyncReportsProgress) {
  Write("d/a", "1");
  Write("d/b", "2");
  Write("d/s/c", "3");
  std::vector<std::pair<int, int>> calls;
  Await(FileHelper::DeleteAllFileAsync(P("d"), false,
                                       [&](int32_t i, int32_t n) { calls.emplace_back(i, n); }));
  // The index starts at 0 and the total, counted over subfolders too, stays 3 throughout.
  EXPECT_THAT(calls, ElementsAre(std::pair(0, 3), std::pair(1, 3), std::pair(2, 3)));
  // With false the files go at all depths but the emptied folder `s` stays. With true, below, the
  // subfolders go as well, though `d` itself is kept.
  EXPECT_THAT(Tree(P("d")), ElementsAre("s/"));

  Write("d/s/t/c", "3");
  Await(FileHelper::DeleteAllFileAsync(P("d"), true, nullptr));
  EXPECT_TRUE(fs::is_directory(P("d")));
  EXPECT_TRUE(Tree(P("d")).empty());

  // A missing folder leaves nothing to wait for, so the task is complete without the main thread
  // being driven.
  auto missing = FileHelper::DeleteAllFileAsync(P("missing"), true, nullptr);
  EXPECT_TRUE(missing.IsCompleted());
}

TEST_F(FileHelperAsyncTest, DeleteAllFileAsyncWaitsBetweenFiles) {
  Write("d/a", "1");
  Write("d/b", "2");
  std::vector<int> seen;
  auto t =
      FileHelper::DeleteAllFileAsync(P("d"), false, [&](int32_t i, int32_t) { seen.push_back(i); });
  // The first file goes at once; its progress comes only after the 1 ms wait.
  EXPECT_FALSE(fs::exists(P("d/a")) && fs::exists(P("d/b")));
  // The deletion begins inside the call, but no callback runs until Await drives the main thread.
  EXPECT_TRUE(seen.empty());
  Await(t);
  EXPECT_THAT(seen, ElementsAre(0, 1));
}

TEST_F(FileHelperAsyncTest, CalcTotalSizeFiltersByExtension) {
  Write("d/a.png", "12");
  Write("d/s/b.Png", "345");
  Write("d/c.jpg", "6789");
  Write("d/noext", "0");
  Write("d/dot.", "0");
  // Passed by pointer and rewritten in place, so the caller sees the change.
  std::vector<std::string> exts{".PNG"};
  std::vector<int64_t> totals;
  auto t = FileHelper::CalcTotalSize(P("d"), &exts, [&](int64_t v) { totals.push_back(v); });
  // The caller's list is lower-cased before the first wait.
  EXPECT_THAT(exts, ElementsAre(".png"));
  EXPECT_EQ(Await(t), 5);
  // The callback gets the running sum after each matching file: 2 for `a.png`, then 2 + 3 = 5 with
  // `b.Png`.
  EXPECT_THAT(totals, ElementsAre(2, 5));

  std::vector<std::string> none;
  // An empty list means no filter, the same as null: 2 + 3 + 4 + 1 + 1 = 11.
  EXPECT_EQ(Await(FileHelper::CalcTotalSize(P("d"), &none, nullptr)), 11);
  totals.clear();
  EXPECT_EQ(
      Await(FileHelper::CalcTotalSize(P("d"), nullptr, [&](int64_t v) { totals.push_back(v); })),
      11);
  // One call for each of the five files, the last one carrying the full sum.
  EXPECT_EQ(totals.size(), 5u);
  EXPECT_EQ(totals.back(), 11);

  totals.clear();
  EXPECT_EQ(Await(FileHelper::CalcTotalSize(P("missing"), nullptr,
                                            [&](int64_t v) { totals.push_back(v); })),
            0);
  // No files means no callback at all, not a single call with 0.
  EXPECT_TRUE(totals.empty());
}

}  // namespace
}  // namespace hs
