// Component kinds as Lua classes: every registered kind is a class derived from Component whose
// serialised fields read and write as properties, unless a class of its type is already bound.
#include <gtest/gtest.h>

#include <string>

#include "platform/component_kind_bindings.h"
#include "platform/core/component_kinds.h"
#include "platform/physics/physics.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "support/script_test.h"

namespace hs {
namespace {

// A kind with a number and a text field.
struct Spinner : Component {
  float speed = 1.5f;
  std::string label = "wheel";
  int turns = 0;
};
const bool kSpinnerKind = ComponentKinds::Register<Spinner>(
    "Spinner",
    [](Spinner& s, const nlohmann::json& j) {
      fields::Expect(j, {"speed", "label"}, "Spinner");
      fields::Read(j, "speed", s.speed);
      fields::Read(j, "label", s.label);
    },
    [](const Spinner& s) {
      return nlohmann::json{{"speed", s.speed}, {"label", s.label}};
    });

class ComponentKindClassesTest : public testing::ScriptTest {
 protected:
  ComponentKindClassesTest() {
    domain = std::make_shared<script::ScriptDomain>();
    RegisterPlatformBindings(*domain);
  }
};

TEST_F(ComponentKindClassesTest, KindsAreClassesWithTheirFieldsAsProperties) {
  Run(R"lua(
    assert(tostring(Collider) == "class Collider" and tostring(Spinner) == "class Spinner")
    local go = GameObject.new("g")
    assert(go:GetComponent(Collider) == nil)
    local c = go:AddComponent(Collider)
    assert(c.isTrigger == false, "the default")
    c.isTrigger = true
    assert(go:GetComponent(Collider) == c, "the same Lua value")
    assert(go:GetComponent(Collider).isTrigger == true)
    assert(c.gameObject == go and c.enabled, "Component's members")
    assert(go:GetComponent(Spinner) == nil, "another kind is not found")
    local s = go:AddComponent(Spinner)
    assert(s.speed == 1.5 and s.label == "wheel")
    s.speed = 4
    s.label = "rotor"
    assert(c:GetComponent(Spinner) == s)

    local clone = Object.Instantiate(go)
    assert(clone:GetComponent(Collider).isTrigger == true, "the clone has the field")
    assert(clone:GetComponent(Spinner).speed == 4 and clone:GetComponent(Spinner).label == "rotor")

    local ok, e = pcall(function() c.isTrigger = 3 end)
    assert(not ok and e:find("field 'isTrigger' must be a boolean"), e)
    ok, e = pcall(function() s.nope = 1 end)
    assert(not ok and e:find("Spinner has no field 'nope'"), e)
    assert(c.isTrigger == true, "a refused write changes nothing")
    GameObject.Destroy(c)
    ok, e = pcall(function() return c.isTrigger end)
    assert(not ok and e:find("destroyed"), e)
  )lua");
  auto* go = GameObject::Find("g");
  ASSERT_NE(go, nullptr);
  ASSERT_NE(go->GetComponent<Spinner>(), nullptr);
  EXPECT_EQ(go->GetComponent<Spinner>()->speed, 4);
  EXPECT_EQ(go->GetComponent<Collider>(), nullptr);
}

// A kind bound explicitly keeps its own class; the pass again adds nothing.
TEST_F(ComponentKindClassesTest, AnExplicitlyBoundKindKeepsItsClass) {
  domain = std::make_shared<script::ScriptDomain>();
  domain->Class<Component>("Component", "A part of a scene object.");
  domain->Class<Spinner, Component>("Spinner", "Turns.")
      .Field("turns", &Spinner::turns, "How many turns.");
  RegisterComponentKindClasses(*domain);
  RegisterComponentKindClasses(*domain);
  auto* go = GameObject::Create("h");
  go->AddComponent<Spinner>()->turns = 3;
  go->AddComponent<Collider>()->isTrigger = true;
  domain->Function("Spin", [go] { return go->GetComponent<Spinner>(); });
  domain->Function("Col", [go] { return go->GetComponent<Collider>(); });
  domain->Function("IsTrigger", [](Collider* c) { return c ? c->isTrigger : false; });
  Run(R"lua(
    assert(Spin().turns == 3 and Spin().speed == nil, "the explicit class, not the kind's")
    assert(Col().isTrigger == true)
    assert(IsTrigger(Col()) == true, "a binding takes the kind's C++ type")
    local ok, e = pcall(IsTrigger, Spin())
    assert(not ok and e:find("Collider expected, got Spinner"), e)
  )lua");
  const auto* spinner = domain->registry().FindClass(std::type_index(typeid(Spinner)));
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->doc.summary, "Turns.");
}

}  // namespace
}  // namespace hs
