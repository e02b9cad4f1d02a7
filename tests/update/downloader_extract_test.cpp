#include "downloader_support.h"
#include "io/zip_utility.h"

namespace hs::testing {
namespace {

class DownloaderExtractTest : public DownloaderTest {
 protected:
  // A package whose members are "HotfixResources/<path>", built from a staging folder.
  std::string MakeZip(const std::map<std::string, std::string>& members) {
    fs::path stage = base / ("stage" + std::to_string(zipCount_++));
    for (const auto& [p, content] : members) WriteFile(stage / "HotfixResources" / p, content);
    fs::path out = base / "pkg.zip";
    fs::remove(out);
    EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{(stage / "HotfixResources").string()},
                                out.string()));
    return ReadFile(out);
  }
  std::vector<std::pair<std::string, double>> reports;
  Downloader::UnzipProgress Recorder() {
    return [this](const std::string& m, double f) { reports.emplace_back(m, f); };
  }
  bool Unzip(std::vector<ZipConfig> zips) {
    auto task = Downloader::UnZipAllFileAsync(std::move(zips), Recorder());
    EXPECT_TRUE(test::PumpUntil([&] { return task.IsCompleted(); }));
    return task.Result();
  }
  int zipCount_ = 0;
};

TEST_F(DownloaderExtractTest, DownloadedPackagesExtractIntoTheRootFolder) {
  std::map<std::string, std::string> members = {{"ui/a_12345678901234567.txt", "A"},
                                                {"ui/b_12345678901234567.txt", "BB"}};
  std::string zip = MakeZip(members);
  Publish(members, {{"p1.zip", zip, {"ui/a_12345678901234567.txt", "ui/b_12345678901234567.txt"}}});
  StartServer();
  Await(Catalogs());
  auto status = Downloader::GetDownloadStatus();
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
  EXPECT_EQ(reports, (R{{"开始解压...", 0},
                        {"正在解压p1.zip", 0},
                        {"正在解压p1.zip", 0.5},
                        {"正在解压p1.zip", 1},
                        {"解压完成...", 1}}));
  EXPECT_FALSE(Downloader::GetDownloadStatus());
}

TEST_F(DownloaderExtractTest, FailingPackageStopsWithoutTheFinalReport) {
  std::string good = MakeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  WriteFile(Root() + "one.zip", good);
  WriteFile(Root() + "two.zip", "this is no zip archive");
  WriteFile(Root() + "three.zip", good);
  auto zip = [](std::string path, std::vector<std::string> files) {
    ZipConfig z(std::move(path));
    z.files = std::move(files);
    return z;
  };
  // "one" lists fewer members than it holds: the fraction passes 1.
  EXPECT_FALSE(Unzip({zip("one.zip", {"a", "b"}), zip("two.zip", {"x"}), zip("three.zip", {})}));
  ASSERT_GE(reports.size(), 6u);
  EXPECT_EQ(reports[0].first, "开始解压...");
  EXPECT_EQ(reports[1], (std::pair<std::string, double>{"正在解压one.zip", 0}));
  EXPECT_DOUBLE_EQ(reports[4].second, 1.5);
  EXPECT_EQ(reports[5], (std::pair<std::string, double>{"正在解压two.zip", 0}));
  for (const auto& r : reports) {
    EXPECT_NE(r.first, "解压完成...");
    EXPECT_NE(r.first, "正在解压three.zip");
  }

  reports.clear();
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
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(false), 5 + 2 + 3);
  EXPECT_TRUE(fs::exists(Root() + "keep.bin"));
  EXPECT_TRUE(fs::exists(Root() + "pack.zip"));
  EXPECT_TRUE(fs::exists(Root() + "Update-v1.json"));
  EXPECT_TRUE(fs::exists(Root() + "sub/stale-in-subfolder"));
  EXPECT_FALSE(fs::exists(Root() + "stale.bin"));
  EXPECT_FALSE(fs::exists(Root() + "Update-v0.json"));

  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 3);
  EXPECT_FALSE(fs::exists(Root() + "pack.zip"));
  EXPECT_TRUE(fs::exists(Root() + "keep.bin"));
}

TEST_F(DownloaderExtractTest, CleanUpRefusesDuplicateKeptPaths) {
  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"a","size":1}],"zips":[{"path":"a","size":1,"files":[]}]})");
  WriteFile(Root() + "other", "o");
  EXPECT_THROW(Downloader::DeleteAllInvalidAssets(false), std::runtime_error);
  EXPECT_TRUE(fs::exists(Root() + "other"));
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 1);
}

TEST_F(DownloaderExtractTest, CleanUpWithARelativeDataFolderKeepsWhatTheManifestLists) {
  // A client started with a relative data folder, whose working folder changes later on.
  const fs::path cwd = fs::current_path();
  fs::current_path(base);
  RuntimeOptions o = rt->options();
  o.persistentDataPath = "rel/./x/../data/";
  rt.reset();
  rt = std::make_unique<Runtime>(std::move(o));
  fs::current_path(base / "Resources");
  EXPECT_EQ(rt->persistentDataPath(), base / "rel/data");
  EXPECT_EQ(Root(), (base / "rel/data/HotfixResources/").string());

  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"keep.bin","size":4},{"path":"./dot.bin","size":3}]})");
  WriteFile(Root() + "keep.bin", "keep");
  WriteFile(Root() + "dot.bin", "dot");
  WriteFile(Root() + "stale.bin", "12345");
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 5);
  fs::current_path(cwd);
  for (const char* kept : {"Update-v1.json", "keep.bin", "dot.bin"})
    EXPECT_TRUE(fs::exists(base / "rel/data/HotfixResources" / kept)) << kept;
  EXPECT_FALSE(fs::exists(base / "rel/data/HotfixResources/stale.bin"));
}

}  // namespace
}  // namespace hs::testing
