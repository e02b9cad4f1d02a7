// A download entry whose transfer loses its connection reconnects inside the entry, in both
// batches: the same frame-stepped or concurrent batch, the same fields, a later failure.
#include <regex>
#include <sstream>

#include "downloader_support.h"
#include "platform/core/dispatcher.h"
#include "platform/web/web_request.h"

namespace hs::testing {
namespace {

class ReconnectTest : public DownloaderTest {
 protected:
  ReconnectTest() {
    files = {{A(), Pattern(300000, 1)}, {B(), Pattern(200000, 2)}, {C(), Pattern(100000, 3)}};
    Publish(files, {}, false, {A(), B(), C()});
    StartServer();
    Await(Catalogs());
    rt->settings().downloadRetryWaits = {0.05};
    rt->settings().downloadRetrySeconds = 10;
  }
  static std::string A() { return "x/a.bin"; }
  static std::string B() { return "x/b.bin"; }
  static std::string C() { return "x/c.bin"; }

  // The batch of the test's kind; the concurrent one with `max` transfers.
  void Run(std::shared_ptr<DownloadStatus> status, Downloader::CreateWebRequest cb = nullptr,
           int max = 2) {
    Routine routine = concurrent
                          ? Downloader::DownloadAssetsConcurrently(status, std::move(cb), max)
                          : Downloader::DownloadAssets(status, std::move(cb));
    auto c = host->StartCoroutine(std::move(routine));
    EXPECT_TRUE(test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(status->IsDone);
  }
  // A fresh start: nothing downloaded, no records, no log.
  void Reset() {
    std::error_code ec;
    for (const auto& [p, _] : files) {
      fs::remove(Root() + p, ec);
      fs::remove(Root() + p + ".temp", ec);
    }
    server.ClearRecords();
    rt->log().ClearCapture();
  }
  std::vector<std::string> RangesSentFor(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : server.Requests("/Android/" + path)) out.push_back(r.Header("Range"));
    return out;
  }
  std::vector<std::string> Warnings() { return rt->log().Captured(LogLevel::Warning); }

  std::map<std::string, std::string> files;
  bool concurrent = false;
};

// The tests that hold for both batches.
class ReconnectBatchTest : public ReconnectTest, public ::testing::WithParamInterface<bool> {
 protected:
  ReconnectBatchTest() { concurrent = GetParam(); }
};

TEST_P(ReconnectBatchTest, LostConnectionsResumeInsideTheEntry) {
  struct Case {
    const char* name;
    Fault fault;
    int times;
    double stallSeconds;
  };
  const Case cases[] = {
      {"closed twice in the middle of the file", Fault::CutAfter, 2, kStallSeconds},
      {"silent once in the middle of the file", Fault::StallAfter, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SetFault(A(), c.fault, c.times, 70000);
    rt->settings().webStallSeconds = c.stallSeconds;
    auto status = Downloader::GetDownloadStatus();
    ASSERT_TRUE(status);
    std::vector<double> connectTimeouts;
    Run(status, [&](const std::shared_ptr<WebRequest>& r) {
      if (r->url().ends_with(A())) connectTimeouts.push_back(r->connectTimeout());
    });
    rt->settings().webStallSeconds = kStallSeconds;
    EXPECT_FALSE(status->IsNetworkError) << status->Error;
    EXPECT_EQ(status->DownloadedFiles, 3);
    // Every byte counts once, however many requests brought it.
    EXPECT_EQ(status->RecordDownloadedBytes, 600000);
    EXPECT_EQ(status->TempDownloadedBytes, 0);
    for (const auto& [p, content] : files) {
      EXPECT_TRUE(ReadFile(Root() + p) == content) << p;
      EXPECT_FALSE(fs::exists(Root() + p + ".temp")) << p;
    }
    std::vector<std::string> expected = {"bytes=0-300000"};
    for (int i = 1; i <= c.times; ++i)
      expected.push_back("bytes=" + std::to_string(70000 * i) + "-300000");
    std::vector<std::string> sent = RangesSentFor(A());
    if (c.fault == Fault::StallAfter) {
      // A loaded machine may stall a healthy transfer too: only the first reconnect is certain.
      ASSERT_GE(sent.size(), expected.size());
      sent.resize(expected.size());
    }
    EXPECT_EQ(sent, expected);
    // A reconnect finds a healed network within seconds, not after the system's connect back-off.
    ASSERT_EQ(connectTimeouts.size(), RangesSentFor(A()).size());
    EXPECT_EQ(connectTimeouts[0], 0);
    for (size_t i = 1; i < connectTimeouts.size(); ++i)
      EXPECT_EQ(connectTimeouts[i], rt->settings().downloadReconnectTimeout);
    std::vector<std::string> warnings = Warnings();
    ASSERT_GE(warnings.size(), static_cast<size_t>(c.times));
    EXPECT_NE(
        warnings[0].find(server.url("/Android/" + A()) + ": reconnecting in 0.05 s (reconnect 1)"),
        std::string::npos)
        << warnings[0];
  }
}

TEST_P(ReconnectBatchTest, ErrorStatusesFailTheEntryAtOnce) {
  struct Case {
    Fault fault;
    const char* status;
  };
  const Case cases[] = {
      {Fault::NotFound, "HTTP/1.1 404 Not Found"},
      {Fault::ServerError, "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Reset();
    SetFault(B(), c.fault);
    auto status = Downloader::GetDownloadStatus();
    ASSERT_TRUE(status);
    Run(status, nullptr, 1);
    EXPECT_TRUE(status->IsNetworkError);
    EXPECT_EQ(status->Error, std::string(c.status) + ": " + server.url("/Android/" + B()));
    EXPECT_EQ(server.Hits("/Android/" + B()), 1);
    EXPECT_EQ(server.Hits("/Android/" + C()), 0);
    EXPECT_TRUE(Warnings().empty());
  }
}

// A server that never lets a byte through: the waits follow the settings (the last repeats), and
// the entry fails within the budget, saying how long it tried.
TEST_P(ReconnectBatchTest, TheBudgetEndsTheEntryAndSaysHowLongItTried) {
  const std::vector<double> waits = {0.1, 0.2, 0.4};
  rt->settings().downloadRetryWaits = waits;
  rt->settings().downloadRetrySeconds = 1.5;
  SetFault(A(), Fault::CutAfter, -1, 0);
  std::vector<Dispatcher::TimePoint> sentAt;
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  Run(
      status,
      [&](const std::shared_ptr<WebRequest>& r) {
        if (r->url().ends_with(A())) sentAt.push_back(rt->dispatcher().Now());
      },
      1);
  EXPECT_TRUE(status->IsNetworkError);
  EXPECT_EQ(status->DownloadedFiles, 0);
  EXPECT_EQ(server.Hits("/Android/" + B()), 0);
  EXPECT_EQ(fs::file_size(Root() + A() + ".temp"), 0u);

  std::smatch m;
  const std::regex tail(
      R"(: (\S+) \(gave up after (\d+) reconnects and ([0-9.]+) seconds without new data\)$)");
  ASSERT_TRUE(std::regex_search(status->Error, m, tail)) << status->Error;
  EXPECT_EQ(m[1].str(), server.url("/Android/" + A()));
  const int reconnects = std::stoi(m[2].str());
  EXPECT_GE(reconnects, 2);
  // The last request ends past the budget by no more than its own time.
  EXPECT_LE(std::stod(m[3].str()), 2.5);
  ASSERT_EQ(sentAt.size(), static_cast<size_t>(reconnects) + 1);
  ASSERT_EQ(server.Hits("/Android/" + A()), reconnects + 1);

  std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), static_cast<size_t>(reconnects));
  for (int i = 0; i < reconnects; ++i) {
    SCOPED_TRACE(i);
    const double wait = waits[std::min<size_t>(static_cast<size_t>(i), waits.size() - 1)];
    std::ostringstream text;
    text << "reconnecting in " << wait << " s (reconnect " << i + 1 << ")";
    EXPECT_NE(warnings[static_cast<size_t>(i)].find(text.str()), std::string::npos)
        << warnings[static_cast<size_t>(i)];
    EXPECT_GE(sentAt[static_cast<size_t>(i) + 1] - sentAt[static_cast<size_t>(i)],
              std::chrono::duration_cast<Dispatcher::Clock::duration>(
                  std::chrono::duration<double>(wait)));
  }
}

// The budget is time without the temporary file growing: a server that cuts every answer short
// still completes the file, one that sends it from the start each time (200) runs out.
TEST_P(ReconnectBatchTest, OnlyAGrowingFileStartsTheBudgetAgain) {
  rt->settings().downloadRetryWaits = {0.2};
  rt->settings().downloadRetrySeconds = 0.5;

  SetFault(A(), Fault::CutAfter, -1, 50000);
  auto grows = Downloader::GetDownloadStatus();
  ASSERT_TRUE(grows);
  Run(grows);
  EXPECT_FALSE(grows->IsNetworkError) << grows->Error;
  EXPECT_TRUE(ReadFile(Root() + A()) == files[A()]);
  EXPECT_EQ(server.Hits("/Android/" + A()), 6);  // five reconnects of 0.2 s, 1 s in all
  EXPECT_EQ(grows->RecordDownloadedBytes, 600000);

  Reset();
  SetFault(A(), Fault::ResetHalfway);
  auto restarts = Downloader::GetDownloadStatus();
  ASSERT_TRUE(restarts);
  Run(restarts, nullptr, 1);
  EXPECT_TRUE(restarts->IsNetworkError);
  EXPECT_NE(restarts->Error.find("seconds without new data)"), std::string::npos)
      << restarts->Error;
  const int requests = server.Hits("/Android/" + A());
  EXPECT_GE(requests, 2);
  // The bytes of every request count, those that were sent again as well.
  EXPECT_EQ(restarts->TempDownloadedBytes, int64_t{150000} * requests);
  const std::string kept = ReadFile(Root() + A() + ".temp");
  EXPECT_EQ(kept.size(), 150000u);
  EXPECT_TRUE(kept == files[A()].substr(0, kept.size()));
}

// A failure of the concurrent batch ends the transfers that wait to reconnect, not after their
// wait.
TEST_F(ReconnectTest, AFailedConcurrentBatchEndsTheReconnectsItWaitsFor) {
  concurrent = true;
  rt->settings().downloadRetryWaits = {1000};
  rt->settings().downloadRetrySeconds = 5000;
  SetFault(A(), Fault::CutAfter, -1, 1000);
  SetFault(B(), Fault::NotFound);
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  Run(status, nullptr, 2);
  EXPECT_TRUE(status->IsNetworkError);
  EXPECT_EQ(status->Error, "HTTP/1.1 404 Not Found: " + server.url("/Android/" + B()));
  EXPECT_EQ(server.Hits("/Android/" + A()), 1);
  EXPECT_EQ(server.Hits("/Android/" + C()), 0);
  EXPECT_EQ(status->TempDownloadedBytes, 1000);
  EXPECT_EQ(fs::file_size(Root() + A() + ".temp"), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Batches, ReconnectBatchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Concurrent" : "FrameStepped";
                         });

}  // namespace
}  // namespace hs::testing
