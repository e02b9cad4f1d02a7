// The event system's pointer and drag events. A least type for now: the pointer and drag adapters
// fill it in later.
#pragma once

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace hs {

// One pointer event, shared by the handlers of that event (a handler may mark it used).
class PointerEventData {
 public:
  int pointerId = 0;
  Vector2 position;
  Vector2 delta;
  Ref<GameObject> pointerPress;  // the object the press went to
  bool used = false;
};

}  // namespace hs
