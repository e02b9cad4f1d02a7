// The physics world of a runtime: the Bullet world of its colliders and rigid bodies, stepped once
// per fixed step, and the pairs that touch, whose enter, stay and exit reach the components of
// both objects.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/physics.h"

class btRigidBody;

namespace hs {

class Runtime;

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // The current runtime's world, made on first use; TryCurrent does not make one.
  static PhysicsWorld& Current();
  static PhysicsWorld* TryCurrent();

  // The bodies of this object are made again before the next step or query: a physics component
  // of it was enabled, disabled or changed.
  void MarkDirty(GameObject& go);

  // Wakes a body of this world; the world looks only at the bodies it knows to be awake.
  static void Wake(btRigidBody& body);

  // One fixed step of `dt` seconds: bodies made from what changed, static and kinematic bodies
  // moved to their transforms, one Bullet step, dynamic bodies written back to their transforms,
  // then the contact events. The frame loop calls it with Time.fixedDeltaTime.
  void Step(float dt);

  std::optional<RaycastHit> Raycast(Vector3 origin, Vector3 direction, float maxDistance);
  Vector3 gravity() const { return gravity_; }
  void set_gravity(Vector3 value);

  // Pairs that touched at the end of the last step.
  size_t pairCount() const;

 private:
  struct Body;
  struct ObjectBodies;
  struct Pair;
  struct Bullet;

  void Refresh();
  void Rebuild(GameObject& go, ObjectBodies& bodies);
  void RemoveBodies(ObjectBodies& bodies);
  std::unique_ptr<Body> MakeBody(GameObject& go, std::vector<std::shared_ptr<Collider>> colliders,
                                 const std::shared_ptr<Rigidbody>& rb, bool trigger);
  void Unlist(ObjectBodies& bodies);
  void ListAwake(Body& body);
  void SyncFromTransforms();
  bool SyncFromTransform(Body& body);
  void SyncToTransforms();
  void CollectPairs();
  bool ReusePairs(const void* manifold, size_t& cursor, const Body& b0, const Body& b1);
  void Deliver(bool unchanged);
  static bool Listens(Collider& c);
  void DeliverTo(const Pair& pair, bool sideA, int event, const ContactPoint* points);

  std::unique_ptr<Bullet> bullet_;
  Vector3 gravity_{0, -9.81f, 0};
  // By the object's instance number, so bodies enter the Bullet world, and contacts are found,
  // in the same order on every machine.
  std::map<int, std::unique_ptr<ObjectBodies>> objects_;
  std::map<int, std::weak_ptr<Object>> dirty_;
  // The objects whose transforms were written since the last sync, and those under a parent,
  // whose world placement changes with the parent's and are looked at on every sync.
  std::vector<ObjectBodies*> moved_, nested_;
  // The bodies that may be awake (moving or kinematic): awake after the last step or woken since.
  // The others sleep, or are static, and keep the state they had when they fell asleep.
  std::vector<Body*> awake_, awakeNext_;
  std::vector<Body*> kinematic_;  // never sleep
  bool writingBack_ = false;      // the world writes dynamic bodies back: not a move
  bool changed_ = false;          // bodies made, removed or moved since the last pairs
  bool pairsAsleep_ = false;      // the last pairs were gathered in a step that began all asleep
  std::vector<Pair> pairs_;       // touching after the last step, by their colliders' numbers
  std::vector<Pair> current_;     // being gathered
  std::vector<ContactPoint> points_, currentPoints_;  // the pairs' contact points, in runs
  // The pairs each manifold gave, in the dispatcher's order: a manifold whose bodies rested
  // through the step gives last step's pairs again without walking its points.
  struct ManifoldRun {
    const void* manifold = nullptr;
    uint32_t first = 0, count = 0;  // in pairs_ / current_
  };
  std::vector<ManifoldRun> runs_, currentRuns_;
  // What removed bodies held, kept until the exits of their pairs have been delivered.
  std::vector<std::shared_ptr<Object>> graveyard_;
  std::vector<std::shared_ptr<Component>> receivers_;  // scratch of the delivery
  Collision record_;                                   // scratch of the delivery
  Runtime* runtime_ = nullptr;
  int passId_ = 0;
};

}  // namespace hs
