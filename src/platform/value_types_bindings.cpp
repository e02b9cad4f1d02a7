/*
 * Exposes seven small maths types to Lua scripts: each gets a class with constructors, fields,
 * properties and functions, and its values get a metatable of hand-written metamethods. One-letter
 * field names are resolved straight to a pointer into the value, and every other key falls through
 * to the general member lookup of the binding layer. Operators check their operand types
 * themselves, compute in C++ and push a new value using the class carried in the closure's first
 * upvalue, so they work only when installed through SetMetatable. Each register function therefore
 * fills in its class first and then calls SetMetatable on that same class builder. The entry point
 * at the end runs all of them on one script domain.
 */
#include "platform/value_types_bindings.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

using script::detail::ClassInfo;
using script::detail::PushValueAs;
using script::detail::ToValue;
using script::detail::UpvalueValueClass;

// The metamethods below are plain Lua C functions: they hold no C++ object with a destructor, so
// raising a Lua error (a longjmp) from them is safe.

// ---- Fields read and written without a binding call --------------------------------------

float* Vector2Field(Vector2& v, char k) {
  // A null result means "not a field"; the callers then hand the key on to the ordinary member
  // lookup, so a one-letter member that is no field can still be found there.
  return k == 'x' ? &v.x : k == 'y' ? &v.y : nullptr;
}
// The returned pointer aims into v itself, so the same accessor serves both reading and writing.
float* Vector3Field(Vector3& v, char k) {
  return k == 'x' ? &v.x : k == 'y' ? &v.y : k == 'z' ? &v.z : nullptr;
}
float* Vector4Field(Vector4& v, char k) {
  return k == 'x' ? &v.x : k == 'y' ? &v.y : k == 'z' ? &v.z : k == 'w' ? &v.w : nullptr;
}
float* QuaternionField(Quaternion& v, char k) {
  return k == 'x' ? &v.x : k == 'y' ? &v.y : k == 'z' ? &v.z : k == 'w' ? &v.w : nullptr;
}
float* ColorField(Color& c, char k) {
  return k == 'r' ? &c.r : k == 'g' ? &c.g : k == 'b' ? &c.b : k == 'a' ? &c.a : nullptr;
}
// The pointer type differs from the float accessors, and it must match the M given to FastIndex
// and FastNewIndex: M is what selects integer pushing and the 0..255 check.
unsigned char* Color32Field(Color32& c, char k) {
  return k == 'r' ? &c.r : k == 'g' ? &c.g : k == 'b' ? &c.b : k == 'a' ? &c.a : nullptr;
}
// Only the one-letter names belong here. "width" and "height" are longer than one character, so
// they go through the general lookup and need their Field entries in RegisterRect.
float* RectField(Rect& r, char k) {
  return k == 'x' ? &r.x : k == 'y' ? &r.y : nullptr;
}

// One-letter keys are the fields; every other key is a member of the class.
template <class T, class M, M* (*Field)(T&, char)>
int FastIndex(lua_State* L) {
  size_t n = 0;
  // The type is tested before lua_tolstring because that call turns a number on the stack into a
  // string in place; a numeric key must reach IndexMember as it was.
  if (lua_type(L, 2) == LUA_TSTRING) {
    const char* k = lua_tolstring(L, 2, &n);
    // The length comes from Lua, not from a terminator, so exactly one byte is compared. Three
    // conditions must hold: a one-byte key, a self of type T, and a letter the accessor knows. If
    // one fails, as with v.magnitude, IndexMember gets the untouched arguments.
    if (n == 1)
      if (T* v = ToValue<T>(L, 1))
        if (M* f = Field(*v, k[0])) {
          // The branch is chosen at compile time: float fields become Lua floats, byte fields
          // become Lua integers, so a Color32 channel reads as 255 and not 255.0.
          if constexpr (std::is_same_v<M, float>)
            lua_pushnumber(L, *f);
          else
            lua_pushinteger(L, *f);
          return 1;
        }
  }
  // The original stack is still in place here, since nothing has been pushed or converted on the
  // way.
  return script::detail::IndexMember(L);
}

// Mirrors FastIndex for assignment: argument 1 is the value, 2 the key and 3 the new content. The
// checks come before the store, so a rejected assignment raises an error and leaves the field as
// it was.
template <class T, class M, M* (*Field)(T&, char)>
int FastNewIndex(lua_State* L) {
  size_t n = 0;
  if (lua_type(L, 2) == LUA_TSTRING) {
    const char* k = lua_tolstring(L, 2, &n);
    if (n == 1)
      if (T* v = ToValue<T>(L, 1))
        if (M* f = Field(*v, k[0])) {
          if constexpr (std::is_same_v<M, float>) {
            // lua_tonumber would also accept a string such as "5", so the exact type is tested
            // first and numeric strings are refused.
            if (lua_type(L, 3) != LUA_TNUMBER)
              return luaL_error(L, "bad value for '%c' (number expected, got %s)", k[0],
                                luaL_typename(L, 3));
            *f = static_cast<float>(lua_tonumber(L, 3));
          } else {
            // lua_tointegerx clears isnum for a number without an exact integer form: 3.0 is
            // stored as 3, while 3.5 is refused. It also converts numeric strings, which is why
            // the type is tested as well. The range test keeps the cast below from wrapping, since
            // 256 would otherwise become 0.
            int isnum = 0;
            lua_Integer i = lua_tointegerx(L, 3, &isnum);
            if (lua_type(L, 3) != LUA_TNUMBER || !isnum || i < 0 || i > 255)
              return luaL_error(L, "bad value for '%c' (an integer 0..255 expected)", k[0]);
            *f = static_cast<unsigned char>(i);
          }
          return 0;
        }
  }
  // Longer keys, unknown letters and a self of another type end up here with all three arguments
  // still in place.
  return script::detail::NewIndexMember(L);
}

// ---- Operators -----------------------------------------------------------------------------

const char* NameAt(lua_State* L, int i) {
  // A bound value is named by its class and anything else by its Lua type, so an error can read
  // "Vector3 and nil".
  if (auto* h = script::detail::ToValueHeader(L, i)) return h->cls->name.c_str();
  return luaL_typename(L, i);
}

// Reads stack slots 1 and 2, so it must be called with the metamethod's arguments still in place.
// Lua passes the operand of unary minus twice, so both names exist in that case too. luaL_error
// does not return; the return only lets callers end in one statement.
int BadOperands(lua_State* L, const char* op) {
  return luaL_error(L, "attempt to perform '%s' on %s and %s", op, NameAt(L, 1), NameAt(L, 2));
}

// Valid only for a T that is the class stored in the running closure's upvalue, that is, the type
// whose metatable holds this operator. Taking the class from the upvalue saves the registry lookup
// that PushOther makes.
template <class T>
int PushResult(lua_State* L, const T& v) {
  PushValueAs(L, UpvalueValueClass(L), v, lua_upvalueindex(1));
  return 1;
}

// A result of another value type than the operator's own.
template <class T>
int PushOther(lua_State* L, const T& v) {
  // The lookup happens when the operator runs, not when it is registered, so the result type may
  // be registered after the operator's own type. It must be there by the first call, or the script
  // gets the error below.
  const ClassInfo* cls = script::detail::RegistryOf(L).FindClass(script::detail::TypeId<T>());
  if (!cls) return luaL_error(L, "value type not registered");
  PushValueAs(L, *cls, v);
  return 1;
}

// Leaves out unchanged when it returns false. Strings are refused even if they look like numbers,
// although lua_tonumber alone would convert them, and the Lua number is narrowed to float.
bool Number(lua_State* L, int i, float& out) {
  if (lua_type(L, i) != LUA_TNUMBER) return false;
  out = static_cast<float>(lua_tonumber(L, i));
  return true;
}

// Lua calls this when either side has the metamethod, so each operand may be something else: v + 1
// arrives with b null and 1 + v with a null. Both pointers must be checked before they are used.
template <class T>
int Add(lua_State* L) {
  T *a = ToValue<T>(L, 1), *b = ToValue<T>(L, 2);
  if (!a || !b) return BadOperands(L, "+");
  return PushResult(L, *a + *b);
}

// Stack order is operand order, so a is the left side also when the metamethod was found through
// the right one.
template <class T>
int Sub(lua_State* L) {
  T *a = ToValue<T>(L, 1), *b = ToValue<T>(L, 2);
  if (!a || !b) return BadOperands(L, "-");
  return PushResult(L, *a - *b);
}

// Subtracts from a default T, so T{} must be all zeros for this to negate. It is used only through
// VectorOperators, for the three vector types.
template <class T>
int Unm(lua_State* L) {
  T* a = ToValue<T>(L, 1);
  if (!a) return BadOperands(L, "-");
  return PushResult(L, T{} - *a);
}

// value * number, number * value, and, for types that have it, value * value by component.
template <class T, bool kComponentWise = false>
int Mul(lua_State* L) {
  // At most one of the two scalar cases applies, and the value may stand on either side: v * 2
  // takes the first and 2 * v the second. s is written only when Number succeeds.
  T *a = ToValue<T>(L, 1), *b = ToValue<T>(L, 2);
  float s = 0;
  if (a && Number(L, 2, s)) return PushResult(L, *a * s);
  if (b && Number(L, 1, s)) return PushResult(L, *b * s);
  // With kComponentWise false this block is not compiled at all, so Vector3 * Vector3 falls
  // through to the error naming both operands. It is switched on for Vector2, which goes through
  // Scale, and for Color, which uses its own operator*.
  if constexpr (kComponentWise)
    if (a && b) {
      if constexpr (std::is_same_v<T, Vector2>)
        return PushResult(L, Vector2::Scale(*a, *b));
      else
        return PushResult(L, *a * *b);
    }
  return BadOperands(L, "*");
}

// Only value / number is accepted. In 2 / v the left operand is no T, so a is null and the script
// gets the operand error.
template <class T>
int Div(lua_State* L) {
  T* a = ToValue<T>(L, 1);
  float s = 0;
  if (!a || !Number(L, 2, s)) return BadOperands(L, "/");
  return PushResult(L, *a / s);
}

// The quaternion must be the left operand, since a rotation is applied to what stands to its
// right. For v * q Lua picks the left side's __mul, which is the Vector3 one, and that rejects the
// quaternion.
int QuaternionMul(lua_State* L) {
  Quaternion* q = ToValue<Quaternion>(L, 1);
  if (q) {
    // A product of two rotations is a Quaternion, the class in the upvalue. A turned vector is
    // not, so it has to go through PushOther; PushResult would pair a Vector3 with the Quaternion
    // class.
    if (Quaternion* r = ToValue<Quaternion>(L, 2)) return PushResult(L, *q * *r);
    if (Vector3* v = ToValue<Vector3>(L, 2)) return PushOther(L, *q * *v);
  }
  return BadOperands(L, "*");
}

// A type mismatch gives false instead of an error, so a Vector2 compared with a Vector3 is simply
// unequal. Color32 and Rect use their own ==, the others Approximately, and a comparison with a
// tolerance is not transitive: a == b and b == c do not ensure a == c.
template <class T>
int Eq(lua_State* L) {
  T *a = ToValue<T>(L, 1), *b = ToValue<T>(L, 2);
  if constexpr (std::is_same_v<T, Color32> || std::is_same_v<T, Rect>)
    lua_pushboolean(L, a && b && *a == *b);
  else
    lua_pushboolean(L, a && b && T::Approximately(*a, *b));
  return 1;
}

// "1.00" with the given decimals; a value that rounds to zero prints without a sign.
void FormatNumber(char* out, size_t size, float v, int decimals) {
  // snprintf cuts the text at size and still terminates it, so the scans below always find an end.
  std::snprintf(out, size, "%.*f", decimals, static_cast<double>(v));
  // With two decimals, -0.001 prints as "-0.00": only zeros and the point follow the sign, so the
  // sign goes. -0.01 keeps it because of the 1, and so does a negative infinity because of its
  // letters.
  if (out[0] == '-') {
    bool zero = true;
    for (const char* p = out + 1; *p; ++p)
      if (*p != '0' && *p != '.') zero = false;
    // Shifts the text left by one place. The last step copies the terminator over the final
    // character, so "-0.00" ends up as a properly ended "0.00".
    if (zero)
      for (char* p = out; *p; ++p) p[0] = p[1];
  }
}

// `prefix(a, b, ...)` with each of the n floats at the given decimals.
int PushFloats(lua_State* L, const char* prefix, const float* v, int n, int decimals) {
  // The buffer may keep data on the Lua stack while it is being filled, so nothing else may be
  // pushed or popped between luaL_buffinit and luaL_pushresult. FormatNumber does not touch the
  // stack.
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  luaL_addstring(&b, prefix);
  luaL_addchar(&b, '(');
  for (int i = 0; i < n; ++i) {
    // Large enough for every float at the decimals used here: the biggest has 39 digits before the
    // point, which with a sign, the point, five decimals and the terminator makes 47 characters.
    char text[64];
    FormatNumber(text, sizeof text, v[i], decimals);
    // The separator goes before each item but the first, so {1, -0.001} at two decimals gives
    // "(1.00, 0.00)".
    if (i) luaL_addstring(&b, ", ");
    luaL_addstring(&b, text);
  }
  luaL_addchar(&b, ')');
  luaL_pushresult(&b);
  return 1;
}

// One template serves all the types, and the branches must stay if constexpr: a discarded branch
// is not instantiated, which is what lets it name fields such as z or r that another T lacks. A
// new type without a branch of its own would land in the Rect case at the end.
template <class T>
int ToString(lua_State* L) {
  T* v = ToValue<T>(L, 1);
  if (!v) return luaL_error(L, "bad self to '__tostring'");
  if constexpr (std::is_same_v<T, Vector2>) {
    const float f[] = {v->x, v->y};
    return PushFloats(L, "", f, 2, 2);
  } else if constexpr (std::is_same_v<T, Vector3>) {
    const float f[] = {v->x, v->y, v->z};
    return PushFloats(L, "", f, 3, 2);
  } else if constexpr (std::is_same_v<T, Vector4>) {
    const float f[] = {v->x, v->y, v->z, v->w};
    return PushFloats(L, "", f, 4, 2);
  } else if constexpr (std::is_same_v<T, Quaternion>) {
    const float f[] = {v->x, v->y, v->z, v->w};
    return PushFloats(L, "", f, 4, 5);
  } else if constexpr (std::is_same_v<T, Color>) {
    const float f[] = {v->r, v->g, v->b, v->a};
    return PushFloats(L, "RGBA", f, 4, 3);
  } else if constexpr (std::is_same_v<T, Color32>) {
    // The bytes are promoted to int when passed as variadic arguments, which is what %d expects.
    lua_pushfstring(L, "RGBA(%d, %d, %d, %d)", v->r, v->g, v->b, v->a);
    return 1;
  } else {
    // lua_pushfstring knows no precision such as %.2f, so the numbers are formatted first and
    // inserted as strings. It copies them into the new Lua string, so the local buffers may go
    // away afterwards.
    char x[64], y[64], w[64], h[64];
    FormatNumber(x, sizeof x, v->x, 2);
    FormatNumber(y, sizeof y, v->y, 2);
    FormatNumber(w, sizeof w, v->width, 2);
    FormatNumber(h, sizeof h, v->height, 2);
    lua_pushfstring(L, "(x:%s, y:%s, width:%s, height:%s)", x, y, w, h);
    return 1;
  }
}

// `"at " .. v` as `"at " .. tostring(v)`.
int Concat(lua_State* L) {
  // Either operand can be the bound value, so both are converted. luaL_tolstring honours
  // __tostring and pushes its result, but the positive index 2 still means the second operand
  // after the first push. It also accepts nil and booleans, so v .. nil gives text ending in "nil"
  // instead of an error.
  luaL_tolstring(L, 1, nullptr);
  luaL_tolstring(L, 2, nullptr);
  // Both pieces are strings by now, so this joins them without calling __concat again, and
  // replaces the two with one result.
  lua_concat(L, 2);
  return 1;
}

// Gives the class the metatable of its values: fast fields, the common metamethods, `operators`.
template <class T, class M, M* (*Field)(T&, char)>
void SetMetatable(script::ScriptDomain& d, const script::ClassBuilder<T>& c,
                  const std::vector<script::detail::ValueMetamethod>& operators) {
  // The common entries come first and the type's own operators are appended. A type that passes an
  // empty list still has equality, tostring and concatenation.
  std::vector<script::detail::ValueMetamethod> all{
      {"__eq", &Eq<T>}, {"__tostring", &ToString<T>}, {"__concat", &Concat}};
  all.insert(all.end(), operators.begin(), operators.end());
  // The accessor is a template argument, so each type gets its own pair of plain C functions with
  // nothing to look up at run time. The cast is needed because the builder hands out its ClassInfo
  // as const, while this call takes it as mutable.
  script::detail::SetValueMetatable(d.registry(), const_cast<ClassInfo&>(c.info()),
                                    &FastIndex<T, M, Field>, &FastNewIndex<T, M, Field>, all);
}

// The operators of a vector type: + - unary - * /.
template <class T, bool kComponentWise = false>
std::vector<script::detail::ValueMetamethod> VectorOperators() {
  // kComponentWise reaches only __mul: with it v * v is allowed, without it only scaling by a
  // number is.
  return {{"__add", &Add<T>},
          {"__sub", &Sub<T>},
          {"__unm", &Unm<T>},
          {"__mul", &Mul<T, kComponentWise>},
          {"__div", &Div<T>}};
}

// Turns a left-out constructor argument into 0, so Vector3.new(1) is (1, 0, 0).
float Or(std::optional<float> v) {
  return v.value_or(0.0f);
}

void RegisterVector2(script::ScriptDomain& d) {
  auto c = d.Class<Vector2>("Vector2", "A two-component vector (x, y), copied by value.");
  // The Field entries for one-letter names are part of the class description, but reads and writes
  // on a value of this type are answered by the fast accessors before the general lookup is asked.
  // Changing how such a field behaves means changing both places.
  c.StaticFunction("new",
                   [](std::optional<float> x, std::optional<float> y) {
                     return Vector2{Or(x), Or(y)};
                   },
                   {"A vector of the given components (left-out ones are 0).", "x, y"})
      .Field("x", &Vector2::x, "The x component.")
      .Field("y", &Vector2::y, "The y component.")
      .Property("magnitude", &Vector2::magnitude, "The length.")
      .Property("sqrMagnitude", &Vector2::sqrMagnitude, "The squared length (cheaper).")
      .Property("normalized", &Vector2::normalized,
                "A copy of length 1 in the same direction; zero for a vector too short.")
      .Method(
          "Normalize", [](Vector2& v) { v = v.normalized(); },
          "Makes this value length 1 in place (zero when it is too short).")
      .Method("Set",
              [](Vector2& v, float x, float y) {
                v = {x, y};
              },
              {"Sets both components of this value.", "x, y"})
      .StaticFunction("Dot", &Vector2::Dot, {"The dot product.", "a, b"})
      .StaticFunction("Distance", &Vector2::Distance, {"The distance between two points.", "a, b"})
      .StaticFunction("Scale", &Vector2::Scale, {"The product component by component.", "a, b"})
      .StaticFunction("Lerp", &Vector2::Lerp, {"From a to b by t, t clamped to 0..1.", "a, b, t"})
      .StaticFunction("LerpUnclamped", &Vector2::LerpUnclamped,
                      {"From a to b by t, t not clamped.", "a, b, t"})
      .StaticProperty("zero", &Vector2::zero, "(0, 0)")
      .StaticProperty("one", &Vector2::one, "(1, 1)")
      .StaticProperty("up", &Vector2::up, "(0, 1)")
      .StaticProperty("down", &Vector2::down, "(0, -1)")
      .StaticProperty("left", &Vector2::left, "(-1, 0)")
      .StaticProperty("right", &Vector2::right, "(1, 0)");
  // The true lets scripts multiply two Vector2 values component by component, the same result as
  // Vector2.Scale.
  SetMetatable<Vector2, float, &Vector2Field>(d, c, VectorOperators<Vector2, true>());
}

void RegisterVector3(script::ScriptDomain& d) {
  auto c = d.Class<Vector3>(
      "Vector3",
      "A three-component vector (x, y, z; left-handed, y up, z forward), copied by value: "
      "`a + b`, `v * 2`, `-v`, `==` (approximate), tostring.");
  c.StaticFunction("new",
                   [](std::optional<float> x, std::optional<float> y, std::optional<float> z) {
                     return Vector3{Or(x), Or(y), Or(z)};
                   },
                   {"A vector of the given components (left-out ones are 0).", "x, y, z"})
      .Field("x", &Vector3::x, "The x component.")
      .Field("y", &Vector3::y, "The y component.")
      .Field("z", &Vector3::z, "The z component.")
      .Property("magnitude", &Vector3::magnitude, "The length.")
      .Property("sqrMagnitude", &Vector3::sqrMagnitude, "The squared length (cheaper).")
      .Property("normalized", &Vector3::normalized,
                "A copy of length 1 in the same direction; zero for a vector too short.")
      .Method(
          "Normalize", [](Vector3& v) { v = v.normalized(); },
          "Makes this value length 1 in place (zero when it is too short).")
      .Method("Set",
              [](Vector3& v, float x, float y, float z) {
                v = {x, y, z};
              },
              {"Sets the three components of this value.", "x, y, z"})
      .StaticFunction("Dot", &Vector3::Dot, {"The dot product.", "a, b"})
      .StaticFunction("Cross", &Vector3::Cross,
                      {"The cross product (left-handed: Cross(right, up) is forward).", "a, b"})
      .StaticFunction("Distance", &Vector3::Distance, {"The distance between two points.", "a, b"})
      .StaticFunction("Angle", &Vector3::Angle,
                      {"The angle between two directions in degrees (0..180).", "from, to"})
      .StaticFunction("Scale", &Vector3::Scale, {"The product component by component.", "a, b"})
      .StaticFunction("Min", &Vector3::Min, {"The smaller of each component.", "a, b"})
      .StaticFunction("Max", &Vector3::Max, {"The larger of each component.", "a, b"})
      .StaticFunction("Lerp", &Vector3::Lerp, {"From a to b by t, t clamped to 0..1.", "a, b, t"})
      .StaticFunction("LerpUnclamped", &Vector3::LerpUnclamped,
                      {"From a to b by t, t not clamped.", "a, b, t"})
      .StaticFunction("ClampMagnitude", &Vector3::ClampMagnitude,
                      {"The vector shortened to at most maxLength.", "vector, maxLength"})
      .StaticFunction("MoveTowards", &Vector3::MoveTowards,
                      {"From current towards target by at most maxDistanceDelta, never past it.",
                       "current, target, maxDistanceDelta"})
      .StaticProperty("zero", &Vector3::zero, "(0, 0, 0)")
      .StaticProperty("one", &Vector3::one, "(1, 1, 1)")
      .StaticProperty("up", &Vector3::up, "(0, 1, 0)")
      .StaticProperty("down", &Vector3::down, "(0, -1, 0)")
      .StaticProperty("left", &Vector3::left, "(-1, 0, 0)")
      .StaticProperty("right", &Vector3::right, "(1, 0, 0)")
      .StaticProperty("forward", &Vector3::forward, "(0, 0, 1)")
      .StaticProperty("back", &Vector3::back, "(0, 0, -1)");
  // The flag stays at its default, so a * b of two Vector3 values is an error and scripts must say
  // Scale, Dot or Cross.
  SetMetatable<Vector3, float, &Vector3Field>(d, c, VectorOperators<Vector3>());
}

void RegisterVector4(script::ScriptDomain& d) {
  auto c = d.Class<Vector4>("Vector4", "A four-component vector (x, y, z, w), copied by value.");
  c.StaticFunction("new",
                   [](std::optional<float> x, std::optional<float> y, std::optional<float> z,
                      std::optional<float> w) {
                     return Vector4{Or(x), Or(y), Or(z), Or(w)};
                   },
                   {"A vector of the given components (left-out ones are 0).", "x, y, z, w"})
      .Field("x", &Vector4::x, "The x component.")
      .Field("y", &Vector4::y, "The y component.")
      .Field("z", &Vector4::z, "The z component.")
      .Field("w", &Vector4::w, "The w component.")
      .Property("magnitude", &Vector4::magnitude, "The length.")
      .Property("sqrMagnitude", &Vector4::sqrMagnitude, "The squared length (cheaper).")
      .Property("normalized", &Vector4::normalized,
                "A copy of length 1 in the same direction; zero for a vector too short.")
      .StaticFunction("Dot", &Vector4::Dot, {"The dot product.", "a, b"})
      .StaticFunction("Distance", &Vector4::Distance, {"The distance between two points.", "a, b"})
      .StaticFunction("Lerp", &Vector4::Lerp, {"From a to b by t, t clamped to 0..1.", "a, b, t"})
      .StaticProperty("zero", &Vector4::zero, "(0, 0, 0, 0)")
      .StaticProperty("one", &Vector4::one, "(1, 1, 1, 1)");
  SetMetatable<Vector4, float, &Vector4Field>(d, c, VectorOperators<Vector4>());
}

void RegisterQuaternion(script::ScriptDomain& d) {
  auto c = d.Class<Quaternion>(
      "Quaternion",
      "A rotation (x, y, z, w), copied by value: `q * v` turns a Vector3, `q * r` applies r "
      "first, `==` compares approximately.");
  // Two overloads share the name: without arguments the result is the identity, not four zeros.
  // The other takes plain floats, not optional ones, and does not normalise them.
  c.StaticFunction(
       "new", [] { return Quaternion::identity(); }, "The identity rotation.")
      .StaticFunction("new",
                      [](float x, float y, float z, float w) {
                        return Quaternion{x, y, z, w};
                      },
                      {"A quaternion of the given components, as they are.", "x, y, z, w"})
      .Field("x", &Quaternion::x, "The x component.")
      .Field("y", &Quaternion::y, "The y component.")
      .Field("z", &Quaternion::z, "The z component.")
      .Field("w", &Quaternion::w, "The w component.")
      .Property(
          "eulerAngles", &Quaternion::eulerAngles,
          [](Quaternion& q, Vector3 e) { q = Quaternion::Euler(e); },
          "The rotation as Euler angles in degrees (each 0..360); setting replaces it.")
      .Property("normalized", &Quaternion::Normalized, "A copy of length 1.")
      .Method("Set",
              [](Quaternion& q, float x, float y, float z, float w) {
                q = {x, y, z, w};
              },
              {"Sets the four components of this value.", "x, y, z, w"})
      .StaticFunction(
          "Euler",
          [](float x, float y, float z) {
            return Quaternion::Euler({x, y, z});
          },
          {"The rotation of Euler angles in degrees: about z, then x, then y.", "x, y, z"})
      .StaticFunction("Euler", [](Vector3 e) { return Quaternion::Euler(e); },
                      {"The rotation of Euler angles in degrees (a Vector3).", "euler"})
      .StaticFunction(
          "AngleAxis", &Quaternion::AngleAxis,
          {"A turn of angle degrees about axis; the identity for a zero axis.", "angle, axis"})
      .StaticFunction("LookRotation",
                      [](Vector3 forward, std::optional<Vector3> up) {
                        // The default has to be filled in here, because a C++ default argument
                        // would not be visible through a bound function.
                        return Quaternion::LookRotation(forward, up.value_or(Vector3::up()));
                      },
                      {"The rotation looking along forward with up as near to upwards (default "
                       "Vector3.up) as it can be; the identity for a zero forward.",
                       "forward, upwards"})
      .StaticFunction(
          "FromToRotation", &Quaternion::FromToRotation,
          {"The smallest rotation that turns direction from into direction to.", "from, to"})
      .StaticFunction("Slerp", &Quaternion::Slerp,
                      {"Along the arc from a to b by t, t clamped to 0..1.", "a, b, t"})
      .StaticFunction("SlerpUnclamped", &Quaternion::SlerpUnclamped,
                      {"Along the arc from a to b by t, t not clamped.", "a, b, t"})
      .StaticFunction(
          "Lerp", &Quaternion::Lerp,
          {"From a to b by t component by component, normalised; t clamped to 0..1.", "a, b, t"})
      .StaticFunction("Inverse", [](Quaternion q) { return q.Inverse(); },
                      {"The opposite rotation (of a normalised quaternion).", "rotation"})
      .StaticFunction("Dot", &Quaternion::Dot, {"The dot product.", "a, b"})
      .StaticFunction("Angle", &Quaternion::Angle,
                      {"The angle in degrees between two rotations (0..180).", "a, b"})
      .StaticProperty("identity", &Quaternion::identity, "The rotation that turns nothing.");
  // Only multiplication is supplied, in the version that accepts a rotation or a Vector3 on the
  // right. The vector operators are left out, so q * 2 reaches QuaternionMul and raises the
  // operand error.
  SetMetatable<Quaternion, float, &QuaternionField>(d, c, {{"__mul", &QuaternionMul}});
}

void RegisterColor(script::ScriptDomain& d) {
  auto c = d.Class<Color>(
      "Color", "A colour of red, green, blue and alpha as numbers 0..1, copied by value.");
  // The two forms differ in alpha: Color.new() is fully transparent, while Color.new(0, 0, 0) is
  // opaque black because a left-out alpha becomes 1.
  c.StaticFunction(
       "new",
       [] {
         return Color{0, 0, 0, 0};
       },
       "Transparent black (0, 0, 0, 0).")
      .StaticFunction("new",
                      [](float r, float g, float b, std::optional<float> a) {
                        return Color{r, g, b, a.value_or(1.0f)};
                      },
                      {"A colour of the given channels; alpha 1 when left out.", "r, g, b, a"})
      .Field("r", &Color::r, "Red, 0..1.")
      .Field("g", &Color::g, "Green, 0..1.")
      .Field("b", &Color::b, "Blue, 0..1.")
      .Field("a", &Color::a, "Alpha (opacity), 0..1.")
      .Property("grayscale", &Color::grayscale, "The perceived brightness.")
      .StaticFunction("Lerp", &Color::Lerp, {"From a to b by t, t clamped to 0..1.", "a, b, t"})
      .StaticFunction("FromColor32", &Color::FromColor32,
                      {"The colour of a Color32 (each byte / 255).", "color32"})
      .StaticProperty("white", &Color::white, "RGBA(1, 1, 1, 1)")
      .StaticProperty("black", &Color::black, "RGBA(0, 0, 0, 1)")
      .StaticProperty("red", &Color::red, "RGBA(1, 0, 0, 1)")
      .StaticProperty("green", &Color::green, "RGBA(0, 1, 0, 1)")
      .StaticProperty("blue", &Color::blue, "RGBA(0, 0, 1, 1)")
      .StaticProperty("yellow", &Color::yellow, "RGBA(1, 0.92, 0.016, 1)")
      .StaticProperty("cyan", &Color::cyan, "RGBA(0, 1, 1, 1)")
      .StaticProperty("magenta", &Color::magenta, "RGBA(1, 0, 1, 1)")
      .StaticProperty("gray", &Color::gray, "RGBA(0.5, 0.5, 0.5, 1)")
      .StaticProperty("grey", &Color::gray, "RGBA(0.5, 0.5, 0.5, 1), as gray.")
      .StaticProperty("clear", &Color::clear, "RGBA(0, 0, 0, 0)");
  // Listed by hand rather than through VectorOperators, since a colour gets no unary minus. The
  // true allows colour * colour, which tints channel by channel.
  SetMetatable<Color, float, &ColorField>(d, c,
                                          {{"__add", &Add<Color>},
                                           {"__sub", &Sub<Color>},
                                           {"__mul", &Mul<Color, true>},
                                           {"__div", &Div<Color>}});
}

void RegisterColor32(script::ScriptDomain& d) {
  auto c = d.Class<Color32>(
      "Color32", "A colour of red, green, blue and alpha as bytes 0..255, copied by value.");
  // Unlike Color, the form with channels requires alpha as well, as it is not optional here.
  c.StaticFunction(
       "new",
       [] {
         return Color32{0, 0, 0, 0};
       },
       "Transparent black (0, 0, 0, 0).")
      .StaticFunction("new",
                      [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
                        return Color32{r, g, b, a};
                      },
                      {"A colour of the given bytes (0..255 each).", "r, g, b, a"})
      .Field("r", &Color32::r, "Red, 0..255.")
      .Field("g", &Color32::g, "Green, 0..255.")
      .Field("b", &Color32::b, "Blue, 0..255.")
      .Field("a", &Color32::a, "Alpha (opacity), 0..255.")
      .StaticFunction(
          "Lerp", &Color32::Lerp,
          {"From a to b by t, each channel rounded down; t clamped to 0..1.", "a, b, t"})
      .StaticFunction(
          "FromColor", [](Color color) { return color.ToColor32(); },
          {"The bytes of a Color: each channel clamped to 0..1, times 255, rounded.", "color"});
  // M is unsigned char here, which turns on integer reads and the 0..255 check on writes. There
  // are no arithmetic operators, so scripts convert with Color.FromColor32, calculate there and
  // come back with FromColor.
  SetMetatable<Color32, unsigned char, &Color32Field>(d, c, {});
}

void RegisterRect(script::ScriptDomain& d) {
  auto c = d.Class<Rect>(
      "Rect", "A rectangle: the corner of its smallest x and y and its size, copied by value.");
  // The overloads are told apart by their arguments: none, four numbers or two Vector2 values. A
  // change to one signature must keep it distinct from the others.
  c.StaticFunction(
       "new", [] { return Rect{}; }, "The empty rectangle at (0, 0).")
      .StaticFunction("new",
                      [](float x, float y, float w, float h) {
                        return Rect{x, y, w, h};
                      },
                      {"A rectangle from its corner and size.", "x, y, width, height"})
      .StaticFunction("new",
                      [](Vector2 position, Vector2 size) {
                        return Rect{position.x, position.y, size.x, size.y};
                      },
                      {"A rectangle from its corner and size as Vector2s.", "position, size"})
      .StaticFunction("MinMaxRect", &Rect::MinMaxRect,
                      {"The rectangle between two corners.", "xmin, ymin, xmax, ymax"})
      .StaticProperty(
          "zero", [] { return Rect{}; }, "The empty rectangle at (0, 0).")
      .Field("x", &Rect::x, "The x of its corner.")
      .Field("y", &Rect::y, "The y of its corner.")
      .Field("width", &Rect::width, "Its width.")
      .Field("height", &Rect::height, "Its height.")
      .Property("xMin", &Rect::xMin, &Rect::set_xMin,
                "The smallest x; setting it keeps xMax where it is.")
      .Property("xMax", &Rect::xMax, &Rect::set_xMax,
                "The largest x; setting it keeps xMin where it is.")
      .Property("yMin", &Rect::yMin, &Rect::set_yMin,
                "The smallest y; setting it keeps yMax where it is.")
      .Property("yMax", &Rect::yMax, &Rect::set_yMax,
                "The largest y; setting it keeps yMin where it is.")
      .Property("center", &Rect::center, &Rect::set_center,
                "The middle point; setting it moves the rectangle and keeps its size.")
      .Property(
          "position", &Rect::position,
          [](Rect& r, Vector2 p) {
            // Writes only the corner and leaves width and height alone, so the opposite corner
            // moves along with it.
            r.x = p.x;
            r.y = p.y;
          },
          "The corner (x, y); setting it keeps the size.")
      .Property(
          "size", &Rect::size,
          [](Rect& r, Vector2 s) {
            // Writes only the extent, so the corner at x and y stays and the opposite one moves.
            r.width = s.x;
            r.height = s.y;
          },
          "The size (width, height); setting it keeps the corner.")
      .Property(
          "min",
          [](const Rect& r) {
            // Builds a new Vector2 on each read and has no setter, so r.min.x = 1 changes that
            // temporary and not the rectangle. To move an edge, scripts assign xMin or yMin.
            return Vector2{r.xMin(), r.yMin()};
          },
          "The corner of the smallest x and y.")
      .Property(
          "max",
          [](const Rect& r) {
            return Vector2{r.xMax(), r.yMax()};
          },
          "The corner of the largest x and y.")
      .Method("Contains", [](const Rect& r, Vector2 p) { return r.Contains(p); },
              {"Whether the point lies inside (the largest edges are outside).", "point"})
      .Method("Contains",
              [](const Rect& r, Vector3 p) {
                // Drops z and reuses the two-component test, so both overloads agree on which
                // edges count as inside.
                return r.Contains({p.x, p.y});
              },
              {"Whether the point's x and y lie inside (z is ignored).", "point"})
      .Method("Overlaps", &Rect::Overlaps, {"Whether the two rectangles share some area.", "other"})
      .Method("Set",
              [](Rect& r, float x, float y, float w, float h) {
                r = {x, y, w, h};
              },
              {"Sets the corner and size of this value.", "x, y, width, height"});
  // An empty operator list: rectangles have no arithmetic, only the shared equality, tostring and
  // concatenation.
  SetMetatable<Rect, float, &RectField>(d, c, {});
}

}  // namespace

// All seven belong together, because members of one type take or return others: q * v needs
// Vector3 to be registered by the time it runs, and Rect's properties use Vector2. Color is bound
// before Color32 although its FromColor32 takes one.
void RegisterValueTypeBindings(script::ScriptDomain& d) {
  RegisterVector2(d);
  RegisterVector3(d);
  RegisterVector4(d);
  RegisterQuaternion(d);
  RegisterColor(d);
  RegisterColor32(d);
  RegisterRect(d);
}

}  // namespace hs
