// A run with and without its window, in this process: headless never starts SDL's video; with the
// window every frame shows the frame source, and the close button ends the run with 0.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/client.h"
#include "app/run_window.h"
#include "platform/render/window.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/x_display.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunWindowTest : public ::testing::Test {
 protected:
  RunWindowTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("hotshell-run-window-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    project_ = dir_ / "windowproject";
    testing::WriteFile(project_ / "Resources/AssetsConfig.json",
                       R"(["assets/resources/app.bytes"])");
    testing::WriteFile(project_ / "Resources/App.bytes",
                       "AppHotfix = {} function AppHotfix.Main(isOpenGM) end");
    testing::WriteFile(
        project_ / "Resources/UI/Health.json",
        testing::ReadFile(std::string(HS_SOURCE_DIR) + "/samples/demo/Resources/UI/Health.json"));
    options_.projectDir = project_;
    options_.dataDir = dir_ / "data";
    options_.audio = "none";
  }
  ~RunWindowTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_, project_;
  ClientOptions options_;
};

TEST_F(RunWindowTest, AHeadlessRunNeverStartsSdlVideo) {
  options_.frames = 5;
  int sourced = 0;
  options_.frameSource = [&sourced]() -> cairo_surface_t* {
    ++sourced;
    return nullptr;
  };
  EXPECT_EQ(RunClient(options_), 0);
  EXPECT_FALSE(Window::VideoInitialised());
  EXPECT_EQ(sourced, 0);  // nobody asks for frames without a window
}

TEST_F(RunWindowTest, TheWindowShowsEachFrameAndItsCloseButtonEndsTheRun) {
  std::string why;
  auto server = testing::XvfbServer::Start(why);
  if (!server) GTEST_SKIP() << why;
  testing::ScopedEnv display("DISPLAY", server->display());
  testing::ScopedEnv driver("SDL_VIDEODRIVER", "x11");

  // A frame of one colour, a new colour every frame, so a read back is of a recent frame.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> frame(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 540, 1080), cairo_surface_destroy);
  std::atomic<int> frames = 0;
  options_.frameSource = [&] {
    const int n = ++frames;
    cairo_t* cr = cairo_create(frame.get());
    cairo_set_source_rgb(cr, 0.2, 0.4, (n % 2) ? 0.8 : 0.6);
    cairo_paint(cr);
    cairo_destroy(cr);
    return frame.get();
  };
  options_.window = true;
  options_.frames = 3600;  // a minute: the close below ends the run long before

  std::atomic<bool> listed = false, shown = false;
  std::atomic<int> framesAtClose = 0;
  std::thread closer([&] {
    testing::XClient x(server->display());
    auto id = x.WaitForWindow("hotshell: windowproject", 20s);
    listed = id.has_value();
    if (!id) return;
    auto g = x.GeometryOf(*id);
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !shown && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      auto px = x.Capture(g);
      uint32_t centre = testing::PixelAt(px, g, g.width / 2, g.height / 2);
      shown = testing::NearColour(centre, 0x3366cc) || testing::NearColour(centre, 0x336699);
    }
    framesAtClose = frames.load();
    x.SendClose(*id);
  });
  const auto started = std::chrono::steady_clock::now();
  const int code = RunClient(options_);
  const auto took = std::chrono::steady_clock::now() - started;
  closer.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(listed) << "no window named 'hotshell: windowproject'";
  EXPECT_TRUE(shown) << "the frame source's frames do not read back";
  // The close ended the run, not the frame limit (how many frames the X server's close takes to
  // arrive depends on the machine's load).
  EXPECT_LT(frames.load(), 3600);
  EXPECT_GE(frames.load(), framesAtClose.load());
  EXPECT_LT(took, 40s);
  EXPECT_FALSE(Window::VideoInitialised());
}

// The window's pointer events as the event system takes them: mouse buttons and hover as the
// mouse pointers, fingers as touch slots by the order they came down, y from the bottom, clamped.
TEST(WindowPointerTest, EventsBecomePointerActions) {
  using K = PointerEvent::Kind;
  using S = PointerEvent::Source;
  struct Case {
    PointerEvent event;
    bool taken;
    int pointer;
    Vector2 position;
  };
  const Case cases[] = {
      {{K::Move, S::Mouse, 0, 10, 20}, true, kMousePointerLeft, {10, 80}},
      {{K::Down, S::Mouse, 1, 0, 0}, true, kMousePointerLeft, {0, 99}},
      {{K::Down, S::Mouse, 3, 5, 5}, true, kMousePointerRight, {5, 95}},
      {{K::Up, S::Mouse, 2, 5, 5}, true, kMousePointerMiddle, {5, 95}},
      {{K::Down, S::Mouse, 4, 5, 5}, false, 0, {}},                         // a fourth button
      {{K::Move, S::Mouse, 0, -30, 130}, true, kMousePointerLeft, {0, 0}},  // on a bar
      {{K::Down, S::Touch, 9001, 1, 1}, true, 0, {1, 99}},
      {{K::Down, S::Touch, 7, 2, 2}, true, 1, {2, 98}},
      {{K::Move, S::Touch, 9001, 3, 3}, true, 0, {3, 97}},
      {{K::Up, S::Touch, 9001, 3, 3}, true, 0, {3, 97}},
      {{K::Move, S::Touch, 9001, 3, 3}, false, 0, {}},   // lifted: no slot
      {{K::Down, S::Touch, 8, 4, 4}, true, 0, {4, 96}},  // the free slot again
  };
  TouchSlots touches;
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    PointerAction a;
    ASSERT_EQ(ToPointerAction(c.event, 50, 100, touches, a), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(a.pointerId, c.pointer);
    EXPECT_EQ(a.position, c.position);
  }
}

}  // namespace
}  // namespace hs
