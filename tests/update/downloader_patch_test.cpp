// Delta updates: an entry whose earlier version is in the root folder arrives as a patch against
// it, in both batches; whatever goes wrong with the patch, the whole file comes instead, and the
// progress stays true either way.
#include <deque>
#include <random>
#include <tuple>

#include "downloader_support.h"

namespace hs::testing {
namespace {

// Packs two versions of a small content set, downloads the first whole and the second as patches,
// then checks the requests, the files in the root folder and the progress.
// UpdateToTheSecondVersion stops just before the second download, so a test can spoil a patch or a
// file before it asks for a DownloadStatus and hands it to Run. The parameterized tests repeat for
// both values of Batch and compare the root folder with the server's through
// ExpectTheServersFiles. The last test only parses manifest text. Fixed seeds make the content the
// same on every run.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// `old` with every tenth 4 KiB block replaced.
std::string Changed(std::string s, uint32_t seed) {
  std::mt19937 rng(seed);
  // The step is ten blocks, and a tail shorter than a block stays as it was. For 614400 bytes, 15
  // blocks change (61440 bytes); for 307200 bytes, 8 blocks (32768 bytes). The length stays the
  // same.
  for (size_t at = 0; at + 4096 <= s.size(); at += 40960)
    for (size_t i = 0; i < 4096; ++i) s[at + i] = static_cast<char>(rng());
  return s;
}

enum class Batch { OneAtATime, Concurrent };

class PatchFixture : public DownloaderTest {
 protected:
  explicit PatchFixture(Batch batch) : batch_(batch) {
    // Without a retry budget a lost connection fails the entry instead of reconnecting inside it;
    // ACutPatchResumesFromWhereItStopped relies on its first Run failing.
    rt->settings().downloadRetrySeconds = 0;
    // Random bytes hardly compress, so a patch's size follows from the changed blocks. "same.txt"
    // stays the same in both versions and must not show up in the second download.
    content_ = {{"big.bytes", Random(600 << 10, 1)},
                {"other.bytes", Random(300 << 10, 2)},
                {"same.txt", "unchanged"}};
  }

  void PackContent() {
    for (const auto& [name, bytes] : content_) WriteFile(base / "content" / name, bytes);
    PackOptions o;
    o.contentDir = base / "content";
    o.outDir = serverDir;
    o.version = "v1";
    // The first call has nothing to compare with. A later one patches against what the call before
    // it left in the same folder, so `serverDir` must not be emptied in between.
    if (packed_++ > 0) o.previous = {serverDir};
    last_ = Pack(o);
  }

  // The first version, fetched whole; then the second, with "big.bytes" and "other.bytes"
  // changed, on the server with its patches, and its catalog fetched.
  void UpdateToTheSecondVersion() {
    // The server reads its files from disk at each request, so it can start before anything is
    // packed and serves the second version without a restart.
    StartServer();
    PackContent();
    ASSERT_FALSE(Await(Catalogs()).isNetworkError);
    auto first = Downloader::GetDownloadStatus();
    ASSERT_TRUE(first);
    Run(first);
    ASSERT_FALSE(first->IsNetworkError) << first->Error;
    content_["big.bytes"] = Changed(content_["big.bytes"], 3);
    content_["other.bytes"] = Changed(content_["other.bytes"], 4);
    PackContent();
    // One patch for each changed file, none for "same.txt".
    ASSERT_EQ(last_.patches, 2u);
    // Until the catalog is fetched again, GetUpdateConfig and GetDownloadStatus would still work
    // from the first version's manifest.
    ASSERT_FALSE(Await(Catalogs()).isNetworkError);
  }

  void Run(const std::shared_ptr<DownloadStatus>& status) {
    // Two transfers at a time let both changed entries be under way together in the concurrent
    // batch.
    auto routine = batch_ == Batch::Concurrent
                       ? Downloader::DownloadAssetsConcurrently(status, nullptr, 2)
                       : Downloader::DownloadAssets(status, nullptr);
    auto c = host->StartCoroutine(std::move(routine));
    ASSERT_TRUE(test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(30)));
  }

  const PatchInfo& PatchOf(const std::string& asset) {
    static const PatchInfo none;
    auto config = Downloader::GetUpdateConfig();
    for (const auto& p : config->patches)
      if (UpdateManifest::AssetOfVersionedPath(p.path) == asset) {
        // The record is copied because `config` ends with this call. A deque keeps references
        // valid when it grows at the end, so a test can hold one patch while it asks for the next.
        patches_.push_back(p);
        return patches_.back();
      }
    ADD_FAILURE() << "no patch of " << asset;
    return none;
  }
  int64_t SizeOf(const std::string& path) {
    const auto config = Downloader::GetUpdateConfig();
    for (const auto& f : config->files)
      if (f.path == path) return f.size;
    // No real size is negative, so an unlisted path can't pass for an empty file.
    return -1;
  }

  // Every listed file is in the root folder as the server has it, and no patch is left there.
  void ExpectTheServersFiles() {
    const auto config = Downloader::GetUpdateConfig();
    // Compared inside EXPECT_TRUE, so a mismatch prints the path and not hundreds of kilobytes of
    // binary.
    for (const auto& f : config->files)
      EXPECT_TRUE(ReadFile(Root() + f.path) == ReadFile(serverDir / "Android" / f.path)) << f.path;
    for (const auto& p : config->patches) {
      EXPECT_FALSE(fs::exists(Root() + p.patch)) << p.patch;
      EXPECT_FALSE(fs::exists(Root() + p.patch + ".temp")) << p.patch;
    }
  }
  // The log is captured from the Runtime's start, so this covers every batch the current Runtime
  // has run.
  std::vector<std::string> FallBacks() {
    std::vector<std::string> out;
    for (const auto& line : rt->log().Captured(LogLevel::Info))
      if (line.find("not patched") != std::string::npos) out.push_back(line);
    return out;
  }

  const Batch batch_;
  std::map<std::string, std::string> content_;
  PackResult last_;
  int packed_ = 0;
  std::deque<PatchInfo> patches_;  // stable references for PatchOf
};

std::string NameOf(Batch b) {
  return b == Batch::Concurrent ? "Concurrent" : "OneAtATime";
}

class PatchTest : public PatchFixture, public ::testing::WithParamInterface<Batch> {
 protected:
  // GetParam is static and the parameter is set before the fixture is built, so it can be read
  // here although the WithParamInterface base is constructed after PatchFixture.
  PatchTest() : PatchFixture(GetParam()) {}
};

// Ways a patch fails to make its file.
struct Spoil {
  const char* name;
  // Takes the base fixture because PatchFallBackTest is declared further down and has a Spoil in
  // its own parameter. The functions cast down to it, which holds as only that test calls them.
  void (*spoil)(PatchFixture&, const PatchInfo&);
  const char* why;  // in the info line
};

void WriteChanged(const fs::path& file, size_t at) {
  std::string bytes = ReadFile(file);
  // XOR with a non-zero value changes the byte whatever it was, and the file keeps its size. `at`
  // must lie inside the file.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  WriteFile(file, bytes);
}

class PatchFallBackTest : public PatchFixture,
                          public ::testing::WithParamInterface<std::tuple<Batch, Spoil>> {
 protected:
  PatchFallBackTest() : PatchFixture(std::get<0>(GetParam())) {}

 public:
  // Public, as the functions in kSpoils call these from outside the class.
  fs::path Served(const PatchInfo& p) { return serverDir / "Android" / p.patch; }
  // Before the second download only one version of each asset is in the root folder, so the first
  // match is the earlier file. The path is empty when nothing matches.
  std::string Earlier(const std::string& prefix) {
    for (const auto& e : fs::directory_iterator(Root()))
      if (e.path().filename().string().starts_with(prefix)) return e.path().string();
    return {};
  }
};

TEST_P(PatchTest, AChangedFileArrivesAsAPatchAgainstTheEarlierOne) {
  UpdateToTheSecondVersion();
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->TotalFiles, 2);
  const PatchInfo& big = PatchOf("big.bytes");
  const PatchInfo& other = PatchOf("other.bytes");
  EXPECT_EQ(status->Patches.size(), 2u);
  // The progress counts the patches, a small part of the files they make.
  EXPECT_EQ(status->TotalBytes, big.patchSize + other.patchSize);
  // The changed blocks come to 61440 + 32768 = 94208 bytes, while a quarter of both files is
  // 921600 / 4 = 230400, which leaves room for the patch format's own bytes.
  EXPECT_LT(status->TotalBytes, (SizeOf(big.path) + SizeOf(other.path)) / 4);
  Run(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedFiles, 2);
  EXPECT_EQ(status->DownloadedBytes(), status->TotalBytes);
  EXPECT_EQ(FallBacks(), std::vector<std::string>{});
  // Only the patches went over the wire.
  EXPECT_EQ(server.Requests("/Android/" + big.path).size(), 0u);
  EXPECT_EQ(server.Requests("/Android/" + big.patch).size(), 1u);
  ExpectTheServersFiles();
}

TEST_P(PatchFallBackTest, APatchThatDoesNotMakeTheFileGivesWayToTheWholeFile) {
  const Spoil& spoil = std::get<1>(GetParam());
  UpdateToTheSecondVersion();
  const PatchInfo& big = PatchOf("big.bytes");
  // Spoiled after the catalog is in, so the manifest still describes the intact patch and the
  // download is planned with it.
  spoil.spoil(*this, big);
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  Run(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedFiles, 2);
  // The progress took in the whole file when the patch gave way.
  EXPECT_EQ(status->DownloadedBytes(), status->TotalBytes);
  // More than the one whole file, since the patch of "other.bytes" counts as well.
  EXPECT_GT(status->TotalBytes, SizeOf(big.path));
  auto lines = FallBacks();
  // Only "big.bytes" falls back; the other entry still arrives as a patch.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(big.path), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(spoil.why), std::string::npos) << lines[0];
  ExpectTheServersFiles();
}

const Spoil kSpoils[] = {
    {"NoPatchOnTheServer",
     [](PatchFixture& t, const PatchInfo& p) {
       fs::remove(static_cast<PatchFallBackTest&>(t).Served(p));
     },
     "404"},
    {"DamagedPatch",
     [](PatchFixture& t, const PatchInfo& p) {
       auto& f = static_cast<PatchFallBackTest&>(t);
       // The size still matches the manifest, so the transfer completes and the failure comes from
       // applying the patch.
       WriteChanged(f.Served(p), static_cast<size_t>(p.patchSize / 2));
     },
     "zstd patch"},
    {"PatchShorterThanListed",
     [](PatchFixture& t, const PatchInfo& p) {
       auto& f = static_cast<PatchFallBackTest&>(t);
       std::string bytes = ReadFile(f.Served(p));
       // The manifest keeps the full patchSize, so the transfer ends 10 bytes short of it.
       WriteFile(f.Served(p), bytes.substr(0, bytes.size() - 10));
     },
     "incomplete transfer"},
    {"EarlierFileChangedOnDisk",
     [](PatchFixture& t, const PatchInfo&) {
       // Name and size stay the same, so only the content's hash gives the change away.
       WriteChanged(static_cast<PatchFallBackTest&>(t).Earlier("big-"), 100);
     },
     "does not match the patch's MD5"},
};

INSTANTIATE_TEST_SUITE_P(Ways, PatchFallBackTest,
                         ::testing::Combine(::testing::Values(Batch::OneAtATime, Batch::Concurrent),
                                            ::testing::ValuesIn(kSpoils)),
                         [](const auto& p) {
                           // Gives names such as "Concurrent_DamagedPatch". gtest wants them
                           // unique and made of letters, digits and underscores.
                           return NameOf(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
                         });

TEST_P(PatchTest, WithoutTheEarlierFileTheWholeFileIsFetched) {
  UpdateToTheSecondVersion();
  // Must come before GetDownloadStatus, which settles there whether an entry comes as a patch or
  // whole.
  for (const auto& e : fs::directory_iterator(Root()))
    if (e.path().filename().string().starts_with("big-")) fs::remove(e.path());
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  const PatchInfo& big = PatchOf("big.bytes");
  EXPECT_EQ(status->TotalBytes, SizeOf(big.path) + PatchOf("other.bytes").patchSize);
  Run(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedBytes(), status->TotalBytes);
  // No patch was tried, so this isn't reported as a fall-back.
  EXPECT_EQ(FallBacks(), std::vector<std::string>{});
  EXPECT_EQ(server.Requests("/Android/" + big.patch).size(), 0u);
  ExpectTheServersFiles();
}

// As a client that knows nothing of patches: the same manifest, whole files.
TEST_P(PatchTest, WithPatchesOffEveryFileComesWhole) {
  UpdateToTheSecondVersion();
  // Switched off only after the catalog is in: the manifest still lists the patches for PatchOf,
  // but the status counts whole files.
  rt->settings().downloadPatches = false;
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  const PatchInfo& big = PatchOf("big.bytes");
  const PatchInfo& other = PatchOf("other.bytes");
  EXPECT_EQ(status->TotalBytes, SizeOf(big.path) + SizeOf(other.path));
  Run(status);
  ASSERT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedBytes(), status->TotalBytes);
  EXPECT_EQ(server.Requests("/Android/" + big.patch).size(), 0u);
  EXPECT_EQ(server.Requests("/Android/" + other.patch).size(), 0u);
  ExpectTheServersFiles();
}

TEST_P(PatchTest, ACutPatchResumesFromWhereItStopped) {
  UpdateToTheSecondVersion();
  const PatchInfo& big = PatchOf("big.bytes");
  const size_t after = static_cast<size_t>(big.patchSize / 2);
  // Only the first request is cut, so the second Run can finish.
  SetFault(big.patch, Fault::CutAfter, 1, after);
  auto status = Downloader::GetDownloadStatus();
  Run(status);
  ASSERT_TRUE(status->IsNetworkError) << "a lost connection fails the batch, as for a whole file";
  const std::string temp = Root() + big.patch + ".temp";
  ASSERT_TRUE(fs::exists(temp));
  EXPECT_EQ(fs::file_size(temp), after);

  auto again = Downloader::GetDownloadStatus();
  ASSERT_TRUE(again);
  // The other entry may have finished alongside in the concurrent batch.
  const PatchInfo& other = PatchOf("other.bytes");
  const int64_t otherLeft = fs::exists(Root() + other.path) ? 0 : other.patchSize;
  // Bytes already in the temporary file are no longer counted: a patch of 1001 bytes cut after 500
  // leaves 501.
  EXPECT_EQ(again->TotalBytes, big.patchSize - static_cast<int64_t>(after) + otherLeft);
  Run(again);
  ASSERT_FALSE(again->IsNetworkError) << again->Error;
  auto ranges = server.Requests("/Android/" + big.patch);
  ASSERT_EQ(ranges.size(), 2u);
  // rfind from position 0 tests for a prefix, so only the range's start is checked.
  EXPECT_EQ(ranges[1].Header("Range").rfind("bytes=" + std::to_string(after) + "-", 0), 0u)
      << ranges[1].Header("Range");
  ExpectTheServersFiles();
  // Once the update is in place, the clean-up removes the earlier files as before.
  EXPECT_GT(Downloader::DeleteStaleAssets(), 0);
  for (const auto& e : fs::directory_iterator(Root()))
    EXPECT_FALSE(e.path().filename().string().starts_with("big-") &&
                 e.path().filename().string() != fs::path(big.path).filename().string())
        << e.path();
}

// In lockstep, from local content, a patched update ends in the same frames on every run: the
// patch is applied as tracked work.
TEST_P(PatchTest, LockstepRunsEndInTheSameFrames) {
  PackContent();
  const fs::path second = serverDir;
  const fs::path first = base / "first";
  // The next PackContent writes into `serverDir`, so the first version is set aside before it.
  fs::copy(serverDir, first, fs::copy_options::recursive);
  content_["big.bytes"] = Changed(content_["big.bytes"], 3);
  content_["other.bytes"] = Changed(content_["other.bytes"], 4);
  PackContent();
  auto steps = [&](const std::shared_ptr<DownloadStatus>& status) {
    std::vector<int> finished;  // at the end of each frame, until the routine ends
    auto routine = batch_ == Batch::Concurrent
                       ? Downloader::DownloadAssetsConcurrently(status, nullptr, 2)
                       : Downloader::DownloadAssets(status, nullptr);
    auto c = host->StartCoroutine(std::move(routine));
    for (int frame = 0; frame < 1000 && !c->done(); ++frame) {
      player().Step();
      finished.push_back(status->DownloadedFiles);
    }
    EXPECT_TRUE(c->done());
    EXPECT_FALSE(status->IsNetworkError) << status->Error;
    return finished;
  };
  auto run = [&] {
    // UseLocalContentInLockstep copies from `serverDir` into an emptied data folder under a new
    // Runtime, so each run starts from the same state. It is pointed back afterwards because
    // ExpectTheServersFiles compares with the second version.
    serverDir = first;
    UseLocalContentInLockstep();
    serverDir = second;
    auto whole = Downloader::GetDownloadStatus();
    if (!whole) return std::vector<int>{};
    steps(whole);
    const std::string local = FileHelper::DataPath("HotfixResourcesRemote") + "Android";
    fs::remove_all(local);
    fs::copy(second / "Android", local, fs::copy_options::recursive);
    EXPECT_FALSE(Await(Catalogs()).isNetworkError);
    auto status = Downloader::GetDownloadStatus();
    EXPECT_TRUE(status && status->Patches.size() == 2);
    // The ASSERT macros return without a value and can't be used in a lambda that returns one,
    // hence EXPECT and an explicit return.
    if (!status) return std::vector<int>{};
    std::vector<int> finished = steps(status);
    EXPECT_EQ(status->DownloadedFiles, 2);
    EXPECT_EQ(FallBacks(), std::vector<std::string>{});
    ExpectTheServersFiles();
    return finished;
  };
  const std::vector<int> once = run();
  // A run that gives up early returns an empty list, and such runs would compare equal below.
  EXPECT_FALSE(once.empty());
  // Compares every frame, not just the end: {0, 1, 1, 2} and {0, 0, 1, 2} both finish two files
  // but differ.
  EXPECT_EQ(run(), once);
  EXPECT_EQ(run(), once);
}

INSTANTIATE_TEST_SUITE_P(Batches, PatchTest,
                         ::testing::Values(Batch::OneAtATime, Batch::Concurrent),
                         [](const auto& p) { return NameOf(p.param); });

// The manifest's records as clients before patches read them.
struct EarlierConfig {
  std::vector<DownAssetsInfo> files;
  std::vector<ZipConfig> zips;
};
HS_JSON_FIELDS(EarlierConfig, files, zips)

// A client that knows nothing of patches maps the manifest as before: "patches" is read past.
TEST(PatchManifest, EarlierReadersIgnoreThePatches) {
  const std::string text =
      R"({"files":[{"path":"a-0123456789abcdef.bytes","size":3,)"
      R"("md5":"00112233445566778899aabbccddeeff"}],"zips":[],)"
      R"("patches":[{"path":"a-0123456789abcdef.bytes","oldMd5":"ffeeddccbbaa99887766554433221100",)"
      R"("oldSize":4,"patch":"a-0123456789abcdef.bytes.ffeeddccbbaa9988.patch","patchSize":2,)"
      R"("md5":"00112233445566778899aabbccddeeff"}]})";
  const EarlierConfig earlier = FromJson<EarlierConfig>(text);
  const UpdateConfig now = UpdateManifest::Parse(text);
  ASSERT_EQ(earlier.files.size(), 1u);
  ASSERT_EQ(now.files.size(), 1u);
  EXPECT_EQ(now.files[0].path, earlier.files[0].path);
  EXPECT_EQ(now.files[0].md5, earlier.files[0].md5);
  ASSERT_EQ(now.patches.size(), 1u);
  EXPECT_EQ(now.patches[0].oldSize, 4);
  EXPECT_EQ(now.patches[0].patchSize, 2);
  // Patches that leave the root folder are dropped like files.
  const UpdateConfig unsafe =
      UpdateManifest::Parse(R"({"files":[],"patches":[{"path":"a.bytes","patch":"../x.patch"},)"
                            R"({"path":"/a","patch":"b"},{"path":"c","patch":"c"}]})");
  // The first patch climbs out with "..", the second has an absolute path, and the third gives its
  // patch the same name as the file it makes.
  EXPECT_TRUE(unsafe.patches.empty());
}

}  // namespace
}  // namespace hs::testing
