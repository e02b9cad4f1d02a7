/*
 * Checks the scene: objects, their component hooks, transforms, messages and sibling order.
 * Recorders append each hook they receive to one list owned by the fixture, and a test changes the
 * scene or steps the player, then takes the list and compares it. Taking empties the list, so each
 * comparison covers only what happened since the last one. Creation, activation and destruction
 * run their hooks inside the call, while the frame hooks need a player step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;

// Records every hook it receives as "<name>:<hook>".
struct Recorder : Component {
  // Shared by all recorders and set only while a SceneTest exists; when null, hooks are not
  // recorded.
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
  // Runs before the `events` member is destroyed, so a hook that fires later in teardown finds
  // null instead of a dead vector.
  ~SceneTest() override { Recorder::events = nullptr; }
  // Hands over the events so far and leaves the list empty. Tests also call it just to discard the
  // hooks of their setup.
  std::vector<std::string> Take() { return std::exchange(events, {}); }
  std::vector<std::string> events;
};

TEST_F(SceneTest, HooksRunInFrameOrder) {
  auto* go = GameObject::Create("a");
  go->AddComponent<Recorder>();
  // Both hooks have run by the time AddComponent returns; the first-frame hook waits for the next
  // step and comes only once.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:created", "a:enabled"}));
  player().Step();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:first", "a:frame", "a:late"}));
  player().Step();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:frame", "a:late"}));
}

TEST_F(SceneTest, InactiveObjectDefersCreationUntilActivated) {
  auto* go = GameObject::Create("a");
  go->SetActive(false);
  go->AddComponent<Recorder>();
  player().Step();
  EXPECT_TRUE(Take().empty());
  go->SetActive(true);
  // Activation makes up for the deferred creation before SetActive returns. No step follows, so
  // there is no first-frame hook.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:created", "a:enabled"}));
  go->SetActive(false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:disabled"}));
}

TEST_F(SceneTest, DeactivatingParentDisablesChildren) {
  auto* parent = GameObject::Create("p");
  auto* child = GameObject::Create("c");
  child->transform().SetParent(&parent->transform());
  child->AddComponent<Recorder>();
  Take();
  parent->SetActive(false);
  // The child's own flag stays set; it is inactive only through its parent, and that is enough to
  // disable its components and hide it from Find.
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_EQ(Take(), (std::vector<std::string>{"c:disabled"}));
  EXPECT_EQ(GameObject::Find("c"), nullptr);
  parent->SetActive(true);
  // Creation is not repeated: a component that was disabled only gets its enabled hook again.
  EXPECT_EQ(Take(), (std::vector<std::string>{"c:enabled"}));
  EXPECT_EQ(GameObject::Find("c"), child);
}

TEST_F(SceneTest, DestroyRunsHooksForChildrenAndHandlesReadAsNone) {
  auto* parent = GameObject::Create("p");
  auto* child = GameObject::Create("c");
  child->transform().SetParent(&parent->transform());
  parent->AddComponent<Recorder>();
  child->AddComponent<Recorder>();
  // Taken while the objects are alive, so that the same handles can be seen turning to none after
  // the destruction.
  Ref<GameObject> parentRef(parent), childRef(child);
  Ref<Recorder> comp(child->GetComponent<Recorder>());
  Take();
  Destroy(parent);
  // Disabling goes through the whole subtree from the parent down before anything is destroyed;
  // destruction then goes from the child up, so a child's last hook still has its parent.
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"p:disabled", "c:disabled", "c:destroyed", "p:destroyed"}));
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(comp);
  EXPECT_EQ(GameObject::Find("p"), nullptr);
  // A further step must bring no late hooks, and the scene's list must hold neither object
  // afterwards.
  player().Step();
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(rt->scene().objects().empty());
}

TEST_F(SceneTest, DestroyDuringFrameIsSafeAndImmediate) {
  struct Killer : Component {
    // A handle rather than a pointer, because OnFrame may run again after the victim is gone.
    Ref<GameObject> victim;
    void OnFrame() override { Destroy(victim.get()); }
  };
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  b->AddComponent<Recorder>();
  a->AddComponent<Killer>()->victim = Ref<GameObject>(b);
  player().Step();  // a runs first and kills b before b's frame
  auto ev = Take();
  // Only the missing frame hook and the final one are checked; whether b got its first-frame hook
  // before dying is left open.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "b:frame"), 0);
  EXPECT_EQ(ev.back(), "b:destroyed");
  EXPECT_EQ(rt->scene().objects().size(), 1u);
}

TEST_F(SceneTest, HookErrorIsLoggedAndTheFrameGoesOn) {
  struct Thrower : Component {
    void OnFrame() override { throw std::runtime_error("hook broke"); }
  };
  // Made before the recorder's object, so the error comes up while a's frame hook is still to run.
  GameObject::Create("t")->AddComponent<Thrower>();
  GameObject::Create("a")->AddComponent<Recorder>();
  Take();
  player().Step();
  // The throwing hook costs neither the other object's frame hook nor the late hooks that follow.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:first", "a:frame", "a:late"}));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("hook broke"), std::string::npos);
}

TEST_F(SceneTest, DestroyComponentLeavesObject) {
  auto* go = GameObject::Create("a");
  auto* r = go->AddComponent<Recorder>();
  Take();
  Destroy(r);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:disabled", "a:destroyed"}));
  // The component can no longer be found although its object lives on.
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
  EXPECT_TRUE(go->alive());
}

TEST_F(SceneTest, PersistentObjectsSurviveSceneLoad) {
  auto* keep = GameObject::Create("keep");
  auto* child = GameObject::Create("child");
  child->transform().SetParent(&keep->transform());
  child->DontDestroyOnLoad();  // applies to the root
  GameObject::Create("drop");
  rt->scene().LoadNewScene();
  // The same objects must survive, not new ones of the same name; the child is kept along with its
  // root.
  EXPECT_EQ(GameObject::Find("keep"), keep);
  EXPECT_EQ(GameObject::Find("child"), child);
  EXPECT_EQ(GameObject::Find("drop"), nullptr);
}

TEST_F(SceneTest, FindReturnsFirstActiveByName) {
  auto* first = GameObject::Create("x");
  auto* second = GameObject::Create("x");
  EXPECT_EQ(GameObject::Find("x"), first);
  // An inactive object is passed over, so the search goes on to the next one of that name.
  first->SetActive(false);
  EXPECT_EQ(GameObject::Find("x"), second);
  EXPECT_EQ(GameObject::Find("missing"), nullptr);
}

TEST_F(SceneTest, InstanceIdsAreUnique) {
  auto* a = GameObject::Create("a");
  auto* b = GameObject::Create("b");
  EXPECT_NE(a->GetInstanceID(), b->GetInstanceID());
  // Objects and transforms draw from the same set of ids, so an object and its own transform must
  // differ too.
  EXPECT_NE(a->GetInstanceID(), a->transform().GetInstanceID());
}

// Compares each axis with a tolerance of 0.001, since rotations and scales go through
// floating-point rounding.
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

  // By default the world placement is kept and the local values are worked out anew: under a
  // parent of scale 2, a world scale of 1 needs a local scale of 0.5.
  child->transform().SetParent(&parent->transform());
  ExpectNear(child->transform().position(), {1, 2, 3});
  ExpectNear(child->transform().eulerAngles(), {0, 0, 30});
  ExpectNear(child->transform().lossyScale(), {1, 1, 1});
  ExpectNear(child->transform().localScale(), {0.5f, 0.5f, 0.5f});

  // Without a parent, local and world values are the same, so the original numbers come back.
  child->transform().SetParent(nullptr);
  ExpectNear(child->transform().localPosition(), {1, 2, 3});
  ExpectNear(child->transform().localEulerAngles(), {0, 0, 30});

  // With false the local values stay and the object moves in the world. Local (1, 2, 3) is scaled
  // to (2, 4, 6), turned 90 degrees about y to (6, 4, -2), and shifted by 10 to (16, 4, -2).
  child->transform().SetParent(&parent->transform(), false);
  ExpectNear(child->transform().localPosition(), {1, 2, 3});
  ExpectNear(child->transform().position(), {10 + 2 * 3, 4, -2 * 1});
}

TEST_F(SceneTest, EulerAnglesRoundTrip) {
  // The angles are nonnegative and x stays at 80 or below, short of 90 degrees, where y and z turn
  // about the same axis and could not be told apart.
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
  EXPECT_THROW(a->transform().SetParent(&b->transform()), std::invalid_argument);
  // The refusal must come before any link is changed, or the two objects would be left in a cycle.
  EXPECT_EQ(a->transform().parent(), nullptr);
}

// Answers "Ping" by noting the value; ignores every other message.
struct Pinged : Component {
  std::vector<std::string> got;
  // The return value says whether the component knows the message; SendMessage builds its own
  // answer on it.
  bool OnMessage(std::string_view method, const std::string& value) override {
    if (method != "Ping") return false;
    got.push_back(value);
    return true;
  }
};

TEST_F(SceneTest, SendMessageReachesEveryComponentWithTheOperation) {
  auto* go = GameObject::Create("target");
  auto* first = go->AddComponent<Pinged>();
  go->AddComponent<Recorder>();
  auto* second = go->AddComponent<Pinged>();
  // The first component that answers does not end the delivery, and the recorder between the two,
  // which does not answer, causes no warning.
  EXPECT_TRUE(go->SendMessage("Ping", "v"));
  EXPECT_EQ(first->got, std::vector<std::string>{"v"});
  EXPECT_EQ(second->got, std::vector<std::string>{"v"});
  EXPECT_TRUE(log().Captured(LogLevel::Warning).empty());

  // When no component answers, the result is false and a single warning names the message.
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
  // The index counts within the current parent, so b is 0 here whatever its place at the top level
  // was.
  EXPECT_EQ(b->transform().GetSiblingIndex(), 0);
  b->transform().SetParent(nullptr);
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"c", "a", "b"}));

  Destroy(a);
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"c", "b"}));
  auto* d = GameObject::Create("d");
  // Destroying a left no gap: c and b hold 0 and 1, so the new object gets 2.
  EXPECT_EQ(d->transform().GetSiblingIndex(), 2);
}

TEST_F(SceneTest, ChildrenMoveFirstAndLastAmongTheirSiblings) {
  auto* p = GameObject::Create("p");
  for (const char* n : {"x", "y", "z"})
    GameObject::Create(n)->transform().SetParent(&p->transform());
  Transform& t = p->transform();
  // Child 2 is z, which goes to the front; it is then child 0, and sending it to the end restores
  // the order.
  t.GetChild(2)->SetAsFirstSibling();
  EXPECT_EQ(Names(t.children()), (std::vector<std::string>{"z", "x", "y"}));
  t.GetChild(0)->SetAsLastSibling();
  EXPECT_EQ(Names(t.children()), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(t.Find("y")->GetSiblingIndex(), 1);
  // The top-level order is untouched by the children's moves.
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"p"}));
}

TEST_F(SceneTest, AssetObjectsStayOutOfTheSceneAndGetNoHooks) {
  auto asset = GameObject::CreateAsset("tpl");
  GameObject* child = asset->CreateAssetChild("part");
  child->AddComponent<Recorder>();
  asset->AddComponent<Recorder>();
  // On a scene object this toggling would run the hooks; on an asset it must run none, and the
  // asset stays inactive in the hierarchy.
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
  // Assets and scene objects cannot be joined in either direction.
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
  // Added before the recorder, so the victim dies while the activation of this object is still
  // under way; the recorder must get both of its hooks all the same.
  go->AddComponent<DestroysOnEnable>()->victim = other;
  go->AddComponent<Recorder>();
  go->SetActive(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:created", "a:enabled"}));
  EXPECT_EQ(Names(rt->scene().roots()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(rt->scene().objects().size(), 1u);
}

}  // namespace
}  // namespace hs
