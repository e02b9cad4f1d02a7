/*
 * Exposes the animation types to scripts: it describes their fields, properties and methods to the
 * script domain, with the help text of each. Numbers and flags mostly go straight to the C++
 * members, while small lambdas convert what a script hands over: lists of floats become curves,
 * property names become enum values, and a raw controller pointer becomes shared ownership. Range
 * checks are largely left to the setters of the classes, which throw std::invalid_argument. The
 * checks made here cover the shape of a key, the property name and the layer number.
 */
#include "platform/animation/animation_bindings.h"

#include <stdexcept>

#include "platform/animation/animation_assets.h"
#include "platform/animation/animator.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

// Turns the raw pointer a script call delivers into a share of the ownership the object already
// has, so the receiver can keep it. The object must already be held by a shared_ptr. Null gives an
// empty pointer, which is how nil clears a controller.
template <class T>
std::shared_ptr<T> Shared(T* object) {
  return object ? std::static_pointer_cast<T>(object->shared_from_this()) : nullptr;
}

// Builds a curve from script keys in any order, since the AnimationCurve constructor sorts them.
// An empty list gives a curve without keys, which SetCurve of the clip takes as a removal.
AnimationCurve CurveOf(const std::vector<std::vector<float>>& keys) {
  std::vector<Keyframe> frames;
  frames.reserve(keys.size());
  for (const auto& k : keys) {
    // The size is checked before k[0] to k[3] are read. A key {0.5, 2} gets tangents of 0, so the
    // curve is flat at it: from {0, 0} to {1, 10} the value at time 0.25 is 1.5625, not 2.5.
    if (k.size() != 2 && k.size() != 4)
      throw std::invalid_argument(
          "SetCurve: a key is {time, value} or {time, value, inTangent, outTangent}");
    frames.push_back({k[0], k[1], k.size() == 4 ? k[2] : 0.0f, k.size() == 4 ? k[3] : 0.0f});
  }
  return AnimationCurve(std::move(frames));
}

}  // namespace

void RegisterAnimationBindings(script::ScriptDomain& d) {
  AnimationAssets::Register();
  // The fields are plain data and accept what is written to them. A non-finite time is refused
  // only later, when AddEvent or SetEvents puts the event into a clip.
  d.Class<AnimationEvent>("AnimationEvent",
                          "A call a clip makes when playback passes its time: the operation "
                          "functionName of the animated object's components, with one parameter.")
      .Constructor<>("A new event at time 0 with no function name and empty parameters.")
      .Field("time", &AnimationEvent::time, "Seconds into the clip at which it fires.")
      .Field("functionName", &AnimationEvent::functionName,
             "The operation it calls on the components that offer it (\"CallBack\").")
      .Field("stringParameter", &AnimationEvent::stringParameter,
             "The text an operation taking a text receives.")
      .Field("intParameter", &AnimationEvent::intParameter,
             "The integer an operation taking an integer receives.")
      .Field("floatParameter", &AnimationEvent::floatParameter,
             "The number an operation taking a float receives.")
      .Field("objectReferenceParameter", &AnimationEvent::objectReferenceParameter,
             "The engine object an operation taking an object receives, or nil.");

  // A clip can be shared by many animators, so each change a script makes through these members
  // reaches all that play it.
  d.Class<AnimationClip>("AnimationClip",
                         "Keyframed curves on the placement of an object and of objects below it, "
                         "with events; a shared asset.")
      .Constructor([] { return std::make_shared<AnimationClip>(); },
                   "A new empty clip of length 0 at 60 frames per second.")
      .Property("length", &AnimationClip::length, &AnimationClip::set_length,
                "Length in seconds; raises for a negative or non-finite value.")
      .Property("frameRate", &AnimationClip::frameRate, &AnimationClip::set_frameRate,
                "Frames per second of its keys; raises for 0, a negative or non-finite value.")
      .Property("isLooping", &AnimationClip::isLooping, &AnimationClip::set_isLooping,
                "True when playback starts again at the end; otherwise it holds the last pose.")
      .Property(
          "events", [](AnimationClip& c) { return c.events(); },
          [](AnimationClip& c, std::vector<AnimationEvent> events) {
            // SetEvents checks every time before it replaces anything, so a list with one
            // non-finite time raises and leaves the old events in place.
            c.SetEvents(std::move(events));
          },
          "A copy of the events in time order; setting it replaces them all.")
      .Method("AddEvent", [](AnimationClip& c, const AnimationEvent& e) { c.AddEvent(e); },
              {"Adds a copy of the event, after the events of the same time; raises for a "
               "non-finite time.",
               "evt"})
      .Method("SetCurve",
              [](AnimationClip& c, std::string path, std::string property,
                 std::vector<std::vector<float>> keys) {
                // An unknown name gives nullopt and raises before the keys are looked at.
                auto p = ParseAnimatedProperty(property);
                if (!p)
                  throw std::invalid_argument("SetCurve: unknown property '" + property + "'");
                // CurveOf runs before the clip's SetCurve is entered, so a malformed key raises
                // while the clip still has its old curve.
                c.SetCurve(std::move(path), *p, CurveOf(keys));
              },
              {"Sets the curve of `property` (\"localPosition.x\", \"localRotation.w\", "
               "\"localEulerAngles.y\", \"localScale.z\", ...) of the child at `relativePath` "
               "(\"\" the object itself) from keys {time, value[, inTangent, outTangent]}; no "
               "keys removes it.",
               "relativePath, property, keys"})
      .Method(
          "ClearCurves",
          [](AnimationClip& c) {
            // Works on a copy because SetCurve erases from the clip's own list and would
            // invalidate a loop over it. The empty curve passed in removes one path and property
            // per call, and it leaves the length alone, as only a curve with keys can raise it.
            auto curves = c.curves();
            for (auto& curve : curves) c.SetCurve(curve.path, curve.property, {});
          },
          "Removes every curve; the length stays.");

  d.Class<RuntimeAnimatorController>(
       "RuntimeAnimatorController",
       "An animator controller: the states an Animator plays, each a clip at a speed.")
      .Property(
          "animationClips",
          [](RuntimeAnimatorController& c) {
            // The list is built anew at each read, so changing it does not change the controller.
            std::vector<AnimationClip*> clips;
            for (const auto& clip : c.animationClips()) clips.push_back(clip.get());
            return clips;
          },
          "Every clip of the controller once, in order (the clips are shared, not copies).");

  d.Class<Animator, Component>("Animator",
                               "A component that plays the states of its controller on its object "
                               "each frame and fires the clips' events.")
      .Property(
          "runtimeAnimatorController", [](Animator& a) { return a.runtimeAnimatorController(); },
          [](Animator& a, RuntimeAnimatorController* c) {
            // Shared gives the animator its own share of the controller, so it does not depend on
            // the script keeping the object.
            a.set_runtimeAnimatorController(Shared(c));
          },
          "The controller, or nil; setting one starts its default state at the next frame.")
      .Property("speed", &Animator::speed, &Animator::set_speed,
                "Playback speed times the scaled frame time (1 normal, 0 paused); raises for a "
                "negative or non-finite value.")
      .Property(
          "currentStateName", [](Animator& a) { return std::string(a.currentStateName()); },
          "The name of the state playing, or \"\" before one starts.")
      .Property("normalizedTime", &Animator::normalizedTime,
                "Time played in the current state over its clip's length (loops counted).")
      .Method("Play",
              [](Animator& a, std::string stateName, std::optional<int> layer,
                 std::optional<float> normalizedTime) {
                // Layer is accepted for callers that pass one: nil, -1 and 0 all mean the single
                // layer, and another number raises before playback is touched.
                if (layer && *layer != -1 && *layer != 0)
                  throw std::invalid_argument("Animator.Play: only layer 0 exists");
                // The time stays optional because nil and 0 differ: with nil a state already
                // playing goes on, with 0 it starts again.
                a.Play(stateName, normalizedTime);
              },
              {"Plays the state `stateName` from its start, or from `normalizedTime` (0 to 1 "
               "per loop) when given; the state already playing goes on unless a time is given. "
               "An unknown state is a warning.",
               "stateName, layer, normalizedTime"})
      .Method("Update", &Animator::Update,
              {"Advances playback by `deltaTime` seconds (times the speeds) now, applying the "
               "curves and firing the events passed.",
               "deltaTime"});
}

}  // namespace hs
