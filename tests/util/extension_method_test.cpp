// ExtensionMethod: component lookup and reset, and the clip operations on an animator's
// controller.
#include "util/extension_method.h"

#include <gtest/gtest.h>

#include "platform/animation/animator.h"
#include "platform/physics/physics.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

// Start of the error logged for a missing clip. The clip name follows with no separator, and the
// tests compare the whole line, so this text must match the logged one exactly.
constexpr const char* kNoClip = "当前状态机中无该动画:";

// Gives each test a fresh animator whose controller holds three states over three clips, two of
// them sharing the name "Walk". The tests look clips up through the animator and then inspect the
// walk clip directly, which works because the controller holds that same clip object.
class ExtensionMethodTest : public testing::RuntimeTest {
 protected:
  ExtensionMethodTest() {
    walk = std::make_shared<AnimationClip>("Walk");
    walk->set_length(1.5f);
    // The length 9 differs from the first clip's 1.5, so a lookup that picked this clip would show
    // in the result. Its state is called "Walk2", which keeps state names and clip names apart.
    auto second = std::make_shared<AnimationClip>("Walk");  // the same name: never found
    second->set_length(9);
    auto run = std::make_shared<AnimationClip>("Run");
    run->set_length(0.5f);
    controller = std::make_shared<RuntimeAnimatorController>("Hero");
    controller->AddState({"Walk", walk, 1});
    controller->AddState({"Walk2", second, 1});
    controller->AddState({"Run", run, 1});
    animator = GameObject::Create("Hero")->AddComponent<Animator>();
    animator->set_runtimeAnimatorController(controller);
  }
  // Keeps the order in which the clip stores its events, so comparisons check the order as well as
  // the names.
  std::vector<std::string> EventNames() {
    std::vector<std::string> out;
    for (const auto& e : walk->events()) out.push_back(e.functionName);
    return out;
  }

  std::shared_ptr<AnimationClip> walk;
  std::shared_ptr<RuntimeAnimatorController> controller;
  Animator* animator = nullptr;
};

// The second call must hand back the component the first one added; the count of 1 rules out a
// duplicate.
TEST_F(ExtensionMethodTest, AddMissComponentAddsOnlyWhenMissing) {
  auto* go = GameObject::Create("G");
  auto* first = ExtensionMethod::AddMissComponent<BoxCollider>(*go);
  EXPECT_EQ(ExtensionMethod::AddMissComponent<BoxCollider>(*go), first);
  EXPECT_EQ(go->GetComponents<BoxCollider>().size(), 1u);
}

// Position and rotation start away from their defaults, so the reset is visible. The rotation must
// end as the identity (0, 0, 0, 1), compared component by component.
TEST_F(ExtensionMethodTest, RentrnToZeroKeepsTheScale) {
  auto& t = GameObject::Create("G")->transform();
  t.set_localPosition({1, 2, 3});
  t.set_localEulerAngles({10, 20, 30});
  t.set_localScale({2, 2, 2});
  ExtensionMethod::RentrnToZero(t);
  EXPECT_EQ(t.localPosition(), (Vector3{0, 0, 0}));
  const Quaternion q = t.localRotation();
  EXPECT_EQ((Vector4{q.x, q.y, q.z, q.w}), (Vector4{0, 0, 0, 1}));
  EXPECT_EQ(t.localScale(), (Vector3{2, 2, 2}));
}

// The root has a collider of its own, so a search that fell back to the starting object when the
// path or component is missing would return that one and fail the null checks.
TEST_F(ExtensionMethodTest, FindCommpentFollowsThePathAndNamesTheType) {
  auto* root = GameObject::Create("Root");
  auto* arm = GameObject::Create("Arm");
  arm->transform().SetParent(&root->transform());
  auto* hand = GameObject::Create("Hand");
  hand->transform().SetParent(&arm->transform());
  auto* collider = hand->AddComponent<BoxCollider>();
  root->AddComponent<BoxCollider>();
  Transform& t = root->transform();

  EXPECT_EQ(ExtensionMethod::FindCommpent<BoxCollider>(t, "Arm/Hand"), collider);
  // An empty path means the starting transform itself.
  EXPECT_EQ(ExtensionMethod::FindCommpent<BoxCollider>(t, ""), root->GetComponent<BoxCollider>());
  EXPECT_EQ(ExtensionMethod::FindCommpent<BoxCollider>(t, "Arm"), nullptr);  // none on the child
  EXPECT_EQ(ExtensionMethod::FindCommpent<BoxCollider>(t, "Arm/Foot"), nullptr);
  EXPECT_EQ(ExtensionMethod::FindCommpent<BoxCollider>(t, "Hand"), nullptr);  // not a direct child
  // The overload taking the type as text returns a plain Component pointer. It follows the same
  // paths and also gives null for a missing child or component.
  struct Case {
    const char* path;
    const char* type;
    Component* found;
  } cases[] = {
      {"Arm/Hand", "BoxCollider", collider}, {"Arm/Hand", "Transform", &hand->transform()},
      {"Arm/Hand", "AudioSource", nullptr},  {"Arm/Hand", "boxcollider", nullptr},  // exact names
      {"Arm/Nope", "Transform", nullptr},    {"", "Animator", nullptr}};
  for (const auto& c : cases)
    EXPECT_EQ(ExtensionMethod::FindCommpent(t, c.path, c.type), c.found) << c.path << " " << c.type;
}

// "Walk" must give 1.5, from the first clip added, and not 9 from its namesake. An unknown name
// gives 0, so callers cannot tell a missing clip from one of zero length.
TEST_F(ExtensionMethodTest, ClipLengthIsTheFirstClipOfExactlyThatName) {
  EXPECT_FLOAT_EQ(ExtensionMethod::GetCilpLengthByName(animator, "Walk"), 1.5f);
  EXPECT_FLOAT_EQ(ExtensionMethod::GetCilpLengthByName(animator, "Run"), 0.5f);
  EXPECT_EQ(ExtensionMethod::GetCilpLengthByName(animator, "walk"), 0);
  EXPECT_EQ(ExtensionMethod::GetCilpLengthByName(animator, "Fly"), 0);
  EXPECT_TRUE(log().Captured().empty());  // a missing clip has no line here
  // A null animator or one without a controller is an error of the caller and throws, unlike a
  // missing clip.
  EXPECT_THROW(ExtensionMethod::GetCilpLengthByName(nullptr, "Walk"), std::invalid_argument);
  auto* bare = GameObject::Create("Bare")->AddComponent<Animator>();
  EXPECT_THROW(ExtensionMethod::GetCilpLengthByName(bare, "Walk"), std::invalid_argument);
  EXPECT_THROW(ExtensionMethod::ClearClipEvents(bare, "Walk"), std::invalid_argument);
}

TEST_F(ExtensionMethodTest, ClipEventsAreAddedByFrameAndRemovedByName) {
  // Frames become seconds at 30 per second: frame 15 lands at 0.5, frame 3 at 0.1 and frame 30 at
  // 1.
  ExtensionMethod::AddClipEvent(animator, "Walk", "CallBack", 15.0f,
                                std::optional<std::string>("hit"));
  ExtensionMethod::AddClipEvent(animator, "Walk", "Step", 3.0f, std::optional<int>(4));
  ExtensionMethod::AddClipEvent(animator, "Walk", "Bare", 30.0f, std::optional<std::string>());
  ExtensionMethod::AddClipEvent(animator, "Walk", "NoArg", 3.0f, std::optional<int>());
  // A ready-made event carries its time in seconds already, so 0.2 is kept and sorts between frame
  // 3 and frame 15.
  AnimationEvent ready;
  ready.time = 0.2f;
  ready.functionName = "CallBack";
  ready.floatParameter = 2;
  ExtensionMethod::AddClipEvent(animator, "Walk", ready);
  const auto& events = walk->events();
  ASSERT_EQ(events.size(), 5u);
  // Events are ordered by time, not by the order of the calls. "Step" and "NoArg" share 0.1 and
  // stay in the order they were added.
  EXPECT_EQ(EventNames(),
            (std::vector<std::string>{"Step", "NoArg", "CallBack", "CallBack", "Bare"}));
  EXPECT_FLOAT_EQ(events[0].time, 0.1f);
  EXPECT_EQ(events[0].intParameter, 4);
  // An empty optional leaves the parameter at its default, 0 here and the empty string for "Bare".
  EXPECT_EQ(events[1].intParameter, 0);
  EXPECT_FLOAT_EQ(events[3].time, 0.5f);
  EXPECT_EQ(events[3].stringParameter, "hit");
  EXPECT_FLOAT_EQ(events[4].time, 1);
  EXPECT_EQ(events[4].stringParameter, "");

  // Both "CallBack" events go, though their times and parameters differ: only the function name
  // counts.
  ExtensionMethod::RemoveClipEvent(animator, "Walk", "CallBack");
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"Step", "NoArg", "Bare"}));
  // The clip is shared: another animator of the controller sees the same events.
  auto* other = GameObject::Create("Other")->AddComponent<Animator>();
  other->set_runtimeAnimatorController(controller);
  ExtensionMethod::ClearClipEvents(other, "Walk");
  EXPECT_TRUE(walk->events().empty());
  EXPECT_TRUE(log().Captured().empty());
}

// Each of the five calls that miss logs one error and does not throw. "Keep" is put on the real
// clip first, so that the removal under "walk" would be noticed if names matched regardless of
// case.
TEST_F(ExtensionMethodTest, ClipOperationsOnAMissingClipLogAndChangeNothing) {
  ExtensionMethod::AddClipEvent(animator, "Walk", "Keep", 1.0f, std::optional<std::string>());
  ExtensionMethod::AddClipEvent(animator, "Fly", "F", 1.0f, std::optional<std::string>("x"));
  ExtensionMethod::AddClipEvent(animator, "Fly", "F", 1.0f, std::optional<int>(1));
  ExtensionMethod::AddClipEvent(animator, "Fly", AnimationEvent{});
  ExtensionMethod::RemoveClipEvent(animator, "walk", "Keep");
  ExtensionMethod::ClearClipEvents(animator, "Fly");
  // One line per failed call, in call order, with the name as the caller spelled it.
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{std::string(kNoClip) + "Fly", std::string(kNoClip) + "Fly",
                                      std::string(kNoClip) + "Fly", std::string(kNoClip) + "walk",
                                      std::string(kNoClip) + "Fly"}));
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"Keep"}));
}

}  // namespace
}  // namespace hs
