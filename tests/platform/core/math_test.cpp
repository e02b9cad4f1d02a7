// The value types' operations and the transform's placement operations, against results worked
// out by hand (left-handed, y up, z forward: a quarter turn about y takes forward to right).
#include "platform/core/math.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/scene.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

// Compares component by component with an absolute tolerance, so `what` names the failing case in
// a table. The default 1e-4 suits coordinates around 1 to 10; longer chains of float operations
// need a wider one.
void ExpectNear(Vector3 got, Vector3 want, const std::string& what, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(MathTest, VectorOperations) {
  const Vector3 a{1, 2, 3}, b{4, 5, 6};
  // 1*4 + 2*5 + 3*6 = 32. Small whole numbers are exact in float, so these checks can use
  // EXPECT_EQ instead of a tolerance.
  EXPECT_EQ(Vector3::Dot(a, b), 32);
  EXPECT_EQ(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward());
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  EXPECT_EQ(Vector3::Cross(a, b), (Vector3{-3, 6, -3}));
  EXPECT_EQ((Vector3{3, 4, 0}).magnitude(), 5);
  ExpectNear((Vector3{3, 4, 0}).normalized(), {0.6f, 0.8f, 0}, "normalized");
  // A length of 1e-6 gives the zero vector, not (1, 0, 0), so a caller that needs a unit vector
  // has to handle zero.
  EXPECT_EQ((Vector3{1e-6f, 0, 0}).normalized(), Vector3::zero()) << "too short to have one";
  EXPECT_EQ(Vector3::Lerp({}, {10, 0, 0}, 0.25f), (Vector3{2.5f, 0, 0}));
  EXPECT_EQ(Vector3::Lerp({}, {10, 0, 0}, 2), (Vector3{10, 0, 0})) << "t is clamped";
  EXPECT_EQ(Vector3::LerpUnclamped({}, {10, 0, 0}, 2), (Vector3{20, 0, 0}));
  EXPECT_EQ(Vector3::Distance({1, 1, 1}, {4, 5, 1}), 5);
  EXPECT_NEAR(Vector3::Angle(Vector3::right(), Vector3::up()), 90, 1e-4);
  EXPECT_NEAR(Vector3::Angle(Vector3::right(), Vector3::left()), 180, 1e-4);
  // A zero vector has no direction, and the plain formula would divide 0 by 0; the result has to
  // be 0, not NaN.
  EXPECT_EQ(Vector3::Angle(Vector3::zero(), Vector3::up()), 0);
  // The length 5 is cut to 2.5, so each component is halved. With a limit of 9 below, the shorter
  // vector comes back unchanged rather than stretched.
  EXPECT_EQ(Vector3::ClampMagnitude({3, 4, 0}, 2.5f), (Vector3{1.5f, 2, 0}));
  EXPECT_EQ(Vector3::ClampMagnitude({3, 4, 0}, 9), (Vector3{3, 4, 0}));
  EXPECT_EQ(Vector3::MoveTowards({}, {10, 0, 0}, 3), (Vector3{3, 0, 0}));
  EXPECT_EQ(Vector3::MoveTowards({}, {10, 0, 0}, 20), (Vector3{10, 0, 0})) << "never past it";
  EXPECT_EQ(Vector3::Min({1, 5, 3}, {4, 2, 6}), (Vector3{1, 2, 3}));
  EXPECT_EQ(Vector3::Max({1, 5, 3}, {4, 2, 6}), (Vector3{4, 5, 6}));
  EXPECT_EQ(-a, (Vector3{-1, -2, -3}));
  EXPECT_EQ(2.0f * a, a * 2.0f);
  EXPECT_EQ(a / 2.0f, (Vector3{0.5f, 1, 1.5f}));
  // Near 3, neighbouring floats are about 2.4e-7 apart, so 3.000001f really is a different value
  // from 3. The comparison has to accept that gap and refuse one of 0.001.
  EXPECT_TRUE(Vector3::Approximately(a, {1, 2, 3.000001f}));
  EXPECT_FALSE(Vector3::Approximately(a, {1, 2, 3.001f}));
  EXPECT_EQ(Vector2::Scale({2, 3}, {4, 5}), (Vector2{8, 15}));
  EXPECT_EQ((Vector4{1, 2, 2, 4}).magnitude(), 5);
}

// Each row turns `v` by `q` and expects `want`. Checking the turned vector rather than the
// quaternion's components matters because q and -q are the same rotation.
TEST(MathTest, RotationsTurnVectorsAsEnginesDo) {
  struct Case {
    const char* what;
    Quaternion q;
    Vector3 v, want;
  };
  // Rows are chosen so that a wrong order or sign changes the result. For "z, then x, then y",
  // pitch 90 takes up to forward and yaw 90 takes that to right; with yaw first, up would stay up
  // and end at forward. For "slerp the short way", 270 degrees is the same turn as -90, so halfway
  // is -45 and forward lands at x = -0.7071, z = 0.7071.
  const Case cases[] = {
      {"yaw 90: forward to right", Quaternion::Euler({0, 90, 0}), Vector3::forward(),
       Vector3::right()},
      {"yaw 90: right to back", Quaternion::Euler({0, 90, 0}), Vector3::right(), Vector3::back()},
      {"pitch 90: forward to down", Quaternion::Euler({90, 0, 0}), Vector3::forward(),
       Vector3::down()},
      {"roll 90: right to up", Quaternion::Euler({0, 0, 90}), Vector3::right(), Vector3::up()},
      {"z, then x, then y", Quaternion::Euler({90, 90, 0}), Vector3::up(), Vector3::right()},
      {"angle axis", Quaternion::AngleAxis(90, {0, 2, 0}), Vector3::forward(), Vector3::right()},
      {"zero axis: identity", Quaternion::AngleAxis(90, {}), Vector3::forward(),
       Vector3::forward()},
      {"look right", Quaternion::LookRotation(Vector3::right()), Vector3::forward(),
       Vector3::right()},
      {"look right keeps up", Quaternion::LookRotation(Vector3::right()), Vector3::up(),
       Vector3::up()},
      {"look with up", Quaternion::LookRotation(Vector3::forward(), Vector3::right()),
       Vector3::up(), Vector3::right()},
      {"look along up", Quaternion::LookRotation(Vector3::up()), Vector3::forward(), Vector3::up()},
      {"look zero: identity", Quaternion::LookRotation({}), Vector3::right(), Vector3::right()},
      {"look unnormalised", Quaternion::LookRotation({0, 0, -7}), Vector3::forward(),
       Vector3::back()},
      {"from to", Quaternion::FromToRotation(Vector3::up(), {3, 0, 0}), Vector3::up(),
       Vector3::right()},
      {"from to opposite", Quaternion::FromToRotation(Vector3::up(), Vector3::down()),
       Vector3::up(), Vector3::down()},
      {"slerp halfway",
       Quaternion::Slerp({}, Quaternion::Euler({0, 90, 0}), 0.5f),
       Vector3::forward(),
       {0.70710678f, 0, 0.70710678f}},
      {"slerp clamped", Quaternion::Slerp({}, Quaternion::Euler({0, 90, 0}), 3), Vector3::forward(),
       Vector3::right()},
      {"slerp unclamped", Quaternion::SlerpUnclamped({}, Quaternion::Euler({0, 90, 0}), 2),
       Vector3::forward(), Vector3::back()},
      {"slerp the short way",
       Quaternion::Slerp({}, Quaternion::Euler({0, 270, 0}), 0.5f),
       Vector3::forward(),
       {-0.70710678f, 0, 0.70710678f}},
      {"lerp halfway",
       Quaternion::Lerp({}, Quaternion::Euler({0, 90, 0}), 0.5f),
       Vector3::forward(),
       {0.70710678f, 0, 0.70710678f}},
      {"product applies the right one first",
       Quaternion::Euler({0, 90, 0}) * Quaternion::Euler({90, 0, 0}), Vector3::forward(),
       Vector3::down()},
      {"inverse", Quaternion::Euler({0, 90, 0}).Inverse(), Vector3::right(), Vector3::forward()},
  };
  // Rows with quarter turns still need the tolerance, since sines and cosines of 90 degrees are
  // not exact in float.
  for (const auto& c : cases) ExpectNear(c.q * c.v, c.want, c.what);

  ExpectNear(Quaternion::Euler({10, 20, 30}).eulerAngles(), {10, 20, 30}, "euler round trip");
  // Angles read back lie in 0..360, so a yaw set as -90 returns as 270. Code that compares angles
  // must not expect to get back the number it set.
  ExpectNear(Quaternion::Euler({0, -90, 0}).eulerAngles(), {0, 270, 0}, "angles are 0..360");
  EXPECT_NEAR(Quaternion::Angle({}, Quaternion::Euler({0, 90, 0})), 90, 1e-3);
  // Exactly 0 is required here: an arccosine of a dot product rounded to just below 1 would give a
  // small angle instead.
  EXPECT_EQ(Quaternion::Angle(Quaternion::Euler({0, 90, 0}), Quaternion::Euler({0, 90, 0})), 0);
  EXPECT_TRUE(Quaternion::Approximately(Quaternion::AngleAxis(90, Vector3::up()),
                                        Quaternion::Euler({0, 90, 0})));
  // One degree apart already counts as different, which bounds the tolerance from above.
  EXPECT_FALSE(Quaternion::Approximately({}, Quaternion::Euler({0, 1, 0})));
}

TEST(MathTest, ColoursAndRectangles) {
  EXPECT_EQ((Color{1, 0.5f, 0, 1}).ToColor32(), (Color32{255, 128, 0, 255})) << "rounded";
  EXPECT_EQ((Color{2, -1, 0.2f, 0}).ToColor32(), (Color32{255, 0, 51, 0})) << "clamped";
  Color back = Color::FromColor32({255, 0, 51, 255});
  EXPECT_TRUE(Color::Approximately(back, {1, 0, 0.2f, 1}));
  EXPECT_EQ(Color::red() * 0.5f, (Color{0.5f, 0, 0, 0.5f})) << "alpha scales too";
  // Colour arithmetic does not clamp: the two alphas of 1 add up to 2. The range is only forced on
  // conversion to Color32.
  EXPECT_EQ(Color::red() + Color::blue(), (Color{1, 0, 1, 2}));
  EXPECT_EQ(Color::Lerp(Color::black(), Color::white(), 0.5f), (Color{0.5f, 0.5f, 0.5f, 1}));
  // The midpoint 127.5 becomes 127 here but 128 in ToColor32 above, so the two paths differ by one
  // for the same colour.
  EXPECT_EQ(Color32::Lerp({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f), (Color32{127, 127, 127, 127}))
      << "rounded down";
  EXPECT_NEAR(Color::white().grayscale(), 1, 1e-6);

  // The arguments are two corners, while Rect holds a corner and a size: 4 - 1 = 3 wide and 6 - 2
  // = 4 high. The centre is then (1 + 1.5, 2 + 2).
  Rect r = Rect::MinMaxRect(1, 2, 4, 6);
  EXPECT_EQ(r, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(r.center(), (Vector2{2.5f, 4}));
  EXPECT_TRUE(r.Contains({1, 2})) << "the minimum edges are inside";
  EXPECT_FALSE(r.Contains({4, 3})) << "the maximum edges are outside";
  EXPECT_FALSE(r.Overlaps({4, 2, 1, 1})) << "touching is not overlapping";
  EXPECT_TRUE(r.Overlaps({3.5f, 5.5f, 1, 1}));
  // Moving the left edge from 1 to 0 widens the rectangle from 3 to 4, since the right edge must
  // stay at 4.
  r.set_xMin(0);
  EXPECT_EQ(r, (Rect{0, 2, 4, 4})) << "xMax stays";
  r.set_center({0, 0});
  EXPECT_EQ(r, (Rect{-2, -2, 4, 4})) << "the size stays";
  // A negative width runs leftwards from x = 4 to 2. xMin and xMax sort the two edges, and
  // Contains has to use the sorted ones or no point would be inside.
  Rect flipped{4, 0, -2, 1};
  EXPECT_EQ(flipped.xMin(), 2);
  EXPECT_EQ(flipped.xMax(), 4);
  EXPECT_TRUE(flipped.Contains({3, 0.5f}));
}

// Transforms belong to game objects, which are created in the fixture's runtime, so these tests
// need more than the plain value types above.
class TransformTest : public testing::RuntimeTest {};

TEST_F(TransformTest, AxesPointsAndDirectionsThroughTheHierarchy) {
  Transform& p = GameObject::Create("p")->transform();
  p.set_position({10, 0, 0});
  p.set_eulerAngles({0, 90, 0});
  p.set_localScale({2, 2, 2});
  Transform& c = GameObject::Create("c")->transform();
  // `false` keeps the child's local values instead of its world placement, so the parent's move,
  // turn and scale apply to it in full.
  c.SetParent(&p, false);
  c.set_localPosition({1, 0, 0});

  ExpectNear(p.forward(), Vector3::right(), "forward");
  ExpectNear(p.right(), Vector3::back(), "right");
  ExpectNear(p.up(), Vector3::up(), "up");
  // The local (1, 0, 0) is scaled to (2, 0, 0), turned by yaw 90 to (0, 0, -2), then moved by (10,
  // 0, 0). Any other order of the three steps gives another point.
  ExpectNear(c.position(), {10, 0, -2}, "child: scaled, turned, moved");
  ExpectNear(p.TransformPoint({1, 0, 0}), {10, 0, -2}, "TransformPoint");
  ExpectNear(p.InverseTransformPoint({10, 0, -2}), {1, 0, 0}, "InverseTransformPoint");
  ExpectNear(p.TransformDirection(Vector3::forward()), Vector3::right(), "direction: no scale");
  ExpectNear(p.InverseTransformDirection(Vector3::right()), Vector3::forward(), "and back");

  // A deeper chain with a non-uniform scale maps every point there and back.
  Transform& g = GameObject::Create("g")->transform();
  g.SetParent(&c, false);
  g.set_localPosition({0, 3, -1});
  g.set_localEulerAngles({30, 45, 10});
  g.set_localScale({1, 0.5f, 3});
  // The tolerance is ten times wider because rounding errors build up through three levels, there
  // and back. The zero point tests the translation on its own.
  for (Vector3 pt : {Vector3{}, Vector3{1, 2, 3}, Vector3{-4, 0.5f, 7}})
    ExpectNear(g.InverseTransformPoint(g.TransformPoint(pt)), pt, "round trip", 1e-3f);
  ExpectNear(g.TransformPoint({}), g.position(), "the origin is the position");
}

TEST_F(TransformTest, TranslateRotateAndLookAt) {
  Transform& t = GameObject::Create("t")->transform();
  t.set_eulerAngles({0, 90, 0});
  t.set_localScale({5, 5, 5});
  // Without a Space argument the step is along the object's own axes: its forward is world right
  // after the yaw. The scale of 5 must not stretch it to (5, 0, 0).
  t.Translate({0, 0, 1});
  ExpectNear(t.position(), {1, 0, 0}, "Self: along forward, not scaled");
  t.Translate({0, 0, 1}, Space::World);
  ExpectNear(t.position(), {1, 0, 1}, "World");

  // Pitched down, a yaw about its own up differs from one about the world's.
  Transform& s = GameObject::Create("s")->transform();
  s.set_eulerAngles({90, 0, 0});
  ExpectNear(s.forward(), Vector3::down(), "pitched");
  // After the pitch, the object's own up points along world forward. A yaw about it swings forward
  // from down to right, while the world yaw below leaves forward pointing down and turns right to
  // back.
  s.Rotate({0, 90, 0});
  ExpectNear(s.forward(), Vector3::right(), "Rotate Self");
  Transform& w = GameObject::Create("w")->transform();
  w.set_eulerAngles({90, 0, 0});
  w.Rotate({0, 90, 0}, Space::World);
  ExpectNear(w.forward(), Vector3::down(), "Rotate World");
  ExpectNear(w.right(), Vector3::back(), "Rotate World turns right");
  Transform& a = GameObject::Create("a")->transform();
  a.Rotate(Vector3::up(), 90, Space::World);
  ExpectNear(a.forward(), Vector3::right(), "Rotate about an axis");

  Transform& l = GameObject::Create("l")->transform();
  l.set_position({1, 1, 1});
  // The offset to the target is (0, 0, -5), so only its direction, back, matters.
  l.LookAt({1, 1, -4});
  ExpectNear(l.forward(), Vector3::back(), "LookAt");
  ExpectNear(l.up(), Vector3::up(), "LookAt keeps up");
  // The offset is zero and gives no direction, so the previous rotation is kept instead of being
  // reset to identity.
  l.LookAt({1, 1, 1});
  ExpectNear(l.forward(), Vector3::back(), "a target at its own position changes nothing");

  l.set_up(Vector3::right());
  ExpectNear(l.up(), Vector3::right(), "setting up");
  // The given vector has length 2, yet the forward read back is a unit vector: a rotation holds
  // direction only.
  l.set_forward({0, 0, 2});
  ExpectNear(l.forward(), Vector3::forward(), "setting forward");
}

}  // namespace
}  // namespace hs
