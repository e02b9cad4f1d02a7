/*
 * Checks coroutine tasks: when they start, who resumes them and on which thread, how values and
 * errors reach their awaiters, and what is freed at teardown. Tasks run at once up to their first
 * wait; after that a completion source, a player step or a worker's result drives them on. Much of
 * the code guards two limits: long chains must not use up the stack, and a result is copied only
 * when somebody else may still need it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;
using TaskTest = RuntimeTest;

Task<int> Immediate(int v) {
  co_return v;
}

// Takes the inner task by value, so the coroutine frame owns it while suspended; each link thus
// keeps the one before it alive.
Task<int> AddOne(Task<int> inner) {
  co_return 1 + co_await std::move(inner);
}

// Counts the copies made of it, so that a test can tell a moved value from a copied one.
struct CopyCounted {
  // Points to the test's counter, which all copies share. Moves take the pointer along without
  // counting, and copy assignment is deleted so that no copy can go uncounted.
  int* copies;
  explicit CopyCounted(int* c) : copies(c) {}
  CopyCounted(const CopyCounted& o) : copies(o.copies) { ++*copies; }
  CopyCounted(CopyCounted&&) = default;
  CopyCounted& operator=(const CopyCounted&) = delete;
  CopyCounted& operator=(CopyCounted&&) = default;
};

TEST_F(TaskTest, StartsAtOnceAndCompletesSynchronously) {
  bool ran = false;
  // The closure needs a name that outlives the task: a coroutine reaches its captures through the
  // closure object and does not copy them into its frame. Tests that call a temporary lambda as a
  // coroutine therefore capture nothing.
  auto tBody = [&]() -> Task<> {
    ran = true;
    co_return;
  };
  auto t = tBody();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t.IsCompleted());
  EXPECT_EQ(Immediate(7).Result(), 7);
}

TEST_F(TaskTest, CompletionOfALongChainResumesWithoutDeepRecursion) {
  // Built flat, one link wrapping the last, so only completing it could recurse: each finished link
  // must hand over to its awaiter in place (symmetric transfer).
  constexpr int kLinks = 1'000'000;
  TaskCompletionSource<int> source;
  Task<int> chain = source.GetTask();
  // Every link starts at once and suspends on the one before it, so nothing completes until the
  // source does. The source gives 0 and each link adds 1.
  for (int i = 0; i < kLinks; ++i) chain = AddOne(std::move(chain));
  EXPECT_FALSE(chain.IsCompleted());
  source.SetResult(0);
  ASSERT_TRUE(chain.IsCompleted());
  EXPECT_EQ(chain.Result(), kLinks);
}

TEST_F(TaskTest, WaitersThatCompleteTheNextSourceResumeWithoutDeepRecursion) {
  // Each waiter completes the source that the next one awaits, from inside its own resumption.
  constexpr int kLinks = 300'000;
  // One more than the relays: relay i awaits source i and completes source i + 1. The relays keep
  // pointers to elements, so the vector has its full size from the start.
  std::vector<TaskCompletionSource<int>> sources(kLinks + 1);
  auto relay = [](Task<int> in, TaskCompletionSource<int>* out) -> Task<> {
    out->SetResult(1 + co_await in);
  };
  std::vector<Task<>> relays;
  relays.reserve(kLinks);
  for (int i = 0; i < kLinks; ++i) relays.push_back(relay(sources[i].GetTask(), &sources[i + 1]));
  sources[0].SetResult(0);
  ASSERT_TRUE(sources[kLinks].IsCompleted());
  EXPECT_EQ(sources[kLinks].GetTask().Result(), kLinks);
}

TEST_F(TaskTest, EveryWaiterResumesInTurnAndSeesTheValue) {
  // A long string makes a wrong move show: once its value is moved out, later waiters would most
  // likely see an empty one.
  const std::string v = "a value too long for the small string buffer";
  // Completed from host code, and by a coroutine's own end.
  for (bool byCoroutine : {false, true}) {
    SCOPED_TRACE(byCoroutine ? "completed by a coroutine" : "completed by a completion source");
    TaskCompletionSource<std::string> source;
    // Its own end completes the shared task, instead of the source doing it directly.
    auto forward = [](Task<std::string> t) -> Task<std::string> { co_return co_await t; };
    Task<std::string> shared = byCoroutine ? forward(source.GetTask()) : source.GetTask();
    std::vector<std::string> seen;
    auto waiter = [&](std::string tag) -> Task<> { seen.push_back(tag + co_await shared); };
    auto first = waiter("first ");
    std::string continued;
    // A plain callback registered between two coroutine waiters; it must neither take the value
    // from them nor upset their order.
    shared.state()->OnCompleted([&] { continued = shared.Result(); });
    auto second = waiter("second ");
    auto third = waiter("third ");
    source.SetResult(v);
    ASSERT_TRUE(first.IsCompleted() && second.IsCompleted() && third.IsCompleted());
    auto late = waiter("late ");  // completed already: no wait
    EXPECT_EQ(seen,
              (std::vector<std::string>{"first " + v, "second " + v, "third " + v, "late " + v}));
    EXPECT_EQ(continued, v);
    EXPECT_EQ(shared.Result(), v);
  }
}

TEST_F(TaskTest, WaitersOfALongChainWithTwoWaitersPerLinkResumeWithoutDeepRecursion) {
  // Each link is awaited first by a side waiter and then by the next link, so the chain itself
  // runs through the further waiters: they must not resume nested in the completing one.
  constexpr int kLinks = 300'000;
  TaskCompletionSource<int> source;
  Task<int> chain = source.GetTask();
  int64_t sideSum = 0;
  auto side = [](Task<int> t, int64_t* sum) -> Task<> { *sum += co_await t; };
  std::vector<Task<>> sides;
  sides.reserve(kLinks);
  for (int i = 0; i < kLinks; ++i) {
    // The copy passed here shares the task with `chain`, which then moves into the next link, so
    // each task has two waiters.
    sides.push_back(side(chain, &sideSum));
    chain = AddOne(std::move(chain));
  }
  source.SetResult(0);
  ASSERT_TRUE(chain.IsCompleted());
  EXPECT_EQ(chain.Result(), kLinks);
  EXPECT_TRUE(std::all_of(sides.begin(), sides.end(), [](auto& t) { return t.IsCompleted(); }));
  // The sum runs from 0 to 299,999 and is 44,999,850,000, too large for 32 bits.
  EXPECT_EQ(sideSum, int64_t{kLinks - 1} * kLinks / 2);  // link i gives i
}

TEST_F(TaskTest, AWaiterCopiesTheValueUnlessItHoldsTheLastReference) {
  auto produce = [](int* copies) -> Task<CopyCounted> {
    // Suspends until a step, so that all the waiters are in place before the value exists.
    co_await NextFrame{};
    co_return CopyCounted(copies);
  };
  // The frame's own reference is given up in the await, so it does not count as a holder that
  // still needs the value.
  auto take = [](Task<CopyCounted> t) -> Task<> { (void)co_await std::move(t); };
  struct Case {
    const char* name;
    int waiters;
    bool kept;  // whether the test keeps a copy of the task
    int copies;
  };
  for (const Case& c : {Case{"a single waiter of a temporary task moves", 1, false, 0},
                        Case{"a kept task is copied to its waiter", 1, true, 1},
                        Case{"of several waiters the last moves", 3, false, 2},
                        Case{"several waiters of a kept task copy", 3, true, 3}}) {
    SCOPED_TRACE(c.name);
    int copies = 0;
    Task<CopyCounted> task = produce(&copies);
    std::vector<Task<>> waiting;
    // Copies the handle, not the value, so the counter stays at 0 here.
    for (int i = 0; i < c.waiters; ++i) waiting.push_back(take(task));
    // Leaves the waiters as the only holders. With three of them, two copy and the last may move,
    // which makes 2 copies; with the task kept, all three must copy.
    if (!c.kept) task = {};
    player().Step();
    for (auto& w : waiting) ASSERT_TRUE(w.IsCompleted());
    EXPECT_EQ(copies, c.copies);
  }
}

TEST_F(TaskTest, AValueThatCannotBeCopiedGoesToTheFirstWaiterOnly) {
  TaskCompletionSource<std::unique_ptr<int>> source;
  auto task = source.GetTask();
  std::vector<std::string> seen;
  auto waiter = [&]() -> Task<> {
    try {
      // A unique_ptr can only be moved out, so the first waiter takes it and the second gets an
      // error instead of a null pointer.
      seen.push_back(std::to_string(*co_await task));
    } catch (const std::logic_error& e) {
      seen.push_back(e.what());
    }
  };
  auto first = waiter();
  auto second = waiter();
  source.SetResult(std::make_unique<int>(7));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "7", "the value of this task was taken by an earlier waiter"}));
  // Reading the result directly after it was taken fails in the same way.
  EXPECT_THROW(task.Result(), std::logic_error);
}

TEST_F(TaskTest, FrameWaitsResumeInTheRightFrames) {
  std::vector<int64_t> frames;
  auto tBody = [&]() -> Task<> {
    co_await NextFrame{};
    frames.push_back(player().time().frameCount);
    co_await NextFrame{};
    frames.push_back(player().time().frameCount);
    co_await EndOfFrame{};
    frames.push_back(player().time().frameCount);
  };
  auto t = tBody();
  for (int i = 0; i < 3; ++i) player().Step();
  EXPECT_TRUE(t.IsCompleted());
  // The first two waits resume in steps 1 and 2; the end of frame belongs to the step already
  // running, so 2 appears twice.
  EXPECT_EQ(frames, (std::vector<int64_t>{1, 2, 2}));
}

TEST_F(TaskTest, ScaledWaitsFollowTheTimeScale) {
  player().time().timeScale = 0.5f;
  auto tBody = [&]() -> Task<> { co_await WaitGameSeconds(1.0); };
  auto t = tBody();
  int frames = 0;
  // The cap ends the loop if the wait never completes, and the count below then fails.
  while (!t.IsCompleted() && frames < 1000) {
    player().Step(0.1f);
    ++frames;
  }
  EXPECT_EQ(frames, 20);  // 1 s of game time at half speed is 2 s of 0.1 s frames
}

TEST_F(TaskTest, RealTimeDelayUsesThePlayerClock) {
  auto t = []() -> Task<> { co_await Delay(250); }();
  // The delay is 250 ms: 0.2 s falls short and 0.3 s is past it. The time comes from the steps, so
  // the test does not sleep.
  player().Step(0.2f);
  EXPECT_FALSE(t.IsCompleted());
  player().Step(0.1f);
  EXPECT_TRUE(t.IsCompleted());
}

TEST_F(TaskTest, WorkerResultsResumeOnTheMainThread) {
  auto mainId = std::this_thread::get_id();
  std::thread::id workerId, resumedId;
  auto tBody = [&]() -> Task<int> {
    int v = co_await RunOnWorker([&] {
      workerId = std::this_thread::get_id();
      return 42;
    });
    resumedId = std::this_thread::get_id();
    co_return v;
  };
  auto t = tBody();
  // The main thread has to keep running the player, because that is where the coroutine resumes
  // once the worker is done.
  ASSERT_TRUE(player().RunUntil([&] { return t.IsCompleted(); }));
  EXPECT_EQ(t.Result(), 42);
  EXPECT_NE(workerId, mainId);
  EXPECT_EQ(resumedId, mainId);
}

TEST_F(TaskTest, ErrorsPropagateThroughAwait) {
  auto failing = []() -> Task<int> {
    co_await NextFrame{};
    throw std::runtime_error("boom");
  };
  auto outerBody = [&]() -> Task<std::string> {
    try {
      co_await failing();
    } catch (const std::runtime_error& e) {
      co_return std::string("caught ") + e.what();
    }
    co_return "none";
  };
  auto outer = outerBody();
  player().Step();
  EXPECT_EQ(outer.Result(), "caught boom");
  // The awaiting task caught the error, so it counts as seen and is not logged.
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TaskTest, WorkerErrorsReachTheAwaitingTask) {
  auto t = []() -> Task<int> {
    // The return type is spelled out because a body that only throws would be deduced as void.
    co_return co_await RunOnWorker([]() -> int { throw std::runtime_error("disk gone"); });
  }();
  ASSERT_TRUE(player().RunUntil([&] { return t.IsCompleted(); }));
  EXPECT_THROW(t.Result(), std::runtime_error);
}

TEST_F(TaskTest, UnobservedErrorOfAFireAndForgetTaskIsLogged) {
  auto fireBody = [&]() -> Task<> {
    co_await NextFrame{};
    throw std::runtime_error("launch failed");
  };
  // Nobody is left to read the result, so the later error can only reach the log.
  fireBody().Forget();
  EXPECT_TRUE(Errors().empty());
  player().Step();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("launch failed"), std::string::npos);
}

TEST_F(TaskTest, ObservedErrorIsNotLogged) {
  {
    auto t = []() -> Task<> {
      throw std::runtime_error("seen");
      // Never reached, but it makes the lambda a coroutine; without it the throw would leave the
      // call itself instead of being stored in the task.
      co_return;
    }();
    EXPECT_THROW(t.Result(), std::runtime_error);
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TaskTest, CompletionSourceResumesAwaiters) {
  TaskCompletionSource<std::string> tcs;
  auto tBody = [&]() -> Task<size_t> { co_return (co_await tcs.GetTask()).size(); };
  auto t = tBody();
  EXPECT_FALSE(t.IsCompleted());
  tcs.SetResult("hello");
  // No step is needed: completing the source has already resumed the waiter, which returns the
  // length of "hello".
  EXPECT_EQ(t.Result(), 5u);
}

TEST_F(TaskTest, RuntimeTeardownFreesSuspendedFrames) {
  struct Counted {
    int* n;
    explicit Counted(int* c) : n(c) { ++*n; }
    ~Counted() { --*n; }
  };
  int live = 0;
  // The counter comes in as a parameter, which is copied into the frame; a capture would die with
  // the temporary closure while the frame lives on.
  [](int* n) -> Task<> {
    Counted c(n);
    // The condition is never true, so only teardown can end this frame.
    co_await WaitUntil([] { return false; });
  }(&live)
                    .Forget();
  EXPECT_EQ(live, 1);
  EXPECT_EQ(rt->LiveFrames(), 1u);
  // Destroying the suspended frame runs the destructors of its locals, which brings the counter
  // back to 0.
  rt.reset();
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace hs
