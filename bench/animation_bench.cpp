// 1,000 animators, each playing a looping one-second clip with 11 curves on its object and two
// children (position and Euler angles, quaternion rotation, scale) and two events a loop, handed
// to a component that counts them. Measured: the evaluation of all of them for one frame (the
// animators' updates alone, and a whole frame of the loop with its passes over 3,000 objects).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/animation/animation_events.h"
#include "platform/animation/animator.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace {

constexpr int kAnimators = 1000;
constexpr float kFrame = 1.0f / 60;

class Counter : public hs::Component {
 public:
  void Hit(const std::string&) { ++hits; }
  int64_t hits = 0;
};
const bool kCounterTarget = hs::AnimationEventTargets::Register("Hit", &Counter::Hit);

hs::AnimationCurve Wave(float amplitude) {
  std::vector<hs::Keyframe> keys;
  for (int i = 0; i <= 4; ++i)
    keys.push_back({i * 0.25f, (i % 2 ? amplitude : 0.0f), amplitude, -amplitude});
  return hs::AnimationCurve(std::move(keys));
}

std::shared_ptr<hs::RuntimeAnimatorController> Controller() {
  using P = hs::AnimatedProperty;
  auto clip = std::make_shared<hs::AnimationClip>("Idle");
  clip->set_isLooping(true);
  for (P p : {P::PositionX, P::PositionY, P::PositionZ, P::EulerY}) clip->SetCurve("", p, Wave(1));
  for (P p : {P::RotationX, P::RotationY, P::RotationZ, P::RotationW})
    clip->SetCurve("Arm", p, Wave(0.5f));
  for (P p : {P::ScaleX, P::ScaleY, P::ScaleZ}) clip->SetCurve("Arm/Hand", p, Wave(2));
  clip->set_length(1);
  for (float t : {0.25f, 0.75f}) {
    hs::AnimationEvent e;
    e.time = t;
    e.functionName = "Hit";
    e.stringParameter = "step";
    clip->AddEvent(e);
  }
  auto controller = std::make_shared<hs::RuntimeAnimatorController>("Bench");
  controller->AddState({"Idle", clip, 1});
  return controller;
}

struct Scene {
  hs::Runtime rt;
  std::vector<hs::Animator*> animators;
  std::vector<Counter*> counters;

  Scene() : rt(Options()) {
    auto controller = Controller();
    for (int i = 0; i < kAnimators; ++i) {
      auto* go = hs::GameObject::Create("Hero");
      auto* arm = hs::GameObject::Create("Arm");
      arm->transform().SetParent(&go->transform());
      hs::GameObject::Create("Hand")->transform().SetParent(&arm->transform());
      auto* a = go->AddComponent<hs::Animator>();
      a->set_runtimeAnimatorController(controller);
      counters.push_back(go->AddComponent<Counter>());
      animators.push_back(a);
      // Spread the animators over the loop, so events fire in every frame.
      a->Update(float(i) / kAnimators);
    }
  }
  static hs::RuntimeOptions Options() {
    hs::RuntimeOptions o;
    o.clock = hs::ClockMode::Manual;
    o.captureLog = true;
    return o;
  }
  int64_t Hits() const {
    int64_t n = 0;
    for (auto* c : counters) n += c->hits;
    return n;
  }
};

void BM_AnimatorsUpdate(benchmark::State& state) {
  Scene s;
  const int64_t before = s.Hits();
  for (auto _ : state)
    for (auto* a : s.animators) a->Update(kFrame);
  state.counters["events_per_frame"] =
      double(s.Hits() - before) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_AnimatorsUpdate)->Unit(benchmark::kMicrosecond);

void BM_FrameWithAnimators(benchmark::State& state) {
  Scene s;
  for (auto _ : state) s.rt.player().Step(kFrame);
}
BENCHMARK(BM_FrameWithAnimators)->Unit(benchmark::kMicrosecond);

// The same frame without animators: what the loop itself costs over the same objects.
void BM_FrameWithoutAnimators(benchmark::State& state) {
  Scene s;
  for (auto* a : s.animators) a->SetEnabled(false);
  for (auto _ : state) s.rt.player().Step(kFrame);
}
BENCHMARK(BM_FrameWithoutAnimators)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
