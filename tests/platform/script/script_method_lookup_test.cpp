// Binding-layer pieces the script bridges build on: method lookup on script objects, error objects,
// tasks of another value type, and routines started from the script.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/core/frame_loop.h"
#include "platform/core/scene.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "support/runtime_fixture.h"

namespace hs::script {
namespace {

// Gives each test a fresh script domain with Lua stack checking switched on. Tests run Lua code
// and then inspect its globals from C++; TearDown fails any test after which a binding has left
// values on the stack.
class ScriptMethodLookupTest : public hs::testing::RuntimeTest {
 protected:
  ScriptMethodLookupTest() {
    ScriptDomainOptions o;
    o.checkStackBalance = true;
    domain = std::make_unique<ScriptDomain>(o);
  }
  void TearDown() override {
    // Both checks are needed: the first counts imbalances noticed while calls ran, the second
    // catches values still on the stack at the end.
    EXPECT_EQ(domain->stackViolations(), 0);
    EXPECT_EQ(lua_gettop(domain->state()), 0);
  }
  void Run(std::string_view code) { domain->LoadAssembly(code, "test"); }
  // Can throw as well as return false, because looking the method up may run the object's own
  // __index function.
  bool Has(std::string_view object, std::string_view method, int count) {
    return domain->FindMethod(domain->Global(object), method, count).has_value();
  }

  std::unique_ptr<ScriptDomain> domain;
};

TEST_F(ScriptMethodLookupTest, FindsMethodsByNameAndParameterCount) {
  // Methods declared with a colon take a hidden self parameter; Static is assigned with a dot and
  // takes nothing. Inherited is reachable through the metatable alone.
  Run(R"(
    Base = {}
    function Base:Inherited(a) end
    Obj = setmetatable({ field = 1 }, { __index = Base })
    function Obj:NoArgs() return "called" end
    function Obj:TwoArgs(a, b) end
    function Obj:Any(...) end
    Obj.Static = function() end
    Failing = setmetatable({}, { __index = function(t, k) error("no " .. k) end })
  )");
  struct Case {
    const char* method;
    int count;
    bool found;
  };
  // The count leaves out self: NoArgs matches 0, while Static, which has no place for self, does
  // not match 0. A vararg method matches 0 as well as 5, and a field that is not a function is not
  // found.
  for (const Case& c : {Case{"NoArgs", 0, true}, Case{"NoArgs", 1, false}, Case{"TwoArgs", 2, true},
                        Case{"TwoArgs", 0, false}, Case{"Any", 0, true}, Case{"Any", 5, true},
                        Case{"Inherited", 1, true}, Case{"Static", 0, false},
                        Case{"field", 0, false}, Case{"Missing", 0, false}})
    EXPECT_EQ(Has("Obj", c.method, c.count), c.found) << c.method << "/" << c.count;

  auto method = domain->FindMethod(domain->Global("Obj"), "NoArgs", 0);
  ASSERT_TRUE(method);
  // The method is called with its object passed explicitly, as self.
  EXPECT_EQ(method->Call<std::string>(domain->Global("Obj")), "called");
  // Values that have no methods find nothing; the object's own __index may fail.
  Run("Num = 5; Str = 'text'");
  EXPECT_FALSE(Has("Num", "NoArgs", 0));
  // Lua strings share a metatable that would resolve len, so this shows that the lookup does not
  // go through it.
  EXPECT_FALSE(Has("Str", "len", 0));
  EXPECT_THROW(Has("Failing", "Anything", 0), ScriptError);
}

TEST_F(ScriptMethodLookupTest, ErrorObjectsCrossAsTheirMessage) {
  std::exception_ptr received;
  domain->Function("Fail",
                   [] { return std::make_exception_ptr(std::runtime_error("socket reset")); });
  // A null exception_ptr is the no-error value and reaches the script as nil.
  domain->Function("None", [] { return std::exception_ptr(); });
  domain->Function("Take", [&](std::exception_ptr e) { received = e; });
  // Fail and None cover the way from C++ to Lua; Take covers the way back, where a plain string
  // becomes an error object.
  Run("Message, Nothing = Fail(), None(); Take('from the script')");
  EXPECT_EQ(domain->Global("Message").As<std::string>(), "socket reset");
  EXPECT_TRUE(domain->Global("Nothing").IsNil());
  ASSERT_TRUE(received);
  try {
    std::rethrow_exception(received);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from the script");
  }
  // The delegate registry names the type as the table does.
  domain->RegisterProcedure<std::exception_ptr>();
  EXPECT_EQ(domain->Delegates().back().signature, "void(error)");
}

TEST_F(ScriptMethodLookupTest, ATaskOfAnotherValueTypeConvertsThroughAnAdaptor) {
  auto source = Task<int>::FromResult(7);
  domain->Function("Seven", [&] { return source; });
  domain->Function("AsDouble", [](Task<double> t) { return t.Result(); });
  try {
    // No adaptor is registered yet, so passing the int task must fail with a message naming the
    // type it really holds.
    Run("AsDouble(Seven())");
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("got a task of int"), std::string::npos) << e.what();
  }
  domain->RegisterValueAdaptor<Task<double>>([](const ScriptValue& v) {
    return Task<double>::FromResult(v.As<Task<int>>().Result() * 1.5);
  });
  Run("Converted = AsDouble(Seven())");
  // 7 * 1.5 is exactly 10.5 in binary floating point, so comparing for equality works.
  EXPECT_EQ(domain->Global("Converted").As<double>(), 10.5);
}

// Counts one step before its yield and one after it. The counter is reached through a pointer, so
// it must live as long as the routine may still be resumed.
Routine TwoFrames(int* steps) {
  ++*steps;
  co_yield nullptr;
  ++*steps;
}

TEST_F(ScriptMethodLookupTest, ComponentsStartAndStopRoutinesFromTheScript) {
  RegisterPlatformBindings(*domain);
  int steps = 0;
  auto* go = GameObject::Create("runner");
  domain->Function("Runner", [go] { return &go->transform(); });
  domain->Function("Routine",
                   [&steps] { return std::shared_ptr<IEnumerator>(TwoFrames(&steps).Share()); });
  // Both routines run up to their yield inside StartCoroutine, giving two steps; the second is
  // then stopped before it can resume.
  Run(R"(
    Done = Runner():StartCoroutine(Routine())
    Stopped = Runner():StartCoroutine(Routine())
    Runner():StopCoroutine(Stopped)
    ImmediatelyDone, StoppedDone = Done.done, Stopped.done
  )");
  EXPECT_EQ(steps, 2);  // each ran its first step at once
  EXPECT_FALSE(domain->Global("ImmediatelyDone").As<bool>());
  EXPECT_TRUE(domain->Global("StoppedDone").As<bool>());
  player().Step();
  // One frame resumes only the routine that is still running, so the count goes from 2 to 3, not
  // 4.
  EXPECT_EQ(steps, 3);
  Run("NowDone = Done.done");
  EXPECT_TRUE(domain->Global("NowDone").As<bool>());
  // Without the script iterator adaptor a table is no routine.
  try {
    Run("Runner():StartCoroutine({})");
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("IEnumerator expected"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hs::script
