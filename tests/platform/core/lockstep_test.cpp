// A fixed frame time runs in lockstep with the worker pool: the continuations of the jobs a frame
// started run in that frame, in the order the jobs started, however long each job takes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

RuntimeOptions FixedFrames() {
  RuntimeOptions o;
  o.clock = ClockMode::FixedFrameTime;
  o.frameTime = 1.0 / 64;
  o.captureLog = true;
  o.workerThreads = 4;
  return o;
}

// Runs `fn` once, in its frame hook or in its late frame hook (after the continuations step).
struct Starter : Component {
  std::function<void()> fn;
  bool late = false;
  void OnFrame() override {
    if (!late) Once();
  }
  void OnLateFrame() override {
    if (late) Once();
  }
  void Once() {
    if (auto f = std::exchange(fn, nullptr)) f();
  }
};

struct Resumed {
  int job;
  int64_t frame;
};

// Job i sleeps longer the earlier it starts, so the pool ends them in the reverse order. A second
// job in each task, started by the first one's continuation, is waited for in the same frame.
Task<> TwoJobs(int i, int count, std::vector<Resumed>& log) {
  auto first = [i, count] { std::this_thread::sleep_for(std::chrono::milliseconds(count - i)); };
  co_await RunOnWorker(first);
  log.push_back({i, Runtime::Current().player().time().frameCount});
  auto second = [i] { return i * 10; };
  const int value = co_await RunOnWorker(second);
  log.push_back({value, Runtime::Current().player().time().frameCount});
}

TEST(Lockstep, WorkerJobsResumeInTheirFrameInTheOrderTheyStarted) {
  struct Case {
    bool late;
    int64_t frame;  // where the continuations run
  };
  // Started before the continuations step: that frame; after it: the next frame's.
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    SCOPED_TRACE(c.late ? "started late in the frame" : "started in the frame hook");
    Runtime rt(FixedFrames());
    constexpr int kJobs = 6;
    std::vector<Resumed> log;
    auto* starter = GameObject::Create("s")->AddComponent<Starter>();
    starter->late = c.late;
    starter->fn = [&] {
      for (int i = 0; i < kJobs; ++i) TwoJobs(i, kJobs, log).Forget();
    };
    rt.player().Step();
    if (c.late) {
      EXPECT_TRUE(log.empty()) << "resumed before a continuations step";
    }
    rt.player().Step();
    ASSERT_EQ(log.size(), 2u * kJobs);
    for (int i = 0; i < kJobs; ++i) {
      EXPECT_EQ(log[i].job, i);
      EXPECT_EQ(log[kJobs + i].job, i * 10);
    }
    for (const auto& r : log) EXPECT_EQ(r.frame, c.frame) << r.job;
  }
}

// A job that never ends in time does not hold the run: the frame goes on after the set patience,
// says so, and the task resumes once the job has ended.
TEST(Lockstep, AJobPastThePatienceIsLeftToRunOn) {
  Runtime rt(FixedFrames());
  rt.settings().lockstepWaitSeconds = 0.05;
  std::promise<void> release;
  auto gate = release.get_future().share();
  bool resumed = false;
  auto body = [&]() -> Task<> {
    auto wait = [gate] { gate.wait(); };
    co_await RunOnWorker(wait);
    resumed = true;
  };
  auto task = body();
  rt.player().Step();
  const bool resumedInFrame = resumed;
  release.set_value();
  EXPECT_FALSE(resumedInFrame);
  const auto warnings = rt.log().Captured(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("more than 0.05 s: frame 1 goes on without it"), std::string::npos)
      << warnings[0];
  EXPECT_TRUE(rt.player().RunUntil([&] { return resumed; }, 10000));
  EXPECT_EQ(rt.log().Captured(LogLevel::Warning).size(), 1u);
}

TEST(Lockstep, DispatcherRunsTrackedWorkInTicketOrder) {
  Dispatcher d([] { return Dispatcher::Clock::now(); }, true);
  EXPECT_EQ(d.Track(), 0u) << "not lockstep: nothing is tracked";
  std::vector<std::string> ran;
  d.Finish(0, [&] { ran.push_back("untracked"); });
  EXPECT_EQ(d.RunPending(), 1u);

  d.set_lockstep(true);
  const uint64_t a = d.Track(), b = d.Track(), slow = d.Track();
  std::thread worker([&] {
    d.Finish(b, [&] { ran.push_back("b"); });
    d.Finish(a, [&] { ran.push_back("a"); });
  });
  worker.join();
  Dispatcher::Settled s = d.RunTracked(Dispatcher::Clock::now() + 50ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"untracked", "a", "b"}));
  EXPECT_EQ(s.ran, 2u);
  EXPECT_EQ(s.abandoned, 1u);
  // Abandoned work continues as posted work when it ends; nothing waits for it any more.
  d.Finish(slow, [&] { ran.push_back("slow"); });
  EXPECT_EQ(d.RunTracked(Dispatcher::Clock::now() + 5s).ran, 0u);
  EXPECT_EQ(d.RunPending(), 1u);
  EXPECT_EQ(ran.back(), "slow");
}

}  // namespace
}  // namespace hs
