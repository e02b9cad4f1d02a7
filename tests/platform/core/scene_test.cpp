/*
 * Exercises the scene graph: activation, parenting, sibling order, messages, destruction and the
 * order in which component hooks run. Recorder components append each hook to a list owned by the
 * SceneTest fixture, and Take() empties that list, so a test drains the setup hooks before the
 * action it wants to check. Later tests let hooks move or destroy objects while a walk over the
 * tree is under way, and compare the activity flag with a walk from scratch after a long run of
 * changes. The last ones build chains of 70000 objects, from C++ and from scripts, to show that
 * the walks do not depend on stack depth.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform_bindings.h"
#include "support/runtime_fixture.h"
#include "support/script_test.h"

namespace hs {
namespace {

using testing::RuntimeTest;

// Records every hook it receives as "<name>:<hook>".
struct Recorder : Component {
  // Shared by every Recorder and pointed at the running fixture's list. It is null outside a
  // SceneTest, and Note() then drops the hook.
  static inline std::vector<std::string>* events = nullptr;
  void Note(const char* hook) {
    if (events) events->push_back(gameObject()->name() + ":" + hook);
  }
  void OnCreated() override { Note("created"); }
  void OnEnabled() override { Note("enabled"); }
  void OnFirstFrame() override { Note("first"); }
  void OnFrame() override { Note("frame"); }
  void OnLateFrame() override { Note("late"); }
  void OnDisabled() override { Note("disabled"); }
  void OnDestroyed() override { Note("destroyed"); }
};

class SceneTest : public RuntimeTest {
 protected:
  SceneTest() { Recorder::events = &events; }
  // The derived part of a fixture is destroyed before its base. Clearing the pointer here keeps
  // hooks that run when the base lets the runtime go from writing into a list that no longer
  // exists.
  ~SceneTest() override { Recorder::events = nullptr; }
  // Hands over the list and leaves an empty one behind, so each expectation covers just the hooks
  // since the previous call.
  std::vector<std::string> Take() { return std::exchange(events, {}); }
  std::vector<std::string> events;
};

// The created and enabled hooks run inside AddComponent, before any frame. The first-frame hook
// waits for the next Step, comes ahead of that frame's own hook and is not repeated in the second
// Step.
TEST_F(SceneTest, HooksRunInFrameOrder) {
  auto* go = GameObject::Create("a");
  go->AddComponent<Recorder>();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:created", "a:enabled"}));
  player().Step();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:first", "a:frame", "a:late"}));
  player().Step();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:frame", "a:late"}));
}

// A component added to an inactive object gets no hook at all, not even the created one, until the
// object is activated. SetActive then runs both at once, without waiting for a Step.
TEST_F(SceneTest, InactiveObjectDefersCreationUntilActivated) {
  auto* go = GameObject::Create("a");
  go->SetActive(false);
  go->AddComponent<Recorder>();
  player().Step();
  EXPECT_TRUE(Take().empty());
  go->SetActive(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:created", "a:enabled"}));
  go->SetActive(false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:disabled"}));
}

// The child's own flag stays true while its parent is off, which is why it comes back by itself
// when the parent is activated. It gets only the enabled hook then, since it was created before.
TEST_F(SceneTest, DeactivatingParentDisablesChildren) {
  auto* parent = GameObject::Create("p");
  auto* child = GameObject::Create("c");
  child->transform().SetParent(&parent->transform());
  child->AddComponent<Recorder>();
  Take();
  parent->SetActive(false);
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_EQ(Take(), (std::vector<std::string>{"c:disabled"}));
  // Find passes over objects that are inactive through a parent as well as those switched off
  // themselves.
  EXPECT_EQ(GameObject::Find("c"), nullptr);
  parent->SetActive(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"c:enabled"}));
  EXPECT_EQ(GameObject::Find("c"), child);
}

TEST_F(SceneTest, DestroyRunsHooksForChildrenAndHandlesReadAsNone) {
  auto* parent = GameObject::Create("p");
  auto* child = GameObject::Create("c");
  child->transform().SetParent(&parent->transform());
  parent->AddComponent<Recorder>();
  child->AddComponent<Recorder>();
  // Ref notices the destruction, while the raw pointers `parent` and `child` must not be used
  // after Destroy.
  Ref<GameObject> parentRef(parent), childRef(child);
  Ref<Recorder> comp(child->GetComponent<Recorder>());
  Take();
  // Disabled hooks run on the way down and destroyed hooks on the way up, so a child's destroyed
  // hook runs before its parent's. It all happens inside Destroy: the Step further down adds
  // nothing.
  Destroy(parent);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"p:disabled", "c:disabled", "c:destroyed", "p:destroyed"}));
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(comp);
  EXPECT_EQ(GameObject::Find("p"), nullptr);
  player().Step();
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(rt->scene().objects().empty());
}

TEST_F(SceneTest, DestroyDuringFrameIsSafeAndImmediate) {
  // Destroys another object from inside the frame's own walk over the components, the case where
  // the walk could reach an object that is already gone.
  struct Killer : Component {
    Ref<GameObject> victim;
    void OnFrame() override { Destroy(victim.get()); }
  };
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  b->AddComponent<Recorder>();
  a->AddComponent<Killer>()->victim = Ref<GameObject>(b);
  player().Step();  // a runs first and kills b before b's frame
  auto ev = Take();
  // The list still holds b's created and enabled hooks, as nothing drained it. The checks
  // therefore look only for the absent frame hook and for the destroyed hook at the end.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "b:frame"), 0);
  EXPECT_EQ(ev.back(), "b:destroyed");
  EXPECT_EQ(rt->scene().objects().size(), 1u);
}

TEST_F(SceneTest, HookErrorIsLoggedAndTheFrameGoesOn) {
  struct Thrower : Component {
    void OnFrame() override { throw std::runtime_error("hook broke"); }
  };
  // The throwing object is made first, so its error comes before the recorder's turn in the frame.
  // The recorder must still get all three hooks, and one Step must log one error.
  GameObject::Create("t")->AddComponent<Thrower>();
  GameObject::Create("a")->AddComponent<Recorder>();
  Take();
  player().Step();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:first", "a:frame", "a:late"}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("hook broke"), std::string::npos);
}

TEST_F(SceneTest, DestroyComponentLeavesObject) {
  auto* go = GameObject::Create("a");
  auto* r = go->AddComponent<Recorder>();
  Take();
  // Destroying a component runs its disabled and destroyed hooks but touches neither the object
  // nor its transform.
  Destroy(r);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:disabled", "a:destroyed"}));
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
  EXPECT_TRUE(go->alive());
}

TEST_F(SceneTest, PersistentObjectsSurviveSceneLoad) {
  auto* keep = GameObject::Create("keep");
  auto* child = GameObject::Create("child");
  child->transform().SetParent(&keep->transform());
  // Asking through the child marks `keep`, so parent and child both survive. Were only the child
  // marked, its parent would go with the old scene.
  child->DontDestroyOnLoad();  // applies to the root
  GameObject::Create("drop");
  rt->scene().LoadNewScene();
  EXPECT_EQ(GameObject::Find("keep"), keep);
  EXPECT_EQ(GameObject::Find("child"), child);
  EXPECT_EQ(GameObject::Find("drop"), nullptr);
}

// Among equal names the earlier object wins, and an inactive one is skipped rather than hiding the
// next match.
TEST_F(SceneTest, FindReturnsFirstActiveByName) {
  auto* first = GameObject::Create("x");
  auto* second = GameObject::Create("x");
  EXPECT_EQ(GameObject::Find("x"), first);
  first->SetActive(false);
  EXPECT_EQ(GameObject::Find("x"), second);
  EXPECT_EQ(GameObject::Find("missing"), nullptr);
}

TEST_F(SceneTest, InstanceIdsAreUnique) {
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  EXPECT_NE(a->GetInstanceID(), b->GetInstanceID());
  // An object and its transform have ids of their own, so one cannot stand in for the other as a
  // key.
  EXPECT_NE(a->GetInstanceID(), a->transform().GetInstanceID());
}

// Compares plain numbers, for positions and angles alike: an angle read back as 359.9999 does not
// match 0 even though it is nearly the same turn.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-3);
  EXPECT_NEAR(a.y, b.y, 1e-3);
  EXPECT_NEAR(a.z, b.z, 1e-3);
}

TEST_F(SceneTest, ReparentingKeepsWorldPlacement) {
  auto* parent = GameObject::Create("p");
  parent->transform().set_localPosition({10, 0, 0});
  parent->transform().set_localEulerAngles({0, 90, 0});
  parent->transform().set_localScale({2, 2, 2});
  auto* child = GameObject::Create("c");
  child->transform().set_localPosition({1, 2, 3});
  child->transform().set_localEulerAngles({0, 0, 30});

  // By default the world placement is kept and the local values are worked out again. Under a
  // parent scaled by 2, a world scale of 1 needs a local scale of 1 / 2 = 0.5.
  child->transform().SetParent(&parent->transform());
  ExpectNear(child->transform().position(), {1, 2, 3});
  ExpectNear(child->transform().eulerAngles(), {0, 0, 30});
  ExpectNear(child->transform().lossyScale(), {1, 1, 1});
  ExpectNear(child->transform().localScale(), {0.5f, 0.5f, 0.5f});

  // With no parent, local and world placement are the same, so the local values return to what
  // they were at the start.
  child->transform().SetParent(nullptr);
  ExpectNear(child->transform().localPosition(), {1, 2, 3});
  ExpectNear(child->transform().localEulerAngles(), {0, 0, 30});

  child->transform().SetParent(&parent->transform(), false);
  ExpectNear(child->transform().localPosition(), {1, 2, 3});
  // With the local values kept, (1, 2, 3) is scaled to (2, 4, 6), yaw 90 turns it to (6, 4, -2),
  // and the parent's position moves it to (16, 4, -2).
  ExpectNear(child->transform().position(), {10 + 2 * 3, 4, -2 * 1});
}

TEST_F(SceneTest, EulerAnglesRoundTrip) {
  // All pitches stay below 90, where yaw and roll would turn about the same axis and could not be
  // told apart. All angles also lie in 0..360, the range in which eulerAngles reports them.
  const Vector3 cases[] = {{0, 0, 0},    {30, 0, 0},     {0, 45, 0},   {0, 0, 60},
                           {10, 20, 30}, {80, 170, 350}, {45, 300, 10}};
  for (auto e : cases) {
    SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y) + "," + std::to_string(e.z));
    ExpectNear(Quaternion::Euler(e).eulerAngles(), e);
  }
}

TEST_F(SceneTest, ParentingIntoOwnSubtreeIsRefused) {
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  b->transform().SetParent(&a->transform());
  // Accepting this would close a loop of parents, and any walk up to the root would never end. The
  // refusal must also leave `a` as it was, without a parent.
  EXPECT_THROW(a->transform().SetParent(&b->transform()), std::invalid_argument);
  EXPECT_EQ(a->transform().parent(), nullptr);
}

// Answers "Ping" by noting the value; ignores every other message.
struct Pinged : Component {
  std::vector<std::string> got;
  bool OnMessage(std::string_view method, const std::string& value) override {
    if (method != "Ping") return false;
    got.push_back(value);
    return true;
  }
};

// The Recorder between the two receivers does not answer and must not stop the message.
// SendMessage returns true once any component handled it; when none did, it returns false and logs
// one warning that names the method.
TEST_F(SceneTest, SendMessageReachesEveryComponentWithTheOperation) {
  auto* go = GameObject::Create("target");
  auto* first = go->AddComponent<Pinged>();
  go->AddComponent<Recorder>();
  auto* second = go->AddComponent<Pinged>();
  EXPECT_TRUE(go->SendMessage("Ping", "v"));
  EXPECT_EQ(first->got, std::vector<std::string>{"v"});
  EXPECT_EQ(second->got, std::vector<std::string>{"v"});
  EXPECT_TRUE(log().Captured(LogLevel::Warning).empty());

  EXPECT_FALSE(go->SendMessage("Pong", "v"));
  ASSERT_EQ(log().Captured(LogLevel::Warning).size(), 1u);
  EXPECT_NE(log().Captured(LogLevel::Warning)[0].find("'Pong'"), std::string::npos);
  EXPECT_EQ(first->got.size(), 1u);
}

// Names of `list` in order.
std::vector<std::string> Names(const std::vector<Transform*>& list) {
  std::vector<std::string> out;
  for (auto* t : list) out.push_back(t->gameObject()->name());
  return out;
}

// Objects without a parent are ordered too, in the order they were made until something moves
// them. From a, b, c, moving c first gives c, a, b, and moving a last gives c, b, a.
TEST_F(SceneTest, TopLevelObjectsKeepASiblingOrder) {
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  auto* c = GameObject::Create("c");
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c->transform().GetSiblingIndex(), 2);

  c->transform().SetAsFirstSibling();
  a->transform().SetAsLastSibling();
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(c->transform().GetSiblingIndex(), 0);
  EXPECT_EQ(a->transform().GetSiblingIndex(), 2);

  // Parenting takes an object out of the top level; leaving its parent puts it last.
  b->transform().SetParent(&c->transform());
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"c", "a"}));
  // The index counts within the new parent, where b is the only child, and no longer within the
  // top level.
  EXPECT_EQ(b->transform().GetSiblingIndex(), 0);
  b->transform().SetParent(nullptr);
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"c", "a", "b"}));

  Destroy(a);
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"c", "b"}));
  auto* d = GameObject::Create("d");
  // The removal of `a` closes its gap: c and b hold 0 and 1, so a new object gets 2.
  EXPECT_EQ(d->transform().GetSiblingIndex(), 2);
}

TEST_F(SceneTest, ChildrenMoveFirstAndLastAmongTheirSiblings) {
  auto* p = GameObject::Create("p");
  for (const char* n : {"x", "y", "z"})
    GameObject::Create(n)->transform().SetParent(&p->transform());
  Transform& t = p->transform();
  // From x, y, z the last child goes first: z, x, y. GetChild(0) is then z, and moving it last
  // restores the starting order.
  t.GetChild(2)->SetAsFirstSibling();
  EXPECT_EQ(Names(t.children()), (std::vector<std::string>{"z", "x", "y"}));
  t.GetChild(0)->SetAsLastSibling();
  EXPECT_EQ(Names(t.children()), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(t.Find("y")->GetSiblingIndex(), 1);
  // The top-level order is untouched by the children's moves.
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"p"}));
}

TEST_F(SceneTest, AssetObjectsStayOutOfTheSceneAndGetNoHooks) {
  // CreateAsset returns an owning pointer, unlike Create, whose objects belong to the scene. The
  // test ends the asset's life itself by resetting it.
  auto asset = GameObject::CreateAsset("tpl");
  GameObject* child = asset->CreateAssetChild("part");
  child->AddComponent<Recorder>();
  asset->AddComponent<Recorder>();
  // Toggling the flag and running a frame would fire hooks on a scene object. An asset counts as
  // inactive in the hierarchy even after SetActive(true), so its components stay silent.
  asset->SetActive(false);
  asset->SetActive(true);
  player().Step();
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(asset->activeInHierarchy());
  EXPECT_EQ(child->transform().parent(), &asset->transform());
  EXPECT_EQ(GameObject::Find("tpl"), nullptr);
  EXPECT_TRUE(rt->scene().roots().empty());
  EXPECT_TRUE(rt->scene().objects().empty());

  auto* live = GameObject::Create("live");
  // Parenting is refused in both directions across the border between asset and scene, since the
  // two sides have different owners and a mixed tree would have two.
  EXPECT_THROW(live->transform().SetParent(&asset->transform()), std::invalid_argument);
  EXPECT_THROW(child->transform().SetParent(&live->transform()), std::invalid_argument);

  // The root owns its parts: they live as long as it does.
  Ref<GameObject> part(child);
  Ref<GameObject> root(asset);
  asset.reset();
  EXPECT_FALSE(root);
  EXPECT_FALSE(part);
}

// Destroying an object from a hook of an activation still leaves the lists consistent once the
// activation is over.
struct DestroysOnEnable : Component {
  GameObject* victim = nullptr;
  void OnEnabled() override {
    if (victim) Destroy(victim);
  }
};

TEST_F(SceneTest, ObjectsDestroyedDuringActivationAreRemovedWhenItEnds) {
  auto* go = GameObject::Create("a");
  go->SetActive(false);
  auto* other = GameObject::Create("victim");
  // Both components are added while `a` is inactive, so their hooks wait for SetActive and the
  // victim dies in the middle of that activation. The recorder must still get its hooks, and the
  // victim must be gone from both lists afterwards.
  go->AddComponent<DestroysOnEnable>()->victim = other;
  go->AddComponent<Recorder>();
  go->SetActive(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:created", "a:enabled"}));
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(rt->scene().objects().size(), 1u);
}

// The order of the hooks over a tree: each object before its children on the way in, and the
// destroyed hooks of the children before their parent's on the way out.
TEST_F(SceneTest, HooksWalkTheTreeInOrder) {
  auto* p = GameObject::Create("p");
  // Pairs of name and parent. A parent has to come before its children, because each one is looked
  // up by name while the tree is being built, and the top-down order of the hooks follows the
  // order of the rows.
  const std::pair<const char*, const char*> tree[] = {
      {"a", "p"}, {"a1", "a"}, {"a2", "a"}, {"b", "p"}};
  for (auto [name, parent] : tree)
    GameObject::Create(name)->transform().SetParent(&GameObject::Find(parent)->transform());
  for (auto* go : {"p", "a", "a1", "a2", "b"}) GameObject::Find(go)->AddComponent<Recorder>();
  Take();
  p->SetActive(false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"p:disabled", "a:disabled", "a1:disabled",
                                              "a2:disabled", "b:disabled"}));
  p->SetActive(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"p:enabled", "a:enabled", "a1:enabled", "a2:enabled",
                                              "b:enabled"}));
  // Destroy is a single depth-first walk: an object is disabled on entry and destroyed on leaving.
  // So a1 is already destroyed when a2 is disabled, while `a` is still there for both of them.
  Destroy(p);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"p:disabled", "a:disabled", "a1:disabled", "a1:destroyed",
                                      "a2:disabled", "a2:destroyed", "a:destroyed", "b:disabled",
                                      "b:destroyed", "p:destroyed"}));
}

// Moves `what` under `to` when it is disabled.
struct MovesOnDisable : Component {
  // Both are plain pointers, so the two transforms must be alive whenever this component is
  // disabled.
  Transform* what = nullptr;
  Transform* to = nullptr;
  void OnDisabled() override { what->SetParent(to); }
};

// The walk starts with b as a child of p, but reaches it as a child of a. The hook has changed the
// very lists being walked, and b and c must be neither missed nor visited twice.
TEST_F(SceneTest, AnObjectMovedByAHookDuringDeactivationIsDisabledOnce) {
  auto* p = GameObject::Create("p");
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  auto* c = GameObject::Create("c");
  a->transform().SetParent(&p->transform());
  b->transform().SetParent(&p->transform());
  c->transform().SetParent(&b->transform());
  auto* mover = a->AddComponent<MovesOnDisable>();
  mover->what = &b->transform();
  mover->to = &a->transform();
  for (auto* go : {p, a, b, c}) go->AddComponent<Recorder>();
  Take();
  // a's hook moves b (with c) under a before a's children are walked.
  p->SetActive(false);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"p:disabled", "a:disabled", "b:disabled", "c:disabled"}));
  EXPECT_EQ(b->transform().parent(), &a->transform());
}

// Destroying another object from a hook of a destruction waits with the removal until the
// destruction is over, so the objects it walks stay whole.
struct DestroysOnDisable : Component {
  GameObject* victim = nullptr;
  // Points at a list owned by the test, which must outlive the component. The name is read in the
  // destroyed hook, so the object still has to be intact at that point.
  std::vector<std::string>* seen = nullptr;
  void OnDisabled() override { Destroy(victim); }
  void OnDestroyed() override { seen->push_back(gameObject()->name()); }
};

TEST_F(SceneTest, DestroyingFromADestructionHookKeepsTheDyingObjectsWhole) {
  auto* p = GameObject::Create("p");
  auto* c = GameObject::Create("c");
  c->transform().SetParent(&p->transform());
  std::vector<std::string> seen;
  auto* d = c->AddComponent<DestroysOnDisable>();
  // The victim stands outside the tree being destroyed, so its destruction is a second one nested
  // in the first. Afterwards both lists must be empty, which shows that the delayed removal did
  // take place.
  d->victim = GameObject::Create("victim");
  d->seen = &seen;
  Destroy(p);
  EXPECT_EQ(seen, std::vector<std::string>{"c"});
  EXPECT_TRUE(rt->scene().objects().empty());
  EXPECT_TRUE(rt->scene().roots().empty());
}

// Whether the object and every object above it are active by themselves, walked from scratch.
bool ActiveByWalk(GameObject& go) {
  // A destroyed object counts as inactive whatever its own flag says.
  if (!go.alive()) return false;
  for (Transform* t = &go.transform(); t; t = t->parent())
    if (!t->gameObject()->activeSelf()) return false;
  return true;
}

// Checks the activity flag against ActiveByWalk, which shares no state with it beyond each
// object's own flag and parent. Refs are held rather than pointers because a destruction takes the
// whole subtree, including objects listed elsewhere in `all`.
TEST_F(SceneTest, ActivityInTheHierarchyFollowsEveryChange) {
  std::vector<Ref<GameObject>> all;
  for (int i = 0; i < 12; ++i) all.emplace_back(GameObject::Create("o" + std::to_string(i)));
  // A fixed pseudo-random run of moves, (de)activations and destructions.
  unsigned seed = 12345;
  auto next = [&](size_t n) {
    // Unsigned arithmetic wraps around without undefined behaviour, so the sequence is the same in
    // each run and a failing step can be repeated. The low bits of such a generator repeat after
    // short periods, hence the shift by 16.
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 16) % n);
  };
  for (int step = 0; step < 2000; ++step) {
    GameObject* go = all[next(all.size())].get();
    GameObject* other = all[next(all.size())].get();
    if (!go) continue;
    switch (next(8)) {
      case 0:
        Destroy(go);
        // Adds one object for each destruction, so the run does not die out as subtrees vanish.
        // Entries of destroyed objects stay in `all`, read as null and make a step do nothing.
        all.emplace_back(GameObject::Create("n" + std::to_string(step)));
        break;
      case 1:
        go->transform().SetParent(nullptr, false);
        break;
      case 2:
      case 3:
        go->SetActive(!go->activeSelf());
        break;
      // Values 4 to 7, half of the draws, move an object, so deep and shifting trees form. A
      // second draw picks whether the world placement is kept.
      default:
        if (!other) break;
        try {
          go->transform().SetParent(&other->transform(), next(2) == 0);
        } catch (const std::invalid_argument&) {
          // into its own subtree: refused
        }
    }
    for (auto& ref : all) {
      GameObject* o = ref.get();
      if (!o) continue;
      // Checked over all living objects after each change, so a wrong flag shows at the step that
      // caused it and not at some later one.
      ASSERT_EQ(o->activeInHierarchy(), ActiveByWalk(*o)) << o->name() << " after step " << step;
    }
  }
}

// Counts the hooks of many objects.
struct Counter : Component {
  // Static, so one set of counts covers all instances and can still be read after the objects and
  // the runtime are gone. It also carries over from test to test unless it is reset.
  static inline int enabled = 0, disabled = 0, destroyed = 0;
  void OnEnabled() override { ++enabled; }
  void OnDisabled() override { ++disabled; }
  void OnDestroyed() override { ++destroyed; }
};

// A chain of `n` objects, each with a counter: the top is returned, the last made object.
GameObject* Chain(int n) {
  GameObject* top = GameObject::Create("link");
  top->AddComponent<Counter>();
  for (int i = 1; i < n; ++i) {
    GameObject* p = GameObject::Create("link");
    p->AddComponent<Counter>();
    top->transform().SetParent(&p->transform(), false);
    top = p;
  }
  return top;
}

// Follows the first child in a loop, which is enough for a chain with at most one child per
// object, and uses no stack per level.
GameObject* Bottom(GameObject* top) {
  Transform* t = &top->transform();
  while (t->childCount()) t = t->GetChild(0);
  return t->gameObject();
}

// Deep enough that walking it by recursion overflows the stack.
constexpr int kDeep = 70000;

class DeepHierarchyTest : public SceneTest {
 protected:
  // The counters outlive each test, so they start from zero here, before any chain is built.
  DeepHierarchyTest() { Counter::enabled = Counter::disabled = Counter::destroyed = 0; }
};

TEST_F(DeepHierarchyTest, ActivationWalksADeepChain) {
  GameObject* top = Chain(kDeep);
  GameObject* bottom = Bottom(top);
  // One enabled hook per object, run when its counter was added. Moving an active object under
  // another active one must not run it again, or the count would be higher.
  EXPECT_EQ(Counter::enabled, kDeep);
  top->SetActive(false);
  EXPECT_EQ(Counter::disabled, kDeep);
  EXPECT_FALSE(bottom->activeInHierarchy());
  top->SetActive(true);
  // Counts add up over both rounds: 70000 from the building and 70000 from this activation.
  EXPECT_EQ(Counter::enabled, 2 * kDeep);
  EXPECT_TRUE(bottom->activeInHierarchy());
  player().Step();  // a frame over the chain
}

TEST_F(DeepHierarchyTest, DestroyWalksADeepChain) {
  GameObject* top = Chain(kDeep);
  // Held as a Ref because the object is gone after Destroy, when a plain pointer could not be
  // asked whether it is alive.
  Ref<GameObject> bottom(Bottom(top));
  Destroy(top);
  EXPECT_EQ(Counter::destroyed, kDeep);
  EXPECT_FALSE(bottom);
  EXPECT_TRUE(rt->scene().objects().empty());
}

TEST_F(DeepHierarchyTest, TeardownWalksADeepChain) {
  Chain(kDeep);
  // Ends the runtime while the chain is still in the scene, so the destroyed hooks come from the
  // teardown and not from a call to Destroy.
  rt.reset();
  EXPECT_EQ(Counter::destroyed, kDeep);
}

// Gives each test a script domain of its own with the platform's types registered, which the
// scripts need before they can name GameObject or Object.
class SceneScriptTest : public testing::ScriptTest {
 protected:
  SceneScriptTest() {
    domain = std::make_shared<script::ScriptDomain>();
    RegisterPlatformBindings(*domain);
  }
};

TEST_F(SceneScriptTest, AnObjectClonedIntoItselfIsCopiedAsItWas) {
  // The clone is placed inside the object being copied. Copying the children while they are being
  // added to would make the clone contain itself, so it must hold only the one child x had before.
  // pcall turns a failure into a value, and assert then shows its message.
  Run(R"(
    local x = GameObject.new("X")
    GameObject.new("C").transform:SetParent(x.transform, false)
    local ok, clone = pcall(Object.Instantiate, x, x.transform)
    assert(ok, clone)
    assert(x.transform.childCount == 2, "x has its child and the clone")
    assert(x.transform:GetChild(1).gameObject == clone, "the clone is last under x")
    assert(clone.transform.childCount == 1, "the clone has x's one child")
    assert(clone.transform:GetChild(0).childCount == 0, "and nothing below it")
  )");
  // X and C, plus the clone and its own copy of C.
  EXPECT_EQ(rt->scene().objects().size(), 4u);
}

// The chain is torn down with the runtime at the end of the test.
TEST_F(SceneScriptTest, ADeepChainBuiltByAScriptIsWalked) {
  // The loop starts at 2 because the first link exists already, which makes 70000 in all.
  // Activation, cloning and destruction then each have to cope with the full depth.
  Run(R"(
    local top = GameObject.new("link")
    local bottom = top
    for i = 2, 70000 do
      local p = GameObject.new("link")
      top.transform:SetParent(p.transform, false)
      top = p
    end
    top:SetActive(false)
    assert(not bottom.activeInHierarchy)
    top:SetActive(true)
    assert(bottom.activeInHierarchy)
    local copy = Object.Instantiate(top)
    GameObject.Destroy(copy)
    GameObject.Destroy(bottom)
  )");
  // The copy adds 70000 objects and its destruction removes them again. The original's bottom link
  // has nothing below it, so destroying it takes away just one: 70000 - 1 = 69999.
  EXPECT_EQ(rt->scene().objects().size(), 69999u);
}

}  // namespace
}  // namespace hs
