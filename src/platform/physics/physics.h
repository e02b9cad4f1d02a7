// Physics contacts: the collider a trigger volume reports and the record of a collision. Least
// types for now (the contact hooks of components and the delegate table name them); the physics
// step that fills them comes with a later subsystem.
#pragma once

#include "platform/core/component_kinds.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace hs {

// A collision volume attached to a scene object.
class Collider : public Component {
 public:
  bool isTrigger = false;
};

// Templates describe a collider as {"type": "Collider", "fields": {"isTrigger": true}}.
inline const bool kColliderKind = ComponentKinds::Register<Collider>(
    "Collider",
    [](Collider& c, const nlohmann::json& j) {
      fields::Expect(j, {"isTrigger"}, "Collider");
      fields::Read(j, "isTrigger", c.isTrigger);
    },
    [](const Collider& c) {
      return nlohmann::json{{"isTrigger", c.isTrigger}};
    });

// What the contact hooks receive about one collision (a value record).
class Collision {
 public:
  Ref<Collider> collider;      // the other object's collider
  Ref<GameObject> gameObject;  // the other object
  Vector3 relativeVelocity;
};

}  // namespace hs
