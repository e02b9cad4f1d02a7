// One pointer event through the raycasters and dispatch with 1,000 UI objects on screen: a grid of
// 40 panels of 24 buttons each (1,000 objects with the panels), every button with an
// OnClickAdapter. Moves alternate between two buttons, so each one exits one button and enters
// another; a click is a down and an up on the same button.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hotfix/pointer_adapters.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/input/event_system.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/ui/ui_package.h"

namespace {

struct Screen {
  Screen() {
    hs::RuntimeOptions o;
    o.clock = hs::ClockMode::Manual;
    o.captureLog = true;
    rt = std::make_unique<hs::Runtime>(std::move(o));
    auto& ui = rt->ui();
    for (int p = 0; p < 40; ++p) {
      auto* panel = ui.Create<hs::GComponent>();
      panel->SetXY(static_cast<float>(p % 4) * 270, static_cast<float>(p / 4) * 216);
      panel->SetSize(270, 216);
      ui.root().AddChild(panel);
      for (int b = 0; b < 24; ++b) {
        auto* button = ui.Create<hs::GGraph>();
        button->SetXY(static_cast<float>(b % 6) * 45, static_cast<float>(b / 6) * 54);
        button->SetSize(44, 53);
        panel->AddChild(button);
        hs::UiSceneObject(*button)->AddComponent<hs::OnClickAdapter>()->AddClick(
            [this](const std::shared_ptr<hs::PointerEventData>&) { ++clicks; });
      }
    }
    objects = ui.objectCount();
  }
  std::unique_ptr<hs::Runtime> rt;
  size_t objects = 0;
  long clicks = 0;
};

void BM_PointerMove(benchmark::State& state) {
  Screen screen;
  auto& es = hs::EventSystem::current();
  const hs::Vector2 a{20, 2140}, b{70, 2140};  // two neighbouring buttons of the first panel
  bool flip = false;
  for (auto _ : state) {
    es.Process({0, hs::PointerActionKind::Move, flip ? a : b, hs::kMousePointerLeft});
    flip = !flip;
  }
  state.counters["ui_objects"] = static_cast<double>(screen.objects);
}
BENCHMARK(BM_PointerMove);

void BM_PointerClick(benchmark::State& state) {
  Screen screen;
  auto& es = hs::EventSystem::current();
  const hs::Vector2 at{1000, 100};  // a button of the last panel, drawn last
  for (auto _ : state) {
    es.Process({0, hs::PointerActionKind::Down, at, 0});
    es.Process({0, hs::PointerActionKind::Up, at, 0});
  }
  if (screen.clicks != static_cast<long>(state.iterations())) state.SkipWithError("clicks lost");
  state.counters["ui_objects"] = static_cast<double>(screen.objects);
}
BENCHMARK(BM_PointerClick);

}  // namespace

BENCHMARK_MAIN();
