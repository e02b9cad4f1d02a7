// The binding layer: converters, engine objects and records, classes, overloads, properties,
// enums, type arguments, tasks, routines, callbacks, errors and the stack balance guard.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/bind.h"
#include "support/script_test.h"

namespace hs::script {
namespace {

class Thing : public Object {
 public:
  using Object::Object;
  // Counts destructions over all instances, Special included, so tests can tell when the host
  // memory really goes.
  ~Thing() override { ++destroyed; }
  // Returns the running total, not n: on a new object Hit(2) gives 2, and a second Hit(2) would
  // give 4.
  int Hit(int n) { return hits += n; }
  virtual std::string Kind() const { return "thing"; }
  static std::string Describe(const Thing* t) { return t ? t->name() : "null"; }
  int hits = 0;
  static inline int destroyed = 0;
};

// Kind overrides a virtual of the base, while Extra exists only here; together they show which
// class a script value was bound as.
class Special : public Thing {
 public:
  using Thing::Thing;
  std::string Kind() const override { return "special"; }
  std::string Extra() const { return "extra"; }
};

// Not derived from Object, so it crosses as a plain record. It serves the tests of constructors,
// fields and copies.
struct Rec {
  Rec() = default;
  explicit Rec(int v) : x(v) {}
  Rec(int v, std::string t) : x(v), s(std::move(t)) {}
  int x = 0;
  std::string s;
  // The const member makes the field read-only for scripts. It also removes copy assignment from
  // Rec, while copy construction, which passing by value needs, still works.
  const int id = 9;
  std::vector<int> list;
};

enum class EnvType { Localhost, Development, Production, FollowSetting };

struct Config {
  // Static, so a value set by a script outlives the domain and the test that set it.
  static inline EnvType env = EnvType::Localhost;
};

class ScriptBindTest : public hs::testing::ScriptTest {
 protected:
  ScriptBindTest() {
    ScriptDomainOptions o;
    // With the check on, each test of this fixture also watches that its bindings leave the Lua
    // stack balanced.
    o.checkStackBalance = true;
    domain = std::make_shared<ScriptDomain>(o);
    // The counter is static and would otherwise carry over from tests run earlier in the same
    // process.
    Thing::destroyed = 0;
  }
  // Passes when part occurs anywhere in the error, so callers can leave out the position or the
  // rest of the message.
  void ExpectError(std::string_view code, std::string_view part) {
    SCOPED_TRACE(std::string(code));
    std::string e = ErrorOf(code);
    EXPECT_NE(e.find(part), std::string::npos) << e;
  }
  // The object has two owners afterwards, things and the returned pointer. A test that wants it
  // freed has to drop both.
  std::shared_ptr<Thing> MakeThing(std::string name) {
    auto t = std::make_shared<Thing>(std::move(name));
    things.push_back(t);
    return t;
  }
  // Things hands out one object in four forms: raw pointer, shared_ptr, Ref and pointer to the
  // Object base. The lambdas capture the fixture and use at(), so a wrong index throws instead of
  // reading past the end.
  void RegisterThings() {
    domain->Class<Thing>("Thing")
        .Method("Hit", &Thing::Hit)
        .Method("Kind", &Thing::Kind)
        .Field("hits", &Thing::hits)
        .StaticFunction("Describe", &Thing::Describe);
    // The dotted name puts the class table inside a table Game, and the second type argument names
    // the base whose members it inherits.
    domain->Class<Special, Thing>("Game.Special").Method("Extra", &Special::Extra);
    domain->Class<Registry>("Things")
        .StaticFunction("Get", [this](int i) { return things.at(static_cast<size_t>(i)).get(); })
        .StaticFunction("Shared", [this](int i) { return things.at(static_cast<size_t>(i)); })
        .StaticFunction("Ref",
                        [this](int i) { return Ref<Thing>(things.at(static_cast<size_t>(i))); })
        .StaticFunction(
            "AsObject",
            [this](int i) { return static_cast<Object*>(things.at(static_cast<size_t>(i)).get()); })
        .StaticFunction("Take", [this](Thing* t) { taken = t; })
        .StaticFunction("TakeRef", [this](Ref<Thing> t) { takenRef = t; })
        .StaticFunction("TakeSpecial", [](Special& s) { return s.Extra(); });
  }

  // An empty type that only gives Class something to hang the static functions on.
  struct Registry {};
  std::vector<std::shared_ptr<Thing>> things;
  Thing* taken = nullptr;
  Ref<Thing> takenRef;
};

// ---- Converters -----------------------------------------------------------------------------

struct Echo {};

// Nearly every function returns its argument unchanged, so one call exercises the conversion in
// both directions. Pair swaps its two to show the order of multiple results: (1, 'x') comes back
// as 'x', 1.
void RegisterEcho(ScriptDomain& d) {
  d.Class<Echo>("Echo")
      .StaticFunction("Int", [](int64_t v) { return v; })
      .StaticFunction("Int32", [](int v) { return v; })
      .StaticFunction("U8", [](uint8_t v) { return v; })
      .StaticFunction("Double", [](double v) { return v; })
      .StaticFunction("Float", [](float v) { return v; })
      .StaticFunction("Bool", [](bool v) { return v; })
      .StaticFunction("Str", [](const std::string& v) { return v; })
      .StaticFunction("View", [](std::string_view v) { return std::string(v); })
      .StaticFunction("Bytes", [](std::vector<uint8_t> v) { return v; })
      .StaticFunction("Opt", [](std::optional<int> v) { return v; })
      .StaticFunction("Vec", [](std::vector<std::string> v) { return v; })
      .StaticFunction("Nested", [](std::vector<std::vector<int>> v) { return v; })
      .StaticFunction("Map", [](std::map<std::string, int> v) { return v; })
      .StaticFunction("IntMap", [](std::unordered_map<int, double> v) { return v; })
      .StaticFunction("Env", [](EnvType e) { return e; })
      .StaticFunction("Any", [](std::any v) { return v; })
      .StaticFunction("Pair", [](int a, std::string b) { return std::tuple(b, a); })
      .StaticFunction("FormatPath", [](std::string_view a, std::string_view b) {
        return std::string(a) + "/" + std::string(b);
      });
}

TEST_F(ScriptBindTest, ConvertersRoundTrip) {
  RegisterEcho(*domain);
  domain->RegisterBoxedPusher<int64_t>();
  // Lua holds 3 == 3.0 to be true, so the integer cases ask math.type as well. The numbers lie at
  // the edges of their types, such as 255 for uint8, and 'a\0b' must keep its length of 3.
  const char* cases[] = {
      "assert(Echo.Int(5) == 5 and math.type(Echo.Int(5)) == 'integer')",
      "assert(Echo.Int(math.maxinteger) == math.maxinteger)",
      "assert(Echo.Int(math.mininteger) == math.mininteger)",
      "assert(Echo.Int(3.0) == 3 and math.type(Echo.Int(3.0)) == 'integer')",
      "assert(Echo.Int32(-2147483648) == -2147483648)",
      "assert(Echo.U8(255) == 255)",
      "assert(Echo.Double(0.1) == 0.1 and Echo.Double(7) == 7.0)",
      "assert(Echo.Float(0.5) == 0.5)",
      "assert(Echo.Bool(false) == false and Echo.Bool(true) == true)",
      "assert(Echo.Str('a\\0b') == 'a\\0b' and #Echo.Str('a\\0b') == 3)",
      "assert(Echo.View('中文') == '中文')",
      "assert(Echo.Bytes('\\0\\1\\255') == '\\0\\1\\255')",
      "assert(Echo.Opt(nil) == nil and Echo.Opt() == nil and Echo.Opt(4) == 4)",
      "local v = Echo.Vec({'a', 'b'}) assert(#v == 2 and v[1] == 'a' and v[2] == 'b')",
      "assert(#Echo.Vec({}) == 0)",
      "local v = Echo.Nested({{1}, {2, 3}}) assert(v[2][2] == 3)",
      "local m = Echo.Map({a = 1, b = 2}) assert(m.a == 1 and m.b == 2)",
      "local m = Echo.IntMap({[3] = 0.5}) assert(m[3] == 0.5)",
      "assert(Echo.Env(3) == 3)",
      "assert(Echo.Any(nil) == nil and Echo.Any(1.5) == 1.5 and Echo.Any('s') == 's')",
      "assert(Echo.Any(7) == 7 and math.type(Echo.Any(7)) == 'integer' and Echo.Any(true))",
      "local t = {} assert(Echo.Any(t) == t)",
      "local a, b = Echo.Pair(1, 'x') assert(a == 'x' and b == 1)",
  };
  for (const char* code : cases) {
    // Names the snippet in a failure, since all of them run on the same line.
    SCOPED_TRACE(code);
    EXPECT_NO_THROW(Run(code));
  }
}

TEST_F(ScriptBindTest, BadArgumentsNameTheArgumentAndFunction) {
  RegisterEcho(*domain);
  struct Case {
    const char* code;
    const char* message;
  };
  // An explicit nil and a missing argument give different messages. Strings are not turned into
  // numbers, although Lua's own arithmetic would do so with '5'. For containers the message also
  // says which element was wrong.
  const Case cases[] = {
      {"Echo.FormatPath('a', nil)", "bad argument #2 to 'FormatPath' (string expected, got nil)"},
      {"Echo.FormatPath('a')", "bad argument #2 to 'FormatPath' (string expected, got no value)"},
      {"Echo.Int('5')", "bad argument #1 to 'Int' (number expected, got string)"},
      {"Echo.Int(1.5)", "bad argument #1 to 'Int' (number has no integer representation)"},
      {"Echo.Int32(2^40)", "bad argument #1 to 'Int32' (value out of range for int)"},
      {"Echo.U8(-1)", "value out of range for uint8"},
      {"Echo.Bool(nil)", "bad argument #1 to 'Bool' (boolean expected, got nil)"},
      {"Echo.Double({})", "(number expected, got table)"},
      {"Echo.Vec({'a', 2})", "bad argument #1 to 'Vec' (element [2]: string expected, got number)"},
      {"Echo.Vec('a')", "(table expected, got string)"},
      {"Echo.Map({a = 'x'})", "(element [value]: number expected, got string)"},
      {"Echo.Opt('x')", "(number expected, got string)"},
  };
  for (const auto& c : cases) ExpectError(c.code, c.message);
  // The position of the Lua caller comes first.
  ExpectError("\nEcho.Int('x')", "test:2: bad argument #1 to 'Int'");
  // Lua code can catch host errors like any other.
  Run("local ok, e = pcall(Echo.Int, {}) assert(not ok and e:find('number expected'))");
}

// ---- Engine objects -------------------------------------------------------------------------

TEST_F(ScriptBindTest, TheSameHostObjectIsTheSameLuaValue) {
  RegisterThings();
  MakeThing("a");
  MakeThing("b");
  // Equality alone could come from a metamethod; the lookup in t needs the very same key, because
  // Lua finds table keys by raw identity. The collections check that the value is not replaced
  // while a still refers to it.
  Run(R"(
    local a = Things.Get(0)
    assert(a == Things.Get(0) and a == Things.Shared(0) and a == Things.Ref(0))
    assert(a == Things.AsObject(0), 'a base pointer gives the same value')
    assert(a ~= Things.Get(1))
    local t = {[a] = 'first'}
    assert(t[Things.Shared(0)] == 'first')
    collectgarbage() collectgarbage()
    assert(t[Things.Get(0)] == 'first', 'identity survives a collection while referenced')
    assert(a.name == 'a' and a:GetInstanceID() == Things.Get(0):GetInstanceID())
    assert(tostring(a) == 'a (Thing)')
  )");
  Run("Things.Take(Things.Get(1)) Things.TakeRef(Things.Get(0))");
  // The way back is checked too: the host receives the address it gave out, not a copy.
  EXPECT_EQ(taken, things[1].get());
  EXPECT_EQ(takenRef.get(), things[0].get());
}

TEST_F(ScriptBindTest, ObjectsAreTheirMostDerivedRegisteredClass) {
  RegisterThings();
  auto special = std::make_shared<Special>("s");
  things.push_back(special);
  // Get is declared to return Thing*, yet s has Extra, so the class is chosen by the object's real
  // type. The same value then passes both as Special and as its base Thing.
  Run(R"(
    local s = Things.Get(0)   -- pushed as Thing*
    assert(s:Kind() == 'special' and s:Extra() == 'extra')
    assert(Things.TakeSpecial(s) == 'extra')
    assert(Thing.Describe(s) == 's', 'a derived object passes where a base is expected')
    assert(Game.Special.Describe(s) == 's', 'static functions are inherited')
    assert(getmetatable(s) == 'Game.Special')
  )");
  // Becomes index 1, after the Special at index 0. It is only a Thing and so must not pass as a
  // Special.
  MakeThing("plain");
  ExpectError("Things.TakeSpecial(Things.Get(1))",
              "bad argument #1 to 'TakeSpecial' (Game.Special expected, got Thing)");
}

TEST_F(ScriptBindTest, SubclassesSeeBaseMembersWhateverTheRegistrationOrder) {
  // The registration is kept open here so that members can be added to the base after the subclass
  // exists.
  auto thing = domain->Class<Thing>("Thing");
  // Returns own, not special: had the base's Kind been found instead, virtual dispatch would
  // answer special and the script below would notice.
  domain->Class<Special, Thing>("Special").Method(
      "Kind", [](const Special&) { return std::string("own"); });
  // Adding Kind to the base now must not replace the subclass's own, while Hit and hits must still
  // reach it.
  thing.Method("Kind", &Thing::Kind).Method("Hit", &Thing::Hit).Field("hits", &Thing::hits);
  things.push_back(std::make_shared<Special>("s"));
  MakeThing("t");
  domain->Function("Get", [this](int i) { return things.at(static_cast<size_t>(i)).get(); });
  Run(R"(
    local s, t = Get(0), Get(1)
    assert(s:Kind() == 'own' and t:Kind() == 'thing', 'the subclass keeps its own member')
    assert(s:Hit(2) == 2 and s.hits == 2 and s.name == 's', 'members added to bases later')
    s.hits = 5 assert(s.hits == 5)
  )");
}

TEST_F(ScriptBindTest, DestroyedObjectsRaiseOnUseAndReadAsNull) {
  RegisterThings();
  auto t = MakeThing("gone");
  Run("obj = Things.Get(0) assert(obj:IsAlive() and not IsNull(obj))");
  // Marks the object dead while t and things still own its memory. Scripts must treat it as
  // destroyed from here on, whether or not it has been freed.
  t->MarkDead();
  Run(R"(
    assert(not obj:IsAlive() and IsNull(obj) and IsNull(nil) and not IsNull(0))
    assert(tostring(obj) == 'Thing (destroyed)')
    Things.Take(obj)
  )");
  EXPECT_EQ(taken, nullptr) << "a destroyed object reaches host code as null";
  // Methods, reads and writes each go their own way into the object, so each is tried on the dead
  // one.
  ExpectError("obj:Hit(1)", "bad self to 'Hit' (Thing object has been destroyed)");
  ExpectError("return obj.name", "object has been destroyed");
  ExpectError("obj:GetInstanceID()", "object has been destroyed");
  ExpectError("obj.hits = 3", "object has been destroyed");

  // Released entirely: the weak handle has expired and nothing touches the freed object.
  things.clear();
  // The last owner goes here. The count of 1 right after it shows that the script's obj did not
  // keep the object alive.
  t.reset();
  EXPECT_EQ(Thing::destroyed, 1);
  Run("assert(IsNull(obj) and not obj:IsAlive())");
  ExpectError("obj:Hit(1)", "object has been destroyed");
}

TEST_F(ScriptBindTest, ANewObjectAtAFreedAddressIsANewValue) {
  RegisterThings();
  MakeThing("first");
  Run("old = Things.Get(0)");
  // Frees the first object while the script still holds old, so its address can be used again.
  things.clear();
  // Allocate until an object lands at the freed address (usually the first try).
  for (int i = 0; i < 64; ++i) {
    MakeThing("second");
    // The list was emptied before the loop, so the object made in round i sits at index i. Were
    // values looked up by address alone, a reused address would give back old.
    Run("assert(Things.Get(" + std::to_string(i) + ") ~= old) assert(IsNull(old))");
  }
}

TEST_F(ScriptBindTest, ScriptConstructedEngineObjectsLiveWhileReferenced) {
  // No host code keeps an object made by Thing.new, so this time the Lua value itself has to own
  // it.
  domain->Class<Thing>("Thing").Constructor<std::string>().Method("Hit", &Thing::Hit);
  // The local t ends with the chunk, and from then on only the global held refers to the object.
  Run("local t = Thing.new('mine') assert(t.name == 'mine' and t:Hit(2) == 2) held = t");
  EXPECT_EQ(Thing::destroyed, 0);
  // Collects explicitly, since dropping the reference frees nothing by itself. Lua may need more
  // than one cycle to finish with an object that has a finalizer, hence two.
  Run("held = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(Thing::destroyed, 1);
}

TEST_F(ScriptBindTest, EngineObjectsMustBeSharedToCross) {
  RegisterThings();
  // An object on the stack has no shared owner, so a script's handle could not learn of its end.
  // Passing it must be an error, not a pointer left dangling.
  Thing onStack("local");
  domain->Function("StackThing", [&onStack]() { return &onStack; });
  ExpectError("StackThing()", "is not owned by a shared_ptr");
}

// ---- Classes: overloads, properties, fields, inheritance ------------------------------------

TEST_F(ScriptBindTest, OverloadsResolveByCountAndTypeInRegistrationOrder) {
  // Registration order matters where several overloads fit: F(1) would suit double too, but int
  // comes first. F(1.5) is refused by int for its fraction and goes on to double.
  domain->Class<Echo>("O")
      .StaticFunction("F", [](int) { return std::string("int"); })
      .StaticFunction("F", [](double) { return std::string("double"); })
      .StaticFunction("F", [](std::string_view) { return std::string("string"); })
      .StaticFunction("F", [](int, int) { return std::string("int,int"); })
      .StaticFunction(
          "F", [](int, std::optional<std::string>, bool) { return std::string("int,opt,bool"); })
      .StaticFunction("F", []() { return std::string("none"); });
  // In (1, nil, true) the nil counts as an argument, so the call has three and reaches the
  // optional overload.
  const std::pair<const char*, const char*> cases[] = {
      {"O.F(1)", "int"},
      {"O.F(1.5)", "double"},
      {"O.F('x')", "string"},
      {"O.F(1, 2)", "int,int"},
      {"O.F(1, nil, true)", "int,opt,bool"},
      {"O.F(1, 's', false)", "int,opt,bool"},
      {"O.F()", "none"},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    // The result goes through the global r, because the host reads it after the chunk has ended.
    Run(std::string("r = ") + code);
    EXPECT_EQ(domain->Global("r").As<std::string>(), expected);
  }
  ExpectError("O.F(true)", "no overload of 'F' takes (boolean)");
  ExpectError("O.F(1, 2, 3, 4)", "no overload of 'F' takes (number, number, number, number)");
}

TEST_F(ScriptBindTest, PropertiesAndFields) {
  domain->Class<Rec>("Rec")
      .Constructor<>()
      .Constructor<int>()
      .Constructor<int, std::string>()
      .Field("x", &Rec::x)
      .Field("s", &Rec::s)
      .Field("id", &Rec::id)
      .Field("list", &Rec::list)
      .Property("double", [](const Rec& r) { return r.x * 2; })
      .Property(
          "text", [](const Rec& r) { return r.s; }, [](Rec& r, std::string v) { r.s = v + "!"; })
      .Method("Add", [](Rec& r, int n) {
        // The lambda's first parameter is the object itself, so a script calls it as r:Add(1) like
        // any member function.
        r.x += n;
        return r.x;
      });
  domain->Class<Config>("Config")
      .StaticProperty(
          "env", [] { return Config::env; }, [](EnvType e) { Config::env = e; })
      .StaticProperty("version", [] { return 3; })
      .Constant("Name", std::string("cfg"));
  // From x = 4, double gives 8; x = 5 and Add(1) give 6. The setter of text appends a mark, so
  // 'hi' reads back as 'hi!' through both text and s, which proves that it ran.
  Run(R"(
    local r = Rec.new(4, 'a')
    assert(r.x == 4 and r.s == 'a' and r.id == 9 and r.double == 8)
    r.x = 5 assert(r.x == 5 and r:Add(1) == 6)
    r.text = 'hi' assert(r.text == 'hi!' and r.s == 'hi!')
    r.list = {1, 2} assert(r.list[2] == 2)
    assert(Rec.new().x == 0 and Rec.new(7).x == 7)
    assert(r.missing == nil)
    assert(Config.version == 3 and Config.Name == 'cfg')
    Config.env = 3
    Config.extra = 'scripts may add fields'
    assert(Config.extra == 'scripts may add fields')
    assert(tostring(Config) == 'class Config')
  )");
  EXPECT_EQ(Config::env, EnvType::FollowSetting);
  // A global this time, because each of the snippets below is a chunk of its own and could not see
  // a local.
  Run("r = Rec.new(1)");
  // Four kinds of refused assignment follow: a property without setter, a const field, an unknown
  // name and a method. Reading an unknown name gave nil above, but writing one is an error.
  ExpectError("r.double = 1", "property 'double' of Rec is read-only");
  ExpectError("r.id = 1", "property 'id' of Rec is read-only");
  ExpectError("r.nope = 1", "Rec has no field 'nope'");
  ExpectError("r.Add = 1", "cannot assign to method 'Add' of Rec");
  ExpectError("r.x = 'a'", "bad value for 'x' (number expected, got string)");
  ExpectError("Config.version = 4", "property 'version' of Config is read-only");
  ExpectError("Config.env = 'x'", "bad value for 'env'");
  ExpectError("Rec.new('a', 'b', 'c')", "no overload of 'new'");
  // Called with a dot, so 1 lands in the place of the object.
  ExpectError("Rec.Add(1, 2)", "bad self to 'Add' (Rec expected, got number)");
  // Scripts may add fields to a class table but must not swap its metatable, on which the bindings
  // rest.
  ExpectError("setmetatable(Config, {})", "protected metatable");
}

TEST_F(ScriptBindTest, RecordsCrossByValueOrByHandle) {
  domain->Class<Rec>("Rec").Field("x", &Rec::x).Field("s", &Rec::s);
  // One record with x = 1, which all the functions below share through their captures.
  auto shared = std::make_shared<Rec>(1);
  domain->Function("Shared", [shared] { return shared; });
  domain->Function("Copy", [shared] { return *shared; });
  domain->Function("Bump", [](Rec& r) { r.x += 10; });
  // Takes a copy, so the 100 added here must not show in the script's record.
  domain->Function("ByValue", [](Rec r) {
    r.x += 100;
    return r.x;
  });
  domain->Function("Peek", [](std::shared_ptr<Rec> r) { return r ? r->x : -1; });
  // s.x is set to 2 and c copies it; c.x = 50 leaves s alone. Bump adds 10 in place, making 12,
  // and ByValue returns 112 while s stays at 12.
  Run(R"(
    local s = Shared()
    assert(s == Shared(), 'a shared record keeps its identity')
    s.x = 2
    local c = Copy()
    assert(c ~= Shared() and c.x == 2)
    c.x = 50
    Bump(s)
    assert(ByValue(s) == 112 and s.x == 12)
    assert(Peek(s) == 12 and Peek(nil) == -1)
  )");
  // The host sees the same 12: the script worked on the shared record, not on a duplicate.
  EXPECT_EQ(shared->x, 12);
}

// ---- Enums and type arguments ---------------------------------------------------------------

struct TextAsset : Object {
  using Object::Object;
  std::string text = "hello";
};
struct Loader {};

TEST_F(ScriptBindTest, EnumsAreTablesOfNamedIntegers) {
  // Entries may be given as plain numbers or as enumerators; both end up as Lua integers.
  domain->Enum<EnvType>("EnvType", {{"Localhost", 0},
                                    {"Development", 1},
                                    {"Production", 2},
                                    {"FollowSetting", EnvType::FollowSetting}});
  // One C++ enum can be registered under a second name, here a nested one, and 10 need not be the
  // value of an enumerator.
  domain->Enum<EnvType>("Nested.Kind", {{"A", 10}});
  RegisterEcho(*domain);
  Run(R"(
    assert(EnvType.FollowSetting == 3 and EnvType.Localhost == 0)
    assert(Echo.Env(EnvType.Production) == 2 and Nested.Kind.A == 10)
  )");
  // The other direction: a boxed enumerator given to a Lua function arrives there as its number,
  // 1.
  std::vector<Boxed> args{Boxed(EnvType::Development)};
  Run("T = {F = function(e) got = e end}");
  ASSERT_TRUE(domain->Invoke("T", "F", nullptr, args));
  EXPECT_EQ(domain->Global("got").As<int>(), 1);
}

TEST_F(ScriptBindTest, GenericOperationsReadTheTypeArgument) {
  domain->Class<TextAsset>("TextAsset").Property("text", [](const TextAsset& t) { return t.text; });
  domain->Class<Thing>("Thing");
  auto asset = std::make_shared<TextAsset>("App");
  // The script passes a class table where C# style code would write a type argument; it arrives as
  // TypeArg. The last parameter is optional, so calls with two and with three arguments both work.
  domain->Class<Loader>("Loader").StaticFunction(
      "LoadAsset", [asset](TypeArg type, std::string_view name, std::optional<std::string>) {
        // Holds for TextAsset and Thing alike. The two bad calls at the end fail in the conversion
        // and never get here.
        EXPECT_TRUE(type.IsA<Object>());
        // The static type is only Object, yet the script reads text from the result, so it has to
        // be bound by its real class.
        return type.Is<TextAsset>() && name == "App" ? Ref<Object>(asset) : Ref<Object>();
      });
  Run(R"(
    local a = Loader.LoadAsset(TextAsset, 'App', nil)
    assert(a.text == 'hello' and a.name == 'App', 'the object comes back as its own class')
    assert(Loader.LoadAsset(Thing, 'App') == nil)
  )");
  ExpectError("Loader.LoadAsset('TextAsset', 'App')",
              "bad argument #1 to 'LoadAsset' (class table expected, got string)");
  ExpectError("Loader.LoadAsset({}, 'App')", "class table expected, got table");
}

// ---- Special parameters ---------------------------------------------------------------------

TEST_F(ScriptBindTest, TablesAreFilledInPlaceAndRawResultsCounted) {
  domain->Function("Fill", [](std::string_view prefix, TableArg list) {
    // Appends to the caller's own table, so nothing is returned: {'x'} becomes x, f0, f1.
    for (int i = 0; i < 2; ++i) list.Append(std::string(prefix) + std::to_string(i));
  });
  // The lua_State parameter takes no script argument, so base is argument 1. The function pushes
  // its results itself and must tell their number through Pushed, here 3.
  domain->Function("Three", [](lua_State* L, int base) {
    for (int i = 0; i < 3; ++i) lua_pushinteger(L, base + i);
    return Pushed{3};
  });
  Run(R"(
    local list = {'x'}
    Fill('f', list)
    assert(#list == 3 and list[1] == 'x' and list[3] == 'f1')
    local a, b, c = Three(10)
    assert(a == 10 and b == 11 and c == 12)
  )");
}

// ---- Tasks and routines ---------------------------------------------------------------------

TEST_F(ScriptBindTest, TasksExposeTheirStateResultAndContinuations) {
  // The sources stay with the host, which completes each task between two scripts to show the
  // state before and after.
  TaskCompletionSource<int> ok;
  TaskCompletionSource<std::string> bad;
  TaskCompletionSource<> none;
  domain->Function("Ok", [&] { return ok.GetTask(); });
  domain->Function("Bad", [&] { return bad.GetTask(); });
  domain->Function("None", [&] { return none.GetTask(); });
  domain->Function("Await", [](Task<int> t) { return t.IsCompleted(); });
  // Ok() gives the same Lua value each time, so t can be compared with it and with the task handed
  // to the continuation. Reading Result too early is an error, not a wait.
  Run(R"(
    t = Ok()
    assert(t == Ok() and not t.IsCompleted and not t.IsFaulted)
    seen = {}
    t:ContinueWith(function(task) seen[#seen + 1] = task.Result assert(task == t) end)
    assert(not pcall(function() return t.Result end))
    assert(Await(t) == false)
  )");
  ExpectError("return t.Result", "the task has not completed");
  // Runs the waiting continuation before returning, as the next script finds seen[1] already set.
  ok.SetResult(5);
  Run("assert(t.IsCompleted and t.Result == 5 and seen[1] == 5 and Await(t))");
  // A continuation added to a completed task runs within the ContinueWith call, so its effect is
  // there at once.
  Run("t:ContinueWith(function(task) seen[#seen + 1] = 'late' end) assert(seen[2] == 'late')");

  Run("b = Bad() b:ContinueWith(function(task) caught = task.Exception end)");
  bad.SetException(std::make_exception_ptr(std::runtime_error("download failed")));
  Run("assert(b.IsFaulted and caught == 'download failed')");
  ExpectError("return b.Result", "download failed");
  // b holds a task of string, and Await takes Task<int>; the result type is part of the check.
  ExpectError("Await(b)", "bad argument #1 to 'Await' (Task<int> expected, got a task of string)");

  // An error raised in a continuation has no script caller to go to. It is recorded in Errors()
  // and must not escape from SetResult.
  Run("n = None() n:ContinueWith(function() error('continuation failed') end)");
  none.SetResult();
  Run("assert(n.IsCompleted and n.Result == nil)");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("continuation failed"), std::string::npos) << Errors()[0];
  ExpectError("t:ContinueWith(1)", "bad argument #1 to 'ContinueWith' (function expected");
}

TEST_F(ScriptBindTest, RoutinesCrossAsUserdata) {
  int steps = 0;
  domain->Function("Make", [&steps]() -> std::shared_ptr<IEnumerator> {
    // The lambda captures nothing and takes the counter as a parameter. A coroutine keeps its
    // parameters in its own frame, but captures would be lost with the lambda object when Make
    // returns.
    auto body = [](int& n) -> Routine {
      ++n;
      co_yield nullptr;
      ++n;
    };
    return body(steps).Share();
  });
  std::shared_ptr<IEnumerator> back;
  domain->Function("Keep", [&back](std::shared_ptr<IEnumerator> r) { back = r; });
  // The first MoveNext raises steps to 1 and stops at the yield; the second raises it to 2 and
  // reaches the end.
  Run("r = Make() assert(r:MoveNext() == true) Keep(r) assert(r:MoveNext() == false)");
  EXPECT_EQ(steps, 2);
  EXPECT_NE(back, nullptr);
  // back is the same routine the script has already run to its end, not a new one.
  EXPECT_FALSE(back->MoveNext());
  ExpectError("Keep({})", "IEnumerator expected, got table");

  // A later adaptor turns script iterators into routines.
  domain->RegisterValueAdaptor<std::shared_ptr<IEnumerator>>(
      [](const ScriptValue& v) -> std::shared_ptr<IEnumerator> {
        // Tables become a routine that ends at once and everything else becomes null. The result
        // only has to be non-null for this test.
        return v.IsTable() ? Routine([]() -> Routine { co_return; }()).Share() : nullptr;
      });
  // Cleared so that a non-null value below can only come from the adaptor.
  back.reset();
  Run("Keep({MoveNext = function() return false end})");
  EXPECT_NE(back, nullptr);
}

// ---- Errors in both directions --------------------------------------------------------------

struct Counted {
  explicit Counted(int& n) : count(n) {}
  // Counts in the destructor, which makes it visible whether a frame was properly unwound.
  ~Counted() { ++count; }
  int& count;
};

TEST_F(ScriptBindTest, HostExceptionsBecomeLuaErrorsAfterTheHostFramesUnwind) {
  int destructed = 0;
  domain->Function("Fail", [&destructed](std::string message) {
    // The guard and the vector are both alive at the throw. If the Lua error were raised by a
    // longjmp over this frame, their destructors would be skipped and the count would stay at 0.
    Counted guard(destructed);
    std::vector<std::string> alive(3, message);
    throw std::runtime_error("host failed: " + message);
  });
  ExpectError("Fail('x')", "test:1: host failed: x");
  EXPECT_EQ(destructed, 1);
  Run("local ok, e = pcall(Fail, 'y') assert(not ok and e:find('host failed: y'))");
  EXPECT_EQ(destructed, 2);
}

TEST_F(ScriptBindTest, LuaErrorsInCallbacksReachTheHostWithTraceback) {
  // Registers the signature void(int), so that a Lua function can be passed as
  // std::function<void(int)> below.
  domain->RegisterProcedure<int>();
  std::string caught;
  domain->Function("CallBack", [&caught](std::function<void(int)> fn) {
    // The error crosses twice: from the Lua callback into C++ as ScriptError, then by the rethrow
    // back into Lua, where ErrorOf picks it up.
    try {
      fn(3);
    } catch (const ScriptError& e) {
      caught = e.what();
      throw;
    }
  });
  // cb stands on the first line of the chunk and the call on the second, so test:1 in the caught
  // text points into the callback itself.
  std::string outer = ErrorOf("local function cb(n) error('callback ' .. n) end\nCallBack(cb)");
  EXPECT_NE(caught.find("test:1: callback 3"), std::string::npos) << caught;
  EXPECT_NE(caught.find("stack traceback"), std::string::npos) << caught;
  EXPECT_NE(outer.find("callback 3"), std::string::npos) << outer;
}

TEST_F(ScriptBindTest, CallbacksWorkFromInsideCoroutines) {
  domain->RegisterProcedure<int>();
  domain->Function("CallBack", [](std::function<void(int)> fn) { fn(3); });
  // The callback is called once before and once after the yield, giving 3 and then 3 + 3 = 6. A
  // yield inside the callback would have to cross the host's C++ frame, which Lua refuses. The %
  // escapes the hyphen, which is special in Lua patterns.
  Run(R"(
    local co = coroutine.create(function()
      CallBack(function(n) seen = n end)
      coroutine.yield('paused')
      CallBack(function(n) seen = seen + n end)
      return 'done'
    end)
    assert(select(2, coroutine.resume(co)) == 'paused' and seen == 3)
    assert(select(2, coroutine.resume(co)) == 'done' and seen == 6)
    local bad = coroutine.create(function() CallBack(function() coroutine.yield() end) end)
    local ok, e = coroutine.resume(bad)
    assert(not ok and e:find('attempt to yield across a C%-call boundary'), e)
  )");
}

// ---- Stack balance --------------------------------------------------------------------------

struct Leaky {
  int v = 0;
};

}  // namespace

// A specialization must stand in a namespace that encloses the template, so the unnamed namespace
// is closed above and opened again below.
template <>
struct Converter<Leaky> {
  // Both pushed values are the same, so the script still gets the right number and only the guard
  // can notice the surplus.
  static void push(lua_State* L, const Leaky& l) {
    lua_pushinteger(L, l.v);
    lua_pushinteger(L, l.v);  // one value too many
  }
};

namespace {

TEST_F(ScriptBindTest, TheStackGuardReportsUnbalancedBindings) {
  domain->Function("Leak", [] { return Leaky{1}; });
  Run("assert(Leak() == 1)");
  // The imbalance is counted and reported, but the call itself goes through without an error.
  EXPECT_EQ(domain->stackViolations(), 1);
  ASSERT_FALSE(Errors().empty());
  EXPECT_NE(Errors().back().find("Lua stack imbalance in binding 'Leak'"), std::string::npos);
  // With the check off, the same faulty call adds nothing to the count, which stays at 1.
  domain->SetCheckStackBalance(false);
  Run("Leak()");
  EXPECT_EQ(domain->stackViolations(), 1);
  domain.reset();  // the fixture's own check expects none
}

}  // namespace
}  // namespace hs::script
