/*
 * Tests what happens after a download: extracting packages into the root folder and deleting files
 * the stored manifest does not list. Extraction takes package configurations, runs as a task that
 * the fixture pumps to its end, and reports progress that the fixture records for comparison.
 * Clean-up reads Update-v1.json from the root folder and returns the number of bytes deleted. Many
 * tests write packages and manifests there by hand, without a server. Other tests build special
 * archives, such as a huge sparse one and a zip bomb, to check how packages are read and when they
 * are refused.
 */
#include <fstream>

#include "downloader_support.h"
#include "io/zip_builder.h"
#include "io/zip_test_support.h"
#include "io/zip_utility.h"

namespace hs::testing {
namespace {

// Adds package building and progress recording to the downloader fixture. Recorded reports pile up
// over calls, so a test that extracts twice clears them in between.
class DownloaderExtractTest : public DownloaderTest {
 protected:
  // A package whose members are "HotfixResources/<path>", built from a staging folder.
  std::string MakeZip(const std::map<std::string, std::string>& members) {
    // A new staging folder for each package keeps the members of an earlier one out of it.
    fs::path stage = base / ("stage" + std::to_string(zipCount_++));
    for (const auto& [p, content] : members) WriteFile(stage / "HotfixResources" / p, content);
    fs::path out = base / "pkg.zip";
    fs::remove(out);
    EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{(stage / "HotfixResources").string()},
                                out.string()));
    // Returns the bytes instead of the path, since the next call replaces pkg.zip. Callers publish
    // them or write them under a name of their own.
    return ReadFile(out);
  }
  std::vector<std::pair<std::string, double>> reports;
  Downloader::UnzipProgress Recorder() {
    return [this](const std::string& m, double f) { reports.emplace_back(m, f); };
  }
  // Extraction is asynchronous, so the player is pumped until the task completes; its result is
  // false when a package failed.
  bool Unzip(std::vector<ZipConfig> zips) {
    auto task = Downloader::UnZipAllFileAsync(std::move(zips), Recorder());
    EXPECT_TRUE(test::PumpUntil([&] { return task.IsCompleted(); }));
    return task.Result();
  }
  std::vector<std::string> Errors() { return rt->log().Captured(LogLevel::Error); }
  // Describes a package without a manifest. The number of files given here is what progress is
  // divided by, whatever the archive really holds.
  static ZipConfig Package(std::string path, std::vector<std::string> files) {
    ZipConfig z(std::move(path));
    z.files = std::move(files);
    return z;
  }
  int zipCount_ = 0;
};

// Writes `zip` with its central directory moved `gap` bytes further into a sparse file, found
// through zip64 end records: a package far larger than any memory, of which only a few kilobytes
// hold data.
void WriteSparsePackage(const fs::path& path, const std::vector<uint8_t>& zip, uint64_t gap) {
  // Zip fields are little-endian: 0x1234 in two bytes is written as 34 12. The reader below is the
  // reverse.
  auto le = [](std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto at = [&](size_t i, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= uint64_t{zip[i + k]} << (8 * k);
    return v;
  };
  // The end record is 22 bytes long only when the archive has no comment, so the input must not
  // have one. The entry count, directory size and directory offset sit at 10, 12 and 16 in it.
  size_t eocd = zip.size() - 22;
  uint64_t entries = at(eocd + 10, 2), cdSize = at(eocd + 12, 4), cdOffset = at(eocd + 16, 4);
  uint64_t newCd = cdOffset + gap;
  // The directory is copied unchanged. Its entries hold the offsets of the members, which stay at
  // the front of the file, so those offsets remain right.
  std::string tail(zip.begin() + static_cast<long>(cdOffset),
                   zip.begin() + static_cast<long>(eocd));
  uint64_t zip64End = newCd + cdSize;
  le(tail, 0x06064b50, 4);  // zip64 end of central directory record
  // The record's size field leaves out its own first 12 bytes, so a record of 56 bytes says 44.
  le(tail, 44, 8);
  le(tail, 45, 2);
  le(tail, 45, 2);
  le(tail, 0, 4);
  le(tail, 0, 4);
  le(tail, entries, 8);
  le(tail, entries, 8);
  le(tail, cdSize, 8);
  le(tail, newCd, 8);
  le(tail, 0x07064b50, 4);  // its locator
  le(tail, 0, 4);
  le(tail, zip64End, 8);
  le(tail, 1, 4);
  le(tail, 0x06054b50, 4);  // end of central directory, pointing on to the zip64 record
  le(tail, 0, 4);
  le(tail, entries, 2);
  le(tail, entries, 2);
  le(tail, cdSize, 4);
  // A 32-bit offset cannot hold the new position; all ones tells the reader to take it from the
  // zip64 record.
  le(tail, 0xFFFFFFFF, 4);
  le(tail, 0, 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(cdOffset));
  // Seeking past the end before writing leaves a hole, which takes no disk space on a file system
  // with sparse files.
  out.seekp(static_cast<std::streamoff>(newCd));
  out << tail;
}

TEST_F(DownloaderExtractTest, DownloadedPackagesExtractIntoTheRootFolder) {
  std::map<std::string, std::string> members = {{"ui/a_12345678901234567.txt", "A"},
                                                {"ui/b_12345678901234567.txt", "BB"}};
  std::string zip = MakeZip(members);
  Publish(members, {{"p1.zip", zip, {"ui/a_12345678901234567.txt", "ui/b_12345678901234567.txt"}}});
  StartServer();
  Await(Catalogs());
  auto status = Downloader::GetDownloadStatus();
  // The two members belong to a package, so the package is downloaded in their place and they are
  // not listed themselves.
  ASSERT_EQ(status->DownloadList.size(), 1u);
  EXPECT_EQ(status->DownloadList[0].path, "p1.zip");
  RunBatch(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;

  auto zips = Downloader::GetZipConfigs();
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_TRUE(Unzip(zips));
  EXPECT_EQ(ReadFile(Root() + "ui/a_12345678901234567.txt"), "A");
  EXPECT_EQ(ReadFile(Root() + "ui/b_12345678901234567.txt"), "BB");
  using R = std::vector<std::pair<std::string, double>>;
  // Each package reports 0 when it begins and then once per extracted file, as files done over
  // files listed: 1/2, then 2/2.
  EXPECT_EQ(reports, (R{{"开始解压...", 0},
                        {"正在解压p1.zip", 0},
                        {"正在解压p1.zip", 0.5},
                        {"正在解压p1.zip", 1},
                        {"解压完成...", 1}}));
  // Nothing is left to fetch once the members are on disk.
  EXPECT_FALSE(Downloader::GetDownloadStatus());
}

// Packages are extracted in order and the first failure ends the run, so "three" is never started
// and the closing report is never made.
TEST_F(DownloaderExtractTest, FailingPackageStopsWithoutTheFinalReport) {
  std::string good = MakeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  WriteFile(Root() + "one.zip", good);
  WriteFile(Root() + "two.zip", "this is no zip archive");
  WriteFile(Root() + "three.zip", good);
  // "one" lists fewer members than it holds: the fraction passes 1.
  EXPECT_FALSE(
      Unzip({Package("one.zip", {"a", "b"}), Package("two.zip", {"x"}), Package("three.zip", {})}));
  // Guards the fixed positions below: the start, the four reports of "one" at 1 to 4, then the
  // start of "two".
  ASSERT_GE(reports.size(), 6u);
  EXPECT_EQ(reports[0].first, "开始解压...");
  EXPECT_EQ(reports[1], (std::pair<std::string, double>{"正在解压one.zip", 0}));
  // Three members done over two listed gives 3/2.
  EXPECT_DOUBLE_EQ(reports[4].second, 1.5);
  EXPECT_EQ(reports[5], (std::pair<std::string, double>{"正在解压two.zip", 0}));
  for (const auto& r : reports) {
    EXPECT_NE(r.first, "解压完成...");
    EXPECT_NE(r.first, "正在解压three.zip");
  }

  reports.clear();
  // No packages count as success, with only the opening and closing reports.
  EXPECT_TRUE(Unzip({}));
  using R = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(reports, (R{{"开始解压...", 0}, {"解压完成...", 1}}));
}

TEST_F(DownloaderExtractTest, CleanUpRemovesWhatTheManifestNoLongerLists) {
  // No stored manifest: nothing is deleted.
  WriteFile(Root() + "stale.bin", "12345");
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 0);
  EXPECT_TRUE(fs::exists(Root() + "stale.bin"));

  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"keep.bin","size":4},{"path":"sub/kept.bin","size":1}],
                "zips":[{"path":"pack.zip","size":3,"files":["keep.bin"]}]})");
  WriteFile(Root() + "keep.bin", "keep");
  WriteFile(Root() + "pack.zip", "zip");
  WriteFile(Root() + "Update-v0.json", "{}");         // another assets version: 2 bytes
  WriteFile(Root() + "keep.bin.temp", "tmp");         // leftover: 3 bytes
  WriteFile(Root() + "sub/stale-in-subfolder", "x");  // subfolders are not looked at
  // Deletes stale.bin, the other version's manifest and the temporary file, 10 bytes together.
  // With false the packages the manifest lists are kept.
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(false), 5 + 2 + 3);
  EXPECT_TRUE(fs::exists(Root() + "keep.bin"));
  EXPECT_TRUE(fs::exists(Root() + "pack.zip"));
  EXPECT_TRUE(fs::exists(Root() + "Update-v1.json"));
  EXPECT_TRUE(fs::exists(Root() + "sub/stale-in-subfolder"));
  EXPECT_FALSE(fs::exists(Root() + "stale.bin"));
  EXPECT_FALSE(fs::exists(Root() + "Update-v0.json"));

  // With true the listed packages go as well; here that is pack.zip with its 3 bytes, while the
  // extracted file stays.
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 3);
  EXPECT_FALSE(fs::exists(Root() + "pack.zip"));
  EXPECT_TRUE(fs::exists(Root() + "keep.bin"));
}

TEST_F(DownloaderExtractTest, CleanUpRefusesDuplicateKeptPaths) {
  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"a","size":1}],"zips":[{"path":"a","size":1,"files":[]}]})");
  WriteFile(Root() + "other", "o");
  // The path "a" is to be kept both as a file and as a package. The call throws before it deletes
  // anything, so "other" is still there.
  EXPECT_THROW(Downloader::DeleteAllInvalidAssets(false), std::runtime_error);
  EXPECT_TRUE(fs::exists(Root() + "other"));
  // With true, packages are not among the kept paths, so "a" occurs once and the call works. Only
  // "other" goes, 1 byte.
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 1);
}

// Packaging tools that write no folder entries (zip -D, Python's zipfile) make packages that must
// extract all the same.
TEST_F(DownloaderExtractTest, PackagesWithoutFolderEntriesExtract) {
  // The archive holds just these two entries, so extraction has to create new and new/deep from
  // the members' paths.
  auto zip = testing_io::BuildZip({{"HotfixResources/new/deep/a_12345678901234567.txt", "A"},
                                   {"HotfixResources/new/b_12345678901234567.txt", "BB"}});
  WriteFile(Root() + "nodirs.zip", std::string(zip.begin(), zip.end()));
  EXPECT_TRUE(Unzip({Package(
      "nodirs.zip", {"new/deep/a_12345678901234567.txt", "new/b_12345678901234567.txt"})}));
  EXPECT_EQ(ReadFile(Root() + "new/deep/a_12345678901234567.txt"), "A");
  EXPECT_EQ(ReadFile(Root() + "new/b_12345678901234567.txt"), "BB");
  using R = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(reports, (R{{"开始解压...", 0},
                        {"正在解压nodirs.zip", 0},
                        {"正在解压nodirs.zip", 0.5},
                        {"正在解压nodirs.zip", 1},
                        {"解压完成...", 1}}));
  EXPECT_TRUE(Errors().empty());
}

// A package of more than 1 TiB can only be extracted by seeking to the directory and to the
// members it needs; reading the whole file into memory would fail.
TEST_F(DownloaderExtractTest, PackagesAreReadAsTheyAreExtracted) {
  auto zip = testing_io::BuildZip(
      {{"HotfixResources/far/", ""}, {"HotfixResources/far/a_12345678901234567.txt", "streamed"}});
  constexpr uint64_t kTiB = uint64_t{1} << 40;
  WriteSparsePackage(Root() + "far.zip", zip, kTiB);
  // Makes sure the package really has the size that gives the test its meaning.
  ASSERT_GT(fs::file_size(Root() + "far.zip"), kTiB);
  EXPECT_TRUE(Unzip({Package("far.zip", {"far/a_12345678901234567.txt"})}));
  EXPECT_EQ(ReadFile(Root() + "far/a_12345678901234567.txt"), "streamed");
  EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"解压完成...", 1}));
}

TEST_F(DownloaderExtractTest, ZipBombIsRefusedUnderTheDefaultBounds) {
  // 64 MiB of zeros in about 64 KiB: past 200 times the package's size.
  testing_io::WriteBomb(Root() + "bomb.zip", "HotfixResources/bomb.bin", 64 << 20);
  WriteFile(Root() + "bomb.bin", "previous");
  EXPECT_FALSE(Unzip({Package("bomb.zip", {"bomb.bin"})}));
  ASSERT_EQ(Errors().size(), 1u);
  // A search from the back limited to position 0 finds the text only at the very start, so this
  // checks a prefix.
  EXPECT_EQ(Errors()[0].rfind("[ZipUtility.UnzipFile]: ", 0), 0u) << Errors()[0];
  EXPECT_NE(Errors()[0].find("extraction limit"), std::string::npos) << Errors()[0];
  // The refusal must also leave an earlier file with the member's name as it was.
  EXPECT_EQ(ReadFile(Root() + "bomb.bin"), "previous");
  EXPECT_FALSE(fs::exists(FileHelper::ROOT_PATH() + "first.txt"));  // refused before writing
  for (const auto& r : reports) EXPECT_NE(r.first, "解压完成...");
}

TEST_F(DownloaderExtractTest, LeftoversOfAKilledExtractionAreRemoved) {
  // A process killed while extracting leaves the member's part file beside it.
  const std::map<std::string, std::string> members = {{"ui/a.txt", "A"}, {"ui/b.txt", "B"}};
  WriteFile(Root() + "p.zip", MakeZip(members));
  struct Planted {
    std::string path;
    bool goesWithTheExtraction;
    bool goesWithTheCleanUp;
  };
  // A leftover is a name ending in ".hs-part-" and exactly twelve lower-case hex digits. The last
  // four miss that by other letters, an added ending, upper-case digits and fourteen digits
  // instead of twelve.
  const std::vector<Planted> planted = {
      {"ui/a.txt.hs-part-0123456789ab", true, true},
      {"ui/a.txt.hs-part-aaaaaaaaaaaa", true, true},  // each kill leaves one more
      {"ui/b.txt.hs-part-fedcba987654", true, true},
      {"ui/deep/c.bin.hs-part-00000000000f", false, true},  // not of this package
      // A user's files that only look alike.
      {"ui/a.txt.hs-part-draft", false, false},
      {"ui/a.txt.hs-part-0123456789ab.bak", false, false},
      {"ui/a.txt.hs-part-0123456789AB", false, false},
      {"ui/deep/notes.hs-part-0123456789abcd", false, false},
  };
  for (const auto& p : planted) WriteFile(Root() + p.path, "12345");
  EXPECT_TRUE(Unzip({Package("p.zip", {"ui/a.txt", "ui/b.txt"})}));
  EXPECT_EQ(ReadFile(Root() + "ui/a.txt"), "A");
  // Extraction clears leftovers only for the members of its own package, so the one in ui/deep is
  // still there.
  for (const auto& p : planted)
    EXPECT_EQ(fs::exists(Root() + p.path), !p.goesWithTheExtraction) << p.path;

  // The extraction removed three of the planted files, so they are written again for the clean-up
  // to find.
  for (const auto& p : planted) WriteFile(Root() + p.path, "12345");
  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"ui/a.txt","size":1},{"path":"ui/b.txt","size":1}],
                "zips":[{"path":"p.zip","size":1,"files":["ui/a.txt","ui/b.txt"]}]})");
  int64_t removed = 0;
  for (const auto& p : planted) removed += p.goesWithTheCleanUp ? 5 : 0;
  // Leftovers are removed in subfolders too, whether or not their member is listed: four files of
  // 5 bytes, 20 in all. The look-alikes in the subfolders stay.
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(false), removed);
  for (const auto& p : planted)
    EXPECT_EQ(fs::exists(Root() + p.path), !p.goesWithTheCleanUp) << p.path;
  EXPECT_EQ(ReadFile(Root() + "ui/b.txt"), "B");
}

TEST_F(DownloaderExtractTest, CleanUpWithARelativeDataFolderKeepsWhatTheManifestLists) {
  // A client started with a relative data folder, whose working folder changes later on.
  const fs::path cwd = fs::current_path();
  fs::current_path(base);
  // The options are copied first, because the runtime that holds them is dropped before the new
  // one is made.
  RuntimeOptions o = rt->options();
  o.persistentDataPath = "rel/./x/../data/";
  rt.reset();
  rt = std::make_unique<Runtime>(std::move(o));
  // The runtime was made while base was the working folder. Moving away shows that the path was
  // made absolute then and not on each use.
  fs::current_path(base / "Resources");
  EXPECT_EQ(rt->persistentDataPath(), base / "rel/data");
  EXPECT_EQ(Root(), (base / "rel/data/HotfixResources/").string());

  // "./dot.bin" must be matched with the file dot.bin. Compared as plain text the two differ, and
  // a listed file would be deleted.
  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"keep.bin","size":4},{"path":"./dot.bin","size":3}]})");
  WriteFile(Root() + "keep.bin", "keep");
  WriteFile(Root() + "dot.bin", "dot");
  WriteFile(Root() + "stale.bin", "12345");
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 5);
  // The working folder belongs to the whole process, so it is restored; the remaining checks use
  // paths under base.
  fs::current_path(cwd);
  for (const char* kept : {"Update-v1.json", "keep.bin", "dot.bin"})
    EXPECT_TRUE(fs::exists(base / "rel/data/HotfixResources" / kept)) << kept;
  EXPECT_FALSE(fs::exists(base / "rel/data/HotfixResources/stale.bin"));
}

// DeleteStaleAssets walks the whole tree, unlike DeleteAllInvalidAssets above, which leaves an
// unlisted file in a subfolder alone. It keeps listed files, packages and package members, and
// does not follow links.
TEST_F(DownloaderExtractTest, StaleAssetsAreDeletedInTheWholeTreeAndNothingOutsideIt) {
  EXPECT_EQ(Downloader::DeleteStaleAssets(), 0) << "no manifest, nothing is stale";
  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"a/b/new.bin","size":3},{"path":"top.bin","size":3},
                         {"path":"a/resume.bin","size":9}],
                "zips":[{"path":"pkg/p.zip","size":1,"files":["ui/member.txt"]}]})");
  struct File {
    std::string path;
    bool stale;
  };
  // The temporary file of the listed a/resume.bin is kept so that its download can go on. The
  // files hold 5 bytes although the manifest gives other sizes, so only the path decides what is
  // stale.
  const std::vector<File> files = {
      {"a/b/new.bin", false},   {"top.bin", false},           {"pkg/p.zip", false},
      {"ui/member.txt", false}, {"a/resume.bin.temp", false}, {"a/b/old.bin", true},
      {"a/old/v1/x.bin", true}, {"stale.bin", true},          {"Update-v0.json", true},
      {"ui/other.txt", true},
  };
  // Five of the files are stale, which makes 25 bytes.
  int64_t expected = 0;
  for (const auto& f : files) {
    WriteFile(Root() + f.path, "12345");
    if (f.stale) expected += 5;
  }
  // Links lead outside the root folder: neither they nor what they lead to are touched.
  const fs::path outside = base / "outside";
  WriteFile(outside / "keep.bin", "outside");
  // Following this link would reach keep.bin outside the root folder, which no manifest entry
  // names. The links are not listed either, yet they must stay and add nothing to the count.
  fs::create_directory_symlink(outside, Root() + "a/linked");
  fs::create_symlink(outside / "keep.bin", Root() + "link.bin");

  EXPECT_EQ(Downloader::DeleteStaleAssets(), expected);
  for (const auto& f : files) EXPECT_EQ(fs::exists(Root() + f.path), !f.stale) << f.path;
  EXPECT_TRUE(fs::exists(Root() + "Update-v1.json"));
  // Deleting x.bin empties a/old/v1 and with it a/old, so both go; a/b stays because it still
  // holds new.bin.
  EXPECT_FALSE(fs::exists(Root() + "a/old")) << "folders it emptied go too";
  EXPECT_TRUE(fs::exists(Root() + "a/b"));
  EXPECT_EQ(ReadFile(outside / "keep.bin"), "outside");
  EXPECT_TRUE(fs::is_symlink(Root() + "a/linked"));
  EXPECT_TRUE(fs::is_symlink(Root() + "link.bin"));
  EXPECT_TRUE(fs::exists(Root())) << "the root folder stays, even when emptied";
  EXPECT_EQ(Downloader::DeleteStaleAssets(), 0) << "a second pass finds nothing";
}

}  // namespace
}  // namespace hs::testing
