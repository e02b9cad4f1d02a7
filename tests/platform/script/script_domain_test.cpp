// The script domain: safe libraries, loading, invoke by name and parameter count, instantiation,
// script values and the delegate registry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/script/bind.h"
#include "support/runtime_fixture.h"

namespace hs::script {
namespace {

class ScriptDomainTest : public hs::testing::RuntimeTest {
 protected:
  ScriptDomainTest() { domain = MakeDomain({}); }
  // Runs after every test body, so each host operation is also checked for leftover stack values
  // without the test asking for it. Tests that dispose of the domain themselves skip the check, as
  // there is no state left to inspect.
  void TearDown() override {
    if (!domain) return;
    EXPECT_EQ(domain->stackViolations(), 0);
    EXPECT_EQ(lua_gettop(domain->state()), 0) << "a host operation left values on the stack";
  }
  // An empty allowBytecode states no choice, which is not the same as false. The stack check is on
  // in each domain made here, since TearDown reads its count of violations.
  static std::unique_ptr<ScriptDomain> MakeDomain(std::optional<bool> allowBytecode) {
    ScriptDomainOptions o;
    o.checkStackBalance = true;
    o.allowBytecode = allowBytecode;
    return std::make_unique<ScriptDomain>(o);
  }
  // The chunk name "test" becomes the prefix of error positions, which is why expectations look
  // for texts such as "test:1:".
  void Run(std::string_view code) { domain->LoadAssembly(code, "test"); }
  // If nothing is thrown this records a failure and returns an empty string, so the test goes on
  // and the caller's search for a message fails as well.
  std::string ErrorOf(std::string_view code) {
    try {
      Run(code);
    } catch (const ScriptError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error from: " << code;
    return {};
  }
  template <class T>
  T Global(std::string_view name) {
    return domain->Global(name).As<T>();
  }
  std::vector<std::string> Infos() { return log().Captured(LogLevel::Info); }

  std::unique_ptr<ScriptDomain> domain;
};

// ---- Safe libraries -------------------------------------------------------------------------

TEST_F(ScriptDomainTest, UnsafeLibrariesAreNotReachable) {
  const char* refused[] = {
      "io.open('/etc/passwd')",  "os.execute('true')",
      "require('os')",           "dofile('/etc/passwd')",
      "loadfile('/etc/passwd')", "package.loadlib('x', 'y')",
      "debug.getinfo(1)",        "os.remove('/tmp/x')",
      "os.getenv('HOME')",       "os.exit(1)",
      "io.write('x')",
  };
  for (const char* code : refused) {
    SCOPED_TRACE(code);
    std::string e = ErrorOf(code);
    // This is the start of Lua's own message for indexing or calling nil. It shows that the names
    // are absent, not that a present function turned the call down.
    EXPECT_NE(e.find("attempt to"), std::string::npos) << e;
  }
}

TEST_F(ScriptDomainTest, SafeLibrariesWork) {
  // The '!' asks os.date for UTC, so time 0 falls in 1970 in every time zone. The last line counts
  // two results from pcall: false and the error value.
  Run(R"(
    assert(type(os.time()) == 'number' and type(os.clock()) == 'number')
    assert(os.date('!%Y', 0) == '1970')
    assert(string.format('%03d', 7) == '007' and ('abc'):upper() == 'ABC')
    assert(math.floor(2.5) == 2 and math.type(1) == 'integer')
    assert(utf8.char(0x4e2d) == '中' and utf8.len('中文') == 2)
    assert(table.concat({1, 2, 3}, ',') == '1,2,3')
    local co = coroutine.wrap(function() coroutine.yield(1) return 2 end)
    assert(co() == 1 and co() == 2)
    assert(load('return 1 + 1')() == 2)
    assert(select('#', pcall(error, 'x')) == 2)
  )");
}

TEST_F(ScriptDomainTest, LoadRefusesBytecodeUnlessAllowed) {
  // load reports a refusal by returning nil and a message, not by raising an error, and asking for
  // mode 'b' does not lift it. The bytes are left in a global so that the host can try the same
  // chunk through LoadAssembly.
  Run(R"(
    local bytes = string.dump(function() X = 42 end)
    local f, err = load(bytes)
    assert(f == nil and err:find('binary'), err)
    f, err = load(bytes, 'x', 'b')
    assert(f == nil and err:find('binary'), err)
    __bytes = bytes
  )");
  std::string bytes = Global<std::string>("__bytes");
  std::string e;
  try {
    domain->LoadAssembly(bytes, "App");
  } catch (const ScriptError& ex) {
    e = ex.what();
  }
  EXPECT_NE(e.find("precompiled"), std::string::npos) << e;

  // The option is fixed when a domain is made, so a second one is needed. It accepts the very
  // bytes refused above, and running them sets X to 42.
  auto allowing = MakeDomain(true);
  allowing->LoadAssembly(bytes, "App");
  EXPECT_EQ(allowing->Global("X").As<int>(), 42);
  allowing->LoadAssembly("assert(load(string.dump(function() return 7 end))() == 7)", "x");
}

TEST_F(ScriptDomainTest, BytecodeSettingComesFromTheRuntime) {
  rt->settings().allowBytecode = true;
  auto d = std::make_unique<ScriptDomain>();
  d->LoadAssembly("local f = load(string.dump(function() return 42 end)) assert(f() == 42)", "x");
  // The domain already exists when the setting changes, and the next load must still obey it. The
  // setting therefore has to be read at each load, not copied at construction.
  rt->settings().allowBytecode = false;
  d->LoadAssembly("assert(load(string.dump(function() end)) == nil)", "x");
}

TEST_F(ScriptDomainTest, PrintAndLogWriteOneLineEach) {
  Run(R"(
    print('a', 1, nil, true)
    print()
    Log.Info('info', 2)
    Log.Warning('careful')
    Log.Error(setmetatable({}, {__tostring = function() return 'custom' end}))
  )");
  // Arguments are joined by tabs with nil spelled out, and print() without arguments still writes
  // an empty line. print and Log.Info share the info level, so their lines appear in one list in
  // call order.
  EXPECT_EQ(Infos(), (std::vector<std::string>{"a\t1\tnil\ttrue", "", "info\t2"}));
  EXPECT_EQ(log().Captured(LogLevel::Warning), (std::vector<std::string>{"careful"}));
  EXPECT_EQ(log().Captured(LogLevel::Error), (std::vector<std::string>{"custom"}));
  // A failing __tostring is an ordinary Lua error.
  EXPECT_NE(
      ErrorOf("print(setmetatable({}, {__tostring = function() error('bad') end}))").find("bad"),
      std::string::npos);
}

TEST_F(ScriptDomainTest, WarningsGoToTheLog) {
  // '@on' is a control message that switches warnings on and is not logged itself. The two pieces
  // of the second call are joined into one line.
  Run("warn('@on') warn('one ', 'line')");
  EXPECT_EQ(log().Captured(LogLevel::Warning), (std::vector<std::string>{"one line"}));
}

// ---- Loading --------------------------------------------------------------------------------

TEST_F(ScriptDomainTest, LoadErrorsCarryTheMessageAndTraceback) {
  std::string syntax = ErrorOf("local x = = 1");
  EXPECT_NE(syntax.find("test:1:"), std::string::npos) << syntax;

  std::string runtime = ErrorOf("local function inner() error('exploded') end\ninner()");
  EXPECT_NE(runtime.find("test:1: exploded"), std::string::npos) << runtime;
  EXPECT_NE(runtime.find("stack traceback"), std::string::npos) << runtime;
  EXPECT_NE(runtime.find("inner"), std::string::npos) << runtime;

  // A table without __tostring has no text to show, so the error names its type instead.
  std::string object = ErrorOf("error({code = 1})");
  EXPECT_NE(object.find("error object is a table value"), std::string::npos) << object;
}

TEST_F(ScriptDomainTest, DottedTypeNamesAreNestedTables) {
  Run(R"(
    Game = {Ui = {Login = {}}}
    function Game.Ui.Login.Show(n) shown = n end
  )");
  std::vector<Boxed> args{Boxed(7)};
  EXPECT_TRUE(domain->Invoke("Game.Ui.Login", "Show", nullptr, args));
  EXPECT_EQ(Global<int>("shown"), 7);
  EXPECT_FALSE(domain->Invoke("Game.Ui.Missing", "Show", nullptr, args));
  EXPECT_FALSE(domain->Invoke("Game.Ui.Login.Show", "x", nullptr, args));  // not a table
  // A missing step in the middle of the path gives nil; looking further into it must not raise an
  // error.
  EXPECT_TRUE(domain->Global("Game.Nope.Deeper").IsNil());
}

// ---- Invoke ---------------------------------------------------------------------------------

TEST_F(ScriptDomainTest, InvokeMatchesTypeMethodAndParameterCount) {
  Run(R"(
    calls = {}
    T = {}
    function T.Static(a, b) calls[#calls + 1] = 'Static' end
    function T:Method(a) calls[#calls + 1] = 'Method' end
    function T.Vararg(...) calls[#calls + 1] = 'Vararg' .. select('#', ...) end
    function T.None() calls[#calls + 1] = 'None' end
    T.NotAFunction = 5
    Base = {}
    function Base.Inherited(a) calls[#calls + 1] = 'Inherited' end
    Derived = setmetatable({}, {__index = Base})
  )");
  // T defines neither new nor ctor, so this is a bare instance. Passed by pointer below, it fills
  // the first parameter of the method.
  ScriptValue self = domain->Instantiate("T");
  struct Case {
    const char* type;
    const char* method;
    bool withInstance;
    int argc;
    bool called;
  };
  // The count must match exactly, and an instance uses up one parameter. T:Method(a) declares two,
  // so it runs with an instance and one argument, or with two arguments and no instance, but not
  // with one argument alone. Vararg functions take any number. A missing type, a missing method or
  // a field that is no function gives false, and inherited functions are found.
  const Case cases[] = {
      {"T", "Static", false, 2, true},
      {"T", "Static", false, 1, false},
      {"T", "Static", false, 3, false},
      {"T", "Method", true, 1, true},
      {"T", "Method", false, 1, false},
      {"T", "Method", false, 2, true},  // self given as an arg
      {"T", "Vararg", false, 0, true},
      {"T", "Vararg", false, 3, true},
      {"T", "Vararg", true, 2, true},
      {"T", "None", false, 0, true},
      {"T", "None", false, 1, false},
      {"T", "Missing", false, 0, false},
      {"Missing", "Static", false, 2, false},
      {"T", "NotAFunction", false, 0, false},
      {"Derived", "Inherited", false, 1, true},
  };
  int expectedCalls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.method + "/" + std::to_string(c.argc));
    std::vector<Boxed> args(static_cast<size_t>(c.argc), Boxed(1));
    EXPECT_EQ(domain->Invoke(c.type, c.method, c.withInstance ? &self : nullptr, args), c.called);
    if (c.called) ++expectedCalls;
    // The list in Lua keeps growing over the cases, so comparing its size also proves that a call
    // reported as false ran nothing.
    EXPECT_EQ(domain->Global("calls").As<std::vector<std::string>>().size(),
              static_cast<size_t>(expectedCalls));
  }
}

TEST_F(ScriptDomainTest, InvokePassesBoxedArguments) {
  // math.type tells integers from floats and gives nil for other values, where type takes over.
  // The loop runs to select('#', ...) because the length of a table would not count the trailing
  // nils.
  Run(R"(
    T = {}
    function T.Take(...)
      got = {}
      for i = 1, select('#', ...) do
        local v = select(i, ...)
        got[i] = math.type(v) or type(v)
      end
      values = {...}
    end
  )");
  // 1 << 40 does not fit in 32 bits, so a narrowing conversion would show. Boxed() and
  // Boxed(nullptr) must both arrive as nil and still count as arguments.
  std::vector<Boxed> args{Boxed(true),   Boxed(int64_t{1} << 40), Boxed(3),   Boxed(2.5f),
                          Boxed(0.25),   Boxed(std::string("s")), Boxed("c"), Boxed(),
                          Boxed(nullptr)};
  ASSERT_TRUE(domain->Invoke("T", "Take", nullptr, args));
  EXPECT_EQ(domain->Global("got").As<std::vector<std::string>>(),
            (std::vector<std::string>{"boolean", "integer", "integer", "float", "float", "string",
                                      "string", "nil", "nil"}));
  Run("assert(values[2] == 1 << 40 and values[4] == 2.5 and values[6] == 's' and values[7] == "
      "'c')");

  struct Unknown {};
  // The unknown type comes second, so the failure happens after a good argument has been handled.
  std::vector<Boxed> bad{Boxed(1), Boxed(Unknown{})};
  // Clears what the earlier call stored; otherwise the nil check below could not tell whether Take
  // ran again.
  Run("values = nil");
  EXPECT_THROW(domain->Invoke("T", "Take", nullptr, bad), std::invalid_argument);
  EXPECT_TRUE(domain->Global("values").IsNil()) << "nothing may be called with a bad argument";
}

TEST_F(ScriptDomainTest, InvokeErrorsCarryTheTraceback) {
  // The error call sits on the third line of this chunk, hence the "test:3:" expected below.
  Run("AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n  error('main failed: ' .. "
      "tostring(isOpenGM))\nend");
  std::vector<Boxed> args{Boxed(true)};
  try {
    domain->Invoke("AppHotfix", "Main", nullptr, args);
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("test:3: main failed: true"), std::string::npos) << m;
    EXPECT_NE(m.find("stack traceback"), std::string::npos) << m;
  }
}

// ---- Instantiate ----------------------------------------------------------------------------

TEST_F(ScriptDomainTest, InstantiateFollowsTheConvention) {
  // A type with new is built by calling it, and the colon form receives the type itself as self. A
  // type without new gets a fresh table that finds its methods through the type, and ctor is then
  // run on it if there is one.
  Run(R"(
    WithNew = {}
    function WithNew.new() return {kind = 'new'} end
    WithColonNew = {}
    function WithColonNew:new() return setmetatable({kind = 'colon', cls = self}, {__index = self}) end
    Plain = {}
    function Plain.ctor(self) self.kind = 'ctor' end
    function Plain:Name() return self.kind end
    SelfIndexed = {tag = 'shared'}
    SelfIndexed.__index = SelfIndexed
    NilNew = {new = function() return nil end}
  )");
  EXPECT_EQ(domain->Instantiate("WithNew").RawGet("kind").As<std::string>(), "new");
  ScriptValue colon = domain->Instantiate("WithColonNew");
  EXPECT_EQ(colon.RawGet("kind").As<std::string>(), "colon");
  // Equality here means the same table: new was given WithColonNew itself, not a copy.
  EXPECT_EQ(colon.RawGet("cls"), domain->Global("WithColonNew"));

  ScriptValue plain = domain->Instantiate("Plain");
  EXPECT_EQ(plain.RawGet("kind").As<std::string>(), "ctor");
  // Check is added after plain was made and is still found, as is Name through self, because
  // instances look methods up in the live type table.
  Run("function Plain:Check() assert(self:Name() == 'ctor') checked = true end");
  EXPECT_TRUE(domain->Invoke("Plain", "Check", &plain, {}));
  EXPECT_TRUE(Global<bool>("checked"));
  // Plain instances of one type share their metatable.
  domain->Instantiate("Plain");
  ScriptValue self = domain->Instantiate("SelfIndexed");
  // RawGet ignores metatables. A nil tag shows that the instance is a new table, neither the type
  // itself nor a copy of its fields.
  EXPECT_TRUE(self.RawGet("tag").IsNil());
  EXPECT_EQ(self.As<ScriptValue>(), self);

  // Unlike Invoke, which returns false for an unknown type, this has no instance to return and
  // must throw. A new that returns nil is treated the same way.
  EXPECT_THROW(domain->Instantiate("Nope"), ScriptError);
  EXPECT_THROW(domain->Instantiate("NilNew"), ScriptError);
}

// ---- Script values --------------------------------------------------------------------------

TEST_F(ScriptDomainTest, ScriptValuesCallAndConvert) {
  Run("function add(a, b) return a + b end\nfunction fail() error('no') end\nt = {x = 1}");
  ScriptValue add = domain->Global("add");
  EXPECT_TRUE(add.IsFunction());
  EXPECT_EQ(add.Call<int>(2, 3), 5);
  EXPECT_EQ(add.Call<double>(0.5, 0.25), 0.75);
  ScriptValue copy = add;
  // Emptying the original must not release the function, since copy still refers to it.
  add = ScriptValue();
  EXPECT_EQ(copy.Call<int64_t>(int64_t{1} << 40, 1), (int64_t{1} << 40) + 1);
  // Lua itself turns numbers into strings freely; the conversion of a result to a host type does
  // not.
  EXPECT_THROW(copy.Call<std::string>(1, 2), ScriptError) << "a number is not a string";
  try {
    domain->Global("fail").Call();
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("stack traceback"), std::string::npos);
  }
  EXPECT_TRUE(domain->Global("t").IsTable());
  EXPECT_EQ(domain->Global("t").RawGet("x").As<int>(), 1);
  EXPECT_THROW(domain->Global("t").As<int>(), ScriptError);
}

TEST_F(ScriptDomainTest, ValuesOutlivingTheirDomainAreRefusedCleanly) {
  Run("function f() return 1 end");
  ScriptValue f = domain->Global("f");
  ScriptValue copy = f;
  // f and copy still exist here. Using either must be detected as a use after disposal and must
  // not reach the closed state.
  domain.reset();
  EXPECT_FALSE(f.alive());
  try {
    f.Call<int>();
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("disposed"), std::string::npos) << e.what();
  }
  // Asking for the type does not throw after disposal; it answers None.
  EXPECT_EQ(copy.type(), ScriptType::None);
  // Destroying them now releases nothing (ASan would see a use of the closed state).
}

TEST_F(ScriptDomainTest, ValuesOfAnotherDomainDoNotCross) {
  auto other = MakeDomain({});
  other->LoadAssembly("x = {}", "o");
  // A script value belongs to the state it was read from, and x lives in the state of other.
  // Passing it to domain must be refused, although the type, the method and the parameter count
  // all match. Being declared later, foreign is also released before other is destroyed.
  ScriptValue foreign = other->Global("x");
  std::vector<Boxed> args{Boxed(foreign)};
  Run("T = {take = function(v) end}");
  EXPECT_THROW(domain->Invoke("T", "take", nullptr, args), ScriptError);
}

}  // namespace
}  // namespace hs::script
