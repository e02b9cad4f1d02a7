// `hotshell run --window` as a user runs it: on a display, the window's close button ends the run
// with 0; without one, the run fails at once with one clear line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/cli_test.h"
#include "support/files.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hs::testing::ReadFile;

class HotshellWindow : public hs::testing::CliTest {
 protected:
  fs::path Project() const {
    return hs::testing::CliTest::Project(
        "windowed", "AppHotfix = {} function AppHotfix.Main(isOpenGM) print('main entered') end");
  }
};

TEST_F(HotshellWindow, ClosingTheWindowEndsTheRunWithZero) {
  std::string why;
  auto server = hs::testing::XvfbServer::Start(why);
  if (!server) GTEST_SKIP() << why;
  const auto out = tmp_ / "out", err = tmp_ / "err";
  hs::testing::ChildProcess run({Executable(), "run", Project().string(), "--window", "--audio",
                                 "none", "--data", (tmp_ / "data").string()},
                                {"DISPLAY=" + server->display(), "SDL_VIDEODRIVER=x11"},
                                {"WAYLAND_DISPLAY"}, out, err);

  hs::testing::XClient x(server->display());
  auto id = x.WaitForWindow("hotshell: windowed", 20s);
  ASSERT_TRUE(id) << "no window listed; stderr: " << ReadFile(err);
  auto g = x.GeometryOf(*id);
  // The default 540x1080 screen, scaled to 90% of the display's height.
  EXPECT_EQ(g.width, 460);
  EXPECT_EQ(g.height, 921);
  EXPECT_TRUE(x.TakesDeleteWindow(*id));
  // The launch runs while the window is up.
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       ReadFile(out).find("main entered") == std::string::npos &&
       std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(ReadFile(out).find("main entered"), std::string::npos) << ReadFile(err);
  EXPECT_FALSE(run.Wait(0ms)) << "the run ended before its window was closed";

  x.SendClose(*id);
  auto code = run.Wait(10s);
  ASSERT_TRUE(code) << "the run goes on after its window's close button";
  EXPECT_EQ(*code, 0) << ReadFile(err);
  EXPECT_FALSE(x.HasWindow("hotshell: windowed"));
}

// The window shows the renderer's frames (the health screen), and what a person does in it reaches
// the event system and a recording.
TEST_F(HotshellWindow, TheWindowShowsTheHealthScreenAndRecordsAClick) {
  if (!hs::testing::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian xdotool)";
  std::string why;
  auto server = hs::testing::XvfbServer::Start(why);
  if (!server) GTEST_SKIP() << why;
  const auto out = tmp_ / "out", err = tmp_ / "err", rec = tmp_ / "rec.txt";
  hs::testing::ChildProcess run(
      {Executable(), "run", Project().string(), "--window", "--audio", "none", "--data",
       (tmp_ / "data").string(), "--record-input", rec.string()},
      {"DISPLAY=" + server->display(), "SDL_VIDEODRIVER=x11"}, {"WAYLAND_DISPLAY"}, out, err);
  hs::testing::XClient x(server->display());
  auto id = x.WaitForWindow("hotshell: windowed", 20s);
  ASSERT_TRUE(id) << "no window listed; stderr: " << ReadFile(err);
  auto g = x.GeometryOf(*id);
  // The health screen's background fills the window once the first frames are shown.
  bool shown = false;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !shown && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    auto pixels = x.Capture(g);
    shown = hs::testing::NearColour(hs::testing::PixelAt(pixels, g, 5, 5), 0x0b1a2a, 3);
  }
  EXPECT_TRUE(shown) << "the window never showed the health screen; stderr: " << ReadFile(err);

  EXPECT_EQ(hs::testing::ClickAt(server->display(), g.x + g.width / 2, g.y + g.height / 4,
                                 tmp_ / "xdotool.log"),
            0);
  // The recording is flushed every frame: the click has been processed once its up is there.
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       ReadFile(rec).find(" up ") == std::string::npos &&
       std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(10ms);
  x.SendClose(*id);
  auto code = run.Wait(10s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << ReadFile(err);
  // A quarter down the window is three quarters up the 540x1080 screen (y from the bottom).
  const std::string recording = ReadFile(rec);
  EXPECT_NE(recording.find(" down 270 810"), std::string::npos) << recording;
  EXPECT_NE(recording.find(" up 270 810"), std::string::npos) << recording;
}

TEST_F(HotshellWindow, WithoutADisplayTheRunFailsBeforeItStarts) {
  const auto data = tmp_ / "data";
  auto r = Hotshell("run " + Project().string() + " --window --audio none --data " + data.string(),
                    "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("hotshell: error: --window: cannot open a window: no display was found"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(data));  // nothing was written
}

}  // namespace
