/*
 * Describes the physics types to the script engine: each class becomes a script class with
 * properties, methods and help text, and the four concrete components also get a factory that
 * scripts use to add them. Nothing is simulated here. Most entries point straight at C++ members,
 * and a small lambda stands in where an argument may be left out or a reference has to be resolved
 * first. The records for contacts and ray hits are filled by PhysicsWorld and are only read from
 * script. The order matters: Component must already be registered, and Collider comes before the
 * shapes that derive from it.
 */
#include "platform/physics/physics_bindings.h"

#include "platform/physics/physics.h"
#include "platform/script/bind.h"

namespace hs {

// Call it once Component is registered in `d`. `addFactory` is a plain function pointer, so it can
// carry no state of its own and is handed the domain on each call.
void RegisterPhysicsBindings(script::ScriptDomain& d, ComponentFactorySink addFactory) {
  // With a mass of 2 and a step of 0.02 s, a vector of length 10 changes the speed by 0.1 as Force
  // (10 / 2 * 0.02), 5 as Impulse, 0.2 as Acceleration and 10 as VelocityChange.
  d.Enum<ForceMode>("ForceMode",
                    {{"Force", ForceMode::Force},
                     {"Impulse", ForceMode::Impulse},
                     {"VelocityChange", ForceMode::VelocityChange},
                     {"Acceleration", ForceMode::Acceleration}},
                    "How AddForce applies its vector: Force and Acceleration act over the next "
                    "step (Acceleration ignores the mass), Impulse and VelocityChange at once.");
  // isTrigger decides which body the collider goes into: PhysicsWorld::Rebuild gathers an object's
  // solid colliders into one body and gives each trigger its own. A centre other than zero makes
  // that body a compound shape, with the collider as a shifted child.
  d.Class<Collider, Component>(
       "Collider",
       "A collision volume of a scene object: solid, or a trigger that reports overlaps.")
      .Property("isTrigger", &Collider::isTrigger, &Collider::set_isTrigger,
                "When true the volume pushes nothing and reports overlaps (OnOverlapEnter, ...) "
                "instead of contacts.")
      .Property("center", &Collider::center, &Collider::set_center,
                "The volume's centre in the object's local space (a Vector3 copy; assign one "
                "to move it).")
      .Property("attachedRigidbody", &Collider::attachedRigidbody,
                "The Rigidbody of the same object, or nil.");
  // The size is unscaled; MakeBody applies the absolute value of the object's world scale, so a
  // mirrored object keeps a valid box. Size (2, 1, 2) under scale (-3, 1, 1) is 6 by 1 by 2 in the
  // world.
  d.Class<BoxCollider, Collider>("BoxCollider", "A box-shaped collision volume.")
      .Property("size", &BoxCollider::size, &BoxCollider::set_size,
                "Edge lengths in local units, each 0 to 1e6 ((1, 1, 1) by default).");
  // The default radius makes a sphere 1 unit across, as wide as the default box.
  d.Class<SphereCollider, Collider>("SphereCollider", "A sphere-shaped collision volume.")
      .Property("radius", &SphereCollider::radius, &SphereCollider::set_radius,
                "Radius in local units, 0 to 1e6 (0.5 by default).");
  // The ends are part of the height: the defaults leave 2 - 2 * 0.5 = 1 unit of straight cylinder
  // between them.
  d.Class<CapsuleCollider, Collider>(
       "CapsuleCollider", "A cylinder with half spheres at its ends, along one local axis.")
      .Property("radius", &CapsuleCollider::radius, &CapsuleCollider::set_radius,
                "Radius of the cylinder and its ends, 0 to 1e6 (0.5 by default).")
      .Property("height", &CapsuleCollider::height, &CapsuleCollider::set_height,
                "Whole length, the ends included, 0 to 1e6 (2 by default).")
      .Property("direction", &CapsuleCollider::direction, &CapsuleCollider::set_direction,
                "The local axis it lies along: 0 x, 1 y (the default), 2 z.");

  // A dynamic body's velocities outlive a rebuild, such as after a change of scale: RemoveBodies
  // saves them in the component and MakeBody puts them on the new body. MakeBody also caps both
  // dampings at 1, so a drag of 3 acts as 1.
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
      .Property("velocity", &Rigidbody::velocity, &Rigidbody::set_velocity,
                "World-space metres per second (a Vector3 copy; assign one to change it).")
      .Property("angularVelocity", &Rigidbody::angularVelocity, &Rigidbody::set_angularVelocity,
                "Radians per second about each world axis.")
      .Property("position", &Rigidbody::position, &Rigidbody::set_position,
                "The object's world position; assigning moves it there at once (a kinematic "
                "body jumps without pushing).")
      .Property("rotation", &Rigidbody::rotation, &Rigidbody::set_rotation,
                "The object's world rotation; assigning turns it at once.")
      .Method("MovePosition", &Rigidbody::MovePosition,
              {"Moves the body to a world position in the next step; a kinematic body sweeps "
               "there and pushes dynamic bodies in its way.",
               "position"})
      .Method("MoveRotation", &Rigidbody::MoveRotation,
              {"Turns the body to a world rotation in the next step.", "rotation"})
      .Method("AddForce",
              [](Rigidbody& r, Vector3 force, std::optional<ForceMode> mode) {
                // A member pointer does not carry C++ default arguments, so the optional supplies
                // the default mode here.
                r.AddForce(force, mode.value_or(ForceMode::Force));
              },
              {"Pushes the body through its centre of mass; `mode` is a ForceMode (Force when "
               "left out). A kinematic body ignores it.",
               "force, mode"})
      .Method("IsSleeping", &Rigidbody::IsSleeping,
              "True while the body rests and is not simulated until something wakes it.")
      .Method("WakeUp", &Rigidbody::WakeUp, "Makes a resting body simulated again.")
      .Method("Sleep", &Rigidbody::Sleep,
              "Stops the body and puts it to sleep until something touches or moves it.");

  // Points up to 0.005 apart still count as touching, so `separation` can be slightly positive in
  // a resting contact. `point` is the midpoint between the two surfaces. The normal is stored once
  // per pair and negated for the second collider.
  d.Class<ContactPoint>("ContactPoint", "One point of a contact, in world space.")
      .ReadOnlyField("point", &ContactPoint::point, "Where the two surfaces touch (a Vector3).")
      .ReadOnlyField("normal", &ContactPoint::normal,
                     "Unit normal from the other collider towards the receiving one.")
      .ReadOnlyField("separation", &ContactPoint::separation,
                     "Distance between the two surfaces at the point; negative while they "
                     "overlap.");
  // The three references are resolved at each read, so a kept record does not hand out a stale
  // pointer. If the receiver moves at (2, 0, 0) and the other body at (-1, 0, 0), relativeVelocity
  // is (-3, 0, 0). An exit carries the velocities stored with the pair while it still touched.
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
      .ReadOnlyField("relativeVelocity", &Collision::relativeVelocity,
                     "The other body's velocity relative to the receiving one, from before the "
                     "step that found the contact (a Vector3).")
      .ReadOnlyField("contacts", &Collision::contacts,
                     "The contact points (ContactPoint records, a 1-based table); empty in an "
                     "exit.")
      .Property("contactCount", &Collision::contactCount, "Number of contact points.");
  // `distance` is the hit fraction times the ray's length, whatever the length of the direction
  // given: a fraction of 0.25 on a ray of 10 is 2.5.
  d.Class<RaycastHit>("RaycastHit", "The nearest collider a ray met.")
      .Property(
          "collider", [](const RaycastHit& h) { return h.collider.get(); },
          "The collider that was hit.")
      .ReadOnlyField("point", &RaycastHit::point, "Where the ray met the collider (world space).")
      .ReadOnlyField("normal", &RaycastHit::normal, "The unit surface normal at the point.")
      .ReadOnlyField("distance", &RaycastHit::distance, "Distance from the ray's origin.")
      .Property(
          "transform",
          [](const RaycastHit& h) { return h.collider ? &h.collider->transform() : nullptr; },
          "The Transform of the collider that was hit.")
      .Property(
          "rigidbody",
          [](const RaycastHit& h) {
            // Looked up when the script reads it, not when the ray was cast, unlike Collision's
            // rigidbody, which is recorded with the contact.
            return h.collider ? h.collider->attachedRigidbody() : nullptr;
          },
          "The Rigidbody of the collider that was hit, or nil.");
  // PhysicsWorld::set_gravity also wakes the dynamic bodies, since a sleeping one would otherwise
  // stay at rest under the new gravity.
  d.Class<Physics>("Physics", "Queries and settings of the physics world.")
      .StaticFunction(
          "Raycast",
          [](Vector3 origin, Vector3 direction, std::optional<float> maxDistance) {
            // A given distance above 1e7 is cut to that length, and a negative one finds nothing.
            // The world takes in pending component and transform changes before casting, so a
            // script can move an object and hit it in its new place at once.
            return Physics::Raycast(origin, direction,
                                    maxDistance.value_or(Physics::kMaxRayDistance));
          },
          {"The nearest collider (triggers included) the ray from `origin` along `direction` "
           "meets within `maxDistance` (1e7 when left out): a RaycastHit, or nil when it meets "
           "none. Use it as `local hit = Physics.Raycast(origin, direction)`.",
           "origin, direction, maxDistance"})
      .StaticProperty("gravity", &Physics::gravity, &Physics::set_gravity,
                      "The acceleration of every body that uses gravity, in metres per second "
                      "squared ((0, -9.81, 0) by default).");

  // Collider itself gets no factory: its MakeShape is pure virtual, so only the concrete shapes
  // can be created.
  addFactory(d, "BoxCollider", [](GameObject& g) { return g.AddComponent<BoxCollider>(); });
  addFactory(d, "SphereCollider", [](GameObject& g) { return g.AddComponent<SphereCollider>(); });
  addFactory(d, "CapsuleCollider", [](GameObject& g) { return g.AddComponent<CapsuleCollider>(); });
  // Rebuild uses the first enabled Rigidbody of an object and passes over further ones. Without a
  // solid collider the body gets an empty shape, so it still moves but touches nothing.
  addFactory(d, "Rigidbody", [](GameObject& g) { return g.AddComponent<Rigidbody>(); });
}

}  // namespace hs
