// Animators on the manual clock, and a component recording the animation events it receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/animation/animation_events.h"
#include "platform/animation/animator.h"
#include "support/runtime_fixture.h"

namespace hs::testing {

// Records each event as "Function:parameter@stateTime" (the animator's time when it fired).
class EventRecorder : public Component {
 public:
  std::vector<std::string> calls;
  std::function<void(const std::string&)> onText;  // runs inside the text target

  void Text(const std::string& s) {
    // Recorded before onText runs, so the entry is kept, with the time before the callback, even
    // if the callback throws or changes the animator.
    Note("Text", s);
    if (onText) onText(s);
  }
  void Int(int i) { Note("Int", std::to_string(i)); }
  void Float(float f) { Note("Float", std::to_string(f)); }
  void Plain() { Note("Plain", ""); }
  void Obj(Object* o) { Note("Obj", o ? o->name() : "nil"); }
  void Whole(const AnimationEvent& e) { Note("Whole", e.functionName + "/" + e.stringParameter); }
  // Throws without recording, so a failing target leaves no entry in calls.
  void Fail(const std::string&) { throw std::runtime_error("target failed"); }

 private:
  void Note(const std::string& kind, const std::string& value) {
    auto* a = GetComponent<Animator>();
    calls.push_back(kind + ":" + value + "@" + (a ? std::to_string(a->stateTime()) : ""));
  }
};

// Registration happens during static initialization, before any test runs. Being inline, the
// variable is shared by the test files including this header, so it runs once per program. The
// chain stops at the first Register that returns false, leaving later names unregistered.
inline const bool kRecorderTargets =
    AnimationEventTargets::Register("Text", &EventRecorder::Text) &&
    AnimationEventTargets::Register("Int", &EventRecorder::Int) &&
    AnimationEventTargets::Register("Float", &EventRecorder::Float) &&
    AnimationEventTargets::Register("Plain", &EventRecorder::Plain) &&
    AnimationEventTargets::Register("Obj", &EventRecorder::Obj) &&
    AnimationEventTargets::Register("Whole", &EventRecorder::Whole) &&
    AnimationEventTargets::Register("Fail", &EventRecorder::Fail);

inline AnimationEvent Event(float time, std::string function, std::string text = {}) {
  AnimationEvent e;
  e.time = time;
  e.functionName = std::move(function);
  e.stringParameter = std::move(text);
  return e;
}

class AnimationTest : public RuntimeTest {
 protected:
  // A clip of `length` seconds, looping or not, under a controller with one state "S".
  std::shared_ptr<AnimationClip> MakeClip(float length, bool loop, std::string name = "Clip") {
    auto clip = std::make_shared<AnimationClip>(std::move(name));
    // The length is set directly, so a clip without curves still has a duration for events to fall
    // in.
    clip->set_length(length);
    clip->set_isLooping(loop);
    return clip;
  }
  std::shared_ptr<RuntimeAnimatorController> ControllerOf(std::shared_ptr<AnimationClip> clip,
                                                          std::string state = "S") {
    auto c = std::make_shared<RuntimeAnimatorController>("Controller");
    c->AddState({std::move(state), std::move(clip), 1});
    return c;
  }
  // An object with an animator playing `clip` and a recorder.
  Animator* Animated(std::shared_ptr<AnimationClip> clip, std::string name = "Hero") {
    // Each call overwrites go and recorder, so a test with several animated objects must keep the
    // earlier pointers itself.
    go = GameObject::Create(std::move(name));
    auto* a = go->AddComponent<Animator>();
    a->set_runtimeAnimatorController(ControllerOf(std::move(clip)));
    recorder = go->AddComponent<EventRecorder>();
    return a;
  }
  std::vector<std::string> Warnings() { return log().Captured(LogLevel::Warning); }

  // Not owned, and null until Animated has run.
  GameObject* go = nullptr;
  EventRecorder* recorder = nullptr;
};

}  // namespace hs::testing
