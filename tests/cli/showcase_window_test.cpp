// The showcase game played in a window, as a person plays it (scripts/showcase.sh --window): a
// click on its Start button starts a round, and the recording of that game replays headless to the
// same round in the same frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/cli_test.h"
#include "support/files.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hs::testing::ReadFile;

class ShowcaseWindow : public hs::testing::CliTest {};

// Waits until `file` holds `text`, at most `limit`.
bool WaitFor(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
    if (ReadFile(file).find(text) != std::string::npos) return true;
  return false;
}

// "round 1: ... in frame N" of a run's output, or "" when it started none.
std::string RoundStart(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("round 1: [^\n]* in frame [0-9]+")) ? m.str()
                                                                                  : std::string();
}

TEST_F(ShowcaseWindow, APlayedRoundIsRecordedAndReplaysToTheSameFrame) {
  if (!hs::testing::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian xdotool)";
  std::string why;
  auto server = hs::testing::XvfbServer::Start(why);
  if (!server) GTEST_SKIP() << why;
  const std::string game = std::string(HS_SOURCE_DIR) + "/samples/showcase";
  const auto out = tmp_ / "out", err = tmp_ / "err", rec = tmp_ / "rec.txt";
  hs::testing::ChildProcess run({Executable(), "run", game, "--window", "--audio", "none", "--data",
                                 (tmp_ / "data").string(), "--record-input", rec.string()},
                                {"DISPLAY=" + server->display(), "SDL_VIDEODRIVER=x11"},
                                {"WAYLAND_DISPLAY"}, out, err);
  hs::testing::XClient x(server->display());
  auto id = x.WaitForWindow("hotshell: showcase", 20s);
  ASSERT_TRUE(id) << "no window listed; stderr: " << ReadFile(err);
  // The Start button takes a round once the login has answered.
  ASSERT_TRUE(WaitFor(out, "logged in as", 20s)) << ReadFile(out) << ReadFile(err);
  auto g = x.GeometryOf(*id);
  // The button's centre is 627.5 of the 1080 rows down the screen, in the middle.
  EXPECT_EQ(hs::testing::ClickAt(server->display(), g.x + g.width / 2,
                                 g.y + g.height * 6275 / 10800, tmp_ / "xdotool.log"),
            0);
  EXPECT_TRUE(WaitFor(out, "round 1: ", 10s)) << ReadFile(out) << ReadFile(err);
  x.SendClose(*id);
  auto code = run.Wait(10s);
  ASSERT_TRUE(code) << "the run goes on after its window's close button";
  EXPECT_EQ(*code, 0) << ReadFile(err);
  const std::string played = RoundStart(ReadFile(out));
  ASSERT_FALSE(played.empty()) << ReadFile(out);

  // The recording, replayed on the frame clock, starts the same round in the same frame.
  auto replay = Hotshell("run " + game + " --data " + (tmp_ / "replay-data").string() +
                         " --audio none --frame-time 1/60 --frames 600 --input " + rec.string());
  ASSERT_EQ(replay.code, 0) << replay.err;
  EXPECT_EQ(RoundStart(replay.out), played) << ReadFile(rec);
}

}  // namespace
