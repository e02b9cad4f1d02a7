/*
 * Checks two kinds of singleton: components that share one scene object named RootManager, and
 * plain objects built on first access, including when eight threads ask at once or the constructor
 * throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hotfix/mono_singleton.h"
#include "hotfix/t_singleton.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;
using SingletonTest = RuntimeTest;

struct Audio : MonoSingleton<Audio> {};
struct Timers : MonoSingleton<Timers> {};

// Counts living objects only, so a destroyed root that is still in the scene's list is not
// counted.
int RootCount() {
  int n = 0;
  for (auto& o : Runtime::Current().scene().objects())
    if (o->alive() && o->name() == "RootManager") ++n;
  return n;
}

TEST_F(SingletonTest, TwoTypesShareOneRootObject) {
  Audio* a = Audio::Instance();
  // The first Instance call created the root; this one finds it and adds its component there.
  Timers* t = Timers::Instance();
  EXPECT_EQ(RootCount(), 1);
  EXPECT_EQ(a->gameObject(), t->gameObject());
  EXPECT_TRUE(a->gameObject()->persistent());
  EXPECT_EQ(Audio::Instance(), a);
  // The root is persistent, so it outlives the scene change and the same pointer comes back.
  rt->scene().LoadNewScene();
  EXPECT_EQ(Audio::Instance(), a);
}

TEST_F(SingletonTest, DestroyedRootIsReplaced) {
  Audio* a = Audio::Instance();
  Destroy(a->gameObject());
  // The component died with its object, so a remembered pointer must not be handed out here; a new
  // root is made instead.
  Audio* b = Audio::Instance();
  EXPECT_NE(b, nullptr);
  EXPECT_TRUE(b->alive());
  EXPECT_EQ(RootCount(), 1);
  EXPECT_EQ(b->gameObject()->name(), "RootManager");
}

TEST_F(SingletonTest, ExistingRootAndComponentAreUsedUnchanged) {
  GameObject* root = GameObject::Create("RootManager");
  Audio* existing = root->AddComponent<Audio>();
  EXPECT_EQ(Audio::Instance(), existing);
  EXPECT_EQ(root->GetComponents<Audio>().size(), 1u);
  EXPECT_FALSE(root->persistent());  // marked persistent only when created by the singleton
}

struct Counted {
  static inline std::atomic<int> made{0};
  Counted() {
    // The pause holds the first construction open long enough for the other threads to arrive
    // while it is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++made;
  }
};

TEST(TSingletonTest, ConcurrentFirstAccessCreatesOne) {
  std::vector<std::thread> threads;
  // Sized up front so that each thread writes its own slot and the vector never reallocates under
  // them.
  std::vector<Counted*> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back(
        [&, i] { seen[static_cast<size_t>(i)] = &TSingleton<Counted>::Instance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Counted::made.load(), 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

struct FailsOnce {
  // Counts for the whole process, so the first construction must be the one in the test below.
  static inline int attempts = 0;
  FailsOnce() {
    if (++attempts == 1) throw std::runtime_error("not yet");
  }
};

TEST(TSingletonTest, ThrowingConstructorLetsTheNextAccessRetry) {
  EXPECT_THROW(TSingleton<FailsOnce>::Instance(), std::runtime_error);
  // The failed attempt must not mark the singleton as built: the constructor runs a second time,
  // which makes attempts 2.
  EXPECT_NO_THROW(TSingleton<FailsOnce>::Instance());
  EXPECT_EQ(FailsOnce::attempts, 2);
}

}  // namespace
}  // namespace hs
