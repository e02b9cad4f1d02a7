// DownloadAssetsConcurrently: the batch's rules with several transfers at once.
#include <atomic>
#include <set>
#include <thread>

#include "downloader_support.h"
#include "platform/web/web_request.h"

namespace hs::testing {
namespace {

class ConcurrentBatchTest : public DownloaderTest {
 protected:
  // Files under "slow/" are served in 64 KiB pieces 10 ms apart, counting the answers open at once.
  void ServeSlowFilesCounted() {
    server.Get(
        R"(/Android/slow/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
          auto content =
              std::make_shared<std::string>(ReadFile(serverDir / "Android" / req.path.substr(9)));
          int now = open_.fetch_add(1) + 1;
          for (int p = peak_.load(); now > p && !peak_.compare_exchange_weak(p, now);) {
          }
          res.set_content_provider(
              content->size(), "application/octet-stream",
              [this, content](size_t offset, size_t n, httplib::DataSink& sink) {
                if (!server.Sleep(std::chrono::milliseconds(10))) return false;
                return sink.write(content->data() + offset, std::min<size_t>(n, 64 * 1024));
              },
              [this](bool) { open_.fetch_sub(1); });
        });
  }

  std::shared_ptr<Coroutine> RunConcurrently(std::shared_ptr<DownloadStatus> status,
                                             std::optional<int> max,
                                             Downloader::CreateWebRequest cb = nullptr) {
    auto c = host->StartCoroutine(
        Downloader::DownloadAssetsConcurrently(std::move(status), std::move(cb), max));
    EXPECT_TRUE(test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(30)));
    return c;
  }
  std::vector<std::string> RangesSentFor(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : server.Requests("/Android/" + path)) out.push_back(r.Header("Range"));
    return out;
  }

  std::atomic<int> open_{0};
  std::atomic<int> peak_{0};
};

TEST_F(ConcurrentBatchTest, RunsUpToMaxTransfersAndCountsEveryFile) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 7; ++i)
    files["slow/f" + std::to_string(i) + ".bin"] = Pattern(200000 + 1000 * i, i);
  Publish(files);
  ServeSlowFilesCounted();
  StartServer();
  Await(Catalogs());
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  std::set<std::string> seen;
  auto c = host->StartCoroutine(Downloader::DownloadAssetsConcurrently(
      status, [&](const std::shared_ptr<WebRequest>& r) { seen.insert(r->url()); }, 3));
  // The status moves while the transfers run: the bytes in flight, then the finished files.
  bool sawBytesInFlight = false;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        sawBytesInFlight |= status->TempDownloadedBytes > 0 && status->DownloadedFiles < 7;
        EXPECT_LE(status->DownloadedBytes(), status->TotalBytes);
        return c->done();
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(sawBytesInFlight);
  EXPECT_EQ(peak_.load(), 3);
  EXPECT_TRUE(status->IsDone);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedFiles, 7);
  EXPECT_EQ(status->TempDownloadedBytes, 0);
  EXPECT_EQ(status->RecordDownloadedBytes, status->TotalBytes);
  EXPECT_EQ(seen.size(), 7u);
  for (const auto& [p, content] : files) {
    EXPECT_TRUE(ReadFile(Root() + p) == content) << p;
    EXPECT_FALSE(fs::exists(Root() + p + ".temp")) << p;
    EXPECT_EQ(RangesSentFor(p),
              (std::vector<std::string>{"bytes=0-" + std::to_string(content.size())}));
  }
  EXPECT_FALSE(Downloader::GetDownloadStatus());
}

// Every rule of a transfer holds with several at once: ranges from the temporary file's length,
// whole-file answers and 416 starting again at 0, a complete temporary file moved without a
// request, a temporary file longer than the entry started again, a target already there skipped.
TEST_F(ConcurrentBatchTest, EachTransferKeepsTheRulesOfTheBatch) {
  struct Case {
    const char* path;
    Fault fault;
    int tempLength;  // -1: none; past the size: the file plus trailing bytes
    std::vector<std::string> ranges;
  };
  const size_t n = 100000;
  const Case cases[] = {
      {"a.bin", Fault::None, -1, {"bytes=0-100000"}},
      {"b.bin", Fault::None, 3000, {"bytes=3000-100000"}},
      {"c.bin", Fault::IgnoreRange, 5000, {"bytes=5000-100000"}},
      {"d.bin", Fault::Refuse416, 7000, {"bytes=7000-100000", "bytes=0-100000"}},
      {"e.bin", Fault::None, static_cast<int>(n), {}},
      {"f.bin", Fault::None, static_cast<int>(n) + 9, {"bytes=0-100000"}},
  };
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < std::size(cases); ++i) files[cases[i].path] = Pattern(n, 20 + int(i));
  files["g.bin"] = Pattern(n, 30);
  Publish(files);
  StartServer();
  Await(Catalogs());
  for (const auto& c : cases) {
    SetFault(c.path, c.fault);
    if (c.tempLength < 0) continue;
    std::string temp = files[c.path].substr(0, std::min<size_t>(n, size_t(c.tempLength)));
    if (c.fault == Fault::Refuse416) temp = std::string(temp.size(), 'z');  // not a prefix
    temp.resize(size_t(c.tempLength), '!');
    WriteFile(Root() + c.path + ".temp", temp);
  }
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->TotalFiles, 7);
  WriteFile(Root() + "g.bin", files["g.bin"]);  // appears while the batch is made
  RunConcurrently(status, 4);
  EXPECT_TRUE(status->IsDone);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  EXPECT_EQ(status->DownloadedFiles, 6);
  EXPECT_LT(status->Precent(), 1.0);
  EXPECT_EQ(server.Hits("/Android/g.bin"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(ReadFile(Root() + c.path) == files[c.path]);
    EXPECT_EQ(RangesSentFor(c.path), c.ranges);
  }
}

TEST_F(ConcurrentBatchTest, AFailureStartsNoMoreEntriesLetsTheRunningEndThenTheNextBatchResumes) {
  std::map<std::string, std::string> files;
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i) {
    std::string p = "f" + std::to_string(i) + ".bin";
    files[p] = Pattern(400000, 40 + i);
    order.push_back(p);
  }
  Publish(files, {}, false, order);
  SetFault("f0.bin", Fault::Slow);
  SetFault("f1.bin", Fault::NotFound);
  StartServer();
  Await(Catalogs());
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  RunConcurrently(status, 2);
  EXPECT_TRUE(status->IsDone);
  EXPECT_TRUE(status->IsNetworkError);
  EXPECT_EQ(status->Error, "HTTP/1.1 404 Not Found: " + server.url("/Android/f1.bin"));
  // The slow transfer that ran beside the failed one ended as it would have.
  EXPECT_EQ(status->DownloadedFiles, 1);
  EXPECT_TRUE(ReadFile(Root() + "f0.bin") == files["f0.bin"]);
  EXPECT_EQ(fs::file_size(Root() + "f1.bin.temp"), 0u);  // the error page is not the file
  for (int i = 2; i < 6; ++i) EXPECT_EQ(server.Hits("/Android/f" + std::to_string(i) + ".bin"), 0);

  // A transfer cut off half-way keeps what arrived, and the next batch resumes it with a range
  // (without reconnects, which end so too once they give up).
  rt->settings().downloadRetrySeconds = 0;
  SetFault("f1.bin", Fault::None);
  SetFault("f2.bin", Fault::ResetHalfway);
  auto second = Downloader::GetDownloadStatus();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->TotalFiles, 5);
  RunConcurrently(second, std::nullopt);
  EXPECT_TRUE(second->IsNetworkError);
  EXPECT_NE(second->Error.find(server.url("/Android/f2.bin")), std::string::npos) << second->Error;
  const std::string kept = ReadFile(Root() + "f2.bin.temp");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_TRUE(kept == files["f2.bin"].substr(0, kept.size()));
  EXPECT_EQ(second->TempDownloadedBytes, static_cast<int64_t>(kept.size()));

  SetFault("f2.bin", Fault::None);
  server.ClearRecords();
  auto third = Downloader::GetDownloadStatus();
  ASSERT_TRUE(third);
  RunConcurrently(third, 64);
  EXPECT_FALSE(third->IsNetworkError) << third->Error;
  EXPECT_EQ(RangesSentFor("f2.bin"),
            (std::vector<std::string>{"bytes=" + std::to_string(kept.size()) + "-400000"}));
  for (const auto& [p, content] : files) EXPECT_TRUE(ReadFile(Root() + p) == content) << p;
}

TEST_F(ConcurrentBatchTest, FileSystemErrorsAndBadArgumentsEndClearly) {
  StartServer();
  WriteFile(Root() + "blocker", "a file where a folder is needed");
  for (const char* p : {"blocker/f.bin", "later.bin"})
    WriteFile(serverDir / "Android" / p, "12345");
  struct Case {
    const char* name;
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"parent segments", "../escaped.bin", "does not name a file"},
      {"folder in the way of the temporary file", "blocker/f.bin", "blocker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = std::make_shared<DownloadStatus>();
    for (const auto& p : {c.path, std::string("later.bin")}) {
      DownAssetsInfo info(p);
      info.size = 5;
      status->DownloadList.push_back(info);
    }
    status->TotalFiles = 2;
    RunConcurrently(status, 1);
    EXPECT_TRUE(status->IsDone);
    EXPECT_TRUE(status->IsNetworkError);
    EXPECT_NE(status->Error.find(c.error), std::string::npos) << status->Error;
    EXPECT_FALSE(fs::exists(Root() + "later.bin"));
  }

  // An empty list ends at once and leaves IsDone false, as DownloadAssets does.
  auto empty = std::make_shared<DownloadStatus>();
  auto e = host->StartCoroutine(Downloader::DownloadAssetsConcurrently(empty, nullptr));
  EXPECT_TRUE(e->done());
  EXPECT_FALSE(empty->IsDone);
  for (int bad : {0, -1, 65})
    EXPECT_THROW(Downloader::DownloadAssetsConcurrently(empty, nullptr, bad), std::invalid_argument)
        << bad;
}

// With a fixed frame time, local (file://) transfers are tracked work: the batch, the digests and
// each next entry started from a completion end in the same frames on every run.
TEST_F(ConcurrentBatchTest, LockstepRunsEndInTheSameFrames) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 20; ++i) files["x/f" + std::to_string(i) + ".bin"] = Pattern(60000, 80 + i);
  Publish(files, {}, /*withMd5=*/true);
  auto run = [&] {
    UseLocalContentInLockstep();
    auto status = Downloader::GetDownloadStatus();
    EXPECT_TRUE(status);
    if (!status) return std::vector<int>{};
    // Files finished at the end of each frame, until the routine ends.
    std::vector<int> finished;
    auto c = host->StartCoroutine(Downloader::DownloadAssetsConcurrently(status, nullptr, 3));
    for (int frame = 0; frame < 1000 && !c->done(); ++frame) {
      player().Step();
      finished.push_back(status->DownloadedFiles);
    }
    EXPECT_TRUE(c->done());
    EXPECT_FALSE(status->IsNetworkError) << status->Error;
    EXPECT_EQ(status->DownloadedFiles, 20);
    return finished;
  };
  const std::vector<int> first = run();
  EXPECT_EQ(run(), first);
  EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace hs::testing
