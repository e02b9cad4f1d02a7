#include "platform/physics/physics.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/physics/physics_world.h"

namespace hs {

namespace {

// Sizes and masses are bounded, so that Bullet never sees a value it cannot work with.
constexpr float kMaxExtent = 1e6f;

float CheckLength(const char* what, float v) {
  if (!std::isfinite(v) || v < 0 || v > kMaxExtent)
    throw std::invalid_argument(std::string(what) + " must be a number from 0 to 1e6");
  return v;
}

Vector3 CheckFinite(const char* what, Vector3 v) {
  for (float c : {v.x, v.y, v.z})
    if (!std::isfinite(c) || std::fabs(c) > kMaxExtent)
      throw std::invalid_argument(std::string(what) + " must have finite coordinates within 1e6");
  return v;
}

void MarkDirty(Component& c) {
  if (!c.gameObject()) return;
  if (auto* world = PhysicsWorld::TryCurrent()) world->MarkDirty(*c.gameObject());
}

// Bullet keeps a margin inside boxes; a box thinner than twice the margin keeps a smaller one.
std::unique_ptr<btCollisionShape> Box(btVector3 halfExtents) {
  float smallest = std::min({halfExtents.x(), halfExtents.y(), halfExtents.z()});
  auto shape = std::make_unique<btBoxShape>(halfExtents);
  shape->setMargin(std::min(btScalar(0.04), btScalar(0.5) * smallest));
  return shape;
}

}  // namespace

// ---- Collider -------------------------------------------------------------------------------

void Collider::set_isTrigger(bool value) {
  if (isTrigger_ == value) return;
  isTrigger_ = value;
  Changed();
}

void Collider::set_center(Vector3 value) {
  center_ = CheckFinite("Collider.center", value);
  Changed();
}

Rigidbody* Collider::attachedRigidbody() const {
  return gameObject() ? gameObject()->GetComponent<Rigidbody>() : nullptr;
}

void Collider::Changed() {
  if (isActiveAndEnabled()) MarkDirty(*this);
}

void Collider::OnEnabled() {
  if (gameObject()) PhysicsWorld::Current().MarkDirty(*gameObject());
}

void Collider::OnDisabled() {
  MarkDirty(*this);
}

void BoxCollider::set_size(Vector3 value) {
  for (float c : {value.x, value.y, value.z}) CheckLength("BoxCollider.size", c);
  size_ = value;
  Changed();
}

std::unique_ptr<btCollisionShape> BoxCollider::MakeShape() const {
  return Box(btVector3(size_.x, size_.y, size_.z) * btScalar(0.5));
}

void SphereCollider::set_radius(float value) {
  radius_ = CheckLength("SphereCollider.radius", value);
  Changed();
}

std::unique_ptr<btCollisionShape> SphereCollider::MakeShape() const {
  return std::make_unique<btSphereShape>(radius_);
}

void CapsuleCollider::set_radius(float value) {
  radius_ = CheckLength("CapsuleCollider.radius", value);
  Changed();
}

void CapsuleCollider::set_height(float value) {
  height_ = CheckLength("CapsuleCollider.height", value);
  Changed();
}

void CapsuleCollider::set_direction(int value) {
  if (value < 0 || value > 2)
    throw std::invalid_argument("CapsuleCollider.direction must be 0 (x), 1 (y) or 2 (z)");
  direction_ = value;
  Changed();
}

std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape() const {
  // Bullet's height is that of the cylinder between the half spheres.
  const btScalar cylinder = std::max(0.0f, height_ - 2 * radius_);
  switch (direction_) {
    case 0:
      return std::make_unique<btCapsuleShapeX>(radius_, cylinder);
    case 2:
      return std::make_unique<btCapsuleShapeZ>(radius_, cylinder);
    default:
      return std::make_unique<btCapsuleShape>(radius_, cylinder);
  }
}

// ---- Rigidbody ------------------------------------------------------------------------------

void Rigidbody::set_mass(float value) {
  if (!std::isfinite(value) || !(value > 0) || value > 1e9f)
    throw std::invalid_argument("Rigidbody.mass must be more than 0 and at most 1e9");
  mass_ = value;
  Changed();
}

void Rigidbody::set_useGravity(bool value) {
  if (useGravity_ == value) return;
  useGravity_ = value;
  Changed();
}

void Rigidbody::set_isKinematic(bool value) {
  if (isKinematic_ == value) return;
  isKinematic_ = value;
  Changed();
}

void Rigidbody::set_drag(float value) {
  drag_ = CheckLength("Rigidbody.drag", value);
  if (body_) body_->setDamping(std::min(drag_, 1.0f), std::min(angularDrag_, 1.0f));
}

void Rigidbody::set_angularDrag(float value) {
  angularDrag_ = CheckLength("Rigidbody.angularDrag", value);
  if (body_) body_->setDamping(std::min(drag_, 1.0f), std::min(angularDrag_, 1.0f));
}

Vector3 Rigidbody::velocity() const {
  if (!body_) return velocity_;
  const btVector3& v = body_->getLinearVelocity();
  return {v.x(), v.y(), v.z()};
}

void Rigidbody::set_velocity(Vector3 value) {
  velocity_ = CheckFinite("Rigidbody.velocity", value);
  if (body_ && !isKinematic_) {
    body_->setLinearVelocity(btVector3(value.x, value.y, value.z));
    PhysicsWorld::Wake(*body_);
  }
}

Vector3 Rigidbody::angularVelocity() const {
  if (!body_) return angularVelocity_;
  const btVector3& v = body_->getAngularVelocity();
  return {v.x(), v.y(), v.z()};
}

void Rigidbody::set_angularVelocity(Vector3 value) {
  angularVelocity_ = CheckFinite("Rigidbody.angularVelocity", value);
  if (body_ && !isKinematic_) {
    body_->setAngularVelocity(btVector3(value.x, value.y, value.z));
    PhysicsWorld::Wake(*body_);
  }
}

Vector3 Rigidbody::position() const {
  return gameObject() ? gameObject()->transform().position() : Vector3{};
}

Quaternion Rigidbody::rotation() const {
  return gameObject() ? gameObject()->transform().rotation() : Quaternion::identity();
}

void Rigidbody::set_position(Vector3 value) {
  MovePosition(value);
  // Bullet takes a kinematic body's velocity from where it was before the step: a jump has none.
  if (body_ && isKinematic_) {
    btTransform w = body_->getWorldTransform();
    w.setOrigin(btVector3(value.x, value.y, value.z));
    body_->setWorldTransform(w);
    body_->setInterpolationWorldTransform(w);
  }
}

void Rigidbody::set_rotation(Quaternion value) {
  MoveRotation(value);
  if (body_ && isKinematic_) {
    const Quaternion q = rotation();
    btTransform w = body_->getWorldTransform();
    w.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    body_->setWorldTransform(w);
    body_->setInterpolationWorldTransform(w);
  }
}

// The world moves bodies to their transforms before each step.
void Rigidbody::MovePosition(Vector3 value) {
  CheckFinite("Rigidbody.position", value);
  if (gameObject()) gameObject()->transform().set_position(value);
}

void Rigidbody::MoveRotation(Quaternion value) {
  for (float c : {value.x, value.y, value.z, value.w})
    if (!std::isfinite(c)) throw std::invalid_argument("Rigidbody.rotation must be finite");
  if (value.x == 0 && value.y == 0 && value.z == 0 && value.w == 0)
    throw std::invalid_argument("Rigidbody.rotation must not be a zero quaternion");
  if (gameObject()) gameObject()->transform().set_rotation(value);
}

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
  CheckFinite("Rigidbody.AddForce force", force);
  if (isKinematic_) return;
  const bool overStep = mode == ForceMode::Force || mode == ForceMode::Acceleration;
  if (!overStep && mode != ForceMode::Impulse && mode != ForceMode::VelocityChange)
    throw std::invalid_argument("Rigidbody.AddForce: unknown ForceMode");
  const float scale = mode == ForceMode::Acceleration ? mass_
                      : mode == ForceMode::Impulse    ? 1 / mass_
                                                      : 1;
  const Vector3 v = force * scale;
  if (!body_) {
    if (overStep)
      pendingForce_ = pendingForce_ + v;
    else
      velocity_ = velocity_ + v;
    return;
  }
  if (overStep)
    body_->applyCentralForce(btVector3(v.x, v.y, v.z));
  else
    body_->setLinearVelocity(body_->getLinearVelocity() + btVector3(v.x, v.y, v.z));
  PhysicsWorld::Wake(*body_);
}

void Rigidbody::Sleep() {
  if (!body_ || isKinematic_) return;
  body_->setLinearVelocity(btVector3(0, 0, 0));
  body_->setAngularVelocity(btVector3(0, 0, 0));
  body_->setActivationState(ISLAND_SLEEPING);
}

bool Rigidbody::IsSleeping() const {
  return body_ && !isKinematic_ && !body_->isActive();
}

void Rigidbody::WakeUp() {
  if (body_) PhysicsWorld::Wake(*body_);
}

void Rigidbody::Changed() {
  if (isActiveAndEnabled()) MarkDirty(*this);
}

void Rigidbody::OnEnabled() {
  if (gameObject()) PhysicsWorld::Current().MarkDirty(*gameObject());
}

void Rigidbody::OnDisabled() {
  MarkDirty(*this);
}

// ---- Physics --------------------------------------------------------------------------------

std::optional<RaycastHit> Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance) {
  for (float c : {origin.x, origin.y, origin.z, direction.x, direction.y, direction.z})
    if (!std::isfinite(c))
      throw std::invalid_argument("Physics.Raycast: origin and direction must be finite");
  if (std::isnan(maxDistance))
    throw std::invalid_argument("Physics.Raycast: maxDistance must be a number");
  return PhysicsWorld::Current().Raycast(origin, direction, maxDistance);
}

Vector3 Physics::gravity() {
  return PhysicsWorld::Current().gravity();
}

void Physics::set_gravity(Vector3 value) {
  PhysicsWorld::Current().set_gravity(CheckFinite("Physics.gravity", value));
}

// ---- Component kinds ------------------------------------------------------------------------

namespace physics_kinds {

namespace {

void ReadVector(const nlohmann::json& j, std::string_view key, Vector3& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_array() || it->size() != 3 || !(*it)[0].is_number() || !(*it)[1].is_number() ||
      !(*it)[2].is_number())
    throw std::invalid_argument("field '" + std::string(key) + "' must be an array of 3 numbers");
  out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}

nlohmann::json Write(Vector3 v) {
  return nlohmann::json::array({v.x, v.y, v.z});
}

// The fields every collider has; the setters check the values.
void ReadCollider(Collider& c, const nlohmann::json& j) {
  bool trigger = c.isTrigger();
  fields::Read(j, "isTrigger", trigger);
  c.set_isTrigger(trigger);
  Vector3 center = c.center();
  ReadVector(j, "center", center);
  c.set_center(center);
}

nlohmann::json WriteCollider(const Collider& c) {
  return {{"isTrigger", c.isTrigger()}, {"center", Write(c.center())}};
}

template <class T, class Fn>
void ReadChecked(T& c, const nlohmann::json& j, std::string_view key, Fn set) {
  float v = 0;
  if (!j.contains(key)) return;
  fields::Read(j, key, v);
  (c.*set)(v);
}

}  // namespace

bool Register() {
  ComponentKinds::Register<BoxCollider>(
      "BoxCollider",
      [](BoxCollider& c, const nlohmann::json& j) {
        fields::Expect(j, {"isTrigger", "center", "size"}, "BoxCollider");
        ReadCollider(c, j);
        Vector3 size = c.size();
        ReadVector(j, "size", size);
        c.set_size(size);
      },
      [](const BoxCollider& c) {
        auto j = WriteCollider(c);
        j["size"] = Write(c.size());
        return j;
      });
  ComponentKinds::Register<SphereCollider>(
      "SphereCollider",
      [](SphereCollider& c, const nlohmann::json& j) {
        fields::Expect(j, {"isTrigger", "center", "radius"}, "SphereCollider");
        ReadCollider(c, j);
        ReadChecked(c, j, "radius", &SphereCollider::set_radius);
      },
      [](const SphereCollider& c) {
        auto j = WriteCollider(c);
        j["radius"] = c.radius();
        return j;
      });
  ComponentKinds::Register<CapsuleCollider>(
      "CapsuleCollider",
      [](CapsuleCollider& c, const nlohmann::json& j) {
        fields::Expect(j, {"isTrigger", "center", "radius", "height", "direction"},
                       "CapsuleCollider");
        ReadCollider(c, j);
        ReadChecked(c, j, "radius", &CapsuleCollider::set_radius);
        ReadChecked(c, j, "height", &CapsuleCollider::set_height);
        if (auto it = j.find("direction"); it != j.end()) {
          if (!it->is_number_integer())
            throw std::invalid_argument("field 'direction' must be an integer");
          c.set_direction(it->get<int>());
        }
      },
      [](const CapsuleCollider& c) {
        auto j = WriteCollider(c);
        j["radius"] = c.radius();
        j["height"] = c.height();
        j["direction"] = c.direction();
        return j;
      });
  ComponentKinds::Register<Rigidbody>(
      "Rigidbody",
      [](Rigidbody& r, const nlohmann::json& j) {
        fields::Expect(j, {"mass", "useGravity", "isKinematic", "drag", "angularDrag"},
                       "Rigidbody");
        ReadChecked(r, j, "mass", &Rigidbody::set_mass);
        ReadChecked(r, j, "drag", &Rigidbody::set_drag);
        ReadChecked(r, j, "angularDrag", &Rigidbody::set_angularDrag);
        bool flag = r.useGravity();
        fields::Read(j, "useGravity", flag);
        r.set_useGravity(flag);
        flag = r.isKinematic();
        fields::Read(j, "isKinematic", flag);
        r.set_isKinematic(flag);
      },
      [](const Rigidbody& r) {
        return nlohmann::json{{"mass", r.mass()},
                              {"useGravity", r.useGravity()},
                              {"isKinematic", r.isKinematic()},
                              {"drag", r.drag()},
                              {"angularDrag", r.angularDrag()}};
      });
  return true;
}

}  // namespace physics_kinds

}  // namespace hs
