#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform_bindings.h"
#include "support/runtime_fixture.h"
#include "support/script_test.h"

namespace hs {
namespace {

using testing::RuntimeTest;
using FrameLoopTest = RuntimeTest;

TEST_F(FrameLoopTest, TimeScaleScalesDeltaButNotUnscaledTime) {
  player().time().timeScale = 2.0f;
  player().Step(0.1f);
  player().Step(0.1f);
  const auto& t = player().time();
  EXPECT_FLOAT_EQ(t.deltaTime, 0.2f);
  EXPECT_FLOAT_EQ(t.unscaledDeltaTime, 0.1f);
  EXPECT_NEAR(t.time, 0.4, 1e-6);
  EXPECT_NEAR(t.unscaledTime, 0.2, 1e-6);
  EXPECT_EQ(t.frameCount, 2);
}

TEST_F(FrameLoopTest, EndOfFrameHooksRunLastAndCanBeRemovedFromInsideAHook) {
  std::vector<std::string> order;
  struct Late : Component {
    std::vector<std::string>* order = nullptr;
    void OnLateFrame() override { order->push_back("late"); }
  };
  GameObject::Create("g")->AddComponent<Late>()->order = &order;
  int second = 0;
  const int first = player().AddEndOfFrameHook([&] {
    order.push_back("first");
    player().RemoveEndOfFrameHook(second);  // removed before its turn: it does not run
  });
  second = player().AddEndOfFrameHook([&] { order.push_back("second"); });
  player().Step();
  player().RemoveEndOfFrameHook(first);
  player().Step();
  EXPECT_EQ(order, (std::vector<std::string>{"late", "first", "late"}));
}

TEST_F(FrameLoopTest, FixedStepsFollowScaledTime) {
  struct Fixed : Component {
    int steps = 0;
    void OnFixedStep() override { ++steps; }
  };
  auto* f = GameObject::Create("f")->AddComponent<Fixed>();
  player().time().fixedDeltaTime = 0.02f;
  player().Step(0.1f);  // 5 fixed steps
  player().time().timeScale = 0;
  player().Step(0.1f);  // paused: none
  EXPECT_EQ(f->steps, 5);
}

TEST_F(FrameLoopTest, FixedStepsPerFrameAreBounded) {
  struct Fixed : Component {
    int steps = 0;
    void OnFixedStep() override {
      // Far past the bound: end a frame that would never end by making the next step unreachable,
      // so that the count shows the fault instead of a hang.
      auto& t = Runtime::Current().player().time();
      if (++steps > 100 * t.maximumFixedSteps) t.fixedDeltaTime = INFINITY;
    }
  };
  auto* f = GameObject::Create("f")->AddComponent<Fixed>();
  const int cap = player().time().maximumFixedSteps;
  struct Case {
    float timeScale, fixedDeltaTime, dt;
    int steps;
    int nextSteps;  // in the following frame at scale 1, fixed step 0.02 s, dt 0.1 s
  };
  const Case cases[] = {
      {1, 0.02f, 0.1f, 5, 5},
      {2, 0.02f, 0.1f, 10, 5},
      {1, 0.02f, 2.0f, 16, 5},  // a stall counts as a third of a second
      {1e6f, 0.02f, 0.1f, cap, 5},
      {1, 1e-9f, 0.1f, cap, 5},
      // Game time no longer moves by a frame at this magnitude.
      {std::numeric_limits<float>::max(), 0.02f, 0.1f, cap, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.timeScale << " " << c.fixedDeltaTime << " " << c.dt);
    auto& t = player().time();
    t.fixedTime = t.time;
    t.timeScale = c.timeScale;
    t.fixedDeltaTime = c.fixedDeltaTime;
    f->steps = 0;
    player().Step(c.dt);
    EXPECT_EQ(f->steps, c.steps);
    t.timeScale = 1;
    t.fixedDeltaTime = 0.02f;
    f->steps = 0;
    player().Step(0.1f);
    EXPECT_EQ(f->steps, c.nextSteps);
  }
}

class FrameClockScriptTest : public testing::ScriptTest {
 protected:
  FrameClockScriptTest() {
    domain = std::make_shared<script::ScriptDomain>();
    RegisterPlatformBindings(*domain);
  }
};

TEST_F(FrameClockScriptTest, RefusesClockSettingsThatBreakTheLoop) {
  struct Case {
    const char* code;
    const char* error;  // empty: accepted
    float timeScale, fixedDeltaTime;
  };
  const Case cases[] = {
      {"Time.timeScale = 0.5", "", 0.5f, 0.02f},
      {"Time.timeScale = 0", "", 0, 0.02f},
      {"Time.timeScale = 3e38", "", 3e38f, 0.02f},
      {"Time.timeScale = -1", "negative", 3e38f, 0.02f},
      {"Time.timeScale = 0/0", "NaN", 3e38f, 0.02f},
      {"Time.timeScale = math.huge", "finite", 3e38f, 0.02f},
      {"Time.timeScale = 1e300", "finite", 3e38f, 0.02f},
      {"Time.fixedDeltaTime = 0.01", "", 3e38f, 0.01f},
      {"Time.fixedDeltaTime = 0", "positive", 3e38f, 0.01f},
      {"Time.fixedDeltaTime = 0/0", "positive", 3e38f, 0.01f},
      {"Time.fixedDeltaTime = 1e-50", "positive", 3e38f, 0.01f},
      {"Time.fixedDeltaTime = 1e300", "finite", 3e38f, 0.01f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    if (*c.error) {
      std::string e = ErrorOf(c.code);
      EXPECT_NE(e.find(c.error), std::string::npos) << e;
    } else {
      Run(c.code);
    }
    EXPECT_EQ(player().time().timeScale, c.timeScale);
    EXPECT_EQ(player().time().fixedDeltaTime, c.fixedDeltaTime);
  }
  player().Step(0.1f);
  EXPECT_TRUE(std::isfinite(player().time().time));
}

// Logs each step with the frame it ran in.
struct Steps {
  std::vector<std::string> log;
  Player* player;
  void Add(const std::string& s) { log.push_back(std::to_string(player->time().frameCount) + s); }
};

Routine Inner(Steps& s) {
  s.Add("inner-a");
  co_yield nullptr;
  s.Add("inner-b");
}

Routine Outer(Steps& s) {
  s.Add("outer-start");
  co_yield nullptr;
  s.Add("outer-next");
  co_yield WaitForEndOfFrame{};
  s.Add("outer-eof");
  co_yield Inner(s);
  s.Add("outer-after-inner");
}

TEST_F(FrameLoopTest, RoutinesStepInTheirStages) {
  Steps s{{}, &player()};
  auto* host = GameObject::Create("host")->AddComponent<Component>();
  auto c = host->StartCoroutine(Outer(s));
  EXPECT_EQ(s.log, (std::vector<std::string>{"0outer-start"}));
  for (int i = 0; i < 4; ++i) player().Step();
  EXPECT_TRUE(c->done());
  EXPECT_EQ(s.log, (std::vector<std::string>{"0outer-start", "1outer-next", "1outer-eof",
                                             "1inner-a", "2inner-b", "2outer-after-inner"}));
}

Routine Forever(int& n) {
  for (;;) {
    ++n;
    co_yield nullptr;
  }
}

TEST_F(FrameLoopTest, RoutinesStopWithTheirObject) {
  int n = 0;
  auto* go = GameObject::Create("host");
  auto c = go->AddComponent<Component>()->StartCoroutine(Forever(n));
  player().Step();
  EXPECT_EQ(n, 2);
  go->SetActive(false);  // deactivation stops routines
  player().Step();
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(c->done());

  go->SetActive(true);
  auto c2 = go->GetComponent<Component>()->StartCoroutine(Forever(n));
  Destroy(go);
  player().Step();
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(c2->done());
}

TEST_F(FrameLoopTest, RoutineWaitsForTasksAndSeconds) {
  TaskCompletionSource<int> tcs;
  std::vector<int64_t> at;
  auto body = [&]() -> Routine {
    co_yield Yield(tcs.GetTask());
    at.push_back(player().time().frameCount);
    co_yield WaitForSeconds{0.5f};
    at.push_back(player().time().frameCount);
  };
  auto* host = GameObject::Create("host")->AddComponent<Component>();
  host->StartCoroutine(body());
  player().Step(0.1f);
  player().Step(0.1f);
  tcs.SetResult(1);
  player().Step(0.1f);  // frame 3 sees the task done
  for (int i = 0; i < 10; ++i) player().Step(0.1f);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0], 3);
  EXPECT_EQ(at[1], 8);
}

TEST_F(FrameLoopTest, RoutineErrorIsLoggedAndEndsIt) {
  auto body = []() -> Routine {
    co_yield nullptr;
    throw std::runtime_error("bad step");
  };
  auto* host = GameObject::Create("host")->AddComponent<Component>();
  auto c = host->StartCoroutine(body());
  player().Step();
  EXPECT_TRUE(c->done());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("bad step"), std::string::npos);
}

// Records the frame of each of its three steps; the first step yields `first`, the others nothing.
Routine ThreeSteps(Player& p, std::vector<int64_t>& frames, YieldInstruction first) {
  for (int k = 0; k < 3; ++k) {
    frames.push_back(p.time().frameCount);
    // Named: GCC 12 destroys a conditional's temporary inside co_yield twice.
    YieldInstruction next = k == 0 ? first : YieldInstruction{};
    co_yield std::move(next);
  }
}

// Runs a function in its next OnFrame, before that frame's routine pass.
struct FrameHook : Component {
  std::function<void()> fn;
  void OnFrame() override {
    if (fn) std::exchange(fn, nullptr)();
  }
};

Task<> StartAfterNextFrame(std::function<void()> start) {
  co_await NextFrame{};
  start();
}

Task<> StartAfterWorker(std::function<void()> start) {
  auto work = [] { return 1; };
  co_await RunOnWorker(work);
  start();
}

Routine StartInSecondStep(std::function<void()> start) {
  co_yield nullptr;
  start();
}

// Code that resumes inside a frame before its routine pass starts a routine there; its second step
// still belongs to the next frame.
TEST_F(FrameLoopTest, ARoutineTakesOneStepPerFrameWhereverItIsStarted) {
  auto* host = GameObject::Create("host")->AddComponent<FrameHook>();
  std::vector<int64_t> frames;
  int64_t startedAt = -1;
  std::function<void()> start = [&] {
    startedAt = player().time().frameCount;
    host->StartCoroutine(ThreeSteps(player(), frames, {}));
  };
  TaskCompletionSource<int> tcs;
  std::vector<Task<>> tasks;
  struct Case {
    const char* name;
    std::function<void()> arrange;  // called between two frames
    bool inNextFrame;               // `start` runs in the next frame, else at once
  };
  const Case cases[] = {
      {"frame hook", [&] { host->fn = start; }, true},
      {"posted work", [&] { rt->dispatcher().Post(start); }, true},
      {"async continuation", [&] { tasks.push_back(StartAfterNextFrame(start)); }, true},
      {"worker completion",
       [&] {
         tasks.push_back(StartAfterWorker(start));
         // Wait until the result is posted, so that the next frame's continuation pass resumes it.
         for (int i = 0; i < 10000 && !rt->dispatcher().HasPending(); ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
       },
       true},
      {"completion callback",
       [&] {
         tcs = TaskCompletionSource<int>();
         tcs.GetTask().state()->OnCompleted(start);
         rt->dispatcher().Post([&] { tcs.SetResult(1); });
       },
       true},
      {"routine step", [&] { host->StartCoroutine(StartInSecondStep(start)); }, true},
      {"between frames", start, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frames.clear();
    startedAt = -1;
    player().Step();
    const int64_t f = player().time().frameCount + (c.inNextFrame ? 1 : 0);
    c.arrange();
    for (int i = 0; i < 4; ++i) player().Step();
    EXPECT_EQ(startedAt, f);
    EXPECT_EQ(frames, (std::vector<int64_t>{f, f + 1, f + 2}));
  }
  for (auto& t : tasks) EXPECT_TRUE(t.IsCompleted());
  EXPECT_TRUE(Errors().empty());
}

// Whatever the first step waits for, a routine started before the routine pass does not step again
// in that pass.
TEST_F(FrameLoopTest, AWaitThatEndsInTheStartingFrameResumesInTheNextOne) {
  auto* host = GameObject::Create("host")->AddComponent<FrameHook>();
  TaskCompletionSource<int> done;
  done.SetResult(1);
  TaskCompletionSource<int> later;
  struct Case {
    const char* name;
    std::function<YieldInstruction()> first;
  };
  const Case cases[] = {
      {"nothing", [] { return YieldInstruction{}; }},
      {"no seconds", [] { return YieldInstruction{WaitForSeconds{0}}; }},
      {"a completed task", [&] { return Yield(done.GetTask()); }},
      {"a task completed by posted work",
       [&] {
         later = TaskCompletionSource<int>();
         rt->dispatcher().Post([&] { later.SetResult(1); });
         return Yield(later.GetTask());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> frames;
    const int64_t f = player().time().frameCount + 1;
    host->fn = [&] { host->StartCoroutine(ThreeSteps(player(), frames, c.first())); };
    for (int i = 0; i < 4; ++i) player().Step();
    EXPECT_EQ(frames, (std::vector<int64_t>{f, f + 1, f + 2}));
  }
}

TEST_F(FrameLoopTest, QuitEndsRunWithCode) {
  struct Quitter : Component {
    void OnFrame() override {
      if (Runtime::Current().player().time().frameCount == 3) Runtime::Current().player().Quit(7);
    }
  };
  GameObject::Create("q")->AddComponent<Quitter>();
  EXPECT_EQ(player().Run(100), 7);
  EXPECT_EQ(player().time().frameCount, 3);
}

TEST(FrameLoopRealClock, IdleServicingRunsShortDelaysWithinAFrame) {
  RuntimeOptions o;
  o.clock = ClockMode::Real;
  o.targetFrameRate = 10;  // 100 ms frames
  o.captureLog = true;
  Runtime rt(o);
  int delays = 0;
  auto tBody = [&]() -> Task<> {
    for (int i = 0; i < 20; ++i) {
      co_await Delay(1);
      ++delays;
    }
  };
  auto t = tBody();
  rt.player().Run(3);
  // Twenty 1 ms waits fit into the idle time of the first frames instead of costing a frame each.
  EXPECT_TRUE(t.IsCompleted());
  EXPECT_EQ(delays, 20);
}

TEST(FrameLoopFixedFrameTime, EveryFrameAdvancesTheClockByExactlyTheFrameTime) {
  struct Case {
    double frameTime;
    double timeScale;
  };
  // 0.5 s is past the cap on a slow frame's time; a fixed frame time is exact all the same.
  for (const Case c : {Case{0.25, 1}, Case{0.25, 0.5}, Case{0.5, 2}, Case{1.0 / 60, 1}}) {
    SCOPED_TRACE(c.frameTime);
    RuntimeOptions o;
    o.clock = ClockMode::FixedFrameTime;
    o.frameTime = c.frameTime;
    o.captureLog = true;
    Runtime rt(o);
    rt.player().SetTimeScale(c.timeScale);
    const auto start = Dispatcher::Clock::now();
    EXPECT_EQ(rt.player().Run(240), 0);
    const auto& t = rt.player().time();
    const float step = static_cast<float>(c.frameTime);
    EXPECT_EQ(t.frameCount, 240);
    EXPECT_EQ(t.unscaledDeltaTime, step);
    EXPECT_EQ(t.deltaTime, step * static_cast<float>(c.timeScale));
    double unscaled = 0, scaled = 0;  // summed as the clock sums them, frame by frame
    for (int i = 0; i < 240; ++i) {
      unscaled += step;
      scaled += step * static_cast<float>(c.timeScale);
    }
    EXPECT_EQ(t.unscaledTime, unscaled);
    EXPECT_EQ(t.time, scaled);
    // Frames do not wait for the game time they stand for; real time stays real.
    EXPECT_LT(rt.player().RealNow() - start, std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace hs
