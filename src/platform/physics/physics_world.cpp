#include "platform/physics/physics_world.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <typeinfo>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

// A manifold point counts as touching up to this separation: Bullet keeps points a little
// apart, and a resting contact wavers about zero, which must not read as leaving and coming back.
constexpr btScalar kTouchDistance = 0.005f;

btVector3 Bt(Vector3 v) {
  return {v.x, v.y, v.z};
}
Vector3 Hs(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
btTransform Placement(Transform& t) {
  const Quaternion q = t.rotation();
  return btTransform(btQuaternion(q.x, q.y, q.z, q.w), Bt(t.position()));
}
Vector3 Abs(Vector3 v) {
  return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
bool SamePlacement(Quaternion a, Quaternion b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The physics components have no contact hooks: the delivery skips them without making a record.
// The type information of a statically linked program is one object per type, so its address
// tells the type without comparing names.
bool TakesNoContacts(const Component& c) {
  const std::type_info* t = &typeid(c);
  return t == &typeid(Transform) || t == &typeid(BoxCollider) || t == &typeid(Rigidbody) ||
         t == &typeid(SphereCollider) || t == &typeid(CapsuleCollider);
}

enum Event { kEnter, kStay, kExit };

}  // namespace

struct PhysicsWorld::Bullet {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
};

// One Bullet object: the solid colliders of a scene object (a compound when there are several or
// one is off-centre) with its Rigidbody, or one trigger collider.
struct PhysicsWorld::Body {
  std::shared_ptr<GameObject> go;
  std::vector<std::shared_ptr<Collider>> colliders;  // by child index of a compound
  std::shared_ptr<Rigidbody> rb;                     // none: static
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::unique_ptr<btRigidBody> object;
  bool compound = false;
  bool trigger = false;
  bool dynamic = false;
  Vector3 position;  // the transform as the world last saw it
  Quaternion rotation;
  Vector3 scale;
  uint64_t stamp = 0;                 // the transform's placement stamp when the world last read it
  btVector3 velocityBefore{0, 0, 0};  // at the start of the step
  bool activeBefore = false;
  bool listed = false;  // in the world's awake list
  ObjectBodies* owner = nullptr;

  Collider* ColliderAt(int index) const {
    if (colliders.empty()) return nullptr;
    if (compound && index >= 0 && static_cast<size_t>(index) < colliders.size())
      return colliders[static_cast<size_t>(index)].get();
    return colliders.front().get();
  }
};

// The bodies of one scene object, watching its transform while it has any.
struct PhysicsWorld::ObjectBodies final : PlacementWatcher {
  PhysicsWorld* world = nullptr;
  std::shared_ptr<GameObject> go;
  std::unique_ptr<Body> solid;
  std::vector<std::unique_ptr<Body>> triggers;
  bool moved = false;   // in the world's moved list
  bool nested = false;  // in the world's nested list

  void PlacementChanged() override {
    if (moved || world->writingBack_) return;
    moved = true;
    world->moved_.push_back(this);
  }
};

// Two colliders that touch; `a` has the smaller instance number. Points and normals are as `a`
// sees them. The components stay alive through the graveyard until their exit is delivered.
struct PhysicsWorld::Pair {
  uint64_t key = 0;
  Collider* a = nullptr;
  Collider* b = nullptr;
  Rigidbody* rbA = nullptr;
  Rigidbody* rbB = nullptr;
  Vector3 velocityA, velocityB;
  uint32_t first = 0, count = 0;
  bool trigger = false;
  bool swapped = false;  // `a` is the manifold's body 1
};

PhysicsWorld::PhysicsWorld() : bullet_(std::make_unique<Bullet>()) {
  bullet_->world.setGravity(Bt(gravity_));
  runtime_ = &Runtime::Current();
  passId_ = runtime_->player().AddFixedStepPass(
      [this] { Step(runtime_->player().time().fixedDeltaTime); });
}

PhysicsWorld::~PhysicsWorld() {
  runtime_->player().RemoveFixedStepPass(passId_);
  for (auto& [id, bodies] : objects_) {
    RemoveBodies(*bodies);
    Unlist(*bodies);
  }
}

PhysicsWorld& PhysicsWorld::Current() {
  return Runtime::Current().State<PhysicsWorld>();
}

PhysicsWorld* PhysicsWorld::TryCurrent() {
  auto* rt = Runtime::TryCurrent();
  return rt ? rt->TryState<PhysicsWorld>() : nullptr;
}

size_t PhysicsWorld::pairCount() const {
  return pairs_.size();
}

void PhysicsWorld::MarkDirty(GameObject& go) {
  dirty_.try_emplace(go.GetInstanceID(), go.weak_from_this());
}

void PhysicsWorld::set_gravity(Vector3 value) {
  gravity_ = value;
  bullet_->world.setGravity(Bt(value));
  for (auto& [id, bodies] : objects_)
    if (bodies->solid && bodies->solid->dynamic) Wake(*bodies->solid->object);
}

void PhysicsWorld::Wake(btRigidBody& body) {
  body.activate(true);
  if (auto* b = static_cast<Body*>(body.getUserPointer())) b->owner->world->ListAwake(*b);
}

void PhysicsWorld::ListAwake(Body& body) {
  if (body.listed) return;
  body.listed = true;
  awake_.push_back(&body);
}

// ---- Bodies ---------------------------------------------------------------------------------

void PhysicsWorld::Refresh() {
  if (dirty_.empty()) return;
  changed_ = true;
  auto dirty = std::move(dirty_);
  dirty_.clear();
  for (auto& [id, weak] : dirty) {
    auto it = objects_.find(id);
    if (it != objects_.end()) RemoveBodies(*it->second);
    auto object = weak.lock();
    auto* go = static_cast<GameObject*>(object.get());
    if (go && go->activeInHierarchy()) {
      if (it == objects_.end()) it = objects_.emplace(id, std::make_unique<ObjectBodies>()).first;
      it->second->world = this;
      Rebuild(*go, *it->second);
    }
    if (it == objects_.end()) continue;
    ObjectBodies& ob = *it->second;
    if (!ob.solid && ob.triggers.empty()) {
      Unlist(ob);
      objects_.erase(it);
      continue;
    }
    ob.go = std::static_pointer_cast<GameObject>(go->shared_from_this());
    go->transform().set_placementWatcher(&ob);
    // Sorted into the nested list, or not, at the next sync.
    ob.PlacementChanged();
  }
}

// The object leaves the world's lists and stops watching its transform.
void PhysicsWorld::Unlist(ObjectBodies& ob) {
  if (ob.go && ob.go->transform().placementWatcher() == &ob)
    ob.go->transform().set_placementWatcher(nullptr);
  if (ob.moved) std::erase(moved_, &ob);
  if (ob.nested) std::erase(nested_, &ob);
  ob.moved = ob.nested = false;
}

void PhysicsWorld::Rebuild(GameObject& go, ObjectBodies& bodies) {
  std::vector<std::shared_ptr<Collider>> solids;
  std::vector<std::shared_ptr<Collider>> triggers;
  std::shared_ptr<Rigidbody> rb;
  for (auto& c : go.components()) {
    if (!c->isActiveAndEnabled()) continue;
    if (auto collider = std::dynamic_pointer_cast<Collider>(c))
      (collider->isTrigger() ? triggers : solids).push_back(std::move(collider));
    else if (auto r = std::dynamic_pointer_cast<Rigidbody>(c); r && !rb)
      rb = std::move(r);
  }
  if (!solids.empty() || rb) bodies.solid = MakeBody(go, std::move(solids), rb, false);
  for (auto& t : triggers) bodies.triggers.push_back(MakeBody(go, {t}, rb, true));
  auto own = [&](Body* b) {
    b->owner = &bodies;
    // Bullet counts a kinematic body as static and keeps it out of its list of moving ones.
    if (b->rb && !b->dynamic) kinematic_.push_back(b);
    if (b->object->isActive()) ListAwake(*b);
  };
  if (bodies.solid) own(bodies.solid.get());
  for (auto& t : bodies.triggers) own(t.get());
}

std::unique_ptr<PhysicsWorld::Body> PhysicsWorld::MakeBody(
    GameObject& go, std::vector<std::shared_ptr<Collider>> colliders,
    const std::shared_ptr<Rigidbody>& rb, bool trigger) {
  auto body = std::make_unique<Body>();
  body->go = std::static_pointer_cast<GameObject>(go.shared_from_this());
  body->colliders = std::move(colliders);
  body->trigger = trigger;
  Transform& t = go.transform();
  body->stamp = t.worldPlacementStamp();
  body->position = t.position();
  body->rotation = t.rotation();
  body->scale = t.lossyScale();

  btCollisionShape* shape = nullptr;
  const auto& cs = body->colliders;
  if (cs.empty()) {
    body->shapes.push_back(std::make_unique<btEmptyShape>());
  } else if (cs.size() == 1 && cs[0]->center() == Vector3{}) {
    body->shapes.push_back(cs[0]->MakeShape());
  } else {
    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(cs.size()));
    for (auto& c : cs) {
      body->shapes.push_back(c->MakeShape());
      compound->addChildShape(btTransform(btQuaternion::getIdentity(), Bt(c->center())),
                              body->shapes.back().get());
    }
    body->shapes.push_back(std::move(compound));
    body->compound = true;
  }
  shape = body->shapes.back().get();
  shape->setLocalScaling(Bt(Abs(body->scale)));

  // A trigger of a moving object follows its transform; only the solid body is simulated.
  const bool kinematic = rb && (rb->isKinematic() || trigger);
  body->dynamic = rb && !kinematic;
  btScalar mass = body->dynamic ? rb->mass() : 0;
  btVector3 inertia(0, 0, 0);
  if (body->dynamic) {
    if (cs.empty())
      inertia = btVector3(1, 1, 1) * (mass * btScalar(0.1));  // no shape to take it from
    else
      shape->calculateLocalInertia(mass, inertia);
  }
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
  info.m_startWorldTransform = Placement(t);
  if (rb) {
    info.m_linearDamping = std::min(rb->drag(), 1.0f);
    info.m_angularDamping = std::min(rb->angularDrag(), 1.0f);
  }
  body->object = std::make_unique<btRigidBody>(info);
  btRigidBody& o = *body->object;
  o.setUserPointer(body.get());
  int flags = o.getCollisionFlags();
  if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  o.setCollisionFlags(flags);
  int group = btBroadphaseProxy::StaticFilter;
  int mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
  if (kinematic) {
    o.setActivationState(DISABLE_DEACTIVATION);
    // Kinematic bodies meet static ones too: a moving trigger reports a static collider.
    group = btBroadphaseProxy::KinematicFilter;
    mask = btBroadphaseProxy::AllFilter;
  } else if (body->dynamic) {
    group = btBroadphaseProxy::DefaultFilter;
    mask = btBroadphaseProxy::AllFilter;
    if (!rb->useGravity()) o.setFlags(o.getFlags() | BT_DISABLE_WORLD_GRAVITY);
  }
  bullet_->world.addRigidBody(&o, group, mask);
  body->activeBefore = o.isActive();  // static bodies sleep from the start
  if (body->dynamic) {
    o.setLinearVelocity(Bt(rb->velocity_));
    o.setAngularVelocity(Bt(rb->angularVelocity_));
    o.applyCentralForce(Bt(rb->pendingForce_));
  }
  if (rb) rb->pendingForce_ = {};  // a kinematic body takes none
  if (rb && !trigger) {
    body->rb = rb;
    rb->body_ = &o;
  }
  return body;
}

void PhysicsWorld::RemoveBodies(ObjectBodies& bodies) {
  auto remove = [this](std::unique_ptr<Body>& body) {
    if (!body) return;
    if (body->rb) {
      if (body->dynamic) {
        body->rb->velocity_ = Hs(body->object->getLinearVelocity());
        body->rb->angularVelocity_ = Hs(body->object->getAngularVelocity());
      }
      body->rb->body_ = nullptr;
      graveyard_.push_back(body->rb);
    }
    if (body->listed) std::erase(awake_, body.get());
    if (body->rb && !body->dynamic) std::erase(kinematic_, body.get());
    for (auto& c : body->colliders) graveyard_.push_back(c);
    graveyard_.push_back(body->go);
    bullet_->world.removeRigidBody(body->object.get());
    body.reset();
  };
  remove(bodies.solid);
  for (auto& t : bodies.triggers) remove(t);
  bodies.triggers.clear();
}

// ---- Transforms -----------------------------------------------------------------------------

// Static and kinematic bodies follow their transforms; a dynamic body whose transform a script
// moved is moved there (keeping its velocity). A change of scale makes the body again. Only the
// objects whose transforms were written, or that have a parent, are looked at: most bodies rest,
// or were written back by the world itself.
void PhysicsWorld::SyncFromTransforms() {
  bool rescaled = false;
  auto sync = [&](ObjectBodies& ob) {
    if (ob.solid) rescaled |= SyncFromTransform(*ob.solid);
    for (auto& t : ob.triggers) rescaled |= SyncFromTransform(*t);
  };
  for (ObjectBodies* ob : nested_) sync(*ob);
  for (ObjectBodies* ob : moved_) {
    ob->moved = false;
    if (ob->nested) continue;  // synced above
    if (ob->go->transform().parent()) {
      ob->nested = true;
      nested_.push_back(ob);
    }
    sync(*ob);
  }
  moved_.clear();
  // One that lost its parent is watched again; taking the parent away was a write of its own.
  std::erase_if(nested_, [](ObjectBodies* ob) {
    ob->nested = ob->go->transform().parent() != nullptr;
    return !ob->nested;
  });
  if (rescaled) Refresh();
}

// True when the body's scale changed and it must be made again.
bool PhysicsWorld::SyncFromTransform(Body& b) {
  Transform& t = b.go->transform();
  const uint64_t stamp = t.worldPlacementStamp();
  if (stamp == b.stamp) return false;
  b.stamp = stamp;
  const Vector3 position = t.position();
  const Quaternion rotation = t.rotation();
  if (!(t.lossyScale() == b.scale)) {
    MarkDirty(*b.go);
    return true;
  }
  if (position == b.position && SamePlacement(rotation, b.rotation)) return false;
  b.position = position;
  b.rotation = rotation;
  btRigidBody& o = *b.object;
  o.setWorldTransform(Placement(t));
  if (b.dynamic) {
    o.setInterpolationWorldTransform(o.getWorldTransform());
    Wake(o);
  }
  bullet_->world.updateSingleAabb(&o);
  changed_ = true;
  return false;
}

// Writes back the bodies awake after the step (in awakeNext_).
void PhysicsWorld::SyncToTransforms() {
  writingBack_ = true;
  for (Body* b : awakeNext_) {
    if (!b->dynamic) continue;
    // The triggers of the object follow its transform at the next sync.
    if (!b->owner->triggers.empty()) {
      writingBack_ = false;
      b->owner->PlacementChanged();
      writingBack_ = true;
    }
    const btTransform& w = b->object->getWorldTransform();
    const btQuaternion q = w.getRotation();
    Transform& t = b->go->transform();
    t.set_position(Hs(w.getOrigin()));
    t.set_rotation({q.x(), q.y(), q.z(), q.w()});
    // What the transform holds after the conversion to local space, to compare with next step.
    b->position = t.position();
    b->rotation = t.rotation();
    b->stamp = t.worldPlacementStamp();
  }
  writingBack_ = false;
}

// ---- Steps and contacts ---------------------------------------------------------------------

void PhysicsWorld::Step(float dt) {
  if (!(dt > 0)) return;
  Refresh();
  SyncFromTransforms();
  bool anyAwake = false;
  for (Body* b : awake_) {
    b->velocityBefore = b->object->getLinearVelocity();
    b->activeBefore = b->object->isActive();
    anyAwake |= b->activeBefore;
  }
  // One Bullet step of exactly dt: the same steps on every machine.
  bullet_->world.stepSimulation(dt, 0);
  // Bullet wakes only the islands of bodies that are awake: a world that slept stays asleep.
  awakeNext_.clear();
  const auto& moving = bullet_->world.getNonStaticRigidBodies();
  for (int i = 0; anyAwake && i < moving.size(); ++i)
    if (moving[i]->isActive())
      awakeNext_.push_back(static_cast<Body*>(moving[i]->getUserPointer()));
  awakeNext_.insert(awakeNext_.end(), kinematic_.begin(), kinematic_.end());
  SyncToTransforms();
  // Nothing moved, came or went, and Bullet left every manifold as it was: the pairs of the last
  // step stay, with the velocities they had, as long as those were taken while all slept too.
  const bool unchanged = !anyAwake && !changed_ && pairsAsleep_;
  if (!unchanged) CollectPairs();
  pairsAsleep_ = !anyAwake;
  changed_ = false;
  // A body that fell asleep keeps the state it slept with until something wakes it.
  for (Body* b : awake_) b->listed = false;
  for (Body* b : awakeNext_) b->listed = true;
  for (Body* b : awake_)
    if (!b->listed) {
      b->velocityBefore = b->object->getLinearVelocity();
      b->activeBefore = false;
    }
  awake_.swap(awakeNext_);
  // What a callback removes during the delivery is kept for the next step's exits.
  const size_t buried = graveyard_.size();
  Deliver(unchanged);
  graveyard_.erase(graveyard_.begin(), graveyard_.begin() + static_cast<ptrdiff_t>(buried));
}

void PhysicsWorld::CollectPairs() {
  current_.clear();
  currentPoints_.clear();
  currentRuns_.clear();
  size_t cursor = 0;  // in runs_
  btCollisionDispatcher& d = bullet_->dispatcher;
  const int manifolds = d.getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    btPersistentManifold* m = d.getManifoldByIndexInternal(i);
    const int n = m->getNumContacts();
    if (n == 0) continue;
    auto* b0 = static_cast<Body*>(m->getBody0()->getUserPointer());
    auto* b1 = static_cast<Body*>(m->getBody1()->getUserPointer());
    if (!b0 || !b1) continue;
    const bool trigger = b0->trigger || b1->trigger;
    // Bodies that simulation does not move report only overlaps with triggers.
    if (!trigger && !b0->dynamic && !b1->dynamic) continue;
    const size_t manifoldFirst = current_.size();
    // Bullet leaves the manifold of two bodies that rested through the step as it was.
    const bool reused = !b0->activeBefore && !b1->activeBefore && ReusePairs(m, cursor, *b0, *b1);
    for (int k = 0; k < n && !reused; ++k) {
      const btManifoldPoint& p = m->getContactPoint(k);
      if (p.getDistance() > kTouchDistance) continue;
      Collider* c0 = b0->ColliderAt(p.m_index0);
      Collider* c1 = b1->ColliderAt(p.m_index1);
      if (!c0 || !c1) continue;
      bool seen = false;
      for (size_t j = manifoldFirst; j < current_.size() && !seen; ++j)
        seen = (current_[j].a == c0 && current_[j].b == c1) ||
               (current_[j].a == c1 && current_[j].b == c0);
      if (seen) continue;
      // A new pair of this manifold: take every point of its two colliders.
      const bool swap = c1->GetInstanceID() < c0->GetInstanceID();
      Pair pair;
      pair.a = swap ? c1 : c0;
      pair.b = swap ? c0 : c1;
      pair.key = (static_cast<uint64_t>(static_cast<uint32_t>(pair.a->GetInstanceID())) << 32) |
                 static_cast<uint32_t>(pair.b->GetInstanceID());
      Body* ba = swap ? b1 : b0;
      Body* bb = swap ? b0 : b1;
      pair.rbA = ba->trigger ? nullptr : ba->rb.get();
      pair.rbB = bb->trigger ? nullptr : bb->rb.get();
      pair.velocityA = Hs(ba->velocityBefore);
      pair.velocityB = Hs(bb->velocityBefore);
      pair.trigger = trigger;
      pair.swapped = swap;
      pair.first = static_cast<uint32_t>(currentPoints_.size());
      for (int q = k; q < n; ++q) {
        const btManifoldPoint& r = m->getContactPoint(q);
        if (r.getDistance() > kTouchDistance || b0->ColliderAt(r.m_index0) != c0 ||
            b1->ColliderAt(r.m_index1) != c1)
          continue;
        // Bullet's normal points from body 1 towards body 0.
        const btVector3 n0 = r.m_normalWorldOnB;
        currentPoints_.push_back({Hs((r.m_positionWorldOnA + r.m_positionWorldOnB) * 0.5f),
                                  Hs(swap ? -n0 : n0), r.getDistance()});
      }
      pair.count = static_cast<uint32_t>(currentPoints_.size()) - pair.first;
      current_.push_back(pair);
    }
    if (current_.size() > manifoldFirst)
      currentRuns_.push_back({m, static_cast<uint32_t>(manifoldFirst),
                              static_cast<uint32_t>(current_.size() - manifoldFirst)});
  }
  // Bullet keeps its manifolds in the order they were made, which is mostly this order already.
  // Sorting moves the pairs away from their runs, which are then walked again next step.
  auto byKey = [](const Pair& x, const Pair& y) { return x.key < y.key; };
  if (!std::is_sorted(current_.begin(), current_.end(), byKey)) {
    std::sort(current_.begin(), current_.end(), byKey);
    currentRuns_.clear();
  }
}

// Copies last step's pairs of `manifold` (found at or a little after `cursor`, as the
// dispatcher's order rarely changes) with the velocities of this step.
bool PhysicsWorld::ReusePairs(const void* manifold, size_t& cursor, const Body& b0,
                              const Body& b1) {
  constexpr size_t kLookAhead = 8;
  size_t r = cursor;
  const size_t end = std::min(runs_.size(), cursor + kLookAhead);
  while (r < end && runs_[r].manifold != manifold) ++r;
  if (r == end) return false;
  cursor = r + 1;
  for (uint32_t k = 0; k < runs_[r].count; ++k) {
    Pair pair = pairs_[runs_[r].first + k];
    pair.velocityA = Hs((pair.swapped ? b1 : b0).velocityBefore);
    pair.velocityB = Hs((pair.swapped ? b0 : b1).velocityBefore);
    const uint32_t from = pair.first;
    pair.first = static_cast<uint32_t>(currentPoints_.size());
    currentPoints_.insert(currentPoints_.end(), points_.begin() + from,
                          points_.begin() + from + pair.count);
    current_.push_back(pair);
  }
  return true;
}

// Whether the collider's object has a component that may take contacts. Most objects have none:
// they cost a look at the collider, and a look at each component when their list changed.
bool PhysicsWorld::Listens(Collider& c) {
  GameObject* go = c.gameObject();
  if (!go) return false;
  if (c.listenersVersion_ != go->componentsVersion()) {
    c.listenersVersion_ = go->componentsVersion();
    const auto& components = go->components();
    c.listeners_ = std::any_of(components.begin(), components.end(),
                               [](const auto& component) { return !TakesNoContacts(*component); });
  }
  return c.listeners_;
}

// Walks the pairs of the last step and of this one in the order of their colliders' numbers:
// a pair only in this step enters, one in both stays, one only in the last step exits.
void PhysicsWorld::Deliver(bool unchanged) {
  if (unchanged) {
    for (const Pair& p : pairs_) {
      const ContactPoint* points = points_.data() + p.first;
      if (Listens(*p.a)) DeliverTo(p, true, kStay, points);
      if (Listens(*p.b)) DeliverTo(p, false, kStay, points);
    }
    return;
  }
  size_t i = 0, j = 0;
  while (i < pairs_.size() || j < current_.size()) {
    if (j == current_.size() || (i < pairs_.size() && pairs_[i].key < current_[j].key)) {
      if (Listens(*pairs_[i].a)) DeliverTo(pairs_[i], true, kExit, nullptr);
      if (Listens(*pairs_[i].b)) DeliverTo(pairs_[i], false, kExit, nullptr);
      ++i;
      continue;
    }
    const bool stays = i < pairs_.size() && pairs_[i].key == current_[j].key;
    const Pair& p = current_[j];
    const ContactPoint* points = currentPoints_.data() + p.first;
    if (Listens(*p.a)) DeliverTo(p, true, stays ? kStay : kEnter, points);
    if (Listens(*p.b)) DeliverTo(p, false, stays ? kStay : kEnter, points);
    if (stays) ++i;
    ++j;
  }
  pairs_.swap(current_);
  points_.swap(currentPoints_);
  runs_.swap(currentRuns_);
}

// Runs the hook of `event` on the live components of one side's object, as the other side sees
// it. An error in a hook is logged as the frame loop logs a failing hook; the others still run.
void PhysicsWorld::DeliverTo(const Pair& pair, bool sideA, int event, const ContactPoint* points) {
  Collider* self = sideA ? pair.a : pair.b;
  Collider* other = sideA ? pair.b : pair.a;
  GameObject* go = self->gameObject();
  if (!go || !go->activeInHierarchy()) return;
  const auto& components = go->components();
  if (std::none_of(components.begin(), components.end(),
                   [](const auto& c) { return !TakesNoContacts(*c) && c->isActiveAndEnabled(); }))
    return;
  // A hook may destroy anything: the object and the components to run stay alive meanwhile.
  const std::shared_ptr<Object> hold = go->shared_from_this();
  receivers_.assign(components.begin(), components.end());
  bool recorded = false;
  for (auto& c : receivers_) {
    if (TakesNoContacts(*c) || !c->isActiveAndEnabled()) continue;
    const char* hook = nullptr;
    try {
      if (pair.trigger) {
        static constexpr const char* kHooks[] = {"OnOverlapEnter", "OnOverlapStay",
                                                 "OnOverlapExit"};
        hook = kHooks[event];
        if (event == kEnter)
          c->OnOverlapEnter(*other);
        else if (event == kStay)
          c->OnOverlapStay(*other);
        else
          c->OnOverlapExit(*other);
        continue;
      }
      static constexpr const char* kHooks[] = {"OnContactEnter", "OnContactStay", "OnContactExit"};
      hook = kHooks[event];
      if (!recorded) {
        recorded = true;
        record_.collider = Ref<Collider>(other);
        record_.gameObject = Ref<GameObject>(other->gameObject());
        record_.rigidbody = Ref<Rigidbody>(sideA ? pair.rbB : pair.rbA);
        record_.relativeVelocity =
            sideA ? pair.velocityB - pair.velocityA : pair.velocityA - pair.velocityB;
        record_.contacts.clear();
        if (points)
          for (uint32_t k = 0; k < pair.count; ++k) {
            ContactPoint cp = points[k];
            if (!sideA) cp.normal = cp.normal * -1.0f;
            record_.contacts.push_back(cp);
          }
      }
      if (event == kEnter)
        c->OnContactEnter(record_);
      else if (event == kStay)
        c->OnContactStay(record_);
      else
        c->OnContactExit(record_);
    } catch (const std::exception& e) {
      Log::LogError(std::string("Unhandled error in ") + hook + " of '" + go->name() +
                    "': " + e.what());
    }
  }
  receivers_.clear();
}

// ---- Queries --------------------------------------------------------------------------------

namespace {

// The nearest hit, and which child of a compound it was.
struct NearestRay : btCollisionWorld::ClosestRayResultCallback {
  using ClosestRayResultCallback::ClosestRayResultCallback;
  int child = -1;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
  }
};

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(Vector3 origin, Vector3 direction,
                                                float maxDistance) {
  const btVector3 dir = Bt(direction);
  if (dir.fuzzyZero() || maxDistance < 0) return std::nullopt;
  Refresh();
  SyncFromTransforms();
  const btScalar length = std::min(maxDistance, Physics::kMaxRayDistance);
  const btVector3 from = Bt(origin);
  const btVector3 to = from + dir.normalized() * length;
  NearestRay ray(from, to);
  bullet_->world.rayTest(from, to, ray);
  if (!ray.hasHit() || !ray.m_collisionObject) return std::nullopt;
  auto* body = static_cast<Body*>(ray.m_collisionObject->getUserPointer());
  if (!body) return std::nullopt;
  RaycastHit hit;
  hit.collider = Ref<Collider>(body->ColliderAt(ray.child));
  hit.point = Hs(ray.m_hitPointWorld);
  hit.normal = Hs(ray.m_hitNormalWorld.normalized());
  hit.distance = ray.m_closestHitFraction * length;
  return hit;
}

}  // namespace hs
