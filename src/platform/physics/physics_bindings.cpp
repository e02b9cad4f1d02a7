#include "platform/physics/physics_bindings.h"

#include "platform/physics/physics.h"
#include "platform/script/bind.h"

namespace hs {

void RegisterPhysicsBindings(script::ScriptDomain& d, ComponentFactorySink addFactory) {
  d.Class<Collider, Component>(
       "Collider",
       "A collision volume of a scene object: solid, or a trigger that reports overlaps.")
      .Property("isTrigger", &Collider::isTrigger, &Collider::set_isTrigger,
                "When true the volume pushes nothing and reports overlaps (OnOverlapEnter, ...) "
                "instead of contacts.")
      .Property("attachedRigidbody", &Collider::attachedRigidbody,
                "The Rigidbody of the same object, or nil.");
  d.Class<BoxCollider, Collider>("BoxCollider", "A box-shaped collision volume.");
  d.Class<SphereCollider, Collider>("SphereCollider", "A sphere-shaped collision volume.")
      .Property("radius", &SphereCollider::radius, &SphereCollider::set_radius,
                "Radius in local units, 0 to 1e6 (0.5 by default).");
  d.Class<CapsuleCollider, Collider>(
       "CapsuleCollider", "A cylinder with half spheres at its ends, along one local axis.")
      .Property("radius", &CapsuleCollider::radius, &CapsuleCollider::set_radius,
                "Radius of the cylinder and its ends, 0 to 1e6 (0.5 by default).")
      .Property("height", &CapsuleCollider::height, &CapsuleCollider::set_height,
                "Whole length, the ends included, 0 to 1e6 (2 by default).")
      .Property("direction", &CapsuleCollider::direction, &CapsuleCollider::set_direction,
                "The local axis it lies along: 0 x, 1 y (the default), 2 z.");

  d.Class<Rigidbody, Component>(
       "Rigidbody",
       "Moves its object by simulation (gravity, contacts, velocity), stepped in fixed steps.")
      .Property("mass", &Rigidbody::mass, &Rigidbody::set_mass,
                "Kilograms, more than 0 and at most 1e9 (1 by default).")
      .Property("useGravity", &Rigidbody::useGravity, &Rigidbody::set_useGravity,
                "Whether gravity pulls the body (true by default).")
      .Property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::set_isKinematic,
                "When true the body follows its transform and pushes others without being "
                "pushed.")
      .Property("drag", &Rigidbody::drag, &Rigidbody::set_drag,
                "Linear damping, 0 (none, the default) up; 1 and more stop it at once.")
      .Property("angularDrag", &Rigidbody::angularDrag, &Rigidbody::set_angularDrag,
                "Angular damping, 0 up (0.05 by default).")
      .Method("IsSleeping", &Rigidbody::IsSleeping,
              "True while the body rests and is not simulated until something wakes it.")
      .Method("WakeUp", &Rigidbody::WakeUp, "Makes a resting body simulated again.");

  d.Class<ContactPoint>("ContactPoint", "One point of a contact, in world space.")
      .ReadOnlyField("separation", &ContactPoint::separation,
                     "Distance between the two surfaces at the point; negative while they "
                     "overlap.");
  d.Class<Collision>("Collision",
                     "What a contact hook receives about a collision: the other side of it.")
      .Property(
          "collider", [](const Collision& c) { return c.collider.get(); },
          "The other object's collider (nil once it is destroyed).")
      .Property(
          "gameObject", [](const Collision& c) { return c.gameObject.get(); },
          "The other scene object (nil once it is destroyed).")
      .Property(
          "rigidbody", [](const Collision& c) { return c.rigidbody.get(); },
          "The other object's Rigidbody, or nil.")
      .ReadOnlyField("contacts", &Collision::contacts,
                     "The contact points (ContactPoint records, a 1-based table); empty in an "
                     "exit.")
      .Property("contactCount", &Collision::contactCount, "Number of contact points.");
  d.Class<RaycastHit>("RaycastHit", "The nearest collider a ray met.")
      .Property(
          "collider", [](const RaycastHit& h) { return h.collider.get(); },
          "The collider that was hit.")
      .ReadOnlyField("distance", &RaycastHit::distance, "Distance from the ray's origin.");

  addFactory(d, "BoxCollider", [](GameObject& g) { return g.AddComponent<BoxCollider>(); });
  addFactory(d, "SphereCollider", [](GameObject& g) { return g.AddComponent<SphereCollider>(); });
  addFactory(d, "CapsuleCollider", [](GameObject& g) { return g.AddComponent<CapsuleCollider>(); });
  addFactory(d, "Rigidbody", [](GameObject& g) { return g.AddComponent<Rigidbody>(); });
}

}  // namespace hs
