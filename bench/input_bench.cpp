// One pointer event through the raycasters and dispatch with 1,000 UI objects on screen: a grid of
// 40 panels of 24 buttons each (1,000 objects with the panels), every button with an
// OnClickAdapter. Moves alternate between two buttons, so each one exits one button and enters
// another; a click is a down and an up on the same button. Argument 1 puts a scene behind the UI:
// an orthographic camera, 500 sprites and 100 box colliders under the same points, so the sprite
// and collider raycasters find something on every event too.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hotfix/pointer_adapters.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/input/event_system.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/render/sprite.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_package.h"

namespace {

struct Screen {
  explicit Screen(bool scene) {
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
    if (scene) AddScene();
  }
  // The screen is 1080 x 2160 pixels; the camera shows it one world unit per 10 pixels.
  void AddScene() {
    hs::Screen::SetResolution(1080, 2160);
    auto* cam = hs::GameObject::Create("Camera")->AddComponent<hs::Camera>();
    cam->transform().set_position({54, 108, -10});
    cam->orthographic = true;
    cam->orthographicSize = 108;
    auto texture = std::make_shared<hs::Texture2D>(64, 64, hs::TextureFormat::RGBA32, false);
    auto sprite = hs::Sprite::Create(texture, {0, 0, 64, 64}, {0.5f, 0.5f}, 10);
    for (int i = 0; i < 500; ++i) {
      auto* go = hs::GameObject::Create("Sprite");
      go->transform().set_position(
          {static_cast<float>(i % 20) * 5.4f, static_cast<float>(i / 20) * 8.6f, 1});
      auto* r = go->AddComponent<hs::SpriteRenderer>();
      r->set_sprite(sprite);
      r->sortingOrder = i % 3;
    }
    for (int i = 0; i < 100; ++i) {
      auto* go = hs::GameObject::Create("Box");
      go->transform().set_position(
          {static_cast<float>(i % 10) * 10.8f + 5, static_cast<float>(i / 10) * 21.6f + 10, 5});
      go->AddComponent<hs::BoxCollider>()->set_size({10, 20, 1});
    }
  }
  std::unique_ptr<hs::Runtime> rt;
  size_t objects = 0;
  long clicks = 0;
};

// How many objects the raycasters find at a point: the UI's two, and the scene's when it is there.
size_t Hits(hs::Vector2 at) {
  hs::PointerEventData e;
  e.position = at;
  std::vector<hs::RaycastResult> results;
  hs::EventSystem::current().RaycastAll(e, results);
  return results.size();
}

void BM_PointerMove(benchmark::State& state) {
  Screen screen(state.range(0) != 0);
  auto& es = hs::EventSystem::current();
  const hs::Vector2 a{20, 2140}, b{70, 2140};  // two neighbouring buttons of the first panel
  bool flip = false;
  for (auto _ : state) {
    es.Process({0, hs::PointerActionKind::Move, flip ? a : b, hs::kMousePointerLeft});
    flip = !flip;
  }
  state.counters["ui_objects"] = static_cast<double>(screen.objects);
  state.counters["hits"] = static_cast<double>(Hits(a));
}
BENCHMARK(BM_PointerMove)->ArgName("scene")->Arg(0)->Arg(1);

void BM_PointerClick(benchmark::State& state) {
  Screen screen(state.range(0) != 0);
  auto& es = hs::EventSystem::current();
  const hs::Vector2 at{1000, 100};  // a button of the last panel, drawn last
  for (auto _ : state) {
    es.Process({0, hs::PointerActionKind::Down, at, 0});
    es.Process({0, hs::PointerActionKind::Up, at, 0});
  }
  if (screen.clicks != static_cast<long>(state.iterations())) state.SkipWithError("clicks lost");
  state.counters["ui_objects"] = static_cast<double>(screen.objects);
  state.counters["hits"] = static_cast<double>(Hits(at));
}
BENCHMARK(BM_PointerClick)->ArgName("scene")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
