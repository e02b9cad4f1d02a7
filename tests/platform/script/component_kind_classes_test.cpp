// Component kinds as Lua classes: every registered kind is a class derived from Component whose
// serialised fields read and write as properties, unless a class of its type is already bound.
#include <gtest/gtest.h>

#include <string>

#include "platform/component_kind_bindings.h"
#include "platform/core/component_kinds.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "support/script_test.h"

namespace hs {
namespace {

// A kind with a number and a text field.
struct Spinner : Component {
  // The starting values here are what Lua reads from a newly added component before it writes
  // anything.
  float speed = 1.5f;
  std::string label = "wheel";
  // Left out of both functions registered below, so it is no serialised field. Only a class bound
  // by hand can show it to Lua, which is how the second test tells the two kinds of class apart.
  int turns = 0;
};
// The constant's initialiser does the registering, so it runs during static initialisation, before
// the tests build their domains. The reading and writing functions must agree on the keys, since
// the Lua properties are made from these serialised fields.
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

// A kind with one boolean field, as a collider's trigger flag.
struct Flag : Component {
  bool raised = false;
};
// Registered the same way as Spinner, but no test binds it by hand, so its Lua class comes from
// the kind in both tests.
const bool kFlagKind = ComponentKinds::Register<Flag>(
    "Flag",
    [](Flag& f, const nlohmann::json& j) {
      fields::Expect(j, {"raised"}, "Flag");
      fields::Read(j, "raised", f.raised);
    },
    [](const Flag& f) {
      return nlohmann::json{{"raised", f.raised}};
    });

class ComponentKindClassesTest : public testing::ScriptTest {
 protected:
  ComponentKindClassesTest() {
    domain = std::make_shared<script::ScriptDomain>();
    // The first test makes no further registration of its own and relies on this call to have made
    // the Flag and Spinner classes.
    RegisterPlatformBindings(*domain);
  }
};

// Lua adds, edits, clones and destroys components, then the C++ side looks at the same object. The
// refused write of 3 to a boolean comes after raised was set to true, so finding true afterwards
// shows that the old value survived.
TEST_F(ComponentKindClassesTest, KindsAreClassesWithTheirFieldsAsProperties) {
  Run(R"lua(
    assert(tostring(Flag) == "class Flag" and tostring(Spinner) == "class Spinner")
    local go = GameObject.new("g")
    assert(go:GetComponent(Flag) == nil)
    local c = go:AddComponent(Flag)
    assert(c.raised == false, "the default")
    c.raised = true
    assert(go:GetComponent(Flag) == c, "the same Lua value")
    assert(go:GetComponent(Flag).raised == true)
    assert(c.gameObject == go and c.enabled, "Component's members")
    assert(go:GetComponent(Spinner) == nil, "another kind is not found")
    local s = go:AddComponent(Spinner)
    assert(s.speed == 1.5 and s.label == "wheel")
    s.speed = 4
    s.label = "rotor"
    assert(c:GetComponent(Spinner) == s)

    local clone = Object.Instantiate(go)
    assert(clone:GetComponent(Flag).raised == true, "the clone has the field")
    assert(clone:GetComponent(Spinner).speed == 4 and clone:GetComponent(Spinner).label == "rotor")

    local ok, e = pcall(function() c.raised = 3 end)
    assert(not ok and e:find("field 'raised' must be a boolean"), e)
    ok, e = pcall(function() s.nope = 1 end)
    assert(not ok and e:find("Spinner has no field 'nope'"), e)
    assert(c.raised == true, "a refused write changes nothing")
    GameObject.Destroy(c)
    ok, e = pcall(function() return c.raised end)
    assert(not ok and e:find("destroyed"), e)
  )lua");
  auto* go = GameObject::Find("g");
  // An ASSERT, as the lines below use the pointer.
  ASSERT_NE(go, nullptr);
  ASSERT_NE(go->GetComponent<Spinner>(), nullptr);
  // The script changed speed from 1.5 to 4, so reading 4 here shows that the property wrote to the
  // C++ component and not to a Lua-side copy.
  EXPECT_EQ(go->GetComponent<Spinner>()->speed, 4);
  // The script destroyed this object's Flag, so the lookup gives null, while the Spinner beside it
  // is still found above.
  EXPECT_EQ(go->GetComponent<Flag>(), nullptr);
}

// A kind bound explicitly keeps its own class; the pass again adds nothing.
TEST_F(ComponentKindClassesTest, AnExplicitlyBoundKindKeepsItsClass) {
  // Replaces the fixture's domain, which already has the platform bindings, so that Spinner can be
  // bound by hand before the pass over the kinds runs.
  domain = std::make_shared<script::ScriptDomain>();
  domain->Class<Component>("Component", "A part of a scene object.");
  // Binds turns and leaves out speed, the reverse of what the kind would give. The script can
  // therefore tell which class it got: turns reads 3 and speed reads nil.
  domain->Class<Spinner, Component>("Spinner", "Turns.")
      .Field("turns", &Spinner::turns, "How many turns.");
  // Spinner's type is already bound and is passed over; Flag's is not, so it gets a class here.
  RegisterComponentKindClasses(*domain);
  RegisterComponentKindClasses(*domain);
  auto* go = GameObject::Create("h");
  go->AddComponent<Spinner>()->turns = 3;
  go->AddComponent<Flag>()->raised = true;
  domain->Function("Spin", [go] { return go->GetComponent<Spinner>(); });
  domain->Function("Col", [go] { return go->GetComponent<Flag>(); });
  // Takes a Flag pointer, so the call works only if an object of the generated class converts back
  // to its C++ type. Passing a Spinner must fail with an error that names both classes.
  domain->Function("IsRaised", [](Flag* c) { return c ? c->raised : false; });
  Run(R"lua(
    assert(Spin().turns == 3 and Spin().speed == nil, "the explicit class, not the kind's")
    assert(Col().raised == true)
    assert(IsRaised(Col()) == true, "a binding takes the kind's C++ type")
    local ok, e = pcall(IsRaised, Spin())
    assert(not ok and e:find("Flag expected, got Spinner"), e)
  )lua");
  // The lookup goes by C++ type, and the summary "Turns." was given only in the binding by hand,
  // so finding it shows that the pass did not replace the class.
  const auto* spinner = domain->registry().FindClass(std::type_index(typeid(Spinner)));
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->doc.summary, "Turns.");
}

}  // namespace
}  // namespace hs
