// One fixed step of 1,000 boxes settled on a static floor: the physics world of the engine (its
// components, transforms synced both ways, pair tracking) against a bare Bullet program stepping
// the same world; then the same with one box kept awake, so the step cannot skip the manifolds.
// Then the cost of delivering the contact events: the same step with a component on every box that
// takes the stays, against the step without one, per touching pair.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "paired.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace {

constexpr int kSide = 32;  // 32 x 32 = 1,024 boxes
constexpr float kSpacing = 1.5f;
constexpr float kStep = 0.02f;
constexpr int kSettleSteps = 300;

float GridX(int i) {
  return (static_cast<float>(i % kSide) - kSide / 2) * kSpacing;
}
float GridZ(int i) {
  return (static_cast<float>(i / kSide) - kSide / 2) * kSpacing;
}

struct BareWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape floorShape{btVector3(30, 0.5f, 30)};
  btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  BareWorld() {
    world.setGravity(btVector3(0, -9.81f, 0));
    btRigidBody::btRigidBodyConstructionInfo floor(0, nullptr, &floorShape);
    bodies.push_back(std::make_unique<btRigidBody>(floor));
    world.addRigidBody(bodies.back().get());
    btVector3 inertia;
    boxShape.calculateLocalInertia(1, inertia);
    for (int i = 0; i < kSide * kSide; ++i) {
      btRigidBody::btRigidBodyConstructionInfo box(1, nullptr, &boxShape, inertia);
      box.m_startWorldTransform.setOrigin(btVector3(GridX(i), 1.2f, GridZ(i)));
      box.m_angularDamping = 0.05f;
      bodies.push_back(std::make_unique<btRigidBody>(box));
      world.addRigidBody(bodies.back().get());
    }
    for (int i = 0; i < kSettleSteps; ++i) world.stepSimulation(kStep, 0);
  }
  ~BareWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  void Step() { world.stepSimulation(kStep, 0); }
  void WakeOne() { bodies[1]->activate(true); }
  int Awake() const {
    int n = 0;
    for (auto& b : bodies) n += b->getInvMass() > 0 && b->isActive();
    return n;
  }
};

// Takes every stay it is sent, as a script's collision adapter would.
class StayCounter : public hs::Component {
 public:
  int stays = 0;
  void OnContactStay(const hs::Collision& c) override { stays += c.contactCount() > 0; }
};

struct EngineWorld {
  explicit EngineWorld(bool listeners) {
    hs::RuntimeOptions o;
    o.captureLog = true;
    runtime = std::make_unique<hs::Runtime>(std::move(o));
    auto* floor = hs::GameObject::Create("Floor");
    floor->AddComponent<hs::BoxCollider>()->set_size({60, 1, 60});
    for (int i = 0; i < kSide * kSide; ++i) {
      auto* box = hs::GameObject::Create("Box");
      box->transform().set_position({GridX(i), 1.2f, GridZ(i)});
      box->AddComponent<hs::BoxCollider>();
      bodies.push_back(box->AddComponent<hs::Rigidbody>());
      if (listeners) box->AddComponent<StayCounter>();
    }
    world = &hs::PhysicsWorld::Current();
    for (int i = 0; i < kSettleSteps; ++i) world->Step(kStep);
  }
  void Step() { world->Step(kStep); }
  void WakeOne() { bodies[0]->WakeUp(); }
  int Awake() const {
    int n = 0;
    for (auto* b : bodies) n += !b->IsSleeping();
    return n;
  }
  std::unique_ptr<hs::Runtime> runtime;
  std::vector<hs::Rigidbody*> bodies;
  hs::PhysicsWorld* world = nullptr;
};

void BM_FixedStep(benchmark::State& state) {
  BareWorld bare;
  EngineWorld engine(false);
  bench::Paired paired;
  for (auto _ : state)
    paired.Time(
        50, [&] { engine.Step(); }, [&] { bare.Step(); });
  paired.Report(state, "engine", "bullet", "us");
  state.counters["pairs"] = static_cast<double>(engine.world->pairCount());
  // Both worlds must rest alike for the comparison to be fair.
  state.counters["awake_engine"] = engine.Awake();
  state.counters["awake_bullet"] = bare.Awake();
}
BENCHMARK(BM_FixedStep)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_FixedStepOneAwake(benchmark::State& state) {
  BareWorld bare;
  EngineWorld engine(false);
  bench::Paired paired;
  for (auto _ : state)
    paired.Time(
        50,
        [&] {
          engine.WakeOne();
          engine.Step();
        },
        [&] {
          bare.WakeOne();
          bare.Step();
        });
  paired.Report(state, "engine", "bullet", "us");
  state.counters["awake_engine"] = engine.Awake();
  state.counters["awake_bullet"] = bare.Awake();
}
BENCHMARK(BM_FixedStepOneAwake)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ContactEvents(benchmark::State& state) {
  EngineWorld quiet(false);
  EngineWorld listening(true);
  bench::Paired paired;
  for (auto _ : state)
    paired.Time(
        50, [&] { listening.Step(); }, [&] { quiet.Step(); });
  paired.Report(state, "listening", "quiet", "us");
  const double pairs = static_cast<double>(listening.world->pairCount());
  state.counters["pairs"] = pairs;
  // Each pair's stay reaches both sides; only the boxes' side has a listener.
  state.counters["ns_per_pair"] =
      (state.counters["listening_us"].value - state.counters["quiet_us"].value) * 1e3 / pairs;
}
BENCHMARK(BM_ContactEvents)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
