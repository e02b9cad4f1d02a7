// Physics on Bullet: colliders and rigid bodies as components, the records the contact hooks
// receive, and ray casts. The world that simulates them (physics_world.h) steps in every fixed
// step of the frame loop, right after the OnFixedStep pass.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/component_kinds.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

class btCollisionShape;
class btRigidBody;

namespace hs {

class Rigidbody;

// How AddForce applies its vector (the engine's numbers): a force or an acceleration acts over
// the next step, an impulse or a velocity change at once.
enum class ForceMode { Force = 0, Impulse = 1, VelocityChange = 2, Acceleration = 5 };

// A collision volume attached to a scene object. The solid colliders of an object form one body
// (moved by the object's Rigidbody, or static without one); a trigger is a body of its own that
// reports overlaps and pushes nothing.
class Collider : public Component {
 public:
  bool isTrigger() const { return isTrigger_; }
  void set_isTrigger(bool value);
  // The volume's centre in the object's local space.
  Vector3 center() const { return center_; }
  void set_center(Vector3 value);
  // The Rigidbody of the same object, or none.
  Rigidbody* attachedRigidbody() const;

  // The shape, unscaled, around the local origin (Bullet's shapes are centred).
  virtual std::unique_ptr<btCollisionShape> MakeShape() const = 0;

  void OnEnabled() override;
  void OnDisabled() override;

 protected:
  // The body of this collider must be made again (a field that changes its shape).
  void Changed();

 private:
  friend class PhysicsWorld;
  bool isTrigger_ = false;
  Vector3 center_;
  // Whether the object has a component that may take contacts, as of this version of its
  // component list: the contact delivery skips the objects without one.
  uint32_t listenersVersion_ = UINT32_MAX;
  bool listeners_ = false;
};

class BoxCollider final : public Collider {
 public:
  // Edge lengths in local space; each at least 0.
  Vector3 size() const { return size_; }
  void set_size(Vector3 value);
  std::unique_ptr<btCollisionShape> MakeShape() const override;

 private:
  Vector3 size_ = Vector3::one();
};

class SphereCollider final : public Collider {
 public:
  float radius() const { return radius_; }
  void set_radius(float value);
  std::unique_ptr<btCollisionShape> MakeShape() const override;

 private:
  float radius_ = 0.5f;
};

// A cylinder with half spheres at its ends, along the local axis `direction` (0 x, 1 y, 2 z).
// `height` is the whole length, the ends included; a height below twice the radius is a sphere.
class CapsuleCollider final : public Collider {
 public:
  float radius() const { return radius_; }
  void set_radius(float value);
  float height() const { return height_; }
  void set_height(float value);
  int direction() const { return direction_; }
  void set_direction(int value);
  std::unique_ptr<btCollisionShape> MakeShape() const override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// Moves its object by simulation: gravity, contacts, velocity. A kinematic body follows its
// transform and pushes dynamic bodies without being pushed. It uses the solid colliders of its
// own object.
class Rigidbody final : public Component {
 public:
  // Kilograms, more than 0.
  float mass() const { return mass_; }
  void set_mass(float value);
  bool useGravity() const { return useGravity_; }
  void set_useGravity(bool value);
  bool isKinematic() const { return isKinematic_; }
  void set_isKinematic(bool value);
  // Linear damping and angular damping, each from 0 (none) up.
  float drag() const { return drag_; }
  void set_drag(float value);
  float angularDrag() const { return angularDrag_; }
  void set_angularDrag(float value);
  // World-space metres per second; radians per second about each world axis.
  Vector3 velocity() const;
  void set_velocity(Vector3 value);
  Vector3 angularVelocity() const;
  void set_angularVelocity(Vector3 value);
  // The object's world placement. Setting one moves the object there at once (a kinematic body
  // jumps without pushing anything); MovePosition and MoveRotation move it in the next step, in
  // which a kinematic body sweeps to the target and pushes the dynamic bodies in its way.
  Vector3 position() const;
  void set_position(Vector3 value);
  Quaternion rotation() const;
  void set_rotation(Quaternion value);
  void MovePosition(Vector3 value);
  void MoveRotation(Quaternion value);
  // Pushes the body through its centre of mass; a kinematic body ignores it. Forces given before
  // the body joins the world act in its first step.
  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  // Resting bodies sleep until something touches them or a script moves them; Sleep stops the
  // body and puts it to sleep now.
  bool IsSleeping() const;
  void WakeUp();
  void Sleep();

  void OnEnabled() override;
  void OnDisabled() override;

 private:
  friend class PhysicsWorld;
  void Changed();
  float mass_ = 1;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  Vector3 velocity_;  // kept while the object has no body
  Vector3 angularVelocity_;
  Vector3 pendingForce_;         // AddForce before there is a body
  btRigidBody* body_ = nullptr;  // the world's body while there is one
};

// One point of a contact, in world space; `normal` points from the other collider towards the
// one that receives the record, and `separation` is negative while they overlap.
struct ContactPoint {
  Vector3 point;
  Vector3 normal;
  float separation = 0;
};

// What the contact hooks receive about one collision (a value record): the other side of it.
class Collision {
 public:
  Ref<Collider> collider;      // the other object's collider
  Ref<GameObject> gameObject;  // the other object
  Ref<Rigidbody> rigidbody;    // the other object's Rigidbody, or none
  // The other body's velocity relative to the receiving one, taken before the step that found
  // the contact.
  Vector3 relativeVelocity;
  std::vector<ContactPoint> contacts;  // none in an exit
  int contactCount() const { return static_cast<int>(contacts.size()); }
};

// The nearest collider a ray hit; its transform and Rigidbody are the collider's.
struct RaycastHit {
  Ref<Collider> collider;
  Vector3 point;
  Vector3 normal;
  float distance = 0;
};

class Physics {
 public:
  // The nearest collider (triggers included) that the ray from `origin` along `direction` meets
  // within `maxDistance`, or none. A zero direction or a negative distance hits nothing; a
  // coordinate that is not finite throws std::invalid_argument.
  static std::optional<RaycastHit> Raycast(Vector3 origin, Vector3 direction,
                                           float maxDistance = kMaxRayDistance);
  static Vector3 gravity();
  static void set_gravity(Vector3 value);
  // Rays are cut at this length: the broadphase loses precision on longer ones.
  static constexpr float kMaxRayDistance = 1e7f;
};

namespace physics_kinds {
// Templates describe colliders and rigid bodies as components, e.g.
// {"type": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 1, 2]}}.
bool Register();
inline const bool kRegistered = Register();
}  // namespace physics_kinds

}  // namespace hs
