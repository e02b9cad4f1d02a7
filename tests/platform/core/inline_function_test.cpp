/*
 * Checks a callable wrapper through what the callables report: a probe writes its own address when
 * called and holds a share of a counter. The address tells whether the wrapper keeps it in its own
 * bytes or on the heap, and the count tells how many probes are alive after copies, moves, swaps
 * and resets. A second test covers wrappers with nothing to call, argument passing and thrown
 * errors.
 */
#include "platform/core/inline_function.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace hs {
namespace {

// Reports where it lives when called, so a test can tell inline storage from the heap.
template <size_t Pad>
struct Probe {
  const void** seen;
  std::shared_ptr<int> life;  // counts the copies alive
  std::array<char, Pad> pad{};
  void operator()() { *seen = this; }
};

template <class F>
bool LivesInside(const F& holder, const void* where) {
  const auto* begin = reinterpret_cast<const char*>(&holder);
  const auto* p = static_cast<const char*>(where);
  return p >= begin && p < begin + sizeof(holder);
}

TEST(InlineFunctionTest, SmallCallablesLiveInsideAndLargeOnesOnTheHeap) {
  const void* seen = nullptr;
  auto life = std::make_shared<int>(0);
  {
    InlineFunction<void()> small = Probe<8>{&seen, life};
    small();
    EXPECT_TRUE(LivesInside(small, seen));
    InlineFunction<void()> large = Probe<64>{&seen, life};
    large();
    EXPECT_FALSE(LivesInside(large, seen));
    // One share for `life` itself and one for each wrapper; the temporaries they were made from
    // are gone by now.
    EXPECT_EQ(life.use_count(), 3);

    // Copies own copies, moves take over, and every one is destroyed exactly once.
    for (auto* original : {&small, &large}) {
      InlineFunction<void()> copy = *original;
      EXPECT_EQ(life.use_count(), 4);
      InlineFunction<void()> moved = std::move(copy);
      EXPECT_FALSE(copy);
      EXPECT_EQ(life.use_count(), 4);
      moved();
      // Storage must follow the kind: inside for copies of `small`, outside for copies of `large`.
      EXPECT_TRUE(LivesInside(moved, seen) == (original == &small));
      moved = *original;  // copy-assigned over a live one
      EXPECT_EQ(life.use_count(), 4);
      moved = nullptr;
      EXPECT_EQ(life.use_count(), 3);
    }
    small.swap(large);
    small();
    EXPECT_FALSE(LivesInside(small, seen));
    large();
    EXPECT_TRUE(LivesInside(large, seen));
    // Self-assignment must keep the callable; losing it would drop the count to 2.
    auto& self = small;
    small = self;
    EXPECT_EQ(life.use_count(), 3);
  }
  EXPECT_EQ(life.use_count(), 1);
}

TEST(InlineFunctionTest, EmptyOnesAndCallsAsStdFunction) {
  struct Case {
    const char* name;
    InlineFunction<int(int)> f;
  };
  // An empty std::function or null pointer must count as nothing to call, not as a stored
  // callable.
  Case empties[] = {{"default", {}},
                    {"null", nullptr},
                    {"empty std::function", std::function<int(int)>()},
                    {"null pointer", static_cast<int (*)(int)>(nullptr)}};
  for (auto& c : empties) {
    EXPECT_FALSE(c.f) << c.name;
    EXPECT_THROW(c.f(1), std::bad_function_call) << c.name;
  }

  // The move-only argument has to be moved all the way through, since a copy would not compile.
  InlineFunction<std::string(std::unique_ptr<int>, const std::string&)> join =
      [](std::unique_ptr<int> n, const std::string& s) { return s + std::to_string(*n); };
  EXPECT_EQ(join(std::make_unique<int>(7), "n="), "n=7");
  InlineFunction<int(int)> wrapped = std::function<int(int)>([](int v) { return v * 2; });
  EXPECT_EQ(wrapped(21), 42);
  InlineFunction<void()> throws = [] { throw std::runtime_error("boom"); };
  EXPECT_THROW(throws(), std::runtime_error);
}

}  // namespace
}  // namespace hs
