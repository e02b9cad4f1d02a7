// Colliders and rigid bodies on Bullet: contact and overlap events through the hooks, transforms
// synced both ways, ray casts, component kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/component_kinds.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

// Counts the hooks it gets and keeps the last collision record.
class Recorder : public Component {
 public:
  // A hook raises its counter by one per call, so comparing two reads of a counter tells how many
  // calls came between them. Enter, stay and exit are kept apart for contacts and for overlaps,
  // because a trigger must raise only the overlap ones.
  int enter = 0, stay = 0, exit = 0;
  int overlapEnter = 0, overlapStay = 0, overlapExit = 0;
  int fixedSteps = 0;
  int stepAtEnter = -1;  // the fixed step of the first enter
  Collision first;       // the record of the first enter
  Collider* other = nullptr;
  bool throwOnEnter = false;
  void OnFixedStep() override { ++fixedSteps; }
  void OnContactEnter(const Collision& c) override {
    // The count goes up before anything else happens, so only the first enter fills the record. A
    // box that bounces or is dropped again raises enter but leaves first and stepAtEnter as they
    // were.
    if (enter++ == 0) {
      first = c;
      stepAtEnter = fixedSteps;
    }
    // Thrown after the count and the record are stored, so a test that waits for enter to reach 1
    // still ends when the hook fails.
    if (throwOnEnter) throw std::runtime_error("enter failed");
  }
  void OnContactStay(const Collision&) override { ++stay; }
  void OnContactExit(const Collision&) override { ++exit; }
  void OnOverlapEnter(Collider& c) override {
    ++overlapEnter;
    // A plain pointer, overwritten by each overlap enter, so it names the latest collider and owns
    // nothing.
    other = &c;
  }
  void OnOverlapStay(Collider&) override { ++overlapStay; }
  void OnOverlapExit(Collider&) override { ++overlapExit; }
};

// Builds small scenes and drives them by hand. Floor and Box leave their recorder, and Box its
// body, in the fixture's pointers, where each call replaces those of the call before. A test that
// makes a second box must first copy the pointers it still needs.
class PhysicsTest : public testing::RuntimeTest {
 protected:
  static constexpr float kStep = 0.02f;
  // The player gets the same step that Steps uses, so counts from the frame loop and from direct
  // stepping mean the same simulated time.
  PhysicsTest() { player().SetFixedDeltaTime(kStep); }

  // Has a collider but no Rigidbody, which makes it static: it holds things up and does not fall.
  // Centred on the origin, it reaches from -10 to 10 in x and z.
  GameObject* Floor() {
    auto* go = GameObject::Create("Floor");
    go->AddComponent<BoxCollider>()->set_size({20, 1, 20});  // top at y = 0.5
    floorRecorder = go->AddComponent<Recorder>();
    return go;
  }
  GameObject* Box(Vector3 at, bool body = true) {
    auto* go = GameObject::Create("Box");
    go->transform().set_position(at);
    go->AddComponent<BoxCollider>();
    // With body false, rb still points at the body of an earlier box, or is null if there was
    // none.
    if (body) rb = go->AddComponent<Rigidbody>();
    boxRecorder = go->AddComponent<Recorder>();
    return go;
  }
  // Steps the world directly, one fixed step each, as the frame loop does after OnFixedStep.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) PhysicsWorld::Current().Step(kStep);
  }
  // The condition is tested after each step, so at least one step runs and the caller sees the
  // state right after the step that met it. At the limit, 500 steps or 10 simulated seconds, it
  // records a failure but returns, so the rest of the test still runs.
  int StepsUntil(const std::function<bool()>& done, int limit = 500) {
    for (int i = 1; i <= limit; ++i) {
      Steps(1);
      if (done()) return i;
    }
    ADD_FAILURE() << "condition not reached";
    return limit;
  }

  Recorder* floorRecorder = nullptr;
  Recorder* boxRecorder = nullptr;
  Rigidbody* rb = nullptr;
};

TEST_F(PhysicsTest, FallingBoxEntersOnceStaysEachStepAndExitsWhenLifted) {
  GameObject* floor = Floor();
  GameObject* box = Box({0, 3, 0});
  StepsUntil([&] { return boxRecorder->enter > 0; });
  // Both sides hear of the contact in the same step. The stays begin only with the next step, so
  // the step of the enter has none.
  EXPECT_EQ(floorRecorder->enter, 1);
  EXPECT_EQ(boxRecorder->stay, 0);

  // The box's record is about the floor, seen from the box.
  const Collision& c = boxRecorder->first;
  EXPECT_EQ(c.gameObject.get(), floor);
  EXPECT_EQ(c.collider.get(), floor->GetComponent<BoxCollider>());
  // The floor has no Rigidbody, so the record of the box has no body to name.
  EXPECT_EQ(c.rigidbody.get(), nullptr);
  ASSERT_GT(c.contactCount(), 0);
  for (auto& p : c.contacts) {
    EXPECT_NEAR(p.normal.y, 1, 1e-3) << "the normal points from the floor to the box";
    EXPECT_NEAR(p.point.y, 0.5, 0.05);
    // A contact may be reported slightly before the surfaces meet, so a small positive gap is
    // allowed.
    EXPECT_LE(p.separation, 0.005f);
  }
  // The box falls 2 units, from y = 3 to y = 1, and lands at about sqrt(2 * 9.81 * 2) = 6.3 units
  // a second. The velocity is that of the other side seen from this one, so it is positive here
  // and negative in the record of the floor.
  EXPECT_GT(c.relativeVelocity.y, 5) << "the floor comes up at the falling box";
  // The floor's record names the box and its body, normals reversed.
  EXPECT_EQ(floorRecorder->first.rigidbody.get(), rb);
  EXPECT_NEAR(floorRecorder->first.contacts.at(0).normal.y, -1, 1e-3);
  EXPECT_LT(floorRecorder->first.relativeVelocity.y, -5);

  Steps(100);
  EXPECT_EQ(boxRecorder->enter, 1);
  // Exactly one stay per step: a resting pair must neither skip a step nor be reported once per
  // contact point.
  EXPECT_EQ(boxRecorder->stay, 100);
  EXPECT_EQ(floorRecorder->stay, 100);
  EXPECT_EQ(boxRecorder->exit, 0);
  EXPECT_NEAR(box->transform().position().y, 1.0, 0.02) << "resting on the floor's top";

  // A write to the transform moves the dynamic body at once, without a sweep. The next step finds
  // the pair apart and sends the exit in place of a stay.
  box->transform().set_position({0, 5, 0});
  Steps(1);
  EXPECT_EQ(boxRecorder->exit, 1);
  EXPECT_EQ(floorRecorder->exit, 1);
  EXPECT_EQ(boxRecorder->stay, 100);

  // It falls again: a new contact.
  StepsUntil([&] { return boxRecorder->enter == 2; });
  EXPECT_EQ(boxRecorder->exit, 1);
}

TEST_F(PhysicsTest, TriggerVolumeReportsOverlapsAndPushesNothing) {
  Floor();
  auto* volume = GameObject::Create("Volume");
  volume->transform().set_position({0, 3, 0});
  auto* trigger = volume->AddComponent<BoxCollider>();
  trigger->set_isTrigger(true);
  // The volume reaches from y = 2.5 to y = 3.5. With its half height of 0.5 the box overlaps it
  // while its centre is between y = 4 and y = 2, and it starts clear at y = 6.
  trigger->set_size({4, 1, 4});
  auto* volumeRecorder = volume->AddComponent<Recorder>();
  GameObject* box = Box({0, 6, 0});

  StepsUntil([&] { return boxRecorder->overlapEnter > 0; });
  EXPECT_EQ(volumeRecorder->overlapEnter, 1);
  EXPECT_EQ(boxRecorder->other, trigger);
  EXPECT_EQ(volumeRecorder->other, box->GetComponent<BoxCollider>());
  int stays = 0;
  // Counts the steps between enter and exit. The step that brings the exit is left out, since it
  // brings no stay, and the bound of 200 ends the loop if no exit comes.
  while (boxRecorder->overlapExit == 0 && stays < 200) {
    Steps(1);
    if (boxRecorder->overlapExit == 0) ++stays;
  }
  EXPECT_EQ(boxRecorder->overlapStay, stays);
  EXPECT_EQ(volumeRecorder->overlapStay, stays);
  // The box needs about 0.26 seconds to fall from y = 4 to y = 2, some 13 steps, so more than 3
  // leaves a wide margin.
  EXPECT_GT(stays, 3);
  EXPECT_EQ(volumeRecorder->overlapExit, 1);
  EXPECT_EQ(boxRecorder->enter, 0) << "a trigger makes no contact";

  // The box fell through the volume onto the floor, which it touches.
  StepsUntil([&] { return boxRecorder->enter == 1; });
  Steps(50);
  EXPECT_NEAR(box->transform().position().y, 1.0, 0.02);
  EXPECT_EQ(boxRecorder->overlapEnter, 1);
  EXPECT_EQ(boxRecorder->overlapExit, 1);
}

// However one side stops taking part, each side still there gets one exit; the side that went
// gets nothing more, unless only its collider went.
TEST_F(PhysicsTest, DestroyingOrDisablingEitherSideEndsThePairOnce) {
  struct Case {
    const char* name;
    std::function<void(GameObject* box)> stop;
    std::function<void(GameObject* box)> resume;  // none: the box is gone
    int boxExits;
  };
  const std::vector<Case> cases = {
      {"destroy the object", [](GameObject* b) { Destroy(b); }, nullptr, 0},
      {"destroy the collider", [](GameObject* b) { Destroy(b->GetComponent<BoxCollider>()); },
       nullptr, 1},
      {"deactivate the object", [](GameObject* b) { b->SetActive(false); },
       [](GameObject* b) { b->SetActive(true); }, 0},
      {"disable the collider",
       [](GameObject* b) { b->GetComponent<BoxCollider>()->SetEnabled(false); },
       [](GameObject* b) { b->GetComponent<BoxCollider>()->SetEnabled(true); }, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    GameObject* floor = Floor();
    // The gap to the resting height is only 0.2, so the contact comes after about 10 steps.
    GameObject* box = Box({0, 1.2f, 0});
    StepsUntil([&] { return floorRecorder->enter == 1; });
    // Lets the pair settle into its stays, so that each case ends a running contact and not one
    // that has just begun.
    Steps(3);
    Recorder* boxSide = boxRecorder;
    auto hold = box->shared_from_this();  // to read the counts of a destroyed box
    test.stop(box);
    Steps(1);
    EXPECT_EQ(floorRecorder->exit, 1);
    EXPECT_EQ(boxSide->exit, test.boxExits);
    // Read after the step of the exit: the five steps that follow must add no stay and no second
    // exit.
    const int stays = floorRecorder->stay;
    Steps(5);
    EXPECT_EQ(floorRecorder->exit, 1);
    EXPECT_EQ(floorRecorder->stay, stays);
    EXPECT_EQ(boxSide->exit, test.boxExits);
    // An empty std::function tests as false, so the two cases that destroy something skip the
    // return. For the others, coming back must count as a new contact.
    if (test.resume) {
      test.resume(box);
      StepsUntil([&] { return floorRecorder->enter == 2; });
    }
    // Both sides have to go before the next round, or its new box would land among the leftovers.
    // The box may already be destroyed; hold keeps it readable for the alive() check.
    Destroy(floor);
    if (box->alive()) Destroy(box);
    Steps(1);
  }
}

TEST_F(PhysicsTest, AHookErrorIsLoggedAndTheOtherSideStillHearsOfIt) {
  Floor();
  Box({0, 1.2f, 0});
  boxRecorder->throwOnEnter = true;
  StepsUntil([&] { return boxRecorder->enter == 1; });
  EXPECT_EQ(floorRecorder->enter, 1);
  auto errors = Errors();
  // Exactly one error: the hook of the box failed, and the call for the floor went through without
  // one.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Unhandled error in OnContactEnter of 'Box': enter failed"),
            std::string::npos)
      << errors[0];
  Steps(2);
  // The failed enter did not undo the pair, so the box goes on to get its stays.
  EXPECT_EQ(boxRecorder->stay, 2);
}

TEST_F(PhysicsTest, TheFrameLoopStepsTheWorldAfterEachFixedStepsHooks) {
  Floor();
  Box({0, 1.2f, 0});
  // Frames of 3.5 fixed steps: 3 or 4 fixed steps each.
  for (int i = 0; i < 20; ++i) player().Step(3.5f * kStep);
  // 20 frames of 3.5 steps make 70 fixed steps; one less is allowed because the float sum of the
  // frame times can fall just short of the last step.
  EXPECT_GE(boxRecorder->fixedSteps, 69);
  EXPECT_EQ(boxRecorder->enter, 1);
  // The hook runs before the world's step, so an enter sees a count of at least 1. The value -1
  // would mean that no enter came.
  EXPECT_GT(boxRecorder->stepAtEnter, 0);
  // Every fixed step after the one of the enter is one stay.
  EXPECT_EQ(boxRecorder->stay, boxRecorder->fixedSteps - boxRecorder->stepAtEnter);
}

TEST_F(PhysicsTest, KinematicAndStaticBodiesFollowTheirTransforms) {
  Floor();
  auto* pusher = GameObject::Create("Pusher");
  pusher->AddComponent<SphereCollider>();
  auto* kin = pusher->AddComponent<Rigidbody>();
  kin->set_isKinematic(true);
  pusher->transform().set_position({10, 1.0f, 0});
  GameObject* box = Box({0, 1.0f, 0});
  Steps(30);
  // With the sphere still 10 units away, the box must rest without drifting; any later move in x
  // is then the work of the sphere.
  EXPECT_NEAR(box->transform().position().x, 0, 1e-3);
  // Sweep the kinematic sphere through the box: it pushes, and is not pushed.
  for (int i = 0; i < 100; ++i) {
    // Moves 0.1 a step, from x = 10 to 10 - 9.9 = 0.1 at the last write. Small moves matter, since
    // a single jump would pass over the box instead of pushing it.
    pusher->transform().set_position({10 - 0.1f * static_cast<float>(i), 1.0f, 0});
    Steps(1);
  }
  // The sphere has a radius of 0.5 and ends with its far side at x = -0.4. The box, half a unit
  // wide on each side, must therefore be pushed to about -0.9 or beyond.
  EXPECT_LT(box->transform().position().x, -0.5f);
  // The sphere stands exactly where it was last written: neither gravity nor the box moved it.
  EXPECT_NEAR(pusher->transform().position().x, 0.1f, 1e-4);
  EXPECT_GE(boxRecorder->enter, 1);

  // A static collider moved by its transform is found where it is now.
  auto* wall = GameObject::Create("Wall");
  wall->AddComponent<BoxCollider>();
  wall->transform().set_position({0, 10, 0});
  wall->transform().set_position({0, 20, 0});
  auto hit = Physics::Raycast({0, 30, 0}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider.get(), wall->GetComponent<BoxCollider>());
  // No step ran between the writes and the cast, so the cast itself must take up the new
  // placement. The top is at 20.5, which is 30 - 9.5; the first write would have given 19.5.
  EXPECT_NEAR(hit->distance, 9.5f, 1e-3);
}

// The world looks only at the transforms that were written (or have a parent) and at awake
// bodies: what a resting world skips must still be seen when it changes.
TEST_F(PhysicsTest, ASleepingWorldStillSeesWhatMovesUnderIt) {
  GameObject* floor = Floor();
  Box({0, 1.2f, 0});
  // The rest of the test needs a body the simulation has put to sleep, because only then can the
  // world skip it.
  StepsUntil([&] { return rb->IsSleeping(); });
  const int stays = boxRecorder->stay;
  Steps(10);
  EXPECT_EQ(boxRecorder->stay, stays + 10) << "a sleeping pair stays once per step";
  EXPECT_EQ(floorRecorder->stay, stays + 10);

  // The static floor goes away from under the sleeping box: the pair exits once.
  floor->transform().set_position({100, 0, 0});
  // The first of the two steps can send the exit; the second shows that it is not sent again.
  Steps(2);
  EXPECT_EQ(boxRecorder->exit, 1);
  EXPECT_EQ(floorRecorder->exit, 1);
  EXPECT_EQ(boxRecorder->stay, stays + 10);
}

TEST_F(PhysicsTest, ABodyUnderAParentFollowsTheParentAndThenItsOwnWrites) {
  auto* parent = GameObject::Create("Parent");
  auto* wall = GameObject::Create("Wall");
  wall->AddComponent<BoxCollider>();
  wall->transform().SetParent(&parent->transform());
  Steps(1);
  // Casts straight down from y = 30 and turns the distance into the height of the surface it
  // meets. The surfaces here lie above 0, so -1 clearly means that nothing was hit.
  auto heightAt = [](float x) {
    auto hit = Physics::Raycast({x, 30, 0}, {0, -1, 0});
    return hit ? 30 - hit->distance : -1.0f;
  };
  EXPECT_NEAR(heightAt(0), 0.5f, 1e-3);
  // Only the parent is written; the wall's world placement changes with it.
  parent->transform().set_position({5, 2, 0});
  // Cast without a step in between: the top is the parent's 2 plus half the height of the wall. At
  // x = 0 nothing may be left behind.
  EXPECT_NEAR(heightAt(5), 2.5f, 1e-3);
  EXPECT_LT(heightAt(0), 0);
  Steps(1);
  parent->transform().set_position({5, 4, 0});
  Steps(1);
  EXPECT_NEAR(heightAt(5), 4.5f, 1e-3);
  // Without a parent it follows its own writes again, and no longer the old parent.
  wall->transform().SetParent(nullptr);
  wall->transform().set_position({-5, 1, 0});
  // Moves the old parent after the wall has left it. If the wall were still tied to it, the ray at
  // x = 5 would hit.
  parent->transform().set_position({5, 8, 0});
  Steps(1);
  EXPECT_NEAR(heightAt(-5), 1.5f, 1e-3);
  EXPECT_LT(heightAt(5), 0);
}

TEST_F(PhysicsTest, ATriggerOfAFallingBodyFollowsWhereTheWorldPutsIt) {
  Floor();
  GameObject* box = Box({0, 6, 0});
  auto* sense = box->AddComponent<SphereCollider>();
  sense->set_radius(1.5f);
  sense->set_isTrigger(true);
  StepsUntil([&] { return rb->IsSleeping(); });
  const float y = box->transform().position().y;
  EXPECT_NEAR(y, 1.0f, 0.02f);
  // A ray beside the box meets only the trigger's sphere, round the box where it lies now.
  auto hit = Physics::Raycast({1, 30, 0}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider.get(), sense);
  // One unit from the centre, a sphere of radius 1.5 is sqrt(2.25 - 1) = 1.118 high, so the hit is
  // near y = 2.12. The box reaches only 0.5 to the side, so the ray passes it. A stale trigger at
  // y = 6 would give about 7.12.
  EXPECT_NEAR(hit->point.y, y + std::sqrt(1.5f * 1.5f - 1), 1e-2);
}

TEST_F(PhysicsTest, RaycastReportsTheNearestColliderWithPointNormalAndDistance) {
  GameObject* floor = Floor();
  auto* two = GameObject::Create("Two");
  two->transform().set_position({5, 3, 0});
  auto* low = two->AddComponent<SphereCollider>();
  auto* high = two->AddComponent<BoxCollider>();
  // Moves the box shape 2 up from the object, to y from 4.5 to 5.5, while the sphere stays at y
  // from 2.5 to 3.5. A ray can then meet either one alone.
  high->set_center({0, 2, 0});

  auto hit = Physics::Raycast({0, 10, 0}, {0, -2, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider.get(), floor->GetComponent<BoxCollider>());
  EXPECT_NEAR(hit->point.y, 0.5f, 1e-3);
  EXPECT_NEAR(hit->normal.y, 1, 1e-4);
  // The direction has length 2, yet the distance is in world units, 10 - 0.5 = 9.5: the length of
  // the direction does not count.
  EXPECT_NEAR(hit->distance, 9.5f, 1e-3);

  // The colliders of one object are told apart.
  auto top = Physics::Raycast({5, 10, 0}, {0, -1, 0});
  ASSERT_TRUE(top);
  EXPECT_EQ(top->collider.get(), high);
  EXPECT_NEAR(top->distance, 10 - 5.5f, 1e-3);
  auto side = Physics::Raycast({0, 3, 0}, {1, 0, 0});
  ASSERT_TRUE(side);
  EXPECT_EQ(side->collider.get(), low);
  // At y = 3 the ray runs below the box shape and meets the sphere at x = 5 - 0.5.
  EXPECT_NEAR(side->distance, 4.5f, 1e-3);

  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 9.0f)) << "too short";
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, 1, 0})) << "away from everything";
  // A zero direction or a negative length is a plain miss, while NaN and infinity are errors and
  // throw.
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, 0, 0})) << "no direction";
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, -1)) << "negative distance";
  EXPECT_THROW(Physics::Raycast({NAN, 10, 0}, {0, -1, 0}), std::invalid_argument);
  EXPECT_THROW(Physics::Raycast({0, 10, 0}, {0, INFINITY, 0}), std::invalid_argument);

  floor->GetComponent<BoxCollider>()->SetEnabled(false);
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0})) << "a disabled collider is not hit";
}

TEST_F(PhysicsTest, VelocityGravityAndMassReachTheBody) {
  GameObject* box = Box({0, 0, 0});
  rb->set_useGravity(false);
  rb->set_velocity({1, 0, 0});
  Steps(50);
  // 50 steps of 0.02 make one second, so a velocity of 1 moves the box by 1. Nothing else is in
  // the scene to touch it.
  EXPECT_NEAR(box->transform().position().x, 1.0f, 1e-3);
  EXPECT_NEAR(box->transform().position().y, 0, 1e-6);
  EXPECT_NEAR(rb->velocity().x, 1, 1e-4);

  rb->set_useGravity(true);  // the body is made again and keeps its velocity
  Steps(50);
  EXPECT_NEAR(rb->velocity().x, 1, 1e-4);
  // One second of gravity, starting from no vertical speed, gives the full 9.81 downwards.
  EXPECT_NEAR(rb->velocity().y, -9.81f, 1e-2);

  EXPECT_THROW(rb->set_mass(0), std::invalid_argument);
  EXPECT_THROW(rb->set_mass(NAN), std::invalid_argument);
  EXPECT_THROW(rb->set_velocity({INFINITY, 0, 0}), std::invalid_argument);
  EXPECT_THROW(box->GetComponent<BoxCollider>()->set_size({-1, 1, 1}), std::invalid_argument);
}

// The same scene gives the same placements, bit for bit, in a fresh runtime.
TEST_F(PhysicsTest, RunsRepeatExactly) {
  auto run = [] {
    RuntimeOptions o;
    o.captureLog = true;
    // Each call makes its own runtime and ends it on return, so the second run can inherit nothing
    // from the first.
    Runtime runtime(std::move(o));
    auto* floor = GameObject::Create("Floor");
    floor->AddComponent<BoxCollider>()->set_size({20, 1, 20});
    std::vector<GameObject*> boxes;
    for (int i = 0; i < 20; ++i) {
      auto* go = GameObject::Create("Box");
      // Shifted and tilted boxes topple into a heap with many contacts, where any change in the
      // order of solving would soon show in the placements.
      go->transform().set_position({0.3f * static_cast<float>(i % 3), 1.5f + 1.1f * i, 0.1f * i});
      go->transform().set_eulerAngles({10.0f * i, 5.0f * i, 0});
      go->AddComponent<BoxCollider>();
      go->AddComponent<Rigidbody>();
      boxes.push_back(go);
    }
    for (int i = 0; i < 300; ++i) PhysicsWorld::Current().Step(0.02f);
    std::vector<float> out;
    for (auto* b : boxes) {
      Vector3 p = b->transform().position();
      Quaternion q = b->transform().rotation();
      out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    return out;
  };
  const auto first = run();
  // Compares 20 boxes of 7 floats each with no tolerance, as a small difference is just what this
  // test looks for.
  EXPECT_EQ(first, run());
}

TEST_F(PhysicsTest, ComponentKindsCopyTheirFieldsAndRefuseBadOnes) {
  auto* go = GameObject::Create("Thing");
  auto* box = go->AddComponent<BoxCollider>();
  box->set_size({2, 1, 3});
  box->set_center({0, 1, 0});
  box->set_isTrigger(true);
  auto* capsule = go->AddComponent<CapsuleCollider>();
  capsule->set_direction(2);
  capsule->set_height(3);
  auto* body = go->AddComponent<Rigidbody>();
  body->set_mass(4);
  body->set_isKinematic(true);
  GameObject* copy = Instantiate(*go);
  auto* box2 = copy->GetComponent<BoxCollider>();
  ASSERT_TRUE(box2);
  EXPECT_EQ(box2->size(), (Vector3{2, 1, 3}));
  EXPECT_EQ(box2->center(), (Vector3{0, 1, 0}));
  EXPECT_TRUE(box2->isTrigger());
  EXPECT_EQ(copy->GetComponent<CapsuleCollider>()->direction(), 2);
  EXPECT_EQ(copy->GetComponent<CapsuleCollider>()->height(), 3);
  EXPECT_EQ(copy->GetComponent<Rigidbody>()->mass(), 4);
  EXPECT_TRUE(copy->GetComponent<Rigidbody>()->isKinematic());

  struct Bad {
    const char* kind;
    const char* fields;
    const char* message;
  };
  // The rows cover a wrong shape, a wrong type, a value out of range and an unknown field.
  // Velocity can be set from code but is not a field of the kind, and must be refused rather than
  // ignored.
  const std::vector<Bad> bad = {
      {"BoxCollider", R"({"size": [1, 2]})", "'size' must be an array of 3 numbers"},
      {"BoxCollider", R"({"size": [1, -2, 1]})", "BoxCollider.size must be a number from 0"},
      {"BoxCollider", R"({"center": [1e30, 0, 0]})", "Collider.center must have finite"},
      {"SphereCollider", R"({"radius": "big"})", "'radius' must be a number"},
      {"CapsuleCollider", R"({"direction": 3})", "direction must be 0 (x), 1 (y) or 2 (z)"},
      {"Rigidbody", R"({"mass": 0})", "Rigidbody.mass must be more than 0"},
      {"Rigidbody", R"({"velocity": [0, 0, 0]})", "Rigidbody has no field 'velocity'"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.fields);
    const ComponentKind* kind = ComponentKinds::Find(b.kind);
    ASSERT_TRUE(kind);
    auto* target = GameObject::Create("Target");
    Component* c = kind->add(*target);
    try {
      // Only std::invalid_argument counts as a refusal. A typing error in the JSON of a row throws
      // a different type from the parser and fails the test.
      kind->read(*c, nlohmann::json::parse(b.fields));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace hs
