// The physics classes driven from Lua with value types: placement and sizes as Vector3 values,
// forces by mode, ray casts as a hit or nil, sleeping, and the collision record a script's
// contact callback reads.
#include <gtest/gtest.h>

#include <string>

#include "hotfix/bridge_fixture.h"

namespace hs {
namespace {

class PhysicsScriptTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // A 20 x 20 floor whose top is at y = 0, and a box resting on it.
    Run(R"(
      Time.fixedDeltaTime = 0.02
      function Near(a, b, tolerance) return math.abs(a - b) <= (tolerance or 1e-4) end
      Floor = GameObject.new("Floor")
      FloorBox = Floor:AddComponent(BoxCollider)
      FloorBox.size = Vector3.new(20, 1, 20)
      FloorBox.center = Vector3.new(0, -0.5, 0)
      Box = GameObject.new("Box")
      Box.transform.position = Vector3.new(0, 0.5, 0)
      BoxCollider_ = Box:AddComponent(BoxCollider)
      Body = Box:AddComponent(Rigidbody)
    )");
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) player().Step(0.02f);
  }
};

TEST_F(PhysicsScriptTest, ColliderAndBodyFieldsAreVectorCopiesCheckedOnWrite) {
  EXPECT_TRUE(Eval<bool>("FloorBox.size == Vector3.new(20, 1, 20)"));
  EXPECT_TRUE(Eval<bool>("FloorBox.center == Vector3.new(0, -0.5, 0)"));
  // A value read is a copy: changing it moves nothing until it is assigned back.
  Run("local s = FloorBox.size s.x = 3");
  EXPECT_EQ(Eval<double>("FloorBox.size.x"), 20);
  for (const char* bad :
       {"FloorBox.size = Vector3.new(-1, 1, 1)", "FloorBox.center = Vector3.new(0, 0/0, 0)",
        "Body.velocity = Vector3.new(1e9, 0, 0)", "Body.rotation = Quaternion.new(0, 0, 0, 0)",
        "Body:AddForce(3)", "Body:AddForce(Vector3.up, 7)"})
    EXPECT_FALSE(Eval<bool>(std::string("pcall(function() ") + bad + " end)")) << bad;
  EXPECT_TRUE(Eval<bool>("FloorBox.size == Vector3.new(20, 1, 20)"));

  // The velocity set before the body joins the world is what it starts with (clear of the floor).
  Run("Box.transform.position = Vector3.new(0, 5, 0)");
  Run("Body.useGravity = false Body.velocity = Vector3.new(1, 0, 0)");
  EXPECT_TRUE(Eval<bool>("Body.velocity == Vector3.new(1, 0, 0)"));
  Run("Body.angularVelocity = Vector3.new(0, 2, 0)");
  Steps(1);
  EXPECT_TRUE(Eval<bool>("Near(Body.velocity.x, 1) and Near(Body.angularVelocity.y, 2, 1e-2)"));
  EXPECT_TRUE(Eval<bool>("Near(Body.position.x, 0.02, 1e-3)"));
  EXPECT_TRUE(Eval<bool>("Body.position == Box.transform.position"));
  EXPECT_TRUE(Eval<bool>("Body.rotation == Box.transform.rotation"));
}

TEST_F(PhysicsScriptTest, GravityAndEachForceModeChangeTheVelocityByTheirRule) {
  EXPECT_TRUE(Eval<bool>("Physics.gravity == Vector3.new(0, -9.81, 0)"));
  Run("Box.transform.position = Vector3.new(0, 50, 0) Physics.gravity = Vector3.new(0, -20, 0)");
  Steps(1);
  EXPECT_TRUE(Eval<bool>("Near(Body.velocity.y, -0.4, 1e-3)")) << Eval<double>("Body.velocity.y");
  EXPECT_FALSE(Eval<bool>("pcall(function() Physics.gravity = Vector3.new(0, 1/0, 0) end)"));
  EXPECT_TRUE(Eval<bool>("Physics.gravity == Vector3.new(0, -20, 0)"));

  // Mass 2, no gravity: the change of velocity.x after one step of 0.02 s.
  Run("Body.useGravity = false Body.mass = 2");
  struct Case {
    const char* call;
    double change;
  };
  for (const Case& c :
       {Case{"Body:AddForce(Vector3.new(10, 0, 0))", 0.1},
        Case{"Body:AddForce(Vector3.new(10, 0, 0), ForceMode.Force)", 0.1},
        Case{"Body:AddForce(Vector3.new(10, 0, 0), ForceMode.Acceleration)", 0.2},
        Case{"Body:AddForce(Vector3.new(10, 0, 0), ForceMode.Impulse)", 5},
        Case{"Body:AddForce(Vector3.new(10, 0, 0), ForceMode.VelocityChange)", 10}}) {
    Run("Body.velocity = Vector3.zero");
    Steps(1);
    Run(c.call);
    Steps(1);
    EXPECT_NEAR(Eval<double>("Body.velocity.x"), c.change, 1e-4) << c.call;
    // A force lasts one step only.
    Steps(1);
    EXPECT_NEAR(Eval<double>("Body.velocity.x"), c.change, 1e-4) << c.call;
  }
  // An impulse on a kinematic body does nothing.
  Run("Body.velocity = Vector3.zero Body.isKinematic = true");
  Steps(1);
  Run("Body:AddForce(Vector3.new(10, 0, 0), ForceMode.Impulse)");
  Steps(1);
  EXPECT_EQ(Eval<double>("Body.velocity.x"), 0);
}

TEST_F(PhysicsScriptTest, ForcesBeforeTheFirstStepAreKept) {
  Run(R"(
    Other = GameObject.new("Other")
    Other.transform.position = Vector3.new(5, 5, 0)
    Other:AddComponent(SphereCollider)
    Pushed = Other:AddComponent(Rigidbody)
    Pushed.useGravity = false
    Pushed:AddForce(Vector3.new(0, 0, 3), ForceMode.VelocityChange)
    Pushed:AddForce(Vector3.new(0, 50, 0))
  )");
  EXPECT_EQ(Eval<double>("Pushed.velocity.z"), 3);
  Steps(1);
  EXPECT_NEAR(Eval<double>("Pushed.velocity.z"), 3, 1e-4);
  EXPECT_NEAR(Eval<double>("Pushed.velocity.y"), 1, 1e-4);
}

TEST_F(PhysicsScriptTest, RaycastReturnsTheHitOrNil) {
  Run("Hit = Physics.Raycast(Vector3.new(0, 10, 0), Vector3.down)");
  EXPECT_TRUE(Eval<bool>("Hit.collider == BoxCollider_"));
  EXPECT_TRUE(Eval<bool>("Hit.transform == Box.transform and Hit.rigidbody == Body"));
  EXPECT_NEAR(Eval<double>("Hit.point.y"), 1, 1e-3);
  EXPECT_NEAR(Eval<double>("Hit.distance"), 9, 1e-3);
  EXPECT_TRUE(Eval<bool>("Near(Hit.normal.y, 1, 1e-3)"));

  Run("Hit = Physics.Raycast(Vector3.new(5, 10, 0), Vector3.new(0, -2, 0), 20)");
  EXPECT_TRUE(Eval<bool>("Hit.collider == FloorBox and Hit.rigidbody == nil"));
  EXPECT_NEAR(Eval<double>("Hit.distance"), 10, 1e-3);
  for (const char* miss : {"Physics.Raycast(Vector3.new(0, 10, 0), Vector3.up)",
                           "Physics.Raycast(Vector3.new(0, 10, 0), Vector3.down, 8.5)",
                           "Physics.Raycast(Vector3.new(0, 10, 0), Vector3.zero)",
                           "Physics.Raycast(Vector3.new(0, 10, 0), Vector3.down, -1)"})
    EXPECT_TRUE(Eval<bool>(std::string(miss) + " == nil")) << miss;
  EXPECT_FALSE(Eval<bool>("pcall(Physics.Raycast, Vector3.new(0, 1/0, 0), Vector3.down)"));
}

// A kinematic body moved by MovePosition sweeps (Bullet gives it the velocity of the move), so it
// pushes what is in its way; assigning its position jumps there with no velocity.
TEST_F(PhysicsScriptTest, MovePositionSweepsAKinematicBodyAndPositionJumps) {
  Run("Body.isKinematic = true");
  Steps(1);
  Run("Body:MovePosition(Body.position + Vector3.new(0.1, 0, 0))");
  EXPECT_TRUE(Eval<bool>("Near(Box.transform.position.x, 0.1)"));
  Steps(1);
  EXPECT_NEAR(Eval<double>("Body.velocity.x"), 5, 1e-2);
  Run("Body.position = Body.position + Vector3.new(0.1, 0, 0)");
  Steps(1);
  EXPECT_NEAR(Eval<double>("Body.velocity.x"), 0, 1e-4);
  EXPECT_TRUE(Eval<bool>("Near(Body.position.x, 0.2)"));

  Run("Body:MoveRotation(Quaternion.Euler(0, 90, 0))");
  EXPECT_TRUE(
      Eval<bool>("Near(Quaternion.Angle(Box.transform.rotation, "
                 "Quaternion.Euler(0, 90, 0)), 0, 1e-2)"));
  Steps(1);
  EXPECT_NEAR(Eval<double>("Body.angularVelocity.y"), 3.14159 / 2 / 0.02, 0.1);
}

TEST_F(PhysicsScriptTest, SleepStopsTheBodyUntilWokenOrTouched) {
  Run("Body.velocity = Vector3.new(0, 0, 1)");
  Steps(2);
  EXPECT_FALSE(Eval<bool>("Body:IsSleeping()"));
  Run("Body:Sleep()");
  EXPECT_TRUE(Eval<bool>("Body:IsSleeping() and Body.velocity == Vector3.zero"));
  Run("Resting = Body.position");
  Steps(10);
  EXPECT_TRUE(Eval<bool>("Body:IsSleeping() and Body.position == Resting"));
  Run("Body:WakeUp()");
  EXPECT_FALSE(Eval<bool>("Body:IsSleeping()"));
  Run("Body:Sleep() Body:AddForce(Vector3.new(0, 0, 1), ForceMode.VelocityChange)");
  EXPECT_FALSE(Eval<bool>("Body:IsSleeping()"));
}

// A box dropped on the floor: the script's contact callback reads the record's vectors.
TEST_F(PhysicsScriptTest, ContactCallbackReadsRelativeVelocityAndContactPoints) {
  Run(R"(
    Box.transform.position = Vector3.new(1, 3.5, 2)  -- the bottom 3 m above the floor
    Seen = {}
    Box:AddComponent(CollisionMonoAdapter):SetOnCollisionEnter(function(c)
      Seen.relative = c.relativeVelocity
      Seen.point = c.contacts[1].point
      Seen.normal = c.contacts[1].normal
      Seen.count = c.contactCount
    end)
    Floor:AddComponent(CollisionMonoAdapter):SetOnCollisionEnter(function(c)
      Seen.floorRelative = c.relativeVelocity
      Seen.floorNormal = c.contacts[1].normal
    end)
  )");
  Steps(100);
  ASSERT_TRUE(Eval<bool>("Seen.relative ~= nil and Seen.floorRelative ~= nil"));
  // The floor as the box sees it comes up at the speed the box fell (about sqrt(2 g 3)).
  const double speed = Eval<double>("Seen.relative.y");
  EXPECT_GT(speed, 6.5);
  EXPECT_LT(speed, 8.2);
  EXPECT_TRUE(Eval<bool>("Near(Seen.relative.x, 0, 1e-3) and Near(Seen.relative.z, 0, 1e-3)"));
  EXPECT_TRUE(Eval<bool>("Seen.floorRelative == -Seen.relative"));
  EXPECT_TRUE(
      Eval<bool>("Near(Seen.point.y, 0, 0.1) and math.abs(Seen.point.x - 1) <= 0.5 "
                 "and math.abs(Seen.point.z - 2) <= 0.5"));
  EXPECT_TRUE(Eval<bool>("Near(Seen.normal.y, 1, 1e-3) and Near(Seen.floorNormal.y, -1, 1e-3)"));
  EXPECT_GE(Eval<int>("Seen.count"), 1);
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

}  // namespace
}  // namespace hs
