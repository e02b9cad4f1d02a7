// Animators: playback time, curves applied to transforms, and events fired at exact times on the
// manual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "animation_fixture.h"
#include "platform/core/frame_loop.h"

namespace hs {
namespace {

using testing::Event;

class AnimatorTest : public testing::AnimationTest {};

TEST(AnimationCurveTest, HermiteBetweenKeysAndHeldOutside) {
  // Tangents of 2 on a rise of 2 over 1 s make a straight line; flat tangents an ease in and out.
  AnimationCurve line({{0, 0, 2, 2}, {1, 2, 2, 2}});
  AnimationCurve ease({{1, 2}, {0, 0}});  // unsorted keys are sorted
  struct Case {
    const AnimationCurve& curve;
    float time, value;
  } cases[] = {{line, -1, 0},   {line, 0, 0},           {line, 0.25f, 0.5f},
               {line, 0.5f, 1}, {line, 1, 2},           {line, 5, 2},
               {ease, 0.5f, 1}, {ease, 0.25f, 0.3125f}, {ease, 0.75f, 1.6875f}};
  for (const auto& c : cases) EXPECT_NEAR(c.curve.Evaluate(c.time), c.value, 1e-6) << c.time;
  EXPECT_EQ(AnimationCurve().Evaluate(1), 0);
  EXPECT_EQ(AnimationCurve({{0.5f, 7}}).Evaluate(0), 7);
}

TEST_F(AnimatorTest, LoopingClipFiresEachEventOncePerLoopAtItsTime) {
  // Events at the start, the middle and the very end of a 1 s loop, played in quarter seconds.
  auto clip = MakeClip(1, true);
  clip->AddEvent(Event(0.5f, "Text", "mid"));
  clip->AddEvent(Event(1, "Text", "end"));
  clip->AddEvent(Event(0, "Text", "start"));
  auto* a = Animated(clip);
  Frames(1, 0.25f);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Text:start@0.250000"}));
  Frames(1, 0.25f);  // 0.5: the middle
  Frames(2, 0.25f);  // 1.0: the end of the first loop and the start of the second, in that order
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"Text:start@0.250000", "Text:mid@0.500000",
                                      "Text:end@1.000000", "Text:start@1.000000"}));
  Frames(2, 0.25f);  // 1.5: the second loop's middle
  EXPECT_EQ(recorder->calls.size(), 5u);
  EXPECT_EQ(recorder->calls.back(), "Text:mid@1.500000");
  EXPECT_DOUBLE_EQ(a->normalizedTime(), 1.5);
}

TEST_F(AnimatorTest, AStepOverSeveralLoopsFiresEveryLoopBounded) {
  auto clip = MakeClip(0.1f, true);
  clip->AddEvent(Event(0.05f, "Plain"));
  auto* a = Animated(clip);
  a->Update(0.0f);  // started; nothing passed yet
  EXPECT_TRUE(recorder->calls.empty());
  a->Update(0.375f);  // 3.75 loops: the event of loops 0 to 3
  EXPECT_EQ(recorder->calls.size(), 4u);

  // A tiny loop and a long step: at most kMaxLoopsPerStep loops fire, and playback goes on.
  auto tiny = MakeClip(0.001f, true);
  tiny->AddEvent(Event(0, "Plain"));
  auto* b = Animated(tiny, "Tiny");
  b->Update(100.0f);
  EXPECT_EQ(recorder->calls.size(), static_cast<size_t>(Animator::kMaxLoopsPerStep));
  EXPECT_NEAR(b->stateTime(), 100.0, 1e-9);
}

TEST_F(AnimatorTest, ClipThatDoesNotLoopFiresOnceAndHoldsItsEnd) {
  auto clip = MakeClip(1, false);
  clip->SetCurve("", AnimatedProperty::PositionX, AnimationCurve({{0, 0, 2, 2}, {1, 2, 2, 2}}));
  clip->AddEvent(Event(1, "Text", "end"));
  clip->AddEvent(Event(1.5f, "Text", "never"));  // past the length
  auto* a = Animated(clip);
  a->Update(0.5f);
  EXPECT_NEAR(go->transform().localPosition().x, 1, 1e-6);
  a->Update(0.75f);
  a->Update(5);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Text:end@1.000000"}));
  EXPECT_FLOAT_EQ(go->transform().localPosition().x, 2);
  EXPECT_DOUBLE_EQ(a->stateTime(), 1);
}

TEST_F(AnimatorTest, EachTargetGetsTheParameterItTakes) {
  auto clip = MakeClip(1, false);
  AnimationEvent e = Event(0.5f, "Text", "words");
  e.intParameter = 7;
  e.floatParameter = 2.5f;
  auto prop = std::make_shared<AnimationClip>("Prop");
  e.objectReferenceParameter = Ref<Object>(prop.get());
  for (const char* f : {"Text", "Int", "Float", "Plain", "Whole", "Obj"}) {
    e.functionName = f;
    clip->AddEvent(e);
  }
  auto* a = Animated(clip);
  a->Update(1);
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"Text:words@1.000000", "Int:7@1.000000",
                                      "Float:2.500000@1.000000", "Plain:@1.000000",
                                      "Whole:Whole/words@1.000000", "Obj:Prop@1.000000"}));
  // An object destroyed since reads as none.
  prop.reset();
  recorder->calls.clear();
  clip->ClearEvents();
  e.functionName = "Obj";
  clip->AddEvent(e);
  a->Play("S", 0.0f);
  a->Update(1);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Obj:nil@1.000000"}));
}

TEST_F(AnimatorTest, EventWithoutReceiverWarnsAndFailingTargetIsLogged) {
  auto clip = MakeClip(1, false);
  clip->AddEvent(Event(0.1f, "Nobody"));
  clip->AddEvent(Event(0.2f, "Fail"));
  clip->AddEvent(Event(0.3f, "Plain"));
  Animated(clip)->Update(1);
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{
                "AnimationEvent 'Nobody' of the clip 'Clip' on 'Hero' has no receiver"}));
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{
                "Unhandled error in the animation event 'Fail' of 'Hero': target failed"}));
  EXPECT_EQ(recorder->calls.size(), 1u);  // the event after the failing one still ran
}

TEST_F(AnimatorTest, PlayingAnotherStateFromAnEventEndsTheOldStatesEvents) {
  auto walk = MakeClip(1, false, "Walk");
  walk->AddEvent(Event(0.2f, "Text", "switch"));
  walk->AddEvent(Event(0.4f, "Text", "late"));
  auto run = MakeClip(1, false, "Run");
  run->AddEvent(Event(0, "Text", "run"));
  auto c = std::make_shared<RuntimeAnimatorController>("C");
  c->AddState({"Walk", walk, 1});
  c->AddState({"Run", run, 1});
  go = GameObject::Create("Hero");
  auto* a = go->AddComponent<Animator>();
  a->set_runtimeAnimatorController(c);
  recorder = go->AddComponent<testing::EventRecorder>();
  recorder->onText = [&](const std::string& s) {
    if (s == "switch") a->Play("Run");
  };
  a->Update(1);
  EXPECT_EQ(a->currentStateName(), "Run");
  a->Update(0.1f);
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"Text:switch@1.000000", "Text:run@0.100000"}));

  // The state that plays goes on; a time restarts it; an unknown state changes nothing.
  EXPECT_TRUE(a->Play("Run"));
  EXPECT_NEAR(a->stateTime(), 0.1, 1e-6);
  EXPECT_TRUE(a->Play("Run", 0.5f));
  EXPECT_DOUBLE_EQ(a->stateTime(), 0.5);
  EXPECT_FALSE(a->Play("Fly"));
  EXPECT_EQ(a->currentStateName(), "Run");
  EXPECT_EQ(Warnings().back(), "Animator.Play: no state 'Fly' in the controller 'C' of 'Hero'");
}

TEST_F(AnimatorTest, SpeedsAndTimeScaleScalePlayback) {
  auto clip = MakeClip(10, false);
  auto* a = Animated(clip);
  a->set_speed(2);
  player().SetTimeScale(0.5);
  Frames(4, 0.25f);  // 1 s of real time, 0.5 s of game time, at speed 2
  EXPECT_DOUBLE_EQ(a->stateTime(), 1);
  a->set_speed(0);
  Frames(2, 0.25f);
  EXPECT_DOUBLE_EQ(a->stateTime(), 1);
  EXPECT_THROW(a->set_speed(-1), std::invalid_argument);
  EXPECT_THROW(a->set_speed(NAN), std::invalid_argument);
}

TEST_F(AnimatorTest, CurvesDriveTheObjectAndItsChildrenAfterTheFrameHooks) {
  auto clip = MakeClip(1, false);
  clip->SetCurve("", AnimatedProperty::PositionY, AnimationCurve({{0, 0, 4, 4}, {1, 4, 4, 4}}));
  clip->SetCurve("Arm/Hand", AnimatedProperty::ScaleX,
                 AnimationCurve({{0, 1, 2, 2}, {1, 3, 2, 2}}));
  // Quaternion components are normalised: (0, 0, 1, 1) is 90 degrees about z.
  clip->SetCurve("Arm", AnimatedProperty::RotationZ, AnimationCurve({{0, 1}}));
  clip->SetCurve("Arm", AnimatedProperty::RotationW, AnimationCurve({{0, 1}}));
  clip->SetCurve("Missing", AnimatedProperty::PositionX, AnimationCurve({{0, 5}}));
  auto* a = Animated(clip);
  auto* arm = GameObject::Create("Arm");
  arm->transform().SetParent(&go->transform());
  auto* hand = GameObject::Create("Hand");
  hand->transform().SetParent(&arm->transform());
  hand->transform().set_localPosition({7, 8, 9});

  // The pose a frame hook sees is the last frame's; a late-frame hook sees this frame's.
  struct Probe : Component {
    std::vector<float> onFrame, onLate;
    void OnFrame() override { onFrame.push_back(transform().localPosition().y); }
    void OnLateFrame() override { onLate.push_back(transform().localPosition().y); }
  };
  auto* probe = go->AddComponent<Probe>();
  Frames(2, 0.25f);
  EXPECT_EQ(probe->onFrame, (std::vector<float>{0, 1}));
  EXPECT_EQ(probe->onLate, (std::vector<float>{1, 2}));
  EXPECT_NEAR(hand->transform().localScale().x, 2, 1e-6);
  EXPECT_EQ(hand->transform().localScale().y, 1);  // no curve: untouched
  EXPECT_EQ(hand->transform().localPosition(), (Vector3{7, 8, 9}));
  const Quaternion q = arm->transform().localRotation();
  EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6);

  // A curve added later binds at the next evaluation; a destroyed child is skipped.
  clip->SetCurve("Arm", AnimatedProperty::PositionX, AnimationCurve({{0, 3}}));
  Destroy(hand);
  a->Update(0.25f);
  EXPECT_EQ(arm->transform().localPosition().x, 3);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AnimatorTest, DisabledOrDestroyedAnimatorsStopAndEnabledOnesJoinNextFrame) {
  auto clip = MakeClip(10, false);
  auto* a = Animated(clip);
  Frames(1, 0.25f);
  a->SetEnabled(false);
  Frames(1, 0.25f);
  EXPECT_DOUBLE_EQ(a->stateTime(), 0.25);
  a->SetEnabled(true);  // keeps its place
  Frames(1, 0.25f);
  EXPECT_DOUBLE_EQ(a->stateTime(), 0.5);

  // An event that destroys another animator and enables a third, in the same pass.
  auto clip2 = MakeClip(1, false);
  clip2->AddEvent(Event(0, "Text", "x"));
  auto* first = Animated(clip2, "First");
  auto* victim = Animated(MakeClip(10, false), "Victim");
  auto* late = Animated(MakeClip(10, false), "Late");
  late->SetEnabled(false);
  first->gameObject()->GetComponent<testing::EventRecorder>()->onText = [&](const std::string&) {
    Destroy(victim->gameObject());
    late->SetEnabled(true);
  };
  Frames(1, 0.25f);
  EXPECT_DOUBLE_EQ(late->stateTime(), 0);  // joined after the pass
  Frames(1, 0.25f);
  EXPECT_DOUBLE_EQ(late->stateTime(), 0.25);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AnimatorTest, ZeroLengthClipFiresItsStartOnce) {
  auto clip = MakeClip(0, true);
  clip->AddEvent(Event(0, "Plain"));
  auto* a = Animated(clip);
  Frames(3, 0.25f);
  EXPECT_EQ(recorder->calls.size(), 1u);
  EXPECT_EQ(a->normalizedTime(), 0);
}

}  // namespace
}  // namespace hs
