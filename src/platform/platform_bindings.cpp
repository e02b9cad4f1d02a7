/*
 * Publishes the engine's core classes to one script domain: the application, the clock, tasks,
 * components, transforms and scene objects, then has the other areas of the platform add theirs.
 * The bound functions are thin: they fill in arguments a script left out, refuse bad ones by
 * throwing, and pass the call on to the host object or to the current runtime's player. Components
 * that scripts may add by class are looked up in a table held in the runtime's state, one set of
 * names per domain, with component kinds as the second choice. Registration therefore needs a
 * current runtime, and the classes of component kinds must be declared last.
 */
#include "platform/platform_bindings.h"

#include <map>

#include "platform/animation/animation_bindings.h"
#include "platform/audio/audio_bindings.h"
#include "platform/audio/audio_source.h"
#include "platform/component_kind_bindings.h"
#include "platform/content/text_asset.h"
#include "platform/core/component_kinds.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/input/input_bindings.h"
#include "platform/native/native_bindings.h"
#include "platform/physics/physics_bindings.h"
#include "platform/prefs/prefs_bindings.h"
#include "platform/render/camera.h"
#include "platform/render/gui_bindings.h"
#include "platform/render/render_bindings.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/texture_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/script_component.h"
#include "platform/ui/ui_bindings.h"
#include "platform/value_types_bindings.h"

namespace hs {

namespace {

// Component factories by class name, per script domain.
struct ComponentFactories {
  // The domain's address serves only as a key and is not dereferenced here. The inner map's
  // std::less<> allows a lookup with any string form that compares with std::string, so the name
  // of a script type can be searched for directly.
  std::map<const script::ScriptDomain*,
           std::map<std::string, std::function<Component*(GameObject&)>, std::less<>>>
      byDomain;
};

// Class tables with class-level members only.
struct ApplicationTag {};
// Empty types with no data: they only give Class a distinct C++ type for a script table that has
// no host object behind it. What the table's functions need they fetch at each call.
struct TimeTag {};
struct TaskTag {};

// Looked up at every call and not kept by the bindings, so a bound function acts on the player of
// whichever runtime is current when the script calls it.
Player& P() {
  return Runtime::Current().player();
}

// Wraps the wait in a coroutine so that the binding has a Task to return to the script. The
// parameter is taken by value and so lives in the coroutine's frame across the suspension.
Task<> DelayTask(int ms) {
  co_await Delay(ms);
}

// Turns an omitted space into Self and refuses values that are neither enumerator. A script's
// number can arrive here as a Space: a vector and 90 given to Rotate select the overload with
// Euler angles and a space, 90 matches neither World nor Self, and the call raises instead of
// turning the object in a way the script did not mean.
Space SpaceOf(std::optional<Space> space) {
  Space s = space.value_or(Space::Self);
  if (s != Space::World && s != Space::Self)
    throw std::invalid_argument(
        "relativeTo must be Space.Self or Space.World (for a turn about an axis, give the angle "
        "and the space)");
  return s;
}

// Walks the object's components in their stored order and gives the first match, so with two
// components of one class the earlier one is returned. A type that cannot be a component raises,
// while a valid type that is not present gives null, which lets a script tell a wrong call from a
// missing component.
Component* FindComponent(GameObject& go, const script::TypeArg& type) {
  // Both parts are needed before the loop: a type without host information has no fromObject to
  // call, and fromObject is the test that decides whether a component matches.
  if (!type.info || !type.info->fromObject)
    throw std::invalid_argument("GetComponent: '" + std::string(type.name()) +
                                "' is not a component type");
  // The alive test comes first, so a destroyed component that is still in the list is passed over.
  // The result of fromObject is used only as a yes or no; what is returned is the component
  // pointer itself.
  for (auto& c : go.components())
    if (c->alive() && type.info->fromObject(c.get())) return c.get();
  return nullptr;
}

}  // namespace

// Makes a class addable by name from scripts of this domain. Registering the same name again
// replaces the earlier factory, and the entry belongs to the runtime that is current now, so
// another runtime or another domain does not see it.
void RegisterComponentFactory(script::ScriptDomain& d, const std::string& className,
                              std::function<Component*(GameObject&)> factory) {
  Runtime::Current().State<ComponentFactories>().byDomain[&d][className] = std::move(factory);
}

// Resolves a script type to a new component in two steps: a factory registered for this domain
// under the type's name, then a component kind of that name. The factory wins when both exist.
Component* AddComponentOfClass(script::ScriptDomain& d, GameObject& g,
                               const script::TypeArg& type) {
  // Indexing creates an empty set of names for a domain that has registered nothing; the search
  // then fails normally and goes on to the component kinds.
  auto& byName = Runtime::Current().State<ComponentFactories>().byDomain[&d];
  auto it = byName.find(type.name());
  if (it != byName.end()) return it->second(g);
  // A component kind is added as templates add it.
  if (const ComponentKind* kind = ComponentKinds::Find(type.name());
      kind && type.info && type.info->type == kind->type)
    return kind->add(g);
  // Reached for an unknown name, and also when a component kind has this name but the script type
  // stands for a different host type or carries no host information: a matching name alone is not
  // enough for a kind.
  throw std::invalid_argument("AddComponent: '" + std::string(type.name()) +
                              "' cannot be added from a script");
}

// Call it with the runtime current that the domain's scripts will run under, because the component
// factories are stored in that runtime's state while the rest goes into the domain.
void RegisterPlatformBindings(script::ScriptDomain& d) {
  RegisterValueTypeBindings(d);
  d.Enum<Space>("Space", {{"World", Space::World}, {"Self", Space::Self}},
                "The axes Translate and Rotate follow: the world's or the object's own.");
  // The optional parameter is what lets a script omit the exit code: Quit() and Quit(0) ask the
  // player for the same thing.
  d.Class<ApplicationTag>("Application",
                          "The running application: command-line arguments and the end of the run.")
      .StaticFunction(
          "Quit", [](std::optional<int> code) { P().Quit(code.value_or(0)); },
          {"Ends the run after the current frame with exit code `code` (0 when left out).", "code"})
      .StaticFunction(
          "GetArgument", [](std::string name) { return Runtime::Current().Argument(name); },
          {"The value of `--arg name=value` given to `hotshell run`, or nil when there is none.",
           "name"});

  // Each getter reads the player's clock at the moment of access, so nothing here goes stale
  // between frames. Only timeScale and fixedDeltaTime have setters, and these go through the
  // player's methods and not straight into the clock's fields, which is where bad values are
  // refused. For example, with timeScale 0.5 a frame of 0.02 real seconds has a deltaTime of 0.01.
  d.Class<TimeTag>("Time", "The frame clock: scaled and unscaled times of the current frame.")
      .StaticProperty(
          "deltaTime", [] { return P().time().deltaTime; },
          "Seconds of game time the current frame advanced (unscaled seconds times timeScale).")
      .StaticProperty(
          "unscaledDeltaTime", [] { return P().time().unscaledDeltaTime; },
          "Real seconds the current frame advanced, whatever timeScale is.")
      .StaticProperty(
          "time", [] { return P().time().time; },
          "Seconds of game time since the run began, at the start of this frame.")
      .StaticProperty(
          "unscaledTime", [] { return P().time().unscaledTime; },
          "Real seconds since the run began, at the start of this frame.")
      .StaticProperty(
          "timeScale", [] { return P().time().timeScale; }, [](double s) { P().SetTimeScale(s); },
          "How fast game time runs against real time (1 normal, 0 paused); setting a negative, NaN "
          "or infinite value raises.")
      .StaticProperty(
          "fixedDeltaTime", [] { return P().time().fixedDeltaTime; },
          [](double s) { P().SetFixedDeltaTime(s); },
          "Seconds of game time between fixed steps; setting 0, a negative, NaN or infinite value "
          "raises.")
      .StaticProperty(
          "frameCount", [] { return P().time().frameCount; },
          "Number of frames that have begun since the run started.");

  // Only the class-level Delay is declared here; the instance members named in the description
  // belong to the task value that Delay returns.
  d.Class<TaskTag>("Task",
                   "Asynchronous operations: a task completes once with a value or an error "
                   "(IsCompleted, Result, ContinueWith).")
      .StaticFunction("Delay", [](int ms) { return DelayTask(ms); },
                      {"A task that completes after `ms` milliseconds of real time, whatever the "
                       "frame clock does.",
                       "ms"});

  // Both properties have a getter only, so scripts can read an asset's content but not replace it.
  d.Class<TextAsset>("TextAsset",
                     "A text asset: a resource or bundle asset read as text and as bytes.")
      .Property(
          "text", [](TextAsset& t) { return t.text(); }, "The asset's content as text.")
      .Property(
          "bytes",
          [](TextAsset& t) -> std::optional<std::string> {
            // An asset without bytes gives nil, whereas one whose byte content is empty gives an
            // empty string, so scripts can tell the two apart.
            if (!t.bytes()) return std::nullopt;
            // Built from a begin and end pair, so the length comes from the data and zero bytes
            // inside it are kept. The script gets a copy, not a view of the asset.
            return std::string(t.bytes()->begin(), t.bytes()->end());
          },
          "The asset's content as a byte string, or nil when it has none.");

  // What StartCoroutine returns: the running routine, for StopCoroutine.
  d.Class<Coroutine>("CoroutineHandle",
                     "A routine started by StartCoroutine: pass it to StopCoroutine.")
      .Property("done", &Coroutine::done, "True once the routine has ended or been stopped.");

  // Declared before Transform and ScriptComponent, which name Component as their base.
  d.Class<Component>("Component",
                     "A part of a scene object (GameObject) with its own frame hooks and routines.")
      .Property(
          "gameObject", [](Component& c) { return c.gameObject(); },
          "The scene object this component belongs to, or nil once it is gone.")
      .Property("enabled", &Component::enabled, &Component::SetEnabled,
                "Whether the component's frame hooks run; setting false pauses them.")
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled,
                "True when the component is enabled and its object is active in the hierarchy.")
      .Method("GetComponent",
              [](Component& c, script::TypeArg type) -> Component* {
                // A component can outlive its object, so the object is tested before it is
                // dereferenced. In that case the answer is nil even for a type that is no
                // component class, since the check that raises sits in FindComponent and is not
                // reached.
                return c.gameObject() ? FindComponent(*c.gameObject(), type) : nullptr;
              },
              {"The first live component of the class `type` (a class table, e.g. AudioSource) on "
               "the same object, or nil; raises when `type` is no component class.",
               "type"})
      // A routine of the host (an IEnumerator), or a script iterator through its adaptor.
      .Method("StartCoroutine",
              [](Component& c, std::shared_ptr<IEnumerator> routine) {
                return c.StartCoroutine(std::move(routine));
              },
              {"Starts a routine (a host routine, a Coroutine(fn) or a script iterator) on this "
               "component's runner, its first step at once; returns its handle.",
               "routine"})
      .Method("StopCoroutine", &Component::StopCoroutine,
              {"Stops a routine that StartCoroutine returned.", "routine"})
      .Method("StopAllCoroutines", &Component::StopAllCoroutines,
              "Stops every routine running on this component.");

  // Members whose host signature fits are bound directly; lambdas stand where an argument may be
  // left out, must be checked or needs converting. A property bound without a setter, such as
  // parent or lossyScale, is read-only: the parent changes through SetParent, which also decides
  // what happens to the world placement.
  d.Class<Transform, Component>(
       "Transform",
       "The placement of a scene object: position, rotation and scale, in the world and relative "
       "to its parent, and its place in the hierarchy (parent, children, sibling order).")
      .Property("parent", &Transform::parent, "The parent transform, or nil at the top level.")
      .Property("childCount", &Transform::childCount, "Number of direct children.")
      .Method("GetChild", &Transform::GetChild,
              {"The child at `index` (0-based); raises for an index out of range.", "index"})
      .Method("Find", [](Transform& t, std::string name) { return t.Find(name); },
              {"The direct child named `name`, or nil.", "name"})
      .Method("SetParent",
              [](Transform& t, Transform* parent, std::optional<bool> stays) {
                // Leaving the flag out keeps the world placement. For example, an object at world
                // (12, 0, 0) moved under an unrotated, unscaled parent at (10, 0, 0) stays where
                // it is and gets the local position (2, 0, 0).
                t.SetParent(parent, stays.value_or(true));
              },
              {"Moves under `parent` (nil: to the top level); the world placement stays unless "
               "worldPositionStays is false. Raises for a parent inside this object's own subtree.",
               "parent, worldPositionStays"})
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex,
              "Position among its siblings (0-based).")
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling,
              "Moves to the first place among its siblings.")
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling,
              "Moves to the last place among its siblings.")
      .Property("root", &Transform::root, "The topmost transform above this one (or itself).")
      .Property("position", &Transform::position, &Transform::set_position,
                "The position in world space (a copy: assign a Vector3 to move).")
      .Property("localPosition", &Transform::localPosition, &Transform::set_localPosition,
                "The position relative to the parent.")
      .Property("rotation", &Transform::rotation, &Transform::set_rotation,
                "The rotation in world space (a Quaternion).")
      .Property("localRotation", &Transform::localRotation, &Transform::set_localRotation,
                "The rotation relative to the parent.")
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::set_eulerAngles,
                "The world rotation as Euler angles in degrees (each 0..360).")
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles,
                "The rotation relative to the parent as Euler angles in degrees.")
      .Property("localScale", &Transform::localScale, &Transform::set_localScale,
                "The scale relative to the parent.")
      .Property("lossyScale", &Transform::lossyScale,
                "The scale in world space (the product of the scales up the hierarchy).")
      .Property("forward", &Transform::forward, &Transform::set_forward,
                "The object's blue axis (z) in world space; setting it turns the object.")
      .Property("right", &Transform::right, &Transform::set_right,
                "The object's red axis (x) in world space; setting it turns the object.")
      .Property("up", &Transform::up, &Transform::set_up,
                "The object's green axis (y) in world space; setting it turns the object.")
      .Method("Translate",
              [](Transform& t, Vector3 by, std::optional<Space> space) {
                // The space is checked while the arguments are evaluated, before Translate runs,
                // so a bad value raises with the object unmoved. With the space left out, (0, 0,
                // 1) moves one unit along the object's own z axis, wherever that points in the
                // world.
                t.Translate(by, SpaceOf(space));
              },
              {"Moves by the vector along the object's own axes (Space.Self, the default) or "
               "the world's (Space.World).",
               "translation, relativeTo"})
      .Method(
          "Translate",
          [](Transform& t, float x, float y, float z, std::optional<Space> space) {
            // The three numbers become one vector and take the same path as the overload above,
            // with the same default and the same check.
            t.Translate({x, y, z}, SpaceOf(space));
          },
          {"Moves by (x, y, z) along the object's own axes or the world's.", "x, y, z, relativeTo"})
      .Method("Rotate",
              [](Transform& t, Vector3 euler, std::optional<Space> space) {
                // This overload also receives a vector followed by a single number, and the number
                // is then read as a space. That is why SpaceOf's message speaks of a turn about an
                // axis.
                t.Rotate(euler, SpaceOf(space));
              },
              {"Turns by Euler angles in degrees about the object's own axes (Space.Self, the "
               "default) or the world's. A number as second argument must be a Space: for a turn "
               "about an axis give the space too.",
               "eulers, relativeTo"})
      .Method("Rotate",
              [](Transform& t, Vector3 axis, float angle, Space space) {
                // The space is not optional here, unlike in the other overloads: it is the third
                // argument that sets an axis and an angle apart from Euler angles and a space. It
                // still passes through SpaceOf, because being present does not make it one of the
                // two valid values.
                t.Rotate(axis, angle, SpaceOf(space));
              },
              {"Turns by angle degrees about axis, an axis of the object's own space or the "
               "world's.",
               "axis, angle, relativeTo"})
      .Method("Rotate",
              [](Transform& t, float x, float y, float z, std::optional<Space> space) {
                // The angles travel as one Euler vector, so Rotate(0, 90, 0) is the same turn as
                // passing the vector (0, 90, 0): 90 degrees about the object's own y axis.
                t.Rotate(Vector3{x, y, z}, SpaceOf(space));
              },
              {"Turns by the Euler angles x, y, z in degrees about the object's own axes or the "
               "world's.",
               "xAngle, yAngle, zAngle, relativeTo"})
      .Method("LookAt",
              [](Transform& t, Vector3 target, std::optional<Vector3> up) {
                // An omitted up vector becomes the world's up here, so the host method is always
                // given one by this binding.
                t.LookAt(target, up.value_or(Vector3::up()));
              },
              {"Turns so that forward points at the world point; up as near worldUp (default "
               "Vector3.up) as it can be.",
               "worldPosition, worldUp"})
      .Method(
          "LookAt",
          [](Transform& t, Transform* target, std::optional<Vector3> up) {
            // A script's nil arrives as a null pointer, and the next line dereferences it;
            // throwing first turns that into an error the script can see.
            if (!target) throw std::invalid_argument("LookAt: the target is nil");
            // The target's position is read once, at the call. The object does not follow a target
            // that moves later; a script that wants this calls LookAt again.
            t.LookAt(target->position(), up.value_or(Vector3::up()));
          },
          {"Turns so that forward points at the target transform's position.", "target, worldUp"})
      .Method("TransformPoint", &Transform::TransformPoint,
              {"A point of this object's local space in world space.", "position"})
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint,
              {"A world point in this object's local space.", "position"})
      .Method(
          "TransformDirection", &Transform::TransformDirection,
          {"A direction of this object's local space in world space (rotated only).", "direction"})
      .Method("InverseTransformDirection", &Transform::InverseTransformDirection,
              {"A world direction in this object's local space (rotated only).", "direction"});

  // Clones of scene objects and of templates (docs/templates.md).
  d.Class<Object>("Object",
                  "Every engine object: assets and scene objects, with a name and an identity; "
                  "destroyed objects read as null (IsNull).")
      .StaticFunction(
          "Instantiate",
          [](Object* original, Transform* parent) -> GameObject* {
            // The cast tests the object's real type, and a null pointer casts to null. So nil and
            // every object that is not a GameObject end in the same exception below, and the clone
            // call is reached only with a valid reference.
            auto* go = dynamic_cast<GameObject*>(original);
            if (!go)
              throw std::invalid_argument(
                  "Instantiate: only scene objects and templates can be cloned");
            // A null parent is passed on as it is and means the top level.
            return Instantiate(*go, parent);
          },
          {"Clones a scene object or a template with its children and components, under `parent` "
           "(or at the top level); the copy is named \"<name>(Clone)\". Raises for anything else.",
           "original, parent"});

  // The functions bound below run long after this call has returned, so they capture the domain's
  // address by value. The domain must stay alive, at the same address, for as long as its scripts
  // can call them.
  auto* domain = &d;
  d.Class<GameObject>(
       "GameObject",
       "A scene object: a named node of the scene holding a Transform and components.")
      .StaticFunction("new",
                      [](std::optional<std::string> name) {
                        // The default replaces only an omitted name; an empty string given by the
                        // script is passed on as the name.
                        return GameObject::Create(name.value_or("New Game Object"));
                      },
                      {"Makes an active scene object at the top level, named `name` (\"New Game "
                       "Object\" when left out).",
                       "name"})
      .StaticFunction("Find", [](std::string name) { return GameObject::Find(name); },
                      {"The first object active in the hierarchy with this name, or nil.", "name"})
      .StaticFunction("Destroy", [](Object* o) { Destroy(o); },
                      {"Destroys an engine object (a scene object with its children, or a "
                       "component) at once; nil does nothing.",
                       "object"})
      .StaticFunction("DontDestroyOnLoad",
                      [](GameObject* go) {
                        // The test is needed because a member function is called through the
                        // pointer: with it, nil does nothing, in line with Destroy.
                        if (go) go->DontDestroyOnLoad();
                      },
                      {"Keeps the object's root and its children when scenes change.", "object"})
      .Property(
          "transform", [](GameObject& g) { return &g.transform(); }, "The object's Transform.")
      .Property("activeSelf", &GameObject::activeSelf, "Whether the object itself is set active.")
      .Property("activeInHierarchy", &GameObject::activeInHierarchy,
                "True when the object and all its parents are active.")
      .Method("SetActive", &GameObject::SetActive,
              {"Activates or deactivates the object (its components' hooks follow).", "active"})
      // A named operation on every component of the object that has it (a script component's
      // script object included); dropped with a warning when none has it.
      .Method("SendMessage",
              [](GameObject& g, std::string method, std::optional<std::string> value) {
                // An omitted value is sent as empty text, so a receiver cannot tell it from an
                // empty string given on purpose.
                return g.SendMessage(method, value.value_or(""));
              },
              {"Runs the operation `method` (with the text `value`) on every live component that "
               "has it, script components included; drops it with a warning when none has it. "
               "Returns whether one ran it.",
               "method, value"})
      .Method(
          "AddScriptComponent",
          [domain](GameObject& g, script::ScriptValue instance) {
            // Checked before anything is added, so a refused call leaves the object without a
            // script component that has no table behind it.
            if (!instance.IsTable())
              throw std::invalid_argument("AddScriptComponent: the script object must be a table");
            auto* c = g.AddComponent<script::ScriptComponent>();
            // Ties the new component to its table and to the domain it belongs to. This comes
            // before the return, so the script only ever gets a component from here that is
            // already bound.
            c->Bind(*domain, std::move(instance));
            return c;
          },
          {"Adds a script component for the script table `instance`: a message sent to the object "
           "(SendMessage) calls instance:method(value). Raises when it is not a table.",
           "instance"})
      .Method("GetComponent",
              [](GameObject& g, script::TypeArg type) { return FindComponent(g, type); },
              {"The first live component of the class `type` on this object, or nil; raises when "
               "`type` is no component class.",
               "type"})
      .Method("AddComponent",
              [domain](GameObject& g, script::TypeArg type) -> Component* {
                // The captured domain selects the set of factories: a class registered for another
                // domain is not found through this one.
                return AddComponentOfClass(*domain, g, type);
              },
              {"Adds a component of the class `type` (AudioSource, a component kind such as "
               "Collider, ...) and returns it; raises for a class a script cannot add.",
               "type"});
  // The table has no setter here: a script supplies it once, through AddScriptComponent, which
  // hands it to Bind.
  d.Class<script::ScriptComponent, Component>(
       "ScriptComponent",
       "A component whose messages go to a script table (GameObject:AddScriptComponent).")
      .Property("instance", &script::ScriptComponent::instance,
                "The script table whose methods the component calls.");
  // The global form calls the same host function as GameObject.Destroy, so the two can be used
  // interchangeably.
  d.Function(
      "Destroy", [](Object* o) { Destroy(o); },
      {"Destroys an engine object at once (as GameObject.Destroy); nil does nothing.", "object"});

  RegisterAudioBindings(d);
  // A class table alone does not make a component addable; the factory does. The string must equal
  // the name of the script class exactly, because AddComponentOfClass searches by the name the
  // script type carries.
  RegisterComponentFactory(d, "AudioSource",
                           [](GameObject& g) { return g.AddComponent<AudioSource>(); });
  RegisterAnimationBindings(d);
  RegisterPrefsBindings(d);
  RegisterTextureBindings(d);
  RegisterNativeBindings(d);
  RegisterRenderBindings(d);
  // Camera and SpriteRenderer get their factories here, next to the rendering bindings. Each has
  // its own name in the domain's set, so the order of these registrations among themselves does
  // not matter.
  RegisterComponentFactory(d, "Camera", [](GameObject& g) { return g.AddComponent<Camera>(); });
  RegisterComponentFactory(d, "SpriteRenderer",
                           [](GameObject& g) { return g.AddComponent<SpriteRenderer>(); });
  // The registration function is passed in as an argument, so the physics bindings can add
  // factories to the same table without depending on this file.
  RegisterPhysicsBindings(d, RegisterComponentFactory);
  RegisterGuiBindings(d);
  RegisterUiBindings(d);
  RegisterInputBindings(d);
  // Last: a kind that a binding above declares keeps that class.
  RegisterComponentKindClasses(d);
}

}  // namespace hs
