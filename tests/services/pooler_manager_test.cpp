/*
 * Checks how pooled objects are loaded, handed out, taken back and destroyed. Get takes the oldest
 * free object of a named pool, or else calls the load function, clones the result, names the clone
 * after the pool and registers its instance id. Set puts an object back on the free list, and
 * Clear destroys free objects or, on request, those in use as well. The fixture installs a load
 * function that records its calls, which is how the tests tell reuse from a new load.
 */
#include "services/pooler_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/content/text_asset.h"
#include "platform/core/frame_loop.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

// Keeping the extension optional lets a comparison tell an absent extension from an empty one, and
// the pool must pass on whichever it was given.
struct LoadCall {
  std::string path;
  std::optional<std::string> ext;
  friend bool operator==(const LoadCall&, const LoadCall&) = default;
};

class PoolerManagerTest : public testing::RuntimeTest {
 protected:
  // The template has a name unlike any pool's and one child, so a clone can be checked for both
  // renaming and a copied hierarchy. The members are initialised before this body runs, so the
  // load function can use note and bullet at once.
  PoolerManagerTest() {
    bullet = GameObject::CreateAsset("BulletTemplate");
    bullet->CreateAssetChild("Trail");
    PoolerManager::OnLoad([this](const std::string& path, const std::optional<std::string>& ext) {
      calls.push_back({path, ext});
      return Asset(path);
    });
  }
  // The path selects the outcome: text gives an asset that is no GameObject, missing gives
  // nothing, and other paths give the bullet template.
  Ref<Object> Asset(const std::string& path) {
    if (path == "text") return Ref<Object>(note);
    if (path == "missing") return {};
    return Ref<Object>(bullet);
  }
  GameObject* Root() { return PoolerManager::root(); }
  bool Registered(const std::string& pool, Object* o) {
    auto ids = PoolerManager::RegisteredIds(pool);
    return std::find(ids.begin(), ids.end(), o->GetInstanceID()) != ids.end();
  }

  // Shared ownership keeps the C++ object readable after a pool has destroyed it, which the
  // bullet->alive() check relies on.
  std::shared_ptr<GameObject> bullet;
  std::shared_ptr<TextAsset> note = TextAsset::FromText("note", "n");
  std::vector<LoadCall> calls;
};

TEST_F(PoolerManagerTest, GetFromAnEmptyPoolLoadsClonesRegistersAndNamesTheObject) {
  struct Case {
    std::string loadPath;
    std::optional<std::string> ext;
    LoadCall expected;
  } cases[] = {
      {"", std::nullopt, {"Bullet", std::nullopt}},  // none stays none
      {"", "", {"Bullet", ""}},
      {"fx/bullet", ".prefab", {"fx/bullet", ".prefab"}},
  };
  for (auto& c : cases) {
    // Each round leaves its object in use, so the free list is empty again and the next Get must
    // load. Clearing the record lets each round expect exactly one call.
    calls.clear();
    Ref<GameObject> go = PoolerManager::Get("Bullet", c.loadPath, c.ext);
    ASSERT_TRUE(go);
    EXPECT_EQ(calls, std::vector<LoadCall>{c.expected});
    EXPECT_NE(go.get(), bullet.get());
    EXPECT_FALSE(go->isAsset());
    EXPECT_EQ(go->name(), "Bullet");  // not "BulletTemplate(Clone)"
    EXPECT_TRUE(go->activeInHierarchy());
    EXPECT_EQ(go->transform().parent(), nullptr);
    EXPECT_EQ(go->transform().childCount(), 1);
    EXPECT_TRUE(Registered("Bullet", go.get()));
    EXPECT_TRUE(PoolerManager::FreeObjects("Bullet").empty());
  }
}

TEST_F(PoolerManagerTest, ASetObjectComesBackFromTheNextGetWithoutALoad) {
  Ref<GameObject> go = PoolerManager::Get("Bullet");
  go->transform().set_localPosition({3, 0, 0});
  PoolerManager::Set(go.get(), true);
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(go->transform().parent(), &Root()->transform());
  EXPECT_EQ(go->transform().position(), (Vector3{3, 0, 0}));  // world placement kept
  // Counted after Root() was used above, so the holder is already included and a difference below
  // could come only from the next Get.
  size_t objects = rt->scene().objects().size();

  Ref<GameObject> again = PoolerManager::Get("Bullet");
  EXPECT_EQ(again.get(), go.get());
  EXPECT_TRUE(again->activeInHierarchy());
  EXPECT_EQ(again->transform().parent(), nullptr);
  EXPECT_EQ(calls.size(), 1u);  // no load, no clone
  EXPECT_EQ(rt->scene().objects().size(), objects);
}

// A cached object served by GetAsync without a parent is activated but stays under the holder,
// whereas Get moves it to the top level. Passing a parent moves it there.
TEST_F(PoolerManagerTest, GetAsyncWithoutParentLeavesTheCachedObjectUnderTheHolder) {
  Ref<GameObject> go = PoolerManager::Get("Bullet");
  PoolerManager::Set(go.get(), true);
  auto task = PoolerManager::GetAsync("Bullet");
  ASSERT_TRUE(task.IsCompleted());  // served by the free list at once
  EXPECT_EQ(task.Result().get(), go.get());
  EXPECT_TRUE(go->activeSelf());
  EXPECT_EQ(go->transform().parent(), &Root()->transform());

  auto* holder = GameObject::Create("holder");
  // The object has to go back first, or the second request would find the free list empty and
  // start a load.
  PoolerManager::Set(go.get(), true);
  auto withParent = PoolerManager::GetAsync(&holder->transform(), "Bullet");
  ASSERT_TRUE(withParent.IsCompleted());
  EXPECT_EQ(go->transform().parent(), &holder->transform());
}

TEST_F(PoolerManagerTest, FreeObjectsAreHandedOutFirstInFirstOut) {
  std::vector<Ref<GameObject>> made;
  for (int i = 0; i < 3; ++i) made.push_back(PoolerManager::Get("Bullet"));
  for (auto& go : made) PoolerManager::Set(go.get(), false);
  EXPECT_EQ(made[0]->transform().parent(), nullptr);  // not cached: stays where it is
  // Nothing is returned during this loop, so each Get must yield the next object in the order they
  // were set free.
  for (auto& go : made) EXPECT_EQ(PoolerManager::Get("Bullet").get(), go.get());
}

TEST_F(PoolerManagerTest, AnObjectDestroyedWhileFreeIsNeverHandedOut) {
  Ref<GameObject> a = PoolerManager::Get("Bullet");
  Ref<GameObject> b = PoolerManager::Get("Bullet");
  PoolerManager::Set(a.get(), true);
  PoolerManager::Set(b.get(), true);
  // The id is read while the object is alive, so that its removal from the registry can be checked
  // afterwards.
  int deadId = a->GetInstanceID();
  Destroy(a.get());
  // Object a was freed first and would be next in line; Get must drop it and go on to b instead of
  // returning a dead reference or loading.
  EXPECT_EQ(PoolerManager::Get("Bullet").get(), b.get());
  auto ids = PoolerManager::RegisteredIds("Bullet");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), deadId), 0) << "purged from the registry";
  Ref<GameObject> fresh = PoolerManager::Get("Bullet");
  EXPECT_TRUE(fresh);
  EXPECT_NE(fresh.get(), b.get());
  // One load each for a, b and fresh. Handing out b added none.
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(PoolerManagerTest, ClearDestroysTheFreeObjectsAndWithUnloadAlsoThoseInUse) {
  struct Case {
    bool unloadAll;
    bool inUseSurvives;
  } cases[] = {{false, true}, {true, false}};
  // Both rounds use the same pool name, so each must end with the pool entirely gone. That is why
  // the first round clears a second time, with unloading.
  for (auto& c : cases) {
    Ref<GameObject> inUse = PoolerManager::Get("Bullet");
    Ref<GameObject> free = PoolerManager::Get("Bullet");
    PoolerManager::Set(free.get(), true);
    PoolerManager::Clear("Bullet", c.unloadAll);
    EXPECT_FALSE(free) << c.unloadAll;
    EXPECT_EQ(static_cast<bool>(inUse), c.inUseSurvives) << c.unloadAll;
    EXPECT_TRUE(PoolerManager::FreeObjects("Bullet").empty());
    if (c.inUseSurvives) {
      // A plain Clear keeps the id of the object in use, and through that entry the later Clear
      // with unloading can still destroy it.
      EXPECT_EQ(PoolerManager::RegisteredIds("Bullet"), std::vector<int>{inUse->GetInstanceID()});
      PoolerManager::Clear("Bullet", true);
      EXPECT_FALSE(inUse);
    }
    EXPECT_FALSE(PoolerManager::HasPool("Bullet"));
  }
}

// Without instantiation the pool registers the loaded asset and not a copy. Clearing with unload
// therefore destroys the asset itself, and everyone who shares it is affected.
TEST_F(PoolerManagerTest, GetObjectWithoutInstantiateRegistersTheAssetItself) {
  Ref<GameObject> asset = PoolerManager::GetObject<GameObject>("raw", "Bullet", {}, false);
  EXPECT_EQ(asset.get(), bullet.get());
  EXPECT_TRUE(Registered("raw", bullet.get()));
  PoolerManager::Clear("raw", true);
  EXPECT_FALSE(asset);
  EXPECT_FALSE(bullet->alive());
}

TEST_F(PoolerManagerTest, SetWithoutAPoolNameOnlyCachesTheObject) {
  auto* go = GameObject::Create("loose");
  PoolerManager::Set("", go, true);
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(go->transform().parent(), &Root()->transform());
  EXPECT_FALSE(PoolerManager::HasPool(""));
  PoolerManager::Set(nullptr, true);  // nothing happens
  EXPECT_FALSE(PoolerManager::HasPool(""));
}

// One object is created before the holder is asked for and one after, so the first place is
// checked against both. Loading a new scene removes those two and leaves the holder as the sole
// root.
TEST_F(PoolerManagerTest, TheHolderIsPersistentAndFirstAmongTopLevelObjects) {
  GameObject::Create("earlier");
  GameObject* root = Root();
  EXPECT_EQ(root->name(), "PoolerManager");
  EXPECT_EQ(root->transform().GetSiblingIndex(), 0);
  GameObject::Create("later");
  EXPECT_EQ(rt->scene().roots().front(), &root->transform());
  rt->scene().LoadNewScene();
  EXPECT_TRUE(root->alive());
  EXPECT_EQ(rt->scene().roots().size(), 1u);
}

// Each cause gives an empty reference rather than an exception, and none of them may leave an
// empty pool behind.
TEST_F(PoolerManagerTest, NothingToHandOutGivesNone) {
  struct Case {
    const char* what;
    std::string pool;
    std::string path;
  } cases[] = {
      {"empty pool name", "", "Bullet"},
      {"nothing loaded", "p1", "missing"},
      {"loaded object of another kind", "p2", "text"},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(PoolerManager::Get(c.pool, c.path)) << c.what;
    EXPECT_FALSE(PoolerManager::HasPool(c.pool)) << c.what;
  }
  PoolerManager::OnLoad(nullptr);
  EXPECT_FALSE(PoolerManager::Get("Bullet")) << "no load function";
}

// The free object is a text asset while Get wants a GameObject. It is taken off the free list and
// the result is none, without falling back to a load, yet the object stays registered.
TEST_F(PoolerManagerTest, AFreeObjectOfAnotherKindIsTakenButNotHandedOut) {
  PoolerManager::SetObject("mixed", note.get());
  EXPECT_FALSE(PoolerManager::Get("mixed"));
  EXPECT_TRUE(PoolerManager::FreeObjects("mixed").empty());
  EXPECT_TRUE(Registered("mixed", note.get()));
  EXPECT_TRUE(calls.empty());
  // The free list is now empty, so this request goes to the load function. It therefore has to
  // come after the check that no load took place.
  EXPECT_EQ(PoolerManager::GetObject<TextAsset>("mixed", "text", {}, false).get(), note.get());
}

// Dispose goes by the free lists. Pool a has lost its list, so its object in use survives, while
// pool b still has one and loses everything.
TEST_F(PoolerManagerTest, ClearAllSkipsPoolsWhoseFreeListIsGone) {
  Ref<GameObject> kept = PoolerManager::Get("a");
  Ref<GameObject> other = PoolerManager::Get("b");
  PoolerManager::Clear("a", false);  // removes a's free list, keeps its registry
  PoolerManager::Set(other.get(), false);
  // This takes back the object just set free, so inUseB and other are the same one. The next Get
  // has to load a second object, whose return gives pool b one free object and one in use.
  Ref<GameObject> inUseB = PoolerManager::Get("b");
  PoolerManager::Set(PoolerManager::Get("b").get(), true);
  PoolerManager::Dispose();
  EXPECT_TRUE(kept) << "pool a was not visited";
  EXPECT_FALSE(inUseB) << "pool b's objects in use are destroyed too";
  EXPECT_FALSE(PoolerManager::HasPool("b"));
}

TEST_F(PoolerManagerTest, GetAndSetParentKeepsTheWorldPlacement) {
  auto* parent = GameObject::Create("parent");
  parent->transform().set_localPosition({10, 0, 0});
  Ref<GameObject> go = PoolerManager::Get("Bullet");
  go->transform().set_localPosition({1, 0, 0});
  PoolerManager::Set(go.get(), true);
  Ref<GameObject> again = PoolerManager::GetAndSetParent(&parent->transform(), "Bullet");
  EXPECT_EQ(again.get(), go.get());
  EXPECT_EQ(go->transform().parent(), &parent->transform());
  // The parent stands at x = 10 and the object stays at world x = 1, so its local x becomes 1 - 10
  // = -9.
  EXPECT_EQ(go->transform().localPosition(), (Vector3{-9, 0, 0}));
}

TEST_F(PoolerManagerTest, AsyncLoadsCompleteLaterAndTheirErrorsFailTheTask) {
  bool fail = false;
  // The load suspends for a frame and reads fail after resuming, through a reference, so the flag
  // can be flipped between requests without installing another function.
  PoolerManager::OnLoadAsync(
      [&](const std::string& path, const std::optional<std::string>&) -> Task<Ref<Object>> {
        co_await NextFrame{};
        if (fail) throw std::runtime_error("load failed: " + path);
        co_return Ref<Object>(bullet);
      });
  auto task = PoolerManager::GetAsync("Bullet");
  EXPECT_FALSE(task.IsCompleted());
  ASSERT_TRUE(player().RunUntil([&] { return task.IsCompleted(); }, 100));
  Ref<GameObject> go = task.Result();
  ASSERT_TRUE(go);
  EXPECT_EQ(go->name(), "Bullet");
  EXPECT_TRUE(Registered("Bullet", go.get()));

  fail = true;
  auto failing = PoolerManager::GetObjectAsync(AssetType::Of<GameObject>(), "other", "x", {}, true);
  ASSERT_TRUE(player().RunUntil([&] { return failing.IsCompleted(); }, 100));
  // The exception is kept in the task and thrown again by Result, so it reaches the caller who
  // asks for the object and not the frame loop.
  EXPECT_THROW(failing.Result(), std::runtime_error);
  EXPECT_FALSE(PoolerManager::HasPool("other"));
}

}  // namespace
}  // namespace hs
