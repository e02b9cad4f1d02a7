// The engine's value types: vectors, rotations, colours and rectangles, with the operations game
// code uses. Left-handed, y up, z forward; angles in degrees at the interface.
//
// `==` on these structs is exact (what serialisation and caches need); `Approximately` is the
// tolerant comparison engines give scripts (`==` in Lua).
#pragma once

#include <cmath>

namespace hs {

struct Vector2 {
  float x = 0, y = 0;

  float sqrMagnitude() const { return x * x + y * y; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // The vector of length 1 in the same direction; zero for a vector too short to have one.
  Vector2 normalized() const;

  friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
  friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
  friend Vector2 operator*(float s, Vector2 a) { return a * s; }
  friend Vector2 operator/(Vector2 a, float s) { return {a.x / s, a.y / s}; }
  friend bool operator==(Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; }

  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
  static Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  // t clamped to 0..1.
  static Vector2 Lerp(Vector2 a, Vector2 b, float t);
  static Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
  // Squared distance under 1e-10.
  static bool Approximately(Vector2 a, Vector2 b) { return (a - b).sqrMagnitude() < 1e-10f; }

  static Vector2 zero() { return {0, 0}; }
  static Vector2 one() { return {1, 1}; }
  static Vector2 up() { return {0, 1}; }
  static Vector2 down() { return {0, -1}; }
  static Vector2 left() { return {-1, 0}; }
  static Vector2 right() { return {1, 0}; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;

  float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // The vector of length 1 in the same direction; zero for a vector too short to have one.
  Vector3 normalized() const;

  friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
  friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vector3 operator*(float s, Vector3 a) { return a * s; }
  friend Vector3 operator/(Vector3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
  friend bool operator==(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

  static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
  static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Min(Vector3 a, Vector3 b);
  static Vector3 Max(Vector3 a, Vector3 b);
  // t clamped to 0..1.
  static Vector3 Lerp(Vector3 a, Vector3 b, float t);
  static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  // The angle between the two directions in degrees (0..180); 0 when either is zero.
  static float Angle(Vector3 from, Vector3 to);
  // The vector shortened to at most `maxLength`.
  static Vector3 ClampMagnitude(Vector3 v, float maxLength);
  // From `current` towards `target` by at most `maxDistanceDelta`, never past it.
  static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
  // Squared distance under 1e-10.
  static bool Approximately(Vector3 a, Vector3 b) { return (a - b).sqrMagnitude() < 1e-10f; }

  static Vector3 zero() { return {0, 0, 0}; }
  static Vector3 one() { return {1, 1, 1}; }
  static Vector3 up() { return {0, 1, 0}; }
  static Vector3 down() { return {0, -1, 0}; }
  static Vector3 left() { return {-1, 0, 0}; }
  static Vector3 right() { return {1, 0, 0}; }
  static Vector3 forward() { return {0, 0, 1}; }
  static Vector3 back() { return {0, 0, -1}; }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;

  float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  Vector4 normalized() const;

  friend Vector4 operator+(Vector4 a, Vector4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
  }
  friend Vector4 operator-(Vector4 a, Vector4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
  }
  friend Vector4 operator-(Vector4 a) { return {-a.x, -a.y, -a.z, -a.w}; }
  friend Vector4 operator*(Vector4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
  friend Vector4 operator*(float s, Vector4 a) { return a * s; }
  friend Vector4 operator/(Vector4 a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
  friend bool operator==(Vector4 a, Vector4 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }

  static float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static float Distance(Vector4 a, Vector4 b) { return (a - b).magnitude(); }
  static Vector4 Lerp(Vector4 a, Vector4 b, float t);
  static bool Approximately(Vector4 a, Vector4 b) { return (a - b).sqrMagnitude() < 1e-10f; }

  static Vector4 zero() { return {0, 0, 0, 0}; }
  static Vector4 one() { return {1, 1, 1, 1}; }
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  static Quaternion identity() { return {}; }
  // Euler angles in degrees, applied about z, then x, then y (the usual game-engine order).
  static Quaternion Euler(Vector3 degrees);
  // A turn of `degrees` about `axis` (normalised here); the identity for a zero axis.
  static Quaternion AngleAxis(float degrees, Vector3 axis);
  // The rotation whose forward (z) is `forward` and whose up (y) is as close to `up` as it can
  // be; the identity for a zero forward.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
  // The smallest rotation that turns direction `from` into direction `to`.
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  // Along the shorter arc; t clamped to 0..1.
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
  // Component-wise along the shorter arc, normalised; t clamped to 0..1.
  static Quaternion Lerp(Quaternion a, Quaternion b, float t);
  static float Dot(Quaternion a, Quaternion b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  // The angle in degrees between the two rotations (0..180).
  static float Angle(Quaternion a, Quaternion b);
  // Dot product above 1 - 1e-6 (as engines compare: q and -q count as different).
  static bool Approximately(Quaternion a, Quaternion b) { return Dot(a, b) > 1.0f - 1e-6f; }

  Vector3 eulerAngles() const;
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  Quaternion Normalized() const;

  friend Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  friend Vector3 operator*(Quaternion q, Vector3 v);
  friend bool operator==(Quaternion a, Quaternion b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }
};

struct Color32;

// Red, green, blue and alpha, each 0..1 (values outside are kept: HDR colours).
struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  // The perceived brightness (0.299 r + 0.587 g + 0.114 b).
  float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
  // Each channel clamped to 0..1 and rounded to the nearest of 256 steps.
  Color32 ToColor32() const;
  static Color FromColor32(Color32 c);

  friend Color operator+(Color p, Color q) { return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a}; }
  friend Color operator-(Color p, Color q) { return {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a}; }
  friend Color operator*(Color p, Color q) { return {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a}; }
  friend Color operator*(Color p, float s) { return {p.r * s, p.g * s, p.b * s, p.a * s}; }
  friend Color operator*(float s, Color p) { return p * s; }
  friend Color operator/(Color p, float s) { return {p.r / s, p.g / s, p.b / s, p.a / s}; }
  friend bool operator==(Color p, Color q) {
    return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
  }

  // t clamped to 0..1.
  static Color Lerp(Color p, Color q, float t);
  // As a four-vector: squared distance under 1e-10.
  static bool Approximately(Color p, Color q);

  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color yellow() { return {1, 0.921568632f, 0.0156862754f, 1}; }
  static Color cyan() { return {0, 1, 1, 1}; }
  static Color magenta() { return {1, 0, 1, 1}; }
  static Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
};

// Red, green, blue and alpha, each 0..255.
struct Color32 {
  unsigned char r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(Color32 p, Color32 q) {
    return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
  }
  // Channel by channel, rounded down as engines do; t clamped to 0..1.
  static Color32 Lerp(Color32 p, Color32 q, float t);
};

// A rectangle: position of its minimum corner and its size (a negative size is kept: the
// minimum then lies on the other side).
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  static Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
    return {xmin, ymin, xmax - xmin, ymax - ymin};
  }
  float xMin() const { return std::fmin(x, x + width); }
  float xMax() const { return std::fmax(x, x + width); }
  float yMin() const { return std::fmin(y, y + height); }
  float yMax() const { return std::fmax(y, y + height); }
  // Moving one edge keeps the opposite one where it is.
  void set_xMin(float v) {
    float right = x + width;
    x = v;
    width = right - v;
  }
  void set_xMax(float v) { width = v - x; }
  void set_yMin(float v) {
    float top = y + height;
    y = v;
    height = top - v;
  }
  void set_yMax(float v) { height = v - y; }
  Vector2 position() const { return {x, y}; }
  Vector2 size() const { return {width, height}; }
  Vector2 center() const { return {x + width / 2, y + height / 2}; }
  // Keeps the size.
  void set_center(Vector2 c) {
    x = c.x - width / 2;
    y = c.y - height / 2;
  }
  // Inside or on the minimum edges; the maximum edges are outside.
  bool Contains(Vector2 p) const {
    return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
  }
  // The interiors share some area.
  bool Overlaps(const Rect& o) const {
    return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
  }
  friend bool operator==(Rect a, Rect b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
};

}  // namespace hs
