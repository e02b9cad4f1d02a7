/*
 * Exposes the pointer event system to scripts: the raycast result, the live event record, the
 * mouse buttons and a set of static functions. Object references are bound through getters, so
 * scripts read them but cannot reassign them, while plain fields can be written and feed back into
 * the event system. The static functions fetch EventSystem::current() at each call, and the
 * injecting ones share Inject, which runs the action's events before it returns.
 */
#include "platform/input/input_bindings.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/input/event_system.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/script/bind.h"
#include "platform/ui/ui_package.h"

namespace hs {

namespace {

// An empty type that gives the script class something to be registered under. Its members are
// static, so scripts never need an instance.
struct EventSystemTag {};

// Runs the action at once on the caller's stack. A pointer id out of range, or injection nested
// too deeply from handlers, therefore throws out of here to the calling script function.
void Inject(PointerActionKind kind, float x, float y, std::optional<int> pointerId) {
  PointerAction a;
  a.frame = Runtime::Current().player().time().frameCount;
  a.kind = kind;
  a.position = {x, y};
  a.pointerId = pointerId.value_or(kMousePointerLeft);
  // Goes to Process and not into the source's queue, so the event does not wait for the next input
  // pass and is not written by a recorder. A replay of a recorded run relies on the script
  // injecting it again.
  EventSystem::current().Process(a);
}

}  // namespace

void RegisterInputBindings(script::ScriptDomain& d) {
  d.Enum<InputButton>(
      "InputButton",
      {{"Left", InputButton::Left}, {"Right", InputButton::Right}, {"Middle", InputButton::Middle}},
      "The mouse button of a pointer event (touches are Left).");

  // A default result, as a pointer over nothing has, carries no module, so the module getter
  // checks for null before it asks for the name.
  d.Class<RaycastResult>("RaycastResult", "One object under a screen point, as a raycaster hit it.")
      .Property(
          "gameObject", [](const RaycastResult& r) { return r.gameObject.get(); },
          "The object hit (a UI object's own scene object for the UI), or nil once destroyed.")
      .Property(
          "module",
          [](const RaycastResult& r) { return std::string(r.module ? r.module->name() : ""); },
          "The name of the raycaster that hit it: \"UiRaycaster\", \"SpriteRaycaster\" or "
          "\"ColliderRaycaster\".")
      .Field("distance", &RaycastResult::distance, "Distance from the camera; 0 for the UI.")
      .Field("index", &RaycastResult::index, "Place in its raycaster's answer, 0 the front-most.")
      .Field("depth", &RaycastResult::depth,
             "UI: nesting below the root (1 for its children); sprites and colliders: the depth "
             "of the camera that sees them.")
      .Field("sortingLayer", &RaycastResult::sortingLayer, "Sorting layer of what was hit.")
      .Field("sortingOrder", &RaycastResult::sortingOrder, "Order within its sorting layer.")
      .Field("screenPosition", &RaycastResult::screenPosition,
             "The screen point, a Vector2 of pixels from the bottom-left.")
      .Field("worldPosition", &RaycastResult::worldPosition,
             "Where it was hit, a Vector3: world units, or UI design units (y down) for the UI.")
      .Field("worldNormal", &RaycastResult::worldNormal,
             "The surface's normal where it was hit (sprites and colliders), a Vector3.")
      .Property("isValid", &RaycastResult::isValid, "True while the object hit exists.");

  // Scripts get the same record the event system works on. A handler that keeps it sees later
  // actions change it, and what it writes counts: clearing eligibleForClick between the press and
  // the release suppresses the click, and clearing useDragThreshold in a down handler lets the
  // drag begin at the first movement. The two raycasts are returned by value, so those stay as
  // they were when read.
  d.Class<PointerEventData>(
       "PointerEventData",
       "One pointer's event record, shared by the handlers of its events and updated in place.")
      .Constructor<>("A fresh record of pointer -1 (for handing to OnPointerMove and the like).")
      .Field("pointerId", &PointerEventData::pointerId,
             "-1, -2, -3: the mouse's left, right, middle button; 0 to 9: touches.")
      .Field("button", &PointerEventData::button, "The InputButton of the pointer.")
      .Field("position", &PointerEventData::position,
             "Where the pointer is, a Vector2 of pixels from the bottom-left of the screen.")
      .Field("delta", &PointerEventData::delta,
             "Movement since the pointer's last action, a Vector2 of pixels.")
      .Field("pressPosition", &PointerEventData::pressPosition,
             "Where the current press began, a Vector2 of pixels.")
      .Field("clickCount", &PointerEventData::clickCount,
             "Consecutive clicks on the same object, each within 0.3 s of the last.")
      .Field("clickTime", &PointerEventData::clickTime,
             "Unscaled time (Time.unscaledTime) of the last press.")
      .Field("dragging", &PointerEventData::dragging, "True while the press is a drag.")
      .Field("eligibleForClick", &PointerEventData::eligibleForClick,
             "True while the press may still end in a click.")
      .Field("useDragThreshold", &PointerEventData::useDragThreshold,
             "Set false in a down handler to begin the drag at the first movement.")
      .Property(
          "pointerEnter", [](const PointerEventData& e) { return e.pointerEnter.get(); },
          "The object the pointer is over, or nil.")
      .Property(
          "pointerPress", [](const PointerEventData& e) { return e.pointerPress.get(); },
          "The object the current press went to, or nil.")
      .Property(
          "rawPointerPress", [](const PointerEventData& e) { return e.rawPointerPress.get(); },
          "The object under the pointer when the press began, or nil.")
      .Property(
          "lastPress", [](const PointerEventData& e) { return e.lastPress.get(); },
          "The object of the last finished press, or nil.")
      .Property(
          "pointerDrag", [](const PointerEventData& e) { return e.pointerDrag.get(); },
          "The object that takes this press's drag, or nil.")
      .Property(
          "pointerCurrentRaycast",
          [](const PointerEventData& e) { return e.pointerCurrentRaycast; },
          "What the pointer's last action hit first (a copy).")
      .Property(
          "pointerPressRaycast", [](const PointerEventData& e) { return e.pointerPressRaycast; },
          "What the current press hit first (a copy).")
      .Property(
          "hovered",
          [](const PointerEventData& e) {
            std::vector<GameObject*> out;
            // Destroyed objects are left out, so the table has no gaps. The order is that of the
            // record and not strictly by depth: after moving from button A to button B inside one
            // panel, the panel comes before B.
            for (const auto& h : e.hovered)
              if (GameObject* go = h.get()) out.push_back(go);
            return out;
          },
          "The objects the pointer is in: pointerEnter and the ones above it, a table.")
      .Field("used", &PointerEventData::used, "A handler may set it to mark the event used.")
      .Method(
          "Use", [](PointerEventData& e) { e.used = true; }, "Marks the event used.")
      .Method("IsPointerMoving", &PointerEventData::IsPointerMoving,
              "True when the last action moved the pointer.");

  // Registered by the UI room's bindings; the scene object side table is the input room's.
  d.Class<GObject>("GObject").Property(
      "gameObject", [](GObject& o) { return UiSceneObject(o); },
      "The UI object's own scene object (made on first use), where pointer handlers such as "
      "OnClickAdapter go; events bubble from it to its UI parents' scene objects.");

  // Using a member here can be what creates the event system and installs its input pass. A
  // negative threshold raises because the setter throws std::invalid_argument.
  d.Class<EventSystemTag>(
       "EventSystem",
       "The event system: raycasts pointer actions and sends pointer, click and drag events to "
       "the objects hit (docs/input.md).")
      .StaticProperty(
          "pixelDragThreshold", [] { return EventSystem::current().pixelDragThreshold(); },
          [](int pixels) { EventSystem::current().set_pixelDragThreshold(pixels); },
          "Pixels a pointer must move from its press before a drag begins (10); raises below 0.")
      .StaticFunction(
          "IsPointerOverGameObject",
          [](std::optional<int> pointerId) {
            // Answers from the pointer's last processed action and casts no new ray, so an object
            // that has moved under a resting pointer goes unnoticed until the pointer acts again.
            return EventSystem::current().IsPointerOverGameObject(
                pointerId.value_or(kMousePointerLeft));
          },
          {"True when pointer `pointerId` (-1 when left out) is over an object a raycaster hits.",
           "pointerId"})
      .StaticFunction(
          "GetPointerData",
          [](std::optional<int> pointerId) {
            // Hands out the live record and not a copy. For a touch it is nil again after the
            // release, which erases the entry; a script that still holds the old record keeps that
            // one.
            return EventSystem::current().PointerData(pointerId.value_or(kMousePointerLeft));
          },
          {"The event record of pointer `pointerId` (-1 when left out), or nil before it acted.",
           "pointerId"})
      .StaticFunction(
          "RaycastAll",
          [](float x, float y) {
            // A throwaway record that only carries the point to the raycasters. No pointer's state
            // changes and no events are sent.
            PointerEventData at;
            at.position = {x, y};
            // A list of its own, so a call from inside a handler leaves the event system's reused
            // result list alone.
            std::vector<RaycastResult> results;
            EventSystem::current().RaycastAll(at, results);
            return results;
          },
          {"Everything under the screen point (x, y) (pixels from the bottom-left), as a table "
           "of RaycastResult: the UI's hits, then the sprites', then the colliders', each the "
           "front-most first.",
           "x, y"})
      .StaticFunction(
          "PointerDown",
          [](float x, float y, std::optional<int> pointerId) {
            // Pressing a pointer that is already down first releases the earlier press, with its
            // up and possibly a click, and then starts the new one.
            Inject(PointerActionKind::Down, x, y, pointerId);
          },
          {"Presses pointer `pointerId` (-1 when left out) at (x, y) now; its events run before "
           "this returns.",
           "x, y, pointerId"})
      .StaticFunction(
          "PointerMove",
          [](float x, float y, std::optional<int> pointerId) {
            // Drag events need an earlier PointerDown of the same pointer. With the threshold at
            // 10, a press at (100, 100) and a move to (105, 100) gives 25 against 100 and no drag;
            // a further move to (110, 100) reaches 100 and begins it.
            Inject(PointerActionKind::Move, x, y, pointerId);
          },
          {"Moves pointer `pointerId` (-1 when left out) to (x, y) now: enter, exit, move and "
           "drag events run before this returns.",
           "x, y, pointerId"})
      .StaticFunction(
          "PointerUp",
          [](float x, float y, std::optional<int> pointerId) {
            // A click needs the release to be over the object that took the press. Releasing a
            // touch also sends exit to what it was over and forgets its record, while the mouse's
            // left pointer goes on hovering at the new position.
            Inject(PointerActionKind::Up, x, y, pointerId);
          },
          {"Releases pointer `pointerId` (-1 when left out) at (x, y) now (up, click and end of "
           "drag); a pointer that is not down does nothing.",
           "x, y, pointerId"});
}

}  // namespace hs
