/*
 * Covers the synchronous file helper: path text, listing, reading, replacing, digests, deleting
 * and copying. The tests build a small tree with Write, run one operation and compare the result
 * through Read or an exact Tree listing, so leftovers show up as well as losses. Failure has
 * several forms that callers must tell apart: an empty optional, false, an exception, an error in
 * the log or a line on standard output. Links and missing paths are tried repeatedly, because
 * deleting and listing must stay inside the tree they are given.
 */
#include "io/file_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "io_test_support.h"
#include "platform/core/large_buffer.h"

namespace hs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_io::IoTest;
namespace fs = std::filesystem;

using FileHelperTest = IoTest;

TEST_F(FileHelperTest, PathTexts) {
  struct Case {
    std::string in, formatPath, formatDir;
  };
  // FormatPath turns backslashes into slashes and keeps everything else. FormatDir cuts at most
  // one trailing slash, so `x/y//` becomes `x/y/`, and it leaves backslashes alone. Neither
  // resolves `.` or `..`.
  const Case cases[] = {
      {"a\\b\\c", "a/b/c", "a\\b\\c"}, {"", "", ""},         {"x/y/", "x/y/", "x/y"},
      {"x/y//", "x/y//", "x/y/"},      {"x\\", "x/", "x\\"}, {"./a/../b", "./a/../b", "./a/../b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileHelper::FormatPath(c.in), c.formatPath) << c.in;
    EXPECT_EQ(FileHelper::FormatDir(c.in), c.formatDir) << c.in;
  }
}

TEST_F(FileHelperTest, DataPathAndPlatform) {
  std::string root = rt_.persistentDataPath().string();
  EXPECT_EQ(FileHelper::ROOT_PATH(), root);
  EXPECT_EQ(FileHelper::DataPath("A"), root + "/A/");
  // The name is placed between two slashes even when it is empty.
  EXPECT_EQ(FileHelper::DataPath(""), root + "//");
  EXPECT_EQ(FileHelper::DataPath("x\\y").find('\\'), std::string::npos);
  EXPECT_EQ(FileHelper::GetPlatformFolder(), "Android");
  EXPECT_EQ(FileHelper::Windows, "Android");
  EXPECT_EQ(FileHelper::IOS, "IOS");
}

TEST_F(FileHelperTest, GetDirectoryParentChangesWorkingFolder) {
  // GetDirectoryParent changes the working folder of the whole process, so it is saved here and
  // put back at the end.
  auto before = fs::current_path();
  fs::create_directories(P("p/q"));
  // The result is the real path with links resolved, so the expected text must be resolved too.
  std::string canon = fs::canonical(P("p")).string();
  EXPECT_EQ(FileHelper::GetDirectoryParent(P("p/q")), canon);
  EXPECT_EQ(fs::current_path(), canon);
  // A trailing slash counts as an empty last component: dropping it leaves `p/q`, not `p`.
  EXPECT_EQ(FileHelper::GetDirectoryParent(P("p/q/")), canon + "/q");
  // Here `..` is resolved first: `p/q/..` is `p`, whose parent is the test's own folder.
  EXPECT_EQ(FileHelper::GetDirectoryParent(P("p/q/..")), fs::canonical(P("")).string());
  // Relative paths are taken from the working folder just set.
  EXPECT_EQ(FileHelper::GetDirectoryParent("p/x"), canon);
  EXPECT_THROW(FileHelper::GetDirectoryParent("/"), std::runtime_error);
  // The parent has to exist because it becomes the working folder. The last component need not, as
  // `p/x` shows.
  EXPECT_THROW(FileHelper::GetDirectoryParent(P("missing/x")), std::exception);
  fs::current_path(before);
}

TEST_F(FileHelperTest, ListingAppendsAndGoesDepthFirst) {
  Write("d/a.txt", "a");
  Write("d/s/b.txt", "b");
  Write("d/s/t/c.txt", "c");
  Write("d/u/e.txt", "e");
  // The entry already in the list must survive, since listing appends and does not clear.
  std::vector<std::string> files{"keep"};
  FileHelper::GetFileName(P("d"), files);
  EXPECT_THAT(files, ElementsAre("keep", P("d/a.txt")));

  std::vector<std::string> all;
  FileHelper::GetDirectory(P("d"), all);
  // Checked before the positions below: pos gives 4, one past the end, for a path that is not in
  // the list, and that would satisfy a less-than check.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], P("d/a.txt"));
  // Compares relative positions because the order of the sibling folders `s` and `u` is not fixed.
  auto pos = [&](const std::string& rel) {
    return std::find(all.begin(), all.end(), P(rel)) - all.begin();
  };
  // Each folder's own files come before those of its subfolders.
  EXPECT_LT(pos("d/s/b.txt"), pos("d/s/t/c.txt"));
  EXPECT_THROW(FileHelper::GetFileName(P("missing"), files), std::exception);
  EXPECT_TRUE(FileHelper::Exists(P("d/a.txt")));
  EXPECT_FALSE(FileHelper::Exists(P("d")));
}

TEST_F(FileHelperTest, ListingDoesNotFollowFolderLinks) {
  Write("outside/secret.txt", "s");
  Write("d/a.txt", "a");
  fs::create_directory_symlink(P("outside"), P("d/link"));
  std::vector<std::string> all;
  FileHelper::GetDirectory(P("d"), all);
  std::sort(all.begin(), all.end());
  // The link appears as an entry of its own, while the file behind it does not. Sorting first
  // makes the comparison independent of listing order.
  EXPECT_THAT(all, ElementsAre(P("d/a.txt"), P("d/link")));
}

TEST_F(FileHelperTest, CreateDirLeavesExistingFolderAlone) {
  fs::create_directories(P("ro"));
  // Takes away the write bits so that any change CreateDir makes to an existing folder becomes
  // visible.
  fs::permissions(P("ro"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // The folder already exists, so the second argument has no effect on its rights.
  FileHelper::CreateDir(P("ro"), true);
  EXPECT_EQ(fs::status(P("ro")).permissions() & fs::perms::owner_write, fs::perms::none);

  FileHelper::CreateDir(P("n/e/w"), true);
  EXPECT_TRUE(fs::is_directory(P("n/e/w")));
  EXPECT_NE(fs::status(P("n/e/w")).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(P("ro"), fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(FileHelperTest, CreateOrReplaceFile) {
  // Neither `a` nor `a/b` exists yet; the call creates both.
  FileHelper::CreateOrReplaceFile(P("a/b/c.txt"), std::string("a longer first text"));
  EXPECT_EQ(Read("a/b/c.txt"), "a longer first text");
  FileHelper::CreateOrReplaceFile(P("a/b/c.txt"), std::string("short"));
  EXPECT_EQ(Read("a/b/c.txt"), "short");
  FileHelper::CreateOrReplaceFile(P("a/b/d.bin"), Bytes{0, 1, 2, 255});
  // The length is given because the content starts with a NUL, where a plain literal would end.
  EXPECT_EQ(Read("a/b/d.bin"), std::string("\0\1\2\xff", 4));
  // Nothing is left beside the file.
  EXPECT_THAT(Tree(P("a/b")), ElementsAre("c.txt", "d.bin"));
  // No folder part: creating the folder "" fails.
  EXPECT_THROW(FileHelper::CreateOrReplaceFile("bare.txt", std::string("x")), std::exception);
  // A NUL would cut the path short and name another file.
  EXPECT_THROW(
      FileHelper::CreateOrReplaceFile(P("a/b/c.txt") + std::string("\0x", 2), std::string("x")),
      std::invalid_argument);
  // The refused call must not have touched the file that the path names up to its NUL.
  EXPECT_EQ(Read("a/b/c.txt"), "short");
  // A folder in the way is an error, and the folder stays.
  fs::create_directories(P("a/dir"));
  EXPECT_THROW(FileHelper::CreateOrReplaceFile(P("a/dir"), std::string("x")), std::exception);
  EXPECT_TRUE(fs::is_directory(P("a/dir")));
}

TEST_F(FileHelperTest, CreateOrReplaceFileKeepsModeAndWritesThroughLinks) {
  Write("m.sh", "old");
  ::chmod(P("m.sh").c_str(), 0750);
  // Replacing a file by a new one would normally give it default rights, so the old mode has to be
  // carried over.
  FileHelper::CreateOrReplaceFile(P("m.sh"), std::string("new"));
  struct stat st {};
  ASSERT_EQ(::stat(P("m.sh").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  Write("real.txt", "old");
  fs::create_symlink(P("real.txt"), P("link.txt"));
  FileHelper::CreateOrReplaceFile(P("link.txt"), std::string("via link"));
  // A rename onto the link's own name would replace the link. The link must stay, and its target
  // must get the text.
  EXPECT_TRUE(fs::is_symlink(P("link.txt")));
  EXPECT_EQ(Read("real.txt"), "via link");
}

TEST_F(FileHelperTest, ReadsGiveNoneForMissingFiles) {
  EXPECT_EQ(FileHelper::ReadAllText(P("none")), std::nullopt);
  EXPECT_EQ(FileHelper::ReadAllBytes(P("none")), std::nullopt);
  // Even offset 0 gives an empty optional, which keeps a missing file apart from an empty one.
  EXPECT_EQ(FileHelper::ReadBytes(P("none"), 0), std::nullopt);
  EXPECT_EQ(FileHelper::GetMD5(std::string(P("none"))), std::nullopt);
  // The size has no such distinction: missing and empty files both give 0.
  EXPECT_EQ(FileHelper::GetFileSize(P("none")), 0);
  EXPECT_FALSE(FileHelper::DeleteFile(P("none")));
  // A folder is not a file for any of them.
  fs::create_directories(P("dir"));
  EXPECT_EQ(FileHelper::ReadAllBytes(P("dir")), std::nullopt);
  EXPECT_FALSE(FileHelper::DeleteFile(P("dir")));
}

// Reads a 24 MiB file through three entry points and checks both the bytes and the memory they
// land in.
TEST_F(FileHelperTest, LargeWholeFileReadsLandInHugePageMemory) {
  constexpr size_t kSize = size_t{24} << 20;
  std::string content(kSize, '\0');
  // `i * 7` alone repeats every 256 bytes, so data shifted by a multiple of 256 would look right.
  // The second term moves the pattern on by one after each 8191 bytes.
  for (size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>(i * 7 + i / 8191);
  Write("large.bin", content);
  struct Case {
    const char* name;
    std::function<std::optional<Bytes>()> read;
    // Offset at which the read starts; with 1000, the result must hold 25165824 - 1000 = 25164824
    // bytes.
    size_t from;
  };
  const Case cases[] = {
      {"FileHelper.ReadAllBytes", [&] { return FileHelper::ReadAllBytes(P("large.bin")); }, 0},
      {"FileHelper.ReadBytes", [&] { return FileHelper::ReadBytes(P("large.bin"), 1000); }, 1000},
      {"File.ReadAllBytes", [&] { return File::ReadAllBytes(P("large.bin")); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = c.read();
    // Asserted, not just expected, because the lines below dereference the optional.
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), kSize - c.from);
    EXPECT_EQ(std::memcmp(bytes->data(), content.data() + c.from, bytes->size()), 0);
    // Its whole huge pages: the allocator's header keeps the first one from being aligned.
    EXPECT_TRUE(AdvisedForHugePages(bytes->data() + bytes->size() / 2));
  }
}

TEST_F(FileHelperTest, ReadAllTextSkipsByteOrderMark) {
  Write("bom.txt", "\xEF\xBB\xBFhello");
  EXPECT_EQ(FileHelper::ReadAllText(P("bom.txt")), "hello");
  // FF FE marks little-endian UTF-16, so the four bytes after it are two characters. The length 6
  // keeps the NUL bytes in the string.
  Write("u16.txt", std::string("\xFF\xFEh\0i\0", 6));
  EXPECT_EQ(FileHelper::ReadAllText(P("u16.txt")), "hi");
}

TEST_F(FileHelperTest, SizesAndPartialReads) {
  Write("empty", "");
  Write("five", "12345");
  Write("ten", "0123456789");
  EXPECT_EQ(FileHelper::GetFileSize(P("empty")), 0);
  EXPECT_EQ(FileHelper::GetFileSize(P("five")), 5);
  EXPECT_EQ(*FileHelper::ReadAllBytes(P("five")), (Bytes{'1', '2', '3', '4', '5'}));
  // The second argument is a start offset, not a count: 4 skips four bytes and returns the other
  // six.
  EXPECT_EQ(*FileHelper::ReadBytes(P("ten"), 4), (Bytes{'4', '5', '6', '7', '8', '9'}));
  // An offset equal to the size is the last valid one; 11 and -1 are out of range and throw.
  EXPECT_TRUE(FileHelper::ReadBytes(P("ten"), 10)->empty());
  EXPECT_THROW(FileHelper::ReadBytes(P("ten"), 11), std::out_of_range);
  EXPECT_THROW(FileHelper::ReadBytes(P("ten"), -1), std::out_of_range);
}

TEST_F(FileHelperTest, Md5Digests) {
  // The digest of no data is a fixed value in lower-case hex. The overload for bytes returns the
  // text itself, while the one for a path returns an optional.
  EXPECT_EQ(FileHelper::GetMD5(Bytes{}), "d41d8cd98f00b204e9800998ecf8427e");
  Write("abc", "abc");
  EXPECT_EQ(FileHelper::GetMD5(P("abc")), "900150983cd24fb0d6963f7d28e17f72");
  // Larger than one read slice.
  std::string big(700 * 1024, 'x');
  Write("big", big);
  // The digest built up slice by slice must equal the one taken over the whole buffer at once.
  EXPECT_EQ(*FileHelper::GetMD5(P("big")), FileHelper::GetMD5(Bytes(big.begin(), big.end())));
}

TEST_F(FileHelperTest, DeleteAllFileKeepsTheFolder) {
  Write("d/a", "1");
  Write("d/s/b", "2");
  Write("d/s/t/c", "3");
  // Without a second argument the subfolders are removed as well, and only `d` itself is left.
  FileHelper::DeleteAllFile(P("d"));
  EXPECT_TRUE(fs::is_directory(P("d")));
  EXPECT_TRUE(Tree(P("d")).empty());
  FileHelper::DeleteAllFile(P("missing"));  // nothing happens
}

TEST_F(FileHelperTest, DeleteAllFileWithDeleteEmpty) {
  Write("d/a", "1");
  Write("d/s/b", "2");
  Write("d/s/t/c", "3");
  FileHelper::DeleteAllFile(P("d"), false);
  // With false, files are deleted at all depths but the folder structure stays.
  EXPECT_THAT(Tree(P("d")), ElementsAre("s/", "s/t/"));
  // Puts a file back so that the second pass has to remove both files and folders.
  Write("d/s/b", "2");
  FileHelper::DeleteAllFile(P("d"), true);
  EXPECT_TRUE(fs::is_directory(P("d")));
  EXPECT_TRUE(Tree(P("d")).empty());
}

TEST_F(FileHelperTest, DeleteAllEmptyFolder) {
  fs::create_directories(P("root/a/b/c"));
  // `a` and `b` become empty only once `c` is gone, so the removal has to work from the deepest
  // folder upwards. The second argument decides whether the root goes too.
  FileHelper::DeleteAllEmptyFolder(P("root"), false);
  EXPECT_TRUE(fs::is_directory(P("root")));
  EXPECT_TRUE(Tree(P("root")).empty());

  fs::create_directories(P("root/a/b/c"));
  FileHelper::DeleteAllEmptyFolder(P("root"), true);
  EXPECT_FALSE(fs::exists(P("root")));

  Write("r2/x/y/file", "f");
  fs::create_directories(P("r2/empty/deeper"));
  FileHelper::DeleteAllEmptyFolder(P("r2"), true);
  // One file keeps its whole chain of parents, including the root, although true was passed.
  EXPECT_THAT(Tree(P("r2")), ElementsAre("x/", "x/y/", "x/y/file"));
  FileHelper::DeleteAllEmptyFolder(P("missing"), true);
}

TEST_F(FileHelperTest, DeleteDirRemovesTreeAndReportsToStandardOutput) {
  Write("d/a", "1");
  Write("d/s/b", "2");
  // Without write permission on `d/s` an ordinary user cannot remove `b` from it, so DeleteDir has
  // to deal with the rights before it can succeed.
  fs::permissions(P("d/s"), fs::perms::owner_write, fs::perm_options::remove);
  ::testing::internal::CaptureStdout();
  FileHelper::DeleteDir(P("d"));
  // Success prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(P("d")));

  ::testing::internal::CaptureStdout();
  FileHelper::DeleteDir(P("missing"));
  std::string out = ::testing::internal::GetCapturedStdout();
  // A failure is exactly one line on standard output that names the path. It neither throws nor
  // reaches the runtime's log, as the last check shows.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_THAT(out, HasSubstr("missing"));
  EXPECT_TRUE(rt_.log().Captured().empty());
}

TEST_F(FileHelperTest, DeleteDirNeverFollowsLinks) {
  Write("outside/keep.txt", "k");
  Write("d/a", "1");
  // Links are tried in both places, inside the deleted tree and as the argument itself.
  fs::create_directory_symlink(P("outside"), P("d/link"));
  fs::create_directory_symlink(P("outside"), P("toplink"));
  FileHelper::DeleteDir(P("d"));
  FileHelper::DeleteDir(P("toplink"));
  EXPECT_FALSE(fs::exists(P("d")));
  EXPECT_FALSE(fs::is_symlink(P("toplink")));
  // The links are gone, but what they point to is untouched.
  EXPECT_EQ(Read("outside/keep.txt"), "k");
}

TEST_F(FileHelperTest, CopyDirWithAndWithoutRoot) {
  Write("x/data/a.txt", "a");
  Write("x/data/s/b.txt", "b");
  fs::create_directories(P("x/data/empty"));
  // An older file with the same name shows that copying overwrites.
  Write("dst/a.txt", "old");

  EXPECT_TRUE(FileHelper::CopyDir(P("x/data"), P("dst"), false));
  // With false the contents of `data` land directly in the destination, including the empty
  // subfolder.
  EXPECT_THAT(Tree(P("dst")), ElementsAre("a.txt", "empty/", "s/", "s/b.txt"));
  EXPECT_EQ(Read("dst/a.txt"), "a");

  // With true the source's last component, `data`, becomes a folder inside the destination.
  EXPECT_TRUE(FileHelper::CopyDir(P("x/data"), P("dst2"), true));
  EXPECT_THAT(Tree(P("dst2")),
              ElementsAre("data/", "data/a.txt", "data/empty/", "data/s/", "data/s/b.txt"));

  // A trailing "/" has an empty last component: the contents land in the destination itself.
  EXPECT_TRUE(FileHelper::CopyFolder2(P("x/data/"), P("dst3")));
  EXPECT_THAT(Tree(P("dst3")), ElementsAre("a.txt", "empty/", "s/", "s/b.txt"));

  // An empty source creates nothing.
  fs::create_directories(P("x/void"));
  EXPECT_TRUE(FileHelper::CopyFolder2(P("x/void"), P("dst4")));
  // Success does not guarantee that the destination exists: it is not created when there is
  // nothing to copy.
  EXPECT_FALSE(fs::exists(P("dst4")));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(FileHelperTest, CopyFailuresAreLoggedAndFalse) {
  // Copying reports failure by returning false and logging one error, not by throwing.
  EXPECT_FALSE(FileHelper::CopyFolder(P("missing"), P("dst")));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], HasSubstr("missing"));
  // Copying a folder into itself would never end.
  Write("self/a.txt", "a");
  EXPECT_FALSE(FileHelper::CopyFolder(P("self"), P("self/inner")));
  EXPECT_FALSE(FileHelper::CopyFolder2(P("self"), P("self")));
  // Errors accumulate over the test: one for the missing source and one for each of the two copies
  // into itself.
  EXPECT_EQ(Errors().size(), 3u);
}

}  // namespace
}  // namespace hs
