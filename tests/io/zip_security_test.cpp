// Archives that try to write outside the output folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/zip_utility.h"
#include "io_test_support.h"
#include "zip_builder.h"
#include "zip_test_support.h"

namespace hs {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_io::BuildZip;
using testing_io::IoTest;
using testing_io::RawEntry;
using testing_io::RecordingUnzip;
namespace fs = std::filesystem;

class ZipSecurityTest : public IoTest {
 protected:
  // "outside" is a sibling of "out", so "../outside/evil.txt" taken from the output folder lands
  // in it. It starts empty because ExpectRefused takes any content in it as an escape, and the
  // link tests need a real folder to point at.
  void SetUp() override { fs::create_directories(P("outside")); }
  Bytes Archive(const std::vector<RawEntry>& entries) {
    auto v = BuildZip(entries);
    return Bytes(v.begin(), v.end());
  }
  // A callback that makes the members' missing folders, the widest way of writing.
  static std::shared_ptr<RecordingUnzip> MakingFolders() {
    auto cb = std::make_shared<RecordingUnzip>();
    cb->makeFolders = true;
    return cb;
  }
  // Runs the file form and the asynchronous form; both must refuse and report once.
  void ExpectRefused(const std::string& what, const Bytes& archive) {
    SCOPED_TRACE(what);
    Write("case.zip", std::string(archive.begin(), archive.end()));
    // The log belongs to the fixture's Runtime and one test calls this helper several times.
    // Without clearing, the errors of earlier cases would break the count of exactly one below.
    rt_.log().ClearCapture();
    auto cb = MakingFolders();
    EXPECT_FALSE(ZipUtility::UnzipFile(P("case.zip"), P("out"), std::nullopt, cb));
    EXPECT_THAT(cb->finished, ElementsAre(false));
    // ASSERT leaves the helper when the count is wrong, so Errors()[0] is not read from an empty
    // list. The asynchronous half is then skipped for this case, while the calling test goes on.
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));

    auto cb2 = MakingFolders();
    EXPECT_FALSE(Await(ZipUtility::UnzipFileAsync(archive, P("out"), std::nullopt, cb2)));
    EXPECT_THAT(cb2->finished, ElementsAre(false));
    EXPECT_TRUE(Tree(P("outside")).empty()) << "something was written outside";
    EXPECT_FALSE(fs::exists(P("evil.txt")));
  }
};

TEST_F(ZipSecurityTest, EntriesLeadingOutsideAreRefused) {
  std::string abs = P("outside/evil.txt");
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
  };
  // Steps are counted from "out": "a/../../evil.txt" goes one down and two up, so it ends beside
  // "out", the place ExpectRefused checks last. Mode 0120777 marks a Unix symbolic link, and the
  // entry's data is then the link's target.
  const Case cases[] = {
      {"dot-dot", {{"../outside/evil.txt", "x"}}},
      {"dot-dot at the root", {{"../evil.txt", "x"}}},
      {"dot-dot after a folder", {{"a/", ""}, {"a/../../evil.txt", "x"}}},
      {"dot-dot after folders without entries", {{"a/b/../../../outside/evil.txt", "x"}}},
      {"absolute name", {{abs, "x"}}},
      {"absolute folder", {{P("outside") + "/sub/", ""}}},
      {"bare dot-dot folder", {{"../", ""}}},
      {"symbolic link entry", {{"link", "../outside", false, 0120777}}},
      {"link then a file through it",
       {{"link", P("outside"), false, 0120777}, {"link/evil.txt", "x"}}},
  };
  for (const auto& c : cases) ExpectRefused(c.what, Archive(c.entries));
}

TEST_F(ZipSecurityTest, LinksAlreadyInTheOutputFolderAreNotFollowed) {
  fs::create_directories(P("out"));
  // The member names below hold no "..", so only the place the folder really has on disk gives
  // them away. ExpectRefused does not empty "out", so the link stays for all four calls.
  fs::create_directory_symlink(P("outside"), P("out/link"));
  ExpectRefused("file through a link", Archive({{"link/evil.txt", "x"}}));
  ExpectRefused("folder through a link", Archive({{"link/sub/", ""}}));
  // Without folder entries the folders under the link would be made first.
  ExpectRefused("file deep under a link", Archive({{"link/sub/deeper/evil.txt", "x"}}));
  ExpectRefused("folder deep under a link", Archive({{"link/sub/deeper/", ""}}));
}

// A run resolves each folder once; what it learnt of one folder says nothing of a link below it.
TEST_F(ZipSecurityTest, AFolderFoundSafeDoesNotCoverALinkBelowIt) {
  fs::create_directories(P("out/safe"));
  fs::create_directory_symlink(P("outside"), P("out/safe/link"));
  // The first member is harmless and makes the run resolve "safe". The refusal has to come from
  // the second one, which shares that prefix but passes through the link.
  ExpectRefused("a file beside a link, then one through it",
                Archive({{"safe/x.txt", "x"}, {"safe/link/evil.txt", "x"}}));
  ExpectRefused("the folder's entry, then a folder through the link",
                Archive({{"safe/", ""}, {"safe/x.txt", "x"}, {"safe/link/sub/", ""}}));
  ExpectRefused("a file through the link, made folders first",
                Archive({{"safe/x.txt", "x"}, {"safe/link/sub/evil.txt", "x"}}));
}

TEST_F(ZipSecurityTest, LinksThatStayInsideTheOutputFolderAreFollowed) {
  fs::create_directories(P("out/real"));
  fs::create_directory_symlink(P("out/real"), P("out/inner"));
  // "inner" leads to "out/real", still inside the output folder. The archive has no entry for
  // "inner/new/", so the callback must ask for missing folders.
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"inner/new/x.txt", "x"}}), P("out"), std::nullopt,
                                    MakingFolders()));
  EXPECT_EQ(Read("out/real/new/x.txt"), "x");
}

TEST_F(ZipSecurityTest, AFileReplacesALinkInsteadOfWritingThroughIt) {
  Write("outside/target.txt", "untouched");
  fs::create_directories(P("out"));
  fs::create_symlink(P("outside/target.txt"), P("out/f.txt"));
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"f.txt", "new"}}), P("out")));
  // is_symlink looks at the link itself, whereas reading "out/f.txt" would follow it. Together
  // with the untouched target this tells a replaced link from a write through it.
  EXPECT_FALSE(fs::is_symlink(P("out/f.txt")));
  EXPECT_EQ(Read("out/f.txt"), "new");
  EXPECT_EQ(Read("outside/target.txt"), "untouched");
}

TEST_F(ZipSecurityTest, DotStepsThatStayInsideAreFine) {
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"a/", ""}, {"a/../b.txt", "b"}, {"./c.txt", "c"}}),
                                    P("out")));
  EXPECT_THAT(Tree(P("out")), ElementsAre("a/", "b.txt", "c.txt"));
  // Without the folder entry the step through "a" makes no folder.
  fs::remove_all(P("out"));
  // Folders are made for the resolved path: "a/../b.txt" comes down to "b.txt" and needs none,
  // while "./d/e.txt" needs "d".
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"a/../b.txt", "b"}, {"./d/e.txt", "e"}}), P("out"),
                                    std::nullopt, MakingFolders()));
  EXPECT_THAT(Tree(P("out")), ElementsAre("b.txt", "d/", "d/e.txt"));
}

TEST_F(ZipSecurityTest, BackslashesAreSeparators) {
  // The zip library reads "\\" in names as "/", so the checks see "../evil.txt".
  ExpectRefused("backslash dot-dot", Archive({{"..\\evil.txt", "x"}}));
  // The default callback makes no missing folders, so "a" must exist before "a\\b.txt" can be
  // written into it.
  fs::create_directories(P("out/a"));
  EXPECT_TRUE(ZipUtility::UnzipFile(Archive({{"a\\b.txt", "b"}}), P("out")));
  EXPECT_EQ(Read("out/a/b.txt"), "b");
}

}  // namespace
}  // namespace hs
