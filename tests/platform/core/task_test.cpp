#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;
using TaskTest = RuntimeTest;

Task<int> Immediate(int v) {
  co_return v;
}

// The innermost task waits a frame; its completion then resumes every awaiting task in turn.
Task<int> Chain(int depth) {
  if (depth == 0) {
    co_await NextFrame{};
    co_return 0;
  }
  co_return 1 + co_await Chain(depth - 1);
}

TEST_F(TaskTest, StartsAtOnceAndCompletesSynchronously) {
  bool ran = false;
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
  auto chain = Chain(5000);
  EXPECT_FALSE(chain.IsCompleted());
  player().Step();  // symmetric transfer: each completion hands over to its awaiter in place
  EXPECT_EQ(chain.Result(), 5000);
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
  EXPECT_EQ(frames, (std::vector<int64_t>{1, 2, 2}));
}

TEST_F(TaskTest, ScaledWaitsFollowTheTimeScale) {
  player().time().timeScale = 0.5f;
  auto tBody = [&]() -> Task<> { co_await WaitGameSeconds(1.0); };
  auto t = tBody();
  int frames = 0;
  while (!t.IsCompleted() && frames < 1000) {
    player().Step(0.1f);
    ++frames;
  }
  EXPECT_EQ(frames, 20);  // 1 s of game time at half speed is 2 s of 0.1 s frames
}

TEST_F(TaskTest, RealTimeDelayUsesThePlayerClock) {
  auto t = []() -> Task<> { co_await Delay(250); }();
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
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TaskTest, WorkerErrorsReachTheAwaitingTask) {
  auto t = []() -> Task<int> {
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
  EXPECT_EQ(t.Result(), 5u);
}

TEST_F(TaskTest, RuntimeTeardownFreesSuspendedFrames) {
  struct Counted {
    int* n;
    explicit Counted(int* c) : n(c) { ++*n; }
    ~Counted() { --*n; }
  };
  int live = 0;
  [](int* n) -> Task<> {
    Counted c(n);
    co_await WaitUntil([] { return false; });
  }(&live)
                    .Forget();
  EXPECT_EQ(live, 1);
  EXPECT_EQ(rt->LiveFrames(), 1u);
  rt.reset();
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace hs
