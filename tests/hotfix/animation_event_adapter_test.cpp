// The animation event adapter from the script: events naming "CallBack" reach the stored
// callback with their text; the animation classes and ExtensionMethod as the script sees them.
#include "hotfix/animation_event_adapter.h"

#include <gtest/gtest.h>

#include "hotfix/bridge_fixture.h"
#include "platform/animation/animator.h"

namespace hs {
namespace {

// Plays a one-second looping clip on a "Hero" object and checks which of its events reach a Lua
// callback and how script calls change clips and animators. Each test runs a script that finds the
// object by name and sets up events, curves or speed. Time then moves on by fixed frames or by a
// direct animator update, and the results are read back from Lua globals, the log and the C++
// objects. SetUp must run first, since the scripts rely on the object, its animator and the
// "Attack" state.
class AnimationEventAdapterTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    clip = std::make_shared<AnimationClip>("Attack");
    clip->set_length(1);
    clip->set_isLooping(true);
    auto controller = std::make_shared<RuntimeAnimatorController>("Hero");
    controller->AddState({"Attack", clip, 1});
    hero = GameObject::Create("Hero");
    animator = hero->AddComponent<Animator>();
    animator->set_runtimeAnimatorController(controller);
  }
  // Shared with the controller's state, so events added from Lua through the animator show up
  // here.
  std::shared_ptr<AnimationClip> clip;
  // Plain pointers that SetUp fills in anew for each test; the fixture never deletes them.
  GameObject* hero = nullptr;
  Animator* animator = nullptr;
};

TEST_F(AnimationEventAdapterTest, CallBackEventsReachTheScriptOncePerLoop) {
  Run(R"(
    Got = {}
    local go = GameObject.Find("Hero")
    local animator = go:GetComponent(Animator)
    local adapter = go:AddComponent(AnimationEventMonoAdpater)
    Chained = adapter:SetCallBack(function(text) Got[#Got + 1] = text end) == adapter
    ExtensionMethod.AddClipEvent(animator, "Attack", "CallBack", 15, "hit")
    ExtensionMethod.AddClipEvent(animator, "Attack", "CallBack", 0, nil)
    ExtensionMethod.AddClipEvent(animator, "Attack", "Other", 6, 3)
    Length = ExtensionMethod.GetCilpLengthByName(animator, "Attack")
    Clips = #animator.runtimeAnimatorController.animationClips
  )");
  EXPECT_TRUE(Get<bool>("Chained"));
  EXPECT_FLOAT_EQ(Get<float>("Length"), 1);
  EXPECT_EQ(Get<int>("Clips"), 1);
  // Events are kept in time order, not in the order added: frames 15, 0 and 6 become 0.5, 0 and
  // 0.2 seconds at 30 frames a second, so index 1 is the "Other" event.
  ASSERT_EQ(clip->events().size(), 3u);
  EXPECT_FLOAT_EQ(clip->events()[1].time, 0.2f);
  EXPECT_EQ(clip->events()[1].intParameter, 3);

  Frames(2, 0.25f);  // 0 and 0.5: "" and "hit"
  EXPECT_EQ(Eval<int>("#Got"), 2);
  EXPECT_EQ(Eval<std::string>("Got[1] .. '|' .. Got[2]"), "|hit");
  Frames(4, 0.25f);  // the second loop: its start, then its middle
  EXPECT_EQ(Eval<int>("#Got"), 4);
  EXPECT_EQ(Eval<std::string>("Got[4]"), "hit");
  // The event naming another function has no receiver on this object.
  EXPECT_FALSE(log().Captured(LogLevel::Warning).empty());

  // nil clears the callback: the events still reach the adapter, which does nothing.
  Run(R"(GameObject.Find("Hero"):GetComponent(AnimationEventMonoAdpater):SetCallBack(nil))");
  // These frames run from 1.5 to 2.5 seconds and pass the events at 2.0 and 2.5, so a callback
  // still stored would raise the count to 6.
  Frames(4, 0.25f);
  EXPECT_EQ(Eval<int>("#Got"), 4);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AnimationEventAdapterTest, ErrorOfTheScriptCallbackIsLoggedAndPlaybackGoesOn) {
  Run(R"(
    local go = GameObject.Find("Hero")
    go:AddComponent(AnimationEventMonoAdpater):SetCallBack(function(text) error("bad " .. text) end)
    local e = AnimationEvent.new()
    e.time = 0.5
    e.functionName = "CallBack"
    e.stringParameter = "swing"
    ExtensionMethod.AddClipEvent(go:GetComponent(Animator), "Attack", e)
    ExtensionMethod.AddClipEvent(go:GetComponent(Animator), "Missing", e)
  )");
  // Only the call naming "Attack" adds an event; the one naming "Missing" logs an error instead.
  EXPECT_EQ(clip->events().size(), 1u);
  Frames(3, 0.25f);
  // The missing clip is reported while the script runs, before any frame, so it comes first; the
  // callback's error follows when playback passes 0.5.
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[0], "当前状态机中无该动画:Missing");
  EXPECT_NE(Errors()[1].find("Unhandled error in the animation event 'CallBack' of 'Hero'"),
            std::string::npos);
  EXPECT_NE(Errors()[1].find("bad swing"), std::string::npos);
  // Three frames of 0.25 add up to 0.75, so the error at 0.5 did not stop the clock.
  EXPECT_DOUBLE_EQ(animator->stateTime(), 0.75);
}

TEST_F(AnimationEventAdapterTest, ScriptDrivesClipsAndAnimators) {
  Run(R"(
    local go = GameObject.Find("Hero")
    local animator = go:GetComponent(Animator)
    local clip = animator.runtimeAnimatorController.animationClips[1]
    clip:SetCurve("", "localPosition.y", {{0, 0, 2, 2}, {1, 2, 2, 2}})
    Missing = pcall(function() clip:SetCurve("", "position.y", {{0, 1}}) end)
    animator.speed = 0.5
    animator:Update(1)
    State = animator.currentStateName
    Time = animator.normalizedTime
    Found = ExtensionMethod.FindCommpent(Animator, go.transform, "") == animator
    ByName = ExtensionMethod.FindCommpent(go.transform, "", "Animator") == animator
    Same = ExtensionMethod.AddMissComponent(Animator, go) == animator
    NegativeSpeed = pcall(function() animator.speed = -1 end)
  )");
  EXPECT_FALSE(Get<bool>("Missing"));
  EXPECT_EQ(Get<std::string>("State"), "Attack");
  // One second at speed 0.5 covers half of the one-second clip.
  EXPECT_DOUBLE_EQ(Get<double>("Time"), 0.5);
  // The curve climbs from 0 to 2 with slope 2 at both keys, a straight line, so half way gives 1.
  EXPECT_NEAR(hero->transform().localPosition().y, 1, 1e-6);
  EXPECT_TRUE(Get<bool>("Found"));
  EXPECT_TRUE(Get<bool>("ByName"));
  EXPECT_TRUE(Get<bool>("Same"));
  EXPECT_FALSE(Get<bool>("NegativeSpeed"));
}

}  // namespace
}  // namespace hs
