// Physics contacts: the collider a trigger volume reports and the record of a collision. Least
// types for now (the contact hooks of components and the delegate table name them); the physics
// step that fills them comes with a later subsystem.
#pragma once

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace hs {

// A collision volume attached to a scene object.
class Collider : public Component {
 public:
  bool isTrigger = false;
};

// What the contact hooks receive about one collision (a value record).
class Collision {
 public:
  Ref<Collider> collider;      // the other object's collider
  Ref<GameObject> gameObject;  // the other object
  Vector3 relativeVelocity;
};

}  // namespace hs
