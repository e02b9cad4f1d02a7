// `hotshell run --download-retry-seconds`: how long a download entry reconnects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_test.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HotshellDownloadRetry : public hs::testing::CliTest {};

// One entry from a port where nothing listens: a lost connection every time. It prints the
// batch's error and quits (at 60 fps, so the frame limit leaves the waits their real time).
constexpr const char* kScript = R"(
AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  Downloader.SetDownloadAssetsUrl("http://127.0.0.1:1/")
  local entry = DownAssetsInfo.new("a.bin")
  entry.size = 10
  local status = DownloadStatus.new()
  status.DownloadList = { entry }
  status.TotalFiles = 1
  App.Instance:StartCoroutine(Downloader.DownloadAssets(status, nil))
  App.Instance:StartCoroutine(Coroutine(function()
    while not status.IsDone do coroutine.yield(nil) end
    print("error: " .. status.Error)
    Application.Quit(0)
  end))
end
)";

TEST_F(HotshellDownloadRetry, TheOptionBoundsTheReconnectsOfAnEntry) {
  const auto project = Project("retry", kScript).string();
  const std::string run = "run " + project + " --data " + (tmp_ / "data").string() +
                          " --frames 1000 --download-retry-seconds ";
  auto off = Hotshell(run + "0");
  ASSERT_EQ(off.code, 0) << off.err;
  EXPECT_THAT(off.out, HasSubstr("error: Couldn't connect to server"));
  EXPECT_THAT(off.out, Not(HasSubstr("gave up")));

  // Shorter than the first wait (1 s): it gives up at the first failure, and says so.
  auto shorter = Hotshell(run + "0.5");
  ASSERT_EQ(shorter.code, 0) << shorter.err;
  EXPECT_THAT(shorter.out,
              HasSubstr("http://127.0.0.1:1/Android/a.bin (gave up after 0 reconnects"));
  // Room for the first wait, not for the second (2 s).
  auto once = Hotshell(run + "1.5");
  ASSERT_EQ(once.code, 0) << once.err;
  EXPECT_THAT(once.out, HasSubstr("(gave up after 1 reconnects"));
  EXPECT_THAT(once.err + once.out, HasSubstr("reconnecting in 1 s (reconnect 1)"));

  for (const char* bad : {"-1", "86401", "lots"}) {
    SCOPED_TRACE(bad);
    auto r = Hotshell(run + bad);
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("--download-retry-seconds must be from 0 to 86400"));
  }
}

}  // namespace
