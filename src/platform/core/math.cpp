/*
 * Holds the longer operations of the value types: conversions between angles, axes, directions and
 * quaternions, interpolation, and colour packing. Degrees become radians only around the
 * trigonometric calls. The clamped interpolations share Clamp01, and builders that take directions
 * normalise them first and return the identity when one is too short to have a direction.
 */
#include "platform/core/math.h"

#include <algorithm>
#include <numbers>

namespace hs {

namespace {
constexpr float kDeg2Rad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRad2Deg = 180.0f / std::numbers::pi_v<float>;

// The axis must have length 1. A quaternion holds half the angle: 90 degrees about y gives (0,
// 0.7071, 0, 0.7071).
Quaternion AxisAngle(float ax, float ay, float az, float degrees) {
  float h = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {ax * s, ay * s, az * s, std::cos(h)};
}

// fmod keeps the sign of its input, so -90 stays -90 and the added turn makes it 270.
float NormalizeAngle(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 359.9995f) a = 0;  // rounding noise just under a full turn reads as 0
  return a;
}
}  // namespace

Quaternion Quaternion::Euler(Vector3 d) {
  // The rightmost factor acts on a vector first, hence z is written last.
  return AxisAngle(0, 1, 0, d.y) * AxisAngle(1, 0, 0, d.x) * AxisAngle(0, 0, 1, d.z);
}

Quaternion Quaternion::Normalized() const {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n == 0) return identity();
  return {x / n, y / n, z / n, w / n};
}

Vector3 Quaternion::eulerAngles() const {
  // Inverse of Euler(): q = Ry * Rx * Rz.
  Quaternion q = Normalized();
  // In the matrix of Ry * Rx * Rz this entry depends on the x angle alone. The test below also
  // keeps asin inside its domain.
  float sinX = 2.0f * (q.w * q.x - q.y * q.z);
  float ex, ey, ez;
  if (std::fabs(sinX) >= 0.99999f) {
    // Gimbal lock: put the whole remaining turn on y.
    ex = std::copysign(90.0f, sinX);
    // With x at 90 degrees either way, y and z turn about the same line, so only their combination
    // can be recovered.
    ey = std::atan2(2.0f * (q.w * q.y - q.x * q.z), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) *
         kRad2Deg;
    ez = 0;
  } else {
    ex = std::asin(sinX) * kRad2Deg;
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) *
         kRad2Deg;
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) *
         kRad2Deg;
  }
  return {NormalizeAngle(ex), NormalizeAngle(ey), NormalizeAngle(ez)};
}

Vector3 operator*(Quaternion q, Vector3 v) {
  // v' = v + 2w(u x v) + 2u x (u x v)
  Vector3 u{q.x, q.y, q.z};
  auto cross = [](Vector3 a, Vector3 b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  // Holds for unit quaternions only. For 90 degrees about y and v = (0, 0, 1), t is (1.4142, 0,
  // 0), t * w adds (1, 0, 0) and the last product (0, 0, -1), giving (1, 0, 0).
  Vector3 t = cross(u, v) * 2.0f;
  return v + t * q.w + cross(u, t);
}

namespace {
float Clamp01(float t) {
  return t < 0 ? 0 : t > 1 ? 1 : t;
}
}  // namespace

Vector2 Vector2::normalized() const {
  float m = magnitude();
  return m > 1e-5f ? *this / m : zero();
}

Vector2 Vector2::Lerp(Vector2 a, Vector2 b, float t) {
  return LerpUnclamped(a, b, Clamp01(t));
}

Vector3 Vector3::normalized() const {
  float m = magnitude();
  // The exact zero matters: the quaternion builders below detect a missing direction by comparing
  // with zero().
  return m > 1e-5f ? *this / m : zero();
}

Vector3 Vector3::Min(Vector3 a, Vector3 b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}

Vector3 Vector3::Max(Vector3 a, Vector3 b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t) {
  return LerpUnclamped(a, b, Clamp01(t));
}

float Vector3::Angle(Vector3 from, Vector3 to) {
  float d = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
  if (d < 1e-15f) return 0;
  // Rounding can push the cosine just past 1, where acos would return NaN.
  float c = std::clamp(Dot(from, to) / d, -1.0f, 1.0f);
  return std::acos(c) * kRad2Deg;
}

Vector3 Vector3::ClampMagnitude(Vector3 v, float maxLength) {
  float sq = v.sqrMagnitude();
  // Comparing squares spares short vectors the square root, and the zero vector a division by
  // zero.
  if (sq <= maxLength * maxLength) return v;
  return v / std::sqrt(sq) * maxLength;
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
  Vector3 d = target - current;
  float sq = d.sqrMagnitude();
  // The first test prevents a division by zero below. A negative delta skips the second and moves
  // away from the target.
  if (sq == 0 || (maxDistanceDelta >= 0 && sq <= maxDistanceDelta * maxDistanceDelta))
    return target;
  return current + d / std::sqrt(sq) * maxDistanceDelta;
}

Vector4 Vector4::normalized() const {
  float m = magnitude();
  return m > 1e-5f ? *this / m : zero();
}

Vector4 Vector4::Lerp(Vector4 a, Vector4 b, float t) {
  return a + (b - a) * Clamp01(t);
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  Vector3 n = axis.normalized();
  if (n == Vector3::zero()) return identity();
  return AxisAngle(n.x, n.y, n.z, degrees);
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.normalized();
  if (f == Vector3::zero()) return identity();
  Vector3 r = Vector3::Cross(up, f).normalized();
  if (r == Vector3::zero()) {
    // Up along forward: any right at a right angle to forward will do; keep it stable.
    r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::right(), f).normalized();
  }
  // f and r are at right angles and of length 1, so u needs no normalising.
  Vector3 u = Vector3::Cross(f, r);
  // The rotation matrix has the columns r, u, f.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch first finds a component that is well away from zero; s is four times it and
  // divides the others. Looking along (0, 0, -1) gives the diagonal -1, 1, -1: the trace is -1,
  // the y branch has s = 4 and the result is (0, 1, 0, 0).
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.normalized(), b = to.normalized();
  if (a == Vector3::zero() || b == Vector3::zero()) return identity();
  float d = Vector3::Dot(a, b);
  if (d < -0.999999f) {
    // Opposite directions: half a turn about any axis at a right angle to them.
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    // Right was nearly parallel to a, so the product has no usable direction; up is then far from
    // parallel.
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return AngleAxis(180, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // The cross product scales with the sine and 1 + d with one plus the cosine, so normalising
  // yields the half angle without trigonometry. Right to up gives (0, 0, 1, 1), which becomes 90
  // degrees about z.
  return Quaternion{c.x, c.y, c.z, 1 + d}.Normalized();
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
  float d = Dot(a, b);
  if (d < 0) {
    // q and -q are the same rotation; flipping one picks the shorter arc.
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  float wa, wb;
  if (d > 0.9995f) {
    // Nearly the same rotation: the arc is a straight line.
    wa = 1 - t;
    wb = t;
  } else {
    float theta = std::acos(d);
    float s = std::sin(theta);
    // At t = 0.5 between rotations 90 degrees apart, theta is 45 degrees and both weights are
    // 0.5412.
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return Quaternion{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z,
                    wa * a.w + wb * b.w}
      .Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  return SlerpUnclamped(a, b, Clamp01(t));
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = Clamp01(t);
  float s = Dot(a, b) < 0 ? -1.0f : 1.0f;
  return Quaternion{a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                    a.w + (s * b.w - a.w) * t}
      .Normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  // Taking the absolute value makes q and -q equal here, unlike in Approximately.
  float d = std::fmin(std::fabs(Dot(a, b)), 1.0f);
  // The dot product is the cosine of half the angle, hence the doubling. Near 1 acos magnifies
  // rounding: a dot 1e-6 short of 1 would already read as about 0.16 degrees.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2 * kRad2Deg;
}

Color32 Color::ToColor32() const {
  // Clamping comes first so that the rounded value fits a byte; 0.5 gives 127.5 and rounds to 128.
  auto byte = [](float v) { return static_cast<unsigned char>(std::lround(Clamp01(v) * 255.0f)); };
  return {byte(r), byte(g), byte(b), byte(a)};
}

Color Color::FromColor32(Color32 c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Color Color::Lerp(Color p, Color q, float t) {
  t = Clamp01(t);
  return p + (q - p) * t;
}

bool Color::Approximately(Color p, Color q) {
  return Vector4::Approximately({p.r, p.g, p.b, p.a}, {q.r, q.g, q.b, q.a});
}

Color32 Color32::Lerp(Color32 p, Color32 q, float t) {
  t = Clamp01(t);
  auto mix = [t](unsigned char u, unsigned char v) {
    // The difference is taken in float, so it may be negative. The cast drops the fraction: 0 to
    // 255 at 0.5 gives 127.
    return static_cast<unsigned char>(static_cast<float>(u) + (static_cast<float>(v) - u) * t);
  };
  return {mix(p.r, q.r), mix(p.g, q.g), mix(p.b, q.b), mix(p.a, q.a)};
}

}  // namespace hs
