// The hook adapters driven from Lua: late binding of awake and onEnable, the errors each hook lets
// through or drops, and the contact and overlap callbacks of the physics hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotfix/bridge_fixture.h"
#include "hotfix/mono_adapters.h"
#include "platform/core/frame_loop.h"
#include "platform/core/scene.h"

namespace hs {
namespace {

class MonoAdapterTest : public testing::BridgeTest {
 protected:
  int Count(const std::string& name) { return Eval<int>("Calls." + name + " or 0"); }
  void SetUp() override {
    BridgeTest::SetUp();
    Run(R"(
      Calls = {}
      function Counter(name) return function() Calls[name] = (Calls[name] or 0) + 1 end end
      function Failing(name) return function() Counter(name)() error(name .. " failed") end end
    )");
  }
};

TEST_F(MonoAdapterTest, AddAdapaterReturnsTheExistingAdapterAndNilForNone) {
  Run(R"(
    Go = GameObject.new("Go")
    First = BaseMonoAdapter.AddAdapater(Go)
    Second = BaseMonoAdapter.AddAdapater(Go)
    FromNil = BaseMonoAdapter.AddAdapater(nil)
    Dead = GameObject.new("Dead")
    GameObject.Destroy(Dead)
    FromDead = BaseMonoAdapter.AddAdapater(Dead)
  )");
  EXPECT_TRUE(Eval<bool>("First ~= nil and First == Second"));
  EXPECT_TRUE(Eval<bool>("FromNil == nil and FromDead == nil"));
  auto* go = GameObject::Find("Go");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->GetComponents<BaseMonoAdapter>().size(), 1u);
}

TEST_F(MonoAdapterTest, AwakeRunsOnceWhicheverComesFirst) {
  Run(R"(
    A = BaseMonoAdapter.AddAdapater(GameObject.new("A"))
    Same = A:SetAwake(Counter("f"), true)
    A:SetAwake(Counter("g"), true)
    -- The hook has passed: an awake stored without the trigger never runs.
    B = BaseMonoAdapter.AddAdapater(GameObject.new("B"))
    B:SetAwake(Counter("late"), false)
    -- On an inactive object the hook comes later, with the stored callback.
    Sleeping = GameObject.new("Sleeping")
    Sleeping:SetActive(false)
    C = BaseMonoAdapter.AddAdapater(Sleeping)
    C:SetAwake(Counter("hook"), false)
    Sleeping:SetActive(true)
    C:SetAwake(Counter("again"), true)
  )");
  EXPECT_TRUE(Eval<bool>("Same == A"));
  EXPECT_EQ(Count("f"), 1);
  EXPECT_EQ(Count("g"), 0);
  EXPECT_EQ(Count("late"), 0);
  EXPECT_EQ(Count("hook"), 1);
  EXPECT_EQ(Count("again"), 0);
  Frames(3);
  EXPECT_EQ(Count("f"), 1);
}

TEST_F(MonoAdapterTest, OnEnableRunsOncePerActivation) {
  Run(R"(
    Go = GameObject.new("Go")
    A = BaseMonoAdapter.AddAdapater(Go):SetOnEnable(Counter("enable"), true)
    A:SetOnEnable(Counter("enable"), true)
    Go:SetActive(false)
    Go:SetActive(true)
  )");
  EXPECT_EQ(Count("enable"), 2);
  // A failing onEnable is not retried: its flag was set before it ran.
  Run("Go:SetActive(false)");
  EXPECT_NE(ErrorOf("A:SetOnEnable(Failing('bad'), true)").find("bad failed"), std::string::npos);
  Run("A:SetOnEnable(Failing('bad'), true)");
  EXPECT_EQ(Count("bad"), 1);
}

TEST_F(MonoAdapterTest, DisableAndDestroyErrorsAreDroppedOthersReachTheHookCaller) {
  Run(R"(
    Go = GameObject.new("Go")
    A = BaseMonoAdapter.AddAdapater(Go)
    A:SetOnEnable(Counter("enable"), true)
     :SetOnDisable(Failing("disable"))
     :SetOnDestroy(Failing("destroy"))
     :SetStart(Failing("start"))
    Go:SetActive(false)
  )");
  auto* go = GameObject::Find("Go");
  EXPECT_EQ(go, nullptr) << "deactivated";
  EXPECT_EQ(Count("disable"), 1);
  EXPECT_FALSE(Eval<bool>("A.gameObject.activeSelf"));
  EXPECT_TRUE(Errors().empty());
  Run("Go:SetActive(true)");
  EXPECT_EQ(Count("enable"), 2) << "onEnabled was cleared by the failing onDisable";
  Frames(1);
  EXPECT_EQ(Count("start"), 1);
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("start failed"), std::string::npos) << errors[0];
  Run("GameObject.Destroy(Go)");
  EXPECT_EQ(Count("destroy"), 1);
  EXPECT_EQ(Count("disable"), 2);
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(MonoAdapterTest, FrameAdaptersRunTheirCallbacksAndNothingWithoutOne) {
  Run(R"(
    Go = GameObject.new("Go")
    U = Go:AddComponent(UpdateMonoAdapter)
    L = Go:AddComponent(LateUpdateMonoAdapter):SetLateUpdate(Counter("late"))
    F = Go:AddComponent(FixedUpdateMonoAdapter):SetFixedUpdate(Counter("fixed"))
    Time.fixedDeltaTime = 0.02
  )");
  Frames(2, 0.05f);
  EXPECT_EQ(Count("late"), 2);
  EXPECT_EQ(Count("fixed"), 5);
  Run("Same = U:SetUpdate(Counter('update'))");
  EXPECT_TRUE(Eval<bool>("Same == U"));
  Frames(1, 0.05f);
  EXPECT_EQ(Count("update"), 1);
  Run("U:SetUpdate(nil) L:SetLateUpdate(nil) F:SetFixedUpdate(nil)");
  Frames(2, 0.05f);
  EXPECT_EQ(Count("update"), 1);
  EXPECT_EQ(Count("late"), 3);
  EXPECT_EQ(Count("fixed"), 7);
  Run("U:SetUpdate(Failing('update'))");
  Frames(1, 0.05f);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("update failed"), std::string::npos);
}

// A box falls onto a floor and onto a trigger volume's floor below it; the script hears of
// every contact and overlap through its adapters.
TEST_F(MonoAdapterTest, ContactAndOverlapCallbacksGetTheirRecords) {
  Run(R"(
    Time.fixedDeltaTime = 0.02
    Floor = GameObject.new("Floor")
    Floor:AddComponent(BoxCollider)
  )");
  // Placement goes through C++ until the script has vector values.
  auto* floor = GameObject::Find("Floor");
  floor->transform().set_localScale({20, 1, 20});
  Run(R"(
    Volume = GameObject.new("Volume")
    Trigger = Volume:AddComponent(SphereCollider)
    Trigger.isTrigger = true
    Trigger.radius = 1
    Box = GameObject.new("Box")
    Box:AddComponent(BoxCollider)
    Body = Box:AddComponent(Rigidbody)
    Body.mass = 2
    Seen = {}
    Box:AddComponent(CollisionMonoAdapter)
      :SetOnCollisionEnter(function(c)
        Seen.enter = (Seen.enter or 0) + 1
        Seen.other = c.gameObject.name
        Seen.collider = c.collider
        Seen.body = c.rigidbody
        Seen.count = c.contactCount
        Seen.first = c.contacts[1].separation
      end)
      :SetOnCollisionStay(Counter("stay"))
      :SetOnCollisionExit(function(c) Seen.exitCount = c.contactCount Counter("exit")() end)
    Volume:AddComponent(TriggerMonoAdapter)
      :SetOnTriggerEnter(function(other) Seen.entered = other.gameObject.name end)
      :SetOnTriggerStay(Counter("inside"))
      :SetOnTriggerExit(function(other) Seen.left = other.gameObject.name end)
  )");
  GameObject::Find("Volume")->transform().set_position({0, 4, 0});
  GameObject::Find("Box")->transform().set_position({0, 7, 0});
  for (int i = 0; i < 150; ++i) player().Step(0.02f);
  EXPECT_EQ(Eval<int>("Seen.enter"), 1);
  EXPECT_EQ(Eval<std::string>("Seen.other"), "Floor");
  EXPECT_TRUE(Eval<bool>("Seen.collider == Floor:GetComponent(BoxCollider)"));
  EXPECT_TRUE(Eval<bool>("Seen.body == nil"));
  EXPECT_GT(Eval<int>("Seen.count"), 0);
  EXPECT_LE(Eval<double>("Seen.first"), 0.005);
  EXPECT_GT(Count("stay"), 50);
  EXPECT_EQ(Eval<std::string>("Seen.entered"), "Box");
  EXPECT_EQ(Eval<std::string>("Seen.left"), "Box");
  EXPECT_GT(Count("inside"), 3);

  GameObject::Find("Box")->transform().set_position({0, 30, 0});
  player().Step(0.02f);
  EXPECT_EQ(Count("exit"), 1);
  EXPECT_EQ(Eval<int>("Seen.exitCount"), 0);
  EXPECT_TRUE(Errors().empty()) << Errors()[0];

  // An error in a contact callback reaches the hook caller, which logs it.
  Run("Box:GetComponent(CollisionMonoAdapter):SetOnCollisionEnter(Failing('enter'))");
  for (int i = 0; i < 150 && Count("enter") == 0; ++i) player().Step(0.02f);
  EXPECT_EQ(Count("enter"), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Unhandled error in OnContactEnter of 'Box'"), std::string::npos)
      << Errors()[0];
}

}  // namespace
}  // namespace hs
