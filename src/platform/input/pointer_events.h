// The event system's records and handler interface: one pointer's event record, what a raycaster
// hit, and the components that take pointer events.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace hs {

class BaseRaycaster;
class GObject;

// The mouse button a pointer stands for; touches are Left.
enum class InputButton { Left = 0, Right = 1, Middle = 2 };

// The events a pointer handler may take.
enum class PointerEventKind { Enter, Exit, Down, Up, Click, Move, BeginDrag, Drag, EndDrag };
// The engine's name of the handler operation of a kind ("OnPointerClick", ...).
const char* PointerEventName(PointerEventKind kind);

// One thing under a screen point, as a raycaster reports it.
struct RaycastResult {
  Ref<GameObject> gameObject;  // what was hit (a UI object's own scene object for the UI)
  Ref<GObject> uiObject;       // the UI object, when the UI raycaster hit it
  const BaseRaycaster* module = nullptr;
  float distance = 0;  // from the camera; 0 for the UI
  float index = 0;     // place in the raycaster's answer
  int depth = 0;       // UI: nesting below the root, deeper in front
  int sortingLayer = 0;
  int sortingOrder = 0;
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;  // pixels from the bottom-left

  bool isValid() const { return gameObject.get() != nullptr; }
};

// One pointer's state, handed to every handler of its events. The event system keeps one per
// pointer id and updates it in place, as engines do.
class PointerEventData {
 public:
  int pointerId = 0;  // -1, -2, -3: the mouse's left, right and middle buttons; 0 to 9: touches
  InputButton button = InputButton::Left;
  Vector2 position;       // pixels from the bottom-left of the screen
  Vector2 delta;          // movement since the pointer's last action
  Vector2 pressPosition;  // where the current press began
  int clickCount = 0;     // consecutive clicks on the same object
  double clickTime = 0;   // unscaled time of the last press
  bool dragging = false;
  bool eligibleForClick = false;  // the press may still end in a click
  bool useDragThreshold = true;
  Ref<GameObject> pointerEnter;     // the object the pointer is over
  Ref<GameObject> pointerPress;     // the object the press went to
  Ref<GameObject> rawPointerPress;  // the object under the pointer at the press
  Ref<GameObject> lastPress;        // the object of the last finished press
  Ref<GameObject> pointerDrag;      // the object that takes this press's drag
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  std::vector<Ref<GameObject>> hovered;  // pointerEnter and the objects above it that it entered
  bool used = false;                     // a handler may mark the event used

  bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
};

// A component that takes pointer events. The event system calls it for the kinds it handles
// while it is enabled on an active object; a handler that throws is logged and the others run.
class IPointerHandler {
 public:
  virtual ~IPointerHandler() = default;
  virtual bool HandlesPointerEvent(PointerEventKind kind) const = 0;
  virtual void OnPointerEvent(PointerEventKind kind,
                              const std::shared_ptr<PointerEventData>& eventData) = 0;
};

}  // namespace hs
