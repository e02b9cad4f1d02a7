// The window on a display of its own (Xvfb): what the X server lists and shows, the events it
// hands over, and SDL's subsystems sharing the process.
#include "platform/render/window.h"

#include <SDL2/SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/x_display.h"

namespace hs {
namespace {

using namespace std::chrono_literals;
using testing::NearColour;
using testing::PixelAt;
using testing::XClient;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

constexpr int kFrameW = 540, kFrameH = 1080;
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kHalfWhite = 0x808080,
                   kBlack = 0x000000;

// Four quadrants: red, green / blue, white at half coverage (premultiplied, so grey over black).
Surface Quadrants(int w, int h, cairo_format_t format = CAIRO_FORMAT_ARGB32) {
  Surface s(cairo_image_surface_create(format, w, h), cairo_surface_destroy);
  cairo_t* cr = cairo_create(s.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  const double hw = w / 2.0, hh = h / 2.0;
  struct Quad {
    double x, y, r, g, b, a;
  };
  for (auto q : {Quad{0, 0, 1, 0, 0, 1}, Quad{hw, 0, 0, 1, 0, 1}, Quad{0, hh, 0, 0, 1, 1},
                 Quad{hw, hh, 1, 1, 1, 0.5}}) {
    cairo_set_source_rgba(cr, q.r, q.g, q.b, q.a);
    cairo_rectangle(cr, q.x, q.y, hw, hh);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return s;
}

// Frame pixel (fx, fy) of a frame shown over the whole window.
std::pair<int, int> OnWindow(const XClient::Geometry& g, double fx, double fy) {
  return {static_cast<int>(fx * g.width / kFrameW), static_cast<int>(fy * g.height / kFrameH)};
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = testing::XvfbServer::Start(why_); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    display_ = std::make_unique<testing::ScopedEnv>("DISPLAY", server_->display());
    driver_ = std::make_unique<testing::ScopedEnv>("SDL_VIDEODRIVER", "x11");
    x_ = std::make_unique<XClient>(server_->display());
    title_ = std::string("window test ") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Waits up to 5 s until the window's area on the screen satisfies `ok`.
  bool WaitForScreen(const XClient::Geometry& g,
                     const std::function<bool(const std::vector<uint32_t>&)>& ok) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      if (ok(x_->Capture(g))) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // The quadrants of a kFrameW x kFrameH frame, sampled at their centres.
  bool ShowsQuadrants(const XClient::Geometry& g, const std::vector<uint32_t>& px) {
    const std::pair<std::pair<double, double>, uint32_t> samples[] = {
        {{135, 270}, kRed}, {{405, 270}, kGreen}, {{135, 810}, kBlue}, {{405, 810}, kHalfWhite}};
    for (const auto& [at, colour] : samples) {
      auto [x, y] = OnWindow(g, at.first, at.second);
      if (!NearColour(PixelAt(px, g, x, y), colour)) return false;
    }
    return true;
  }

  static inline std::unique_ptr<testing::XvfbServer> server_;
  static inline std::string why_;
  std::unique_ptr<testing::ScopedEnv> display_, driver_;
  std::unique_ptr<XClient> x_;
  std::string title_;
};

TEST(WindowFit, ScalesToNinetyPercentKeepingTheAspectRatio) {
  struct Case {
    int fw, fh, uw, uh;
    int w, h;
  };
  const Case cases[] = {
      {540, 1080, 1280, 1024, 460, 921},    // shrunk smoothly to 90% of the height
      {540, 1080, 3840, 2160, 540, 1080},   // 1.8 fits: enlarged by no whole factor
      {540, 1080, 3840, 2500, 1080, 2160},  // 2.08 fits: doubled
      {100, 100, 1000, 500, 400, 400},      // 4.5 fits: four times
      {2000, 1000, 1000, 1000, 900, 450},   // shrunk to 90% of the width
      {16384, 1, 100, 100, 90, 1},          // a side never goes below one pixel
      {540, 1080, 0, 0, 540, 1080},         // display size unknown: the frame's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.uw) +
                 "x" + std::to_string(c.uh));
    WindowFit fit = FitWindow(c.fw, c.fh, c.uw, c.uh);
    EXPECT_EQ(fit.width, c.w);
    EXPECT_EQ(fit.height, c.h);
    if (c.uw > 0) {
      EXPECT_LE(fit.width, 0.9 * c.uw);
      EXPECT_LE(fit.height, 0.9 * c.uh + 1);
    }
  }
}

TEST(WindowHeadless, ABadFrameSizeIsRefusedBeforeSdlStarts) {
  for (auto [w, h] :
       {std::pair{0, 100}, std::pair{100, -1}, std::pair{Window::kMaxFrameSide + 1, 1}}) {
    EXPECT_THROW(Window("bad", w, h), WindowError) << w << "x" << h;
  }
  EXPECT_FALSE(Window::VideoInitialised());
}

TEST_F(WindowTest, OpensListedByTheServerAndShowsPresentedFrames) {
  Window window(title_, kFrameW, kFrameH);
  auto id = x_->WaitForWindow(title_, 5s);
  ASSERT_TRUE(id) << "the X server lists no window named '" << title_ << "'";
  auto g = x_->GeometryOf(*id);
  EXPECT_EQ(g.width, window.width());
  EXPECT_EQ(g.height, window.height());
  EXPECT_EQ(g.width, 460);  // 90% of the 1024-pixel height, the frame's aspect ratio kept
  EXPECT_EQ(g.height, 921);
  EXPECT_TRUE(x_->TakesDeleteWindow(*id));

  // Black before the first frame.
  EXPECT_TRUE(WaitForScreen(g, [&](const auto& px) {
    return NearColour(PixelAt(px, g, g.width / 2, g.height / 2), kBlack);
  }));

  Surface picture = Quadrants(kFrameW, kFrameH);
  window.Present(picture.get());
  window.PumpEvents();
  EXPECT_TRUE(WaitForScreen(g, [&](const auto& px) { return ShowsQuadrants(g, px); }))
      << "the presented quadrants do not read back";

  // A later frame replaces it: the same picture upside down, given as raw pixels.
  Surface flipped(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrameW, kFrameH),
                  cairo_surface_destroy);
  cairo_t* cr = cairo_create(flipped.get());
  cairo_translate(cr, 0, kFrameH);
  cairo_scale(cr, 1, -1);
  cairo_set_source_surface(cr, picture.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(flipped.get());
  window.Present(cairo_image_surface_get_data(flipped.get()), kFrameW, kFrameH,
                 cairo_image_surface_get_stride(flipped.get()));
  EXPECT_TRUE(WaitForScreen(g, [&](const auto& px) {
    auto [x, y] = OnWindow(g, 135, 270);
    auto [x2, y2] = OnWindow(g, 135, 810);
    return NearColour(PixelAt(px, g, x, y), kBlue) && NearColour(PixelAt(px, g, x2, y2), kRed);
  })) << "the second frame does not read back";
}

TEST_F(WindowTest, AFrameOfAnotherShapeIsLetterboxedAndRgb24Shows) {
  Window window(title_, kFrameW, kFrameH);
  auto id = x_->WaitForWindow(title_, 5s);
  ASSERT_TRUE(id);
  auto g = x_->GeometryOf(*id);
  // 200x100 in 460x921: scaled 2.3 times to 460x230, centred, black above and below.
  Surface wide = Quadrants(200, 100, CAIRO_FORMAT_RGB24);
  window.Present(wide.get());
  EXPECT_TRUE(WaitForScreen(g, [&](const auto& px) {
    const int top = (g.height - 230) / 2;
    return NearColour(PixelAt(px, g, 115, top + 57), kRed) &&
           NearColour(PixelAt(px, g, 345, top + 57), kGreen) &&
           NearColour(PixelAt(px, g, 115, top + 172), kBlue) &&
           NearColour(PixelAt(px, g, 230, top / 2), kBlack) &&
           NearColour(PixelAt(px, g, 230, g.height - top / 2), kBlack);
  })) << "the letterboxed frame does not read back";
  auto again = x_->GeometryOf(*id);
  EXPECT_EQ(again.width, g.width);
  EXPECT_EQ(again.height, g.height);
}

TEST_F(WindowTest, RefusesFramesItCannotShow) {
  Window window(title_, kFrameW, kFrameH);
  std::vector<uint8_t> pixels(16 * 16 * 4);
  struct Case {
    const char* what;
    const uint8_t* data;
    int w, h, stride;
  };
  const Case cases[] = {
      {"no pixels", nullptr, 16, 16, 64},
      {"a short row", pixels.data(), 16, 16, 63},
      {"no width", pixels.data(), 0, 16, 64},
      {"too tall", pixels.data(), 16, Window::kMaxFrameSide + 1, 64},
  };
  for (const auto& c : cases)
    EXPECT_THROW(window.Present(c.data, c.w, c.h, c.stride), WindowError) << c.what;
  Surface alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, 16, 16), cairo_surface_destroy);
  EXPECT_THROW(window.Present(alpha.get()), WindowError);
  window.Present(nullptr);  // nothing this frame
  // Still usable afterwards.
  Surface picture = Quadrants(kFrameW, kFrameH);
  window.Present(picture.get());
  auto id = x_->WaitForWindow(title_, 5s);
  ASSERT_TRUE(id);
  auto g = x_->GeometryOf(*id);
  EXPECT_TRUE(WaitForScreen(g, [&](const auto& px) { return ShowsQuadrants(g, px); }));
}

TEST_F(WindowTest, TheCloseButtonsRequestIsRecorded) {
  Window window(title_, kFrameW, kFrameH);
  auto id = x_->WaitForWindow(title_, 5s);
  ASSERT_TRUE(id);
  window.PumpEvents();
  EXPECT_FALSE(window.closeRequested());
  x_->SendClose(*id);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!window.closeRequested() && std::chrono::steady_clock::now() < deadline) {
    window.PumpEvents();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(window.closeRequested());
}

// Pointer events from the X server (XTEST, through xdotool) come in frame pixels; the queue keeps
// the newest when nobody takes them.
TEST_F(WindowTest, PointerEventsAreQueuedInFramePixels) {
  if (!testing::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian xdotool)";
  Window window(title_, kFrameW, kFrameH);
  auto id = x_->WaitForWindow(title_, 5s);
  ASSERT_TRUE(id);
  auto g = x_->GeometryOf(*id);
  auto xdotool = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/env", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto dir = std::filesystem::temp_directory_path();
    const auto log = dir / ("hotshell-xdotool-" + std::to_string(::getpid()));
    testing::ChildProcess p(argv, {"DISPLAY=" + server_->display()}, {}, log, log);
    ASSERT_EQ(p.Wait(10s), 0);
    std::filesystem::remove(log);
  };
  // Frame pixel (270, 810) is window pixel (230, 690) of the 0.852-scaled window. Nothing is
  // pumped before: the focus the window got when it opened comes in the same pump as the click,
  // which still counts.
  auto [wx, wy] = OnWindow(g, 270, 810);
  xdotool({"mousemove", std::to_string(g.x + wx), std::to_string(g.y + wy), "click", "1"});
  std::vector<PointerEvent> events;
  auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      window.PumpEvents();
      for (auto& e : window.TakePointerEvents()) events.push_back(e);
      std::this_thread::sleep_for(5ms);
    }
  };
  pumpUntil([&] { return !events.empty() && events.back().kind == PointerEvent::Kind::Up; });
  ASSERT_GE(events.size(), 3u);
  const PointerEvent& down = events[events.size() - 2];
  const PointerEvent& up = events.back();
  EXPECT_EQ(down.kind, PointerEvent::Kind::Down);
  EXPECT_EQ(down.id, 1);
  EXPECT_EQ(up.id, 1);
  // The move to there (after the one, maybe, that the pointer's first place in the window makes).
  const PointerEvent& move = events[events.size() - 3];
  EXPECT_EQ(move.kind, PointerEvent::Kind::Move);
  for (const PointerEvent* e : {&move, &down, &up}) {
    EXPECT_EQ(e->source, PointerEvent::Source::Mouse);
    EXPECT_NEAR(e->x, 270, 2);
    EXPECT_NEAR(e->y, 810, 2);
  }
  EXPECT_EQ(window.droppedPointerEvents(), 0u);

  // More moves than the queue holds, none taken: the oldest go.
  const int moves = static_cast<int>(Window::kMaxPointerEvents) + 100;
  std::vector<std::string> path;
  for (int i = 0; i < moves; ++i) {
    path.insert(path.end(), {"mousemove", std::to_string(g.x + 10 + i % 400),
                             std::to_string(g.y + 10 + i / 400)});
  }
  xdotool(path);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (window.droppedPointerEvents() < 100 && std::chrono::steady_clock::now() < deadline) {
    window.PumpEvents();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(window.droppedPointerEvents(), 100u);
  auto kept = window.TakePointerEvents();
  ASSERT_EQ(kept.size(), Window::kMaxPointerEvents);
  const int last = moves - 1;
  EXPECT_NEAR(kept.back().x, (10 + last % 400) * double(kFrameW) / g.width, 2);
  EXPECT_NEAR(kept.back().y, (10 + last / 400) * double(kFrameH) / g.height, 2);
  EXPECT_TRUE(window.TakePointerEvents().empty());
}

// SDL's subsystems are started and ended one by one: the window and an audio device opened
// through SDL (as the audio room does) outlive each other either way.
TEST_F(WindowTest, SharesTheProcessWithAnSdlAudioDevice) {
  testing::ScopedEnv dummyAudio("SDL_AUDIODRIVER", "dummy");
  auto openAudio = [] {
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    EXPECT_NE(dev, 0u) << SDL_GetError();
    SDL_PauseAudioDevice(dev, 0);
    return dev;
  };
  auto closeAudio = [](SDL_AudioDeviceID dev) {
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  };

  // Audio first, the window goes first.
  SDL_AudioDeviceID dev = openAudio();
  {
    Window window(title_, kFrameW, kFrameH);
    Surface picture = Quadrants(kFrameW, kFrameH);
    window.Present(picture.get());
    window.PumpEvents();
  }
  EXPECT_FALSE(Window::VideoInitialised());
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(dev), SDL_AUDIO_PLAYING);
  std::vector<int16_t> silence(1024);
  EXPECT_EQ(SDL_QueueAudio(dev, silence.data(), static_cast<Uint32>(silence.size() * 2)), 0);
  EXPECT_FALSE(x_->HasWindow(title_));

  // The window first, the audio goes first.
  Window window(title_, kFrameW, kFrameH);
  closeAudio(dev);
  dev = openAudio();
  closeAudio(dev);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_TRUE(Window::VideoInitialised());
  Surface picture = Quadrants(kFrameW, kFrameH);
  window.Present(picture.get());
  window.PumpEvents();
  auto id = x_->WaitForWindow(title_, 5s);
  ASSERT_TRUE(id);
  auto g = x_->GeometryOf(*id);
  EXPECT_TRUE(WaitForScreen(g, [&](const auto& px) { return ShowsQuadrants(g, px); }));
}

}  // namespace
}  // namespace hs
