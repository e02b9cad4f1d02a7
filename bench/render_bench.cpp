// One frame at the UI design resolution (1080 x 2160): a stand-in for the health screen (a
// full-screen background, a panel and its lines; the UI package's own drawing is an overlay of
// the UI room) and 500 sprites, a fifth of them scaled and so filtered. Timed against the same
// drawing done by bare Cairo calls, in alternation in one process, on one core. Then the
// main-thread time of frames that each start a CaptureScreenTex with a file name (the encoding
// and the write are the worker's), against frames that render the screen without capturing.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "paired.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/texture_surface.h"
#include "services/capture_manager.h"

namespace {

constexpr int kW = 1080, kH = 2160, kSprites = 500;

std::shared_ptr<hs::Texture2D> Texture(int w, int h, uint8_t seed) {
  auto t = std::make_shared<hs::Texture2D>(w, h, hs::TextureFormat::RGBA32, false);
  auto& d = t->data();
  for (size_t i = 0; i < d.size(); i += 4) {
    d[i] = static_cast<uint8_t>(seed + i);
    d[i + 1] = static_cast<uint8_t>(seed * 3 + i / 7);
    d[i + 2] = 200;
    d[i + 3] = (i / 4) % 9 == 0 ? 128 : 255;  // some partly transparent pixels
  }
  t->Apply();
  return t;
}

// What one sprite is: where its centre is (pixels, y down), its scale and texture.
struct Placed {
  double x, y, scale;
  std::shared_ptr<hs::Texture2D> texture;
};

struct Scene {
  Scene() {
    hs::RuntimeOptions o;
    o.clock = hs::ClockMode::Manual;
    o.captureLog = true;
    o.workerThreads = 2;
    runtime = std::make_unique<hs::Runtime>(std::move(o));
    hs::Screen::SetResolution(kW, kH);
    auto* cam = hs::GameObject::Create("Main Camera")->AddComponent<hs::Camera>();
    cam->orthographic = true;
    cam->orthographicSize = kH / 200.0f;  // 100 pixels a unit
    cam->clearFlags = hs::CameraClearFlags::SolidColor;
    cam->backgroundColor = {0, 0, 0, 1};
    cam->transform().set_position({0, 0, -10});
    Add({kW / 2.0, kH / 2.0, 1, Texture(kW, kH, 1)});     // the background
    Add({kW / 2.0, kH / 2.0, 1, Texture(900, 1400, 2)});  // the panel
    for (int i = 0; i < 12; ++i) Add({kW / 2.0, 500.0 + i * 100, 1, Texture(800, 40, 3)});
    std::mt19937 rng(7);
    std::vector<std::shared_ptr<hs::Texture2D>> icons;
    for (int i = 0; i < 8; ++i) icons.push_back(Texture(64, 64, static_cast<uint8_t>(10 + i)));
    for (int i = 0; i < kSprites; ++i) {
      const double scale = i % 5 == 0 ? 1.5 : 1;
      Add({static_cast<double>(rng() % kW), static_cast<double>(rng() % kH), scale,
           icons[i % icons.size()]});
    }
  }
  void Add(Placed p) {
    auto* go = hs::GameObject::Create("Sprite");
    go->transform().set_position({static_cast<float>((p.x - kW / 2.0) / 100),
                                  static_cast<float>((kH / 2.0 - p.y) / 100), 0});
    go->transform().set_localScale({static_cast<float>(p.scale), static_cast<float>(p.scale), 1});
    auto* r = go->AddComponent<hs::SpriteRenderer>();
    r->set_sprite(hs::Sprite::Create(
        p.texture,
        {0, 0, static_cast<float>(p.texture->width()), static_cast<float>(p.texture->height())},
        {0.5f, 0.5f}, 100));
    r->sortingOrder = static_cast<int>(placed.size());
    placed.push_back(std::move(p));
  }
  void Frame() {
    runtime->player().Step(1.0f / 60);
    benchmark::DoNotOptimize(hs::Renderer::Current().ScreenFrame());
  }
  // The same pictures drawn by hand: clear, then each surface through its placement.
  void Bare(cairo_surface_t* target) const {
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Placed& p : placed) {
      const double w = p.texture->width(), h = p.texture->height();
      cairo_save(cr);
      cairo_translate(cr, p.x - w * p.scale / 2, p.y - h * p.scale / 2);
      cairo_scale(cr, p.scale, p.scale);
      cairo_set_source_surface(cr, hs::SurfaceOf(*p.texture), 0, 0);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(cairo_get_source(cr),
                               p.scale == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }

  std::unique_ptr<hs::Runtime> runtime;
  std::vector<Placed> placed;
};

void BM_HealthScreenAnd500Sprites(benchmark::State& state) {
  Scene s;
  for (auto _ : state) s.Frame();
  state.counters["ms_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HealthScreenAnd500Sprites)->Unit(benchmark::kMillisecond);

void BM_RendererAgainstBareCairo(benchmark::State& state) {
  Scene s;
  hs::SurfacePtr bare = hs::MakeSurface(kW, kH);
  s.Frame();
  s.Bare(bare.get());  // warm both caches of texture surfaces
  bench::Paired paired(true);
  for (auto _ : state)
    paired.Time(
        5, [&] { s.Frame(); }, [&] { s.Bare(bare.get()); });
  paired.Report(state, "renderer", "cairo", "ms");
}
BENCHMARK(BM_RendererAgainstBareCairo)->Unit(benchmark::kMillisecond)->Iterations(20);

// Main-thread time of a 540 x 1080 frame (the default screen) with and without a capture.
void BM_CaptureScreenTexMainThread(benchmark::State& state) {
  hs::RuntimeOptions o;
  o.clock = hs::ClockMode::Manual;
  o.captureLog = true;
  o.workerThreads = 2;
  hs::Runtime runtime(std::move(o));
  auto* cam = hs::GameObject::Create("Main Camera")->AddComponent<hs::Camera>();
  cam->orthographic = true;
  cam->clearFlags = hs::CameraClearFlags::SolidColor;
  const std::string file = hs::CaptureManager::CombinePath("bench", hs::ImageFormat::png);
  int delivered = 0;
  bench::Paired paired(true);
  auto frame = [&] {
    runtime.player().Step(1.0f / 60);
    benchmark::DoNotOptimize(hs::Renderer::Current().ScreenFrame());
  };
  for (auto _ : state)
    paired.Time(
        10,
        [&] {
          hs::CaptureManager::Instance()->CaptureScreenTex(file, [&](auto) { ++delivered; });
          frame();
        },
        frame);
  paired.Report(state, "capture", "plain", "ms");
  // The captures still being written finish before the runtime goes.
  runtime.player().RunUntil([&] { return delivered >= 10 * static_cast<int>(state.iterations()); },
                            1000);
}
BENCHMARK(BM_CaptureScreenTexMainThread)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
