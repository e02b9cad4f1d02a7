// The engine's value types in Lua: operators and members against results worked out by hand,
// copy semantics, errors, and the value types crossing other bindings by value.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "support/script_test.h"

namespace hs {
namespace {

// A record and a class-level table of another developer's kind, taking and returning the value
// types by value.
struct Body {
  Vector3 velocity;
  Color tint;
  Rect bounds;
  // Crosses as a Lua array of vectors, so the script can assign a plain table and index it from 1.
  std::vector<Vector3> path;
};
// Has no data: it only gives the "Physics" class a C++ type to be registered under, since that
// class has static functions and no instances.
struct PhysicsTag {};

// Adds two classes of its own to the full platform bindings, so that the value types are tested
// both directly and as the fields, arguments, results and callback arguments of other bindings.
class ValueTypesTest : public testing::ScriptTest {
 protected:
  ValueTypesTest() {
    domain = std::make_shared<script::ScriptDomain>();
    RegisterPlatformBindings(*domain);
    // "heading" has a getter and no setter. It is computed from velocity on each read, so it
    // follows the latest assignment.
    domain->Class<Body>("Body")
        .Constructor<>()
        .Field("velocity", &Body::velocity)
        .Field("tint", &Body::tint)
        .Field("bounds", &Body::bounds)
        .Field("path", &Body::path)
        .Method("Push", [](Body& b, Vector3 by) { b.velocity = b.velocity + by; })
        .Property("heading", [](const Body& b) { return Quaternion::LookRotation(b.velocity); });
    // Scaled falls back to a factor of 2 when the second argument is left out: (1, 2) gives (2,
    // 4), and with 3 it gives (3, 6).
    domain->Class<PhysicsTag>("Physics")
        .StaticFunction("Scaled",
                        [](Vector2 v, std::optional<float> s) { return v * s.value_or(2.0f); })
        .StaticFunction("Each", [](std::function<void(Vector3)> fn) {
          // Both calls happen before Each returns, so the script can check what it collected right
          // after the call.
          fn({1, 2, 3});
          fn({4, 5, 6});
        });
    domain->RegisterProcedure<Vector3>();
  }
  // Stores the expression in the Lua global "result" and reads that back as a string. Expressions
  // should therefore yield text, which is why the cases wrap theirs in tostring or F. Each call
  // overwrites the previous result.
  std::string Eval(const std::string& expr) {
    Run("result = " + expr);
    return domain->Global("result").As<std::string>();
  }
};

// Each case is a Lua expression and the exact text it must give. Comparing printed text checks the
// number format along with the value, and its rounding hides small float errors.
TEST_F(ValueTypesTest, OperationsGiveTheHandComputedResults) {
  // These are globals on purpose: each Eval runs as a separate chunk, and a local would be gone by
  // then. F prints four decimals, so a float result such as an angle compares as a fixed string.
  Run(R"lua(
    F = function(x) return string.format("%.4f", x) end
    v = Vector3.new(1, 2, 3)
    w = Vector3.new(4, 5, 6)
    r = Rect.new(1, 2, 3, 4)
  )lua");
  struct Case {
    const char* expr;
    const char* want;
  };
  // Some results hold a rule. Lerp clamps its factor, so 2 gives the end point (10, 0, 0). Colour
  // arithmetic includes alpha and does not clamp: red plus blue has alpha 2. Converting 0.5 to a
  // byte gives 127.5, rounded to 128. Contains takes the low edge but not the high one: r spans x
  // from 1 to 1 + 3 = 4, so x = 1 is inside and x = 4 is not. A yaw of 90 degrees turns forward to
  // (1, 0, 0) and right to (0, 0, -1). Comparing a Vector3 with a Vector2 gives false and raises
  // no error.
  const Case cases[] = {
      // Construction, printing, fields.
      {"tostring(v)", "(1.00, 2.00, 3.00)"},
      {"tostring(Vector3.new())", "(0.00, 0.00, 0.00)"},
      {"tostring(Vector3.new(1, 2))", "(1.00, 2.00, 0.00)"},
      {"tostring(Vector3.new(0.126, -0.001, 1e6))", "(0.13, 0.00, 1000000.00)"},
      {"F(v.x + v.y * 10 + v.z * 100)", "321.0000"},
      {"tostring(Vector2.new(1.5, -2))", "(1.50, -2.00)"},
      {"tostring(Vector4.new(1, 2, 3, 4))", "(1.00, 2.00, 3.00, 4.00)"},
      {"tostring(Quaternion.identity)", "(0.00000, 0.00000, 0.00000, 1.00000)"},
      {"tostring(Quaternion.new())", "(0.00000, 0.00000, 0.00000, 1.00000)"},
      {"tostring(Color.new(1, 0, 0))", "RGBA(1.000, 0.000, 0.000, 1.000)"},
      {"tostring(Color.new())", "RGBA(0.000, 0.000, 0.000, 0.000)"},
      {"tostring(Color32.new(255, 128, 0, 7))", "RGBA(255, 128, 0, 7)"},
      {"tostring(r)", "(x:1.00, y:2.00, width:3.00, height:4.00)"},
      {"'at ' .. v", "at (1.00, 2.00, 3.00)"},
      // Arithmetic.
      {"tostring(v + w)", "(5.00, 7.00, 9.00)"},
      {"tostring(v - w)", "(-3.00, -3.00, -3.00)"},
      {"tostring(-v)", "(-1.00, -2.00, -3.00)"},
      {"tostring(v * 2)", "(2.00, 4.00, 6.00)"},
      {"tostring(2 * v)", "(2.00, 4.00, 6.00)"},
      {"tostring(v / 2)", "(0.50, 1.00, 1.50)"},
      {"tostring(Vector2.new(2, 3) * Vector2.new(4, 5))", "(8.00, 15.00)"},
      {"tostring(Vector4.one * 3 - Vector4.new(1, 1, 1, 1))", "(2.00, 2.00, 2.00, 2.00)"},
      {"tostring(Color.red * 0.5)", "RGBA(0.500, 0.000, 0.000, 0.500)"},
      {"tostring(Color.red + Color.blue)", "RGBA(1.000, 0.000, 1.000, 2.000)"},
      {"tostring(Color.white * Color.new(0.5, 0.25, 1, 1))", "RGBA(0.500, 0.250, 1.000, 1.000)"},
      // Members and class functions.
      {"F(Vector3.Dot(v, w))", "32.0000"},
      {"tostring(Vector3.Cross(Vector3.right, Vector3.up))", "(0.00, 0.00, 1.00)"},
      {"F(Vector3.new(3, 4, 0).magnitude)", "5.0000"},
      {"F(Vector3.new(3, 4, 0).sqrMagnitude)", "25.0000"},
      {"tostring(Vector3.new(3, 4, 0).normalized)", "(0.60, 0.80, 0.00)"},
      {"tostring(Vector3.Lerp(Vector3.zero, Vector3.new(10, 0, 0), 0.25))", "(2.50, 0.00, 0.00)"},
      {"tostring(Vector3.Lerp(Vector3.zero, Vector3.new(10, 0, 0), 2))", "(10.00, 0.00, 0.00)"},
      {"F(Vector3.Distance(Vector3.one, Vector3.new(4, 5, 1)))", "5.0000"},
      {"F(Vector3.Angle(Vector3.right, Vector3.up))", "90.0000"},
      {"tostring(Vector3.forward)", "(0.00, 0.00, 1.00)"},
      {"tostring(Vector3.back + Vector3.up + Vector3.left)", "(-1.00, 1.00, -1.00)"},
      {"F(Vector2.Distance(Vector2.zero, Vector2.new(3, 4)))", "5.0000"},
      {"tostring(Color.white)", "RGBA(1.000, 1.000, 1.000, 1.000)"},
      {"tostring(Color.Lerp(Color.black, Color.white, 0.5))", "RGBA(0.500, 0.500, 0.500, 1.000)"},
      {"tostring(Color32.FromColor(Color.new(1, 0.5, 0)))", "RGBA(255, 128, 0, 255)"},
      {"tostring(Color.FromColor32(Color32.new(255, 0, 51, 255)))",
       "RGBA(1.000, 0.000, 0.200, 1.000)"},
      {"F(r.xMax) .. ' ' .. F(r.yMax)", "4.0000 6.0000"},
      {"tostring(r.center)", "(2.50, 4.00)"},
      {"tostring(r:Contains(Vector2.new(1, 2))) .. tostring(r:Contains(Vector3.new(4, 2, 0)))",
       "truefalse"},
      {"tostring(Rect.MinMaxRect(0, 0, 2, 1))", "(x:0.00, y:0.00, width:2.00, height:1.00)"},
      // Rotations.
      {"tostring(Quaternion.Euler(0, 90, 0) * Vector3.forward)", "(1.00, 0.00, 0.00)"},
      {"tostring(Quaternion.Euler(Vector3.new(0, 90, 0)) * Vector3.right)", "(0.00, 0.00, -1.00)"},
      {"tostring(Quaternion.Euler(0, 90, 0) * Quaternion.Euler(0, 90, 0) * Vector3.forward)",
       "(0.00, 0.00, -1.00)"},
      {"tostring(Quaternion.Euler(10, 20, 30).eulerAngles)", "(10.00, 20.00, 30.00)"},
      {"tostring(Quaternion.AngleAxis(90, Vector3.up) * Vector3.forward)", "(1.00, 0.00, 0.00)"},
      {"tostring(Quaternion.LookRotation(Vector3.right).eulerAngles)", "(0.00, 90.00, 0.00)"},
      {"tostring(Quaternion.LookRotation(Vector3.forward, Vector3.right) * Vector3.up)",
       "(1.00, 0.00, 0.00)"},
      {"tostring(Quaternion.Slerp(Quaternion.identity, Quaternion.Euler(0, 90, 0), 0.5)"
       ".eulerAngles)",
       "(0.00, 45.00, 0.00)"},
      {"tostring(Quaternion.Inverse(Quaternion.Euler(0, 90, 0)) * Vector3.right)",
       "(0.00, 0.00, 1.00)"},
      {"F(Quaternion.Angle(Quaternion.identity, Quaternion.Euler(0, 90, 0)))", "90.0000"},
      // Equality: approximate for vectors, colours and rotations, exact for bytes.
      {"tostring(v == Vector3.new(1, 2, 3.000001))", "true"},
      {"tostring(v == Vector3.new(1, 2, 3.001))", "false"},
      {"tostring(v == Vector2.new(1, 2))", "false"},
      {"tostring(Quaternion.AngleAxis(90, Vector3.up) == Quaternion.Euler(0, 90, 0))", "true"},
      {"tostring(Quaternion.identity == Quaternion.Euler(0, 1, 0))", "false"},
      {"tostring(Color.new(1, 0, 0) == Color.red)", "true"},
      {"tostring(Color32.new(1, 2, 3, 4) == Color32.new(1, 2, 3, 4))", "true"},
      {"tostring(Color32.new(1, 2, 3, 4) ~= Color32.new(1, 2, 3, 5))", "true"},
      {"tostring(Rect.new(1, 2, 3, 4) == r)", "true"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the expression is printed to show
  // which one failed.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.want) << c.expr;
}

// A value read from a property or constant is the script's own copy, so changing it leaves the
// source alone until it is assigned back. Setting a field or calling a method such as Normalize
// does change the variable's own value in place.
TEST_F(ValueTypesTest, ValuesAreCopiedInAndOut) {
  // In the rectangle steps, setting xMin moves the left edge and keeps the right one: (1, 2, 3, 4)
  // ends at x = 4, so xMin = 0 makes the width 4, and adding 1 gives the expected 5. Normalize
  // divides (3, 0, 4) by its length 5, giving (0.6, 0, 0.8). The last check needs math.type
  // because a Lua float 255.0 would also equal 255.
  Run(R"lua(
    local t = GameObject.new("t").transform
    local p = t.position
    p.x = 5
    assert(t.position.x == 0, "changing a returned position changes nothing")
    t.position = p
    assert(t.position.x == 5, "until it is assigned")
    p.x = 7
    assert(t.position.x == 5, "the assignment was a copy")
    local z = Vector3.zero
    z.y = 1
    assert(Vector3.zero.y == 0, "constants are new values")
    local q = Quaternion.identity
    q.eulerAngles = Vector3.new(0, 90, 0)
    assert(tostring(q * Vector3.forward) == "(1.00, 0.00, 0.00)", "a property writes the value")
    local n = Vector3.new(3, 0, 4)
    n:Normalize()
    assert(tostring(n) == "(0.60, 0.00, 0.80)", "a method changes the value in place")
    local r = Rect.new(1, 2, 3, 4)
    r.xMin = 0
    r.width = r.width + 1
    assert(tostring(r) == "(x:0.00, y:2.00, width:5.00, height:4.00)", tostring(r))
    local c = Color32.new(1, 2, 3, 4)
    c.a = 255
    assert(c.a == 255 and math.type(c.a) == "integer")
  )lua");
}

// Uses Body and Physics, whose bindings know the value types only through their C++ signatures.
TEST_F(ValueTypesTest, OtherBindingsTakeAndReturnThemByValue) {
  // Push adds (1, 0, 0) to (0, 0, 2) and must give (1, 0, 2); had the earlier v.z = 9 reached the
  // field, z would be 9. A new Body has zero velocity, and its heading must then be the identity
  // rotation. With velocity (1, 0, 0) the heading turns forward onto that direction.
  Run(R"lua(
    local b = Body.new()
    b.velocity = Vector3.new(0, 0, 2)
    local v = b.velocity
    v.z = 9
    assert(b.velocity.z == 2, "a field reads a copy")
    b:Push(Vector3.new(1, 0, 0))
    assert(tostring(b.velocity) == "(1.00, 0.00, 2.00)", tostring(b.velocity))
    b.tint = Color.green
    assert(b.tint == Color.green)
    b.bounds = Rect.new(0, 0, 1, 1)
    assert(b.bounds.xMax == 1)
    b.path = {Vector3.one, Vector3.up}
    assert(#b.path == 2 and tostring(b.path[2]) == "(0.00, 1.00, 0.00)")
    assert(tostring(Body.new().heading) == "(0.00000, 0.00000, 0.00000, 1.00000)")
    b.velocity = Vector3.new(1, 0, 0)
    assert(tostring(b.heading * Vector3.forward) == "(1.00, 0.00, 0.00)")
    assert(tostring(Physics.Scaled(Vector2.new(1, 2))) == "(2.00, 4.00)")
    assert(tostring(Physics.Scaled(Vector2.new(1, 2), 3)) == "(3.00, 6.00)")
    local seen = {}
    Physics.Each(function(p) seen[#seen + 1] = tostring(p) end)
    assert(seen[1] == "(1.00, 2.00, 3.00)" and seen[2] == "(4.00, 5.00, 6.00)")
  )lua");
}

// Each snippet must raise an error containing the given fragment. Matching a part leaves room for
// text around it, such as the chunk name and line that Lua puts before a message.
TEST_F(ValueTypesTest, BadValuesAndOperandsRaiseClearErrors) {
  // Globals again, as the snippets run later as chunks of their own. They also carry the starting
  // values that the last check compares against.
  Run("v = Vector3.new(1, 2, 3); c = Color32.new(1, 2, 3, 4); b = Body.new()");
  struct Case {
    const char* code;
    const char* error;
  };
  // Operand order matters: 2 * v is accepted in the results test, but 2 / v is refused, and a
  // rotation must stand left of the vector it turns. Byte range is checked on two paths with
  // different messages: a field write names the field, while the constructor reports uint8.
  // Neither a table with x, y and z nor nil is converted to a Vector3.
  const Case cases[] = {
      {"local x = v + 1", "attempt to perform '+' on Vector3 and number"},
      {"local x = v + Vector2.one", "attempt to perform '+' on Vector3 and Vector2"},
      {"local x = v * v", "attempt to perform '*' on Vector3 and Vector3"},
      {"local x = 2 / v", "attempt to perform '/' on number and Vector3"},
      {"local x = Quaternion.identity * 2", "attempt to perform '*' on Quaternion and number"},
      {"local x = Vector3.forward * Quaternion.identity",
       "attempt to perform '*' on Vector3 and Quaternion"},
      {"v.x = 'a'", "bad value for 'x' (number expected, got string)"},
      {"v.w = 1", "Vector3 has no field 'w'"},
      {"v.magnitude = 1", "property 'magnitude' of Vector3 is read-only"},
      {"c.r = 256", "bad value for 'r' (an integer 0..255 expected)"},
      {"c.g = 1.5", "bad value for 'g' (an integer 0..255 expected)"},
      {"Color32.new(256, 0, 0, 0)", "value out of range for uint8"},
      {"Vector3.new('a')", "bad argument #1 to 'new' (number expected, got string)"},
      {"b:Push(Quaternion.identity)",
       "bad argument #1 to 'Push' (Vector3 expected, got Quaternion)"},
      {"b:Push({x = 1, y = 2, z = 3})", "(Vector3 expected, got table)"},
      {"b:Push(nil)", "(Vector3 expected, got nil)"},
      {"b.tint = Vector4.one", "(Color expected, got Vector4)"},
      {"local x = Vector3.Dot(v)", "Vector3 expected, got no value"},
  };
  for (const auto& c : cases) {
    std::string e = ErrorOf(c.code);
    // Prints the snippet and the whole message on failure, so a changed wording can be read
    // straight from the test output.
    EXPECT_NE(e.find(c.error), std::string::npos) << c.code << "\n" << e;
  }
  // A failed write changes nothing.
  EXPECT_EQ(Eval("tostring(v) .. tostring(c)"), "(1.00, 2.00, 3.00)RGBA(1, 2, 3, 4)");
}

// The first half checks a child under a moved, turned and scaled parent; the second moves one root
// transform step by step, so each of its expected values depends on the steps before it.
TEST_F(ValueTypesTest, TransformMembersFromLua) {
  // The child's local (1, 0, 0) is scaled by 2, turned by 90 degrees to (0, 0, -2) and moved by
  // (10, 0, 0), giving (10, 0, -2). Directions skip scale and position, so forward keeps length 1.
  // An identity world rotation needs a local yaw of -90, read back as 270. For t, the two moves
  // along its own forward reach (0, 0, 1) and, after the turn, (1, 0, 1); the world move gives (1,
  // 0, 2). Rotate with a vector takes a space as its next argument, so 90 there is refused.
  Run(R"lua(
    local p = GameObject.new("p").transform
    p.position = Vector3.new(10, 0, 0)
    p.eulerAngles = Vector3.new(0, 90, 0)
    p.localScale = Vector3.new(2, 2, 2)
    local c = GameObject.new("c").transform
    c:SetParent(p, false)
    c.localPosition = Vector3.new(1, 0, 0)
    assert(tostring(c.position) == "(10.00, 0.00, -2.00)", tostring(c.position))
    assert(tostring(c.lossyScale) == "(2.00, 2.00, 2.00)")
    assert(tostring(p:TransformPoint(Vector3.new(1, 0, 0))) == "(10.00, 0.00, -2.00)")
    assert(tostring(p:InverseTransformPoint(c.position)) == "(1.00, 0.00, 0.00)")
    assert(tostring(p:TransformDirection(Vector3.forward)) == "(1.00, 0.00, 0.00)")
    assert(tostring(p:InverseTransformDirection(Vector3.right)) == "(0.00, 0.00, 1.00)")
    assert(tostring(p.forward) == "(1.00, 0.00, 0.00)" and tostring(p.right) == "(0.00, 0.00, -1.00)")
    assert(p.rotation == Quaternion.Euler(0, 90, 0) and c.localRotation == Quaternion.identity)
    c.rotation = Quaternion.identity
    assert(tostring(c.localEulerAngles) == "(0.00, 270.00, 0.00)", tostring(c.localEulerAngles))

    local t = GameObject.new("t").transform
    t:Translate(Vector3.new(0, 0, 1))
    t:Rotate(0, 90, 0)
    t:Translate(0, 0, 1)
    t:Translate(Vector3.new(0, 0, 1), Space.World)
    assert(tostring(t.position) == "(1.00, 0.00, 2.00)", tostring(t.position))
    t:Rotate(Vector3.new(0, -90, 0), Space.World)
    t:Rotate(Vector3.up, 45, Space.Self)
    assert(tostring(t.eulerAngles) == "(0.00, 45.00, 0.00)", tostring(t.eulerAngles))
    t:LookAt(Vector3.new(1, 0, -5))
    assert(tostring(t.forward) == "(0.00, 0.00, -1.00)", tostring(t.forward))
    t:LookAt(p)
    assert(tostring(t.forward) == tostring((p.position - t.position).normalized))
    t.forward = Vector3.right
    assert(tostring(t.forward) == "(1.00, 0.00, 0.00)")
    t.up = Vector3.back
    assert(tostring(t.up) == "(0.00, 0.00, -1.00)")
    local ok, e = pcall(t.Rotate, t, Vector3.up, 90)
    assert(not ok and e:find("relativeTo must be Space.Self or Space.World"), e)
    ok, e = pcall(t.LookAt, t, nil)
    assert(not ok and e:find("LookAt: the target is nil"), e)
  )lua");
}

}  // namespace
}  // namespace hs
