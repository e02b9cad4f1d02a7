/*
 * Clones object trees with Instantiate and checks what is copied, where the clone is placed, when
 * its creation hooks run and what is left behind after an error. Gauge is the probe: its hook
 * appends a line about its object to a vector that the fixture lends it through a static pointer.
 * Tests build an original, clear the notes, clone, and then compare the notes with what cloning
 * alone should have caused. Other cases cover destroyed children, clones placed inside their own
 * original and very deep chains.
 */
#include "platform/core/component_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;

// A registered kind with one field; it notes what its object looks like when it is created.
struct Gauge : Component {
  float level = 0;
  std::string label;
  // Static because the hook has no other way to reach the fixture. It is null outside
  // InstantiateTest, and the hook then records nothing.
  static inline std::vector<std::string>* notes = nullptr;
  // The line captures the state at the moment of the call, so a hook that ran too early would show
  // as children=0 or level=0. The cast to int makes the text "7" and not "7.000000".
  void OnCreated() override {
    if (notes)
      notes->push_back(gameObject()->name() +
                       " children=" + std::to_string(transform().childCount()) +
                       " level=" + std::to_string(static_cast<int>(level)));
  }
};
// Without this registration a Gauge could not be cloned and would be refused just as Secret is.
const bool kGaugeKind = ComponentKinds::Register<Gauge>(
    "Gauge",
    [](Gauge& g, const nlohmann::json& j) {
      fields::Expect(j, {"level", "label"}, "Gauge");
      fields::Read(j, "level", g.level);
      fields::Read(j, "label", g.label);
    },
    [](const Gauge& g) {
      return nlohmann::json{{"level", g.level}, {"label", g.label}};
    });

// Not registered, so it cannot be cloned.
struct Secret : Component {};

class InstantiateTest : public RuntimeTest {
 protected:
  InstantiateTest() { Gauge::notes = &notes; }
  // The pointer leads to a member of this fixture, so it is cleared before that member is
  // destroyed. The base destructor runs later and finds it null already.
  ~InstantiateTest() override { Gauge::notes = nullptr; }
  std::vector<std::string> notes;
};

TEST_F(InstantiateTest, CopiesTheTreeWithPlacementActivityAndComponentFields) {
  auto* original = GameObject::Create("Panel");
  original->transform().set_localPosition({1, 2, 3});
  auto* g = original->AddComponent<Gauge>();
  g->level = 7;
  g->label = "hp";
  // The enabled state is not among the fields that Gauge's reader and writer handle, so the clone
  // has to receive it separately.
  g->SetEnabled(false);
  auto* icon = GameObject::Create("Icon");
  icon->transform().SetParent(&original->transform(), false);
  icon->transform().set_localScale({2, 2, 2});
  // An inactive object gets no creation hook. That is why one note is expected below although two
  // Gauges are cloned; the panel's Gauge is disabled but still gets its hook.
  icon->SetActive(false);
  icon->AddComponent<Gauge>()->level = 3;
  notes.clear();

  GameObject* clone = Instantiate(*original);
  // The suffix goes to the top of the copy only; the child below is still plain "Icon".
  EXPECT_EQ(clone->name(), "Panel(Clone)");
  EXPECT_NE(clone, original);
  EXPECT_EQ(clone->transform().localPosition(), (Vector3{1, 2, 3}));
  ASSERT_EQ(clone->transform().childCount(), 1);
  GameObject* iconCopy = clone->transform().GetChild(0)->gameObject();
  EXPECT_EQ(iconCopy->name(), "Icon");
  EXPECT_FALSE(iconCopy->activeSelf());
  EXPECT_EQ(iconCopy->transform().localScale(), (Vector3{2, 2, 2}));
  EXPECT_EQ(iconCopy->GetComponent<Gauge>()->level, 3);
  auto* gc = clone->GetComponent<Gauge>();
  ASSERT_NE(gc, nullptr);
  EXPECT_NE(gc, g);
  EXPECT_EQ(gc->level, 7);
  EXPECT_EQ(gc->label, "hp");
  EXPECT_FALSE(gc->enabled());
  // The copy's hooks ran once it was whole: its child was already there, its fields already set.
  EXPECT_EQ(notes, (std::vector<std::string>{"Panel(Clone) children=1 level=7"}));
  // The original is untouched.
  EXPECT_EQ(original->transform().childCount(), 1);
  EXPECT_EQ(original->name(), "Panel");
}

TEST_F(InstantiateTest, PlacementFollowsTheParentArgument) {
  auto* holder = GameObject::Create("holder");
  // With the holder at x = 10 and the original at a local 1, the world position is 11, so the two
  // placement rules give different numbers and cannot be mistaken for each other.
  holder->transform().set_localPosition({10, 0, 0});
  auto* original = GameObject::Create("o");
  original->transform().SetParent(&holder->transform(), false);
  original->transform().set_localPosition({1, 0, 0});
  auto* other = GameObject::Create("other");
  other->transform().set_localPosition({0, 5, 0});

  struct Case {
    Transform* parent;
    Vector3 local;
  } cases[] = {
      {nullptr, {11, 0, 0}},             // top level: the original's world placement
      {&other->transform(), {1, 0, 0}},  // under a parent: the original's local placement
  };
  for (auto& c : cases) {
    GameObject* clone = Instantiate(*original, c.parent);
    // For the null case this also shows that the clone does not join holder, the original's own
    // parent.
    EXPECT_EQ(clone->transform().parent(), c.parent);
    EXPECT_EQ(clone->transform().localPosition(), c.local);
  }
}

TEST_F(InstantiateTest, ClonesATemplateIntoTheScene) {
  auto tpl = GameObject::CreateAsset("Card");
  tpl->AddComponent<Gauge>()->level = 4;
  tpl->CreateAssetChild("Face");
  notes.clear();
  GameObject* clone = Instantiate(*tpl);
  // Being an asset must not carry over to the copy at either level. The note below confirms it,
  // since asset objects get no hooks, and so does finding the clone by name in the scene.
  EXPECT_FALSE(clone->isAsset());
  EXPECT_TRUE(clone->activeInHierarchy());
  EXPECT_EQ(clone->transform().GetChild(0)->gameObject()->name(), "Face");
  EXPECT_FALSE(clone->transform().GetChild(0)->gameObject()->isAsset());
  EXPECT_EQ(notes, (std::vector<std::string>{"Card(Clone) children=1 level=4"}));
  EXPECT_EQ(GameObject::Find("Card(Clone)"), clone);
}

TEST_F(InstantiateTest, AComponentWithoutAKindIsAnErrorThatNamesItAndMakesNothing) {
  auto* original = GameObject::Create("o");
  original->AddComponent<Gauge>();
  auto* child = GameObject::Create("c");
  child->transform().SetParent(&original->transform());
  // The unregistered component sits on the child, below a root that could be cloned by itself, so
  // the object count shows whether a partly made copy was left in the scene.
  child->AddComponent<Secret>();
  size_t before = rt->scene().objects().size();
  try {
    Instantiate(*original);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Secret"), std::string::npos) << e.what();
    // The quotes matter: a bare c would already be found in "Secret".
    EXPECT_NE(std::string(e.what()).find("'c'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt->scene().objects().size(), before);
}

// Destroys the victim in its frame pass (so the victim stays listed until the pass ends) and
// clones the original at once.
struct CloneAfterDestroy : Component {
  GameObject* victim = nullptr;
  GameObject* original = nullptr;
  GameObject* clone = nullptr;
  void OnFrame() override {
    // The work is done once. Clearing victim keeps later frames from destroying the same pointer
    // again and from replacing clone.
    if (!victim) return;
    Destroy(victim);
    victim = nullptr;
    clone = Instantiate(*original);
  }
};

TEST_F(InstantiateTest, DestroyedChildrenAreNotCopied) {
  auto* original = GameObject::Create("o");
  for (const char* n : {"keep", "gone"})
    GameObject::Create(n)->transform().SetParent(&original->transform());
  // The driver lives on an object outside the original's tree, so it is not copied itself.
  auto* driver = GameObject::Create("driver")->AddComponent<CloneAfterDestroy>();
  driver->original = original;
  driver->victim = original->transform().Find("gone")->gameObject();
  player().Step();
  // If the frame had not run the hook, clone would still be null and the next line would read
  // through it.
  ASSERT_NE(driver->clone, nullptr);
  ASSERT_EQ(driver->clone->transform().childCount(), 1);
  EXPECT_EQ(driver->clone->transform().GetChild(0)->gameObject()->name(), "keep");
}

// The shape of a tree: names, with the children's shapes in brackets.
std::string Shape(GameObject& go) {
  std::string s = go.name();
  // A leaf is its bare name, so x holding a, which holds b, gives "x[a[b]]". The function recurses
  // once per level and suits small trees; the deep chain below is measured with a loop.
  if (go.transform().childCount() == 0) return s;
  s += "[";
  for (int i = 0; i < go.transform().childCount(); ++i)
    s += (i ? "," : "") + Shape(*go.transform().GetChild(i)->gameObject());
  return s + "]";
}

// The clone becomes part of the tree being copied, so a copy that followed the live child lists
// could pick up its own output. With parent a, the clone is added after b and contains only the
// old a and b.
TEST_F(InstantiateTest, ACloneInsideItsOriginalCopiesTheOriginalAsItWas) {
  struct Case {
    const char* parent;
    const char* shape;  // of x afterwards
  } cases[] = {
      {"x", "x[a[b],x(Clone)[a[b]]]"},
      {"a", "x[a[b,x(Clone)[a[b]]]]"},
      {"b", "x[a[b[x(Clone)[a[b]]]]]"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.parent);
    auto* x = GameObject::Create("x");
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    a->transform().SetParent(&x->transform(), false);
    b->transform().SetParent(&a->transform(), false);
    b->AddComponent<Gauge>()->level = 5;
    GameObject* parent = std::string(c.parent) == "x" ? x : std::string(c.parent) == "a" ? a : b;
    notes.clear();
    GameObject* clone = Instantiate(*x, &parent->transform());
    EXPECT_EQ(clone->transform().parent(), &parent->transform());
    EXPECT_EQ(Shape(*x), c.shape);
    // One Gauge is copied, so one note appears. The copied b has no children even when the
    // original b is the clone's parent and has just gained one.
    EXPECT_EQ(notes, std::vector<std::string>{"b children=0 level=5"});
    // The clone hangs somewhere below x and goes with it, which leaves the scene empty for the
    // check after the loop.
    Destroy(x);
  }
  EXPECT_TRUE(rt->scene().objects().empty());
}

TEST_F(InstantiateTest, CopiesADeepChain) {
  // A copy that used one stack frame per level could run out of stack at this depth.
  constexpr int kDeep = 70000;
  GameObject* top = GameObject::Create("link");
  for (int i = 1; i < kDeep; ++i) {
    GameObject* p = GameObject::Create("link");
    top->transform().SetParent(&p->transform(), false);
    top = p;
  }
  Transform* t = &top->transform();
  // Switching off the second link makes everything under it inactive in the hierarchy while those
  // objects keep their own active flag.
  t->GetChild(0)->gameObject()->SetActive(false);
  GameObject* clone = Instantiate(*top);
  int depth = 1;
  // Depth starts at 1 to count the top itself, and t ends on the deepest link, which is used again
  // below.
  for (t = &clone->transform(); t->childCount(); t = t->GetChild(0)) ++depth;
  EXPECT_EQ(depth, kDeep);
  EXPECT_FALSE(clone->transform().GetChild(0)->gameObject()->activeSelf());
  EXPECT_FALSE(t->gameObject()->activeInHierarchy());
  // Original and clone are both complete in the scene, 140000 objects together.
  EXPECT_EQ(rt->scene().objects().size(), 2u * kDeep);
}

}  // namespace
}  // namespace hs
