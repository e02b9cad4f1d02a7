// The delegate registry: which Lua functions cross into host code as std::function values.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/script/bind.h"
#include "platform/script/call_batch.h"
#include "support/script_test.h"

namespace hs::script {
namespace {

// A named host callback type, as UI and timer libraries declare them.
struct TimerCallBack {
  std::function<void(int)> fn;
  // An empty fn makes this throw std::bad_function_call, so timer can be called only after
  // SetTimer has stored something.
  void operator()(int n) const { fn(n); }
};

class ScriptDelegateTest : public hs::testing::ScriptTest {
 protected:
  ScriptDelegateTest() {
    ScriptDomainOptions o;
    o.checkStackBalance = true;
    domain = std::make_shared<ScriptDomain>(o);
    // Each setter keeps what crossed in a member of the fixture, so a test can call the Lua
    // function from C++ after Run has returned. No signature is registered here; each test adds
    // the entries it needs before its script calls a setter.
    domain->Function("SetPair", [this](std::function<void(int, int)> f) { pair = std::move(f); });
    domain->Function("SetPlain", [this](std::function<void()> f) { plain = std::move(f); });
    domain->Function("SetPredicate",
                     [this](std::function<bool(std::string)> f) { predicate = std::move(f); });
    domain->Function("SetTimer", [this](TimerCallBack f) { timer = std::move(f); });
    domain->Function("SetText", [this](std::function<void(int, std::string)> f) { text = f; });
  }

  // As members of the derived fixture these are destroyed before the inherited domain, so in a
  // normal test they release their Lua functions while the state is still open.
  std::function<void(int, int)> pair;
  std::function<void()> plain;
  std::function<bool(std::string)> predicate;
  std::function<void(int, std::string)> text;
  TimerCallBack timer;
};

TEST_F(ScriptDelegateTest, RegisteredSignaturesCross) {
  // Registration comes before Run because the signature is looked up when the script passes its
  // function to the setter.
  domain->RegisterProcedure<int, int>();
  domain->RegisterFunction<bool, std::string>();
  Run(R"(
    SetPair(function(a, b) sum = a + b end)
    SetPredicate(function(s) return s == 'yes' end)
  )");
  pair(2, 3);
  EXPECT_EQ(domain->Global("sum").As<int>(), 5);
  EXPECT_TRUE(predicate("yes"));
  EXPECT_FALSE(predicate("no"));
  Run("SetPair(nil)");
  EXPECT_FALSE(pair) << "nil crosses as an empty callback";
}

TEST_F(ScriptDelegateTest, UnregisteredSignaturesAreRefusedByName) {
  struct Case {
    const char* code;
    const char* message;
  };
  // The first three have no entry for their signature, and the fourth lacks a convertor for its
  // named type. The last is refused for not being a function at all, and that is reported even
  // though void(int, int) has no entry either. Signatures spell std::string as string.
  const Case cases[] = {
      {"SetPair(function() end)",
       "bad argument #1 to 'SetPair' (no delegate registered for void(int, int))"},
      {"SetPredicate(function() end)", "no delegate registered for bool(string)"},
      {"SetText(function() end)", "no delegate registered for void(int, string)"},
      {"SetTimer(function() end)", "no delegate convertor registered for TimerCallBack"},
      {"SetPair(5)", "bad argument #1 to 'SetPair' (function expected, got number)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string e = ErrorOf(c.code);
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
  // A refused argument stops the binding before its body runs, so pair was never assigned.
  EXPECT_FALSE(pair);
}

TEST_F(ScriptDelegateTest, ThePlainCallbackNeedsNoEntry) {
  Run("SetPlain(function() calls = (calls or 0) + 1 end)");
  plain();
  plain();
  EXPECT_EQ(domain->Global("calls").As<int>(), 2);
  // The two calls worked with an empty registry, and using void() did not add an entry to it.
  EXPECT_TRUE(domain->Delegates().empty());
}

TEST_F(ScriptDelegateTest, ConvertorsMakeNamedCallbackTypes) {
  // The convertor alone is enough: void(int) has no procedure entry of its own here. The Lua
  // function is first wrapped as std::function<void(int)>, then handed to this lambda to build the
  // named type.
  domain->RegisterConvertor<TimerCallBack>(
      [](std::function<void(int)> f) { return TimerCallBack{std::move(f)}; });
  Run("SetTimer(function(n) ticks = n end)");
  timer(4);
  EXPECT_EQ(domain->Global("ticks").As<int>(), 4);
}

TEST_F(ScriptDelegateTest, TheRegistryListsEntriesInRegistrationOrder) {
  domain->RegisterProcedure<bool>();
  domain->RegisterFunction<int, int>();
  domain->RegisterConvertor<TimerCallBack>(
      [](std::function<void(int)> f) { return TimerCallBack{std::move(f)}; });
  domain->RegisterProcedure<std::string, double>();
  domain->RegisterProcedure<bool>();  // a second registration changes nothing
  const auto& d = domain->Delegates();
  // Five registrations give four entries, since the repeated void(bool) keeps its first place. A
  // convertor lists the signature it takes as well as the type it makes.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].kind, DelegateKind::Procedure);
  EXPECT_EQ(d[0].signature, "void(bool)");
  EXPECT_EQ(d[1].kind, DelegateKind::Function);
  EXPECT_EQ(d[1].signature, "int(int)");
  EXPECT_EQ(d[2].kind, DelegateKind::Convertor);
  EXPECT_EQ(d[2].signature, "void(int)");
  EXPECT_EQ(d[2].namedType, "TimerCallBack");
  EXPECT_EQ(d[3].signature, "void(string, double)");
}

TEST_F(ScriptDelegateTest, ErrorsInCallbacksBecomeScriptErrors) {
  domain->RegisterFunction<bool, std::string>();
  // For input other than 'boom' the function returns 1, which Lua would treat as true. The host
  // conversion is stricter and must reject it as a bool.
  Run("SetPredicate(function(s) if s == 'boom' then error('predicate failed') end return 1 end)");
  try {
    predicate("boom");
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("test:1: predicate failed"), std::string::npos) << m;
    EXPECT_NE(m.find("stack traceback"), std::string::npos) << m;
  }
  try {
    predicate("x");
    FAIL() << "a number is not a bool";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("returned a bad value"), std::string::npos) << e.what();
  }
}

TEST_F(ScriptDelegateTest, AfterTheDomainIsDisposedProceduresDoNothingAndFunctionsThrow) {
  domain->RegisterProcedure<int, int>();
  domain->RegisterFunction<bool, std::string>();
  Run("SetPair(function(a, b) end) SetPlain(function() end) SetPredicate(function() return true "
      "end)");
  domain.reset();
  // A callback without a result can be skipped silently. One that must return a bool has no value
  // to give, so it throws instead.
  EXPECT_NO_THROW(pair(1, 2));
  EXPECT_NO_THROW(plain());
  try {
    predicate("x");
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("disposed"), std::string::npos) << e.what();
  }
  pair = nullptr;  // releasing them later is harmless
  plain = nullptr;
  predicate = nullptr;
}

TEST_F(ScriptDelegateTest, CallsInABatchShareOneHandlerAndLeaveTheStackAsFound) {
  domain->RegisterProcedure<int, int>();
  domain->RegisterFunction<bool, std::string>();
  // Lets Lua re-enter itself through the host: Outer calls this binding, which calls plain, which
  // runs the Lua function again on the same state.
  domain->Function("CallPlain", [this] { plain(); });
  Run(R"(
    calls = 0
    SetPlain(function() calls = calls + 1 if fail then error('plain failed') end end)
    SetPair(function(a, b) sum = a + b end)
    SetPredicate(function(s) if fail then error('predicate failed') end return s == 'yes' end)
    function Outer() CallPlain() end
  )");
  lua_State* L = domain->state();
  {
    CallBatch batch;
    // The first call from inside a binding call does not start the batch's handler.
    domain->Global("Outer").Call<void>();
    EXPECT_EQ(lua_gettop(L), 0);
    plain();
    plain();
    EXPECT_EQ(lua_gettop(L), 1) << "the batch's handler";
    pair(2, 3);
    EXPECT_TRUE(predicate("yes"));
    domain->Global("Outer").Call<void>();  // a binding call on top of the handler
    // From here the plain and predicate functions raise an error, while the handler left by the
    // earlier calls is still on the stack.
    Run("fail = true");
    try {
      domain->Global("Outer").Call<void>();  // failing there: its own handler gives the traceback
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find("plain failed\nstack traceback"), std::string::npos)
          << e.what();
    }
    for (const auto& call : std::vector<std::function<void()>>{plain, [&] { predicate("x"); }}) {
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const ScriptError& e) {
        // This text fits both 'plain failed' and 'predicate failed', each directly followed by the
        // traceback.
        EXPECT_NE(std::string(e.what()).find("failed\nstack traceback"), std::string::npos)
            << e.what();
      }
      // A failed call must remove its error value but keep the handler in slot 1, because the next
      // call in the batch uses it again.
      EXPECT_EQ(lua_gettop(L), 1);
    }
  }
  // Leaving the scope closed the batch, which took its handler off the stack.
  EXPECT_EQ(lua_gettop(L), 0);
  // The counter goes up before the failure check, so failing calls count too: Outer, plain, plain
  // and Outer make four, then the failing Outer and the failing plain make six. The predicate does
  // not touch it.
  EXPECT_EQ(domain->Global("calls").As<int>(), 6);
  EXPECT_EQ(domain->Global("sum").As<int>(), 5);

  // A domain disposed while a batch that served it is open: the batch leaves its state alone.
  {
    CallBatch outer;
    // Locals are destroyed in reverse order, so inner closes before outer, and both close after
    // the domain.reset() at the end of this block.
    CallBatch inner;
    Run("fail = false");
    plain();
    pair = nullptr;
    plain = nullptr;
    predicate = nullptr;
    domain.reset();
  }
}

// A record type the domain does not know: pushing one fails after the arguments before it.
struct Unregistered {};

TEST_F(ScriptDelegateTest, CallbacksLeaveTheStackOfTheirStateAsTheyFoundIt) {
  domain->RegisterFunction<int>();
  // The registry accepts this signature and the Lua function crosses without trouble. The trouble
  // starts only in the call, when 1 is already pushed and the record cannot be.
  domain->RegisterProcedure<int, std::shared_ptr<Unregistered>>();
  std::function<int()> number;
  std::function<void(int, std::shared_ptr<Unregistered>)> record;
  domain->Function("SetNumber", [&number](std::function<int()> f) { number = std::move(f); });
  domain->Function("SetRecord",
                   [&record](std::function<void(int, std::shared_ptr<Unregistered>)> f) {
                     record = std::move(f);
                   });
  domain->RegisterProcedure<int, int>();
  Run(R"(
    SetPlain(function() if fail then error('plain failed') end calls = (calls or 0) + 1 end)
    SetNumber(function() if fail then return 'x' end return 7 end)
    SetPair(function(a, b) if fail then error('pair failed') end sum = a + b end)
    SetRecord(function() calls = -1 end)
  )");
  struct Case {
    const char* name;
    bool fail;
    std::function<void()> call;
    const char* error;  // a part of the error, null for none
  };
  const Case cases[] = {
      {"plain", false, [&] { plain(); }, nullptr},
      {"plain failing", true, [&] { plain(); }, "test:2: plain failed\nstack traceback"},
      {"result", false, [&] { EXPECT_EQ(number(), 7); }, nullptr},
      {"bad result", true, [&] { number(); }, "returned a bad value"},
      {"arguments", false, [&] { pair(2, 3); }, nullptr},
      {"arguments failing", true, [&] { pair(2, 3); }, "test:4: pair failed\nstack traceback"},
      {"argument not pushed", false, [&] { record(1, std::make_shared<Unregistered>()); }, ""},
  };
  lua_State* L = domain->state();
  // Values of the host below the call, which every call must leave in place.
  lua_pushliteral(L, "below");
  // The stack now holds "below" in slot 1 and 42 in slot 2. A call that pops too much or leaves
  // something behind shows up in the checks after each case.
  lua_pushinteger(L, 42);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // lua_setglobal pops the boolean again, so the flag changes without disturbing the two values
    // below.
    lua_pushboolean(L, c.fail);
    lua_setglobal(L, "fail");
    if (c.error) {
      try {
        c.call();
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        // The empty text of the last case is found in every string, so that case only demands that
        // an exception is thrown. Catching std::exception leaves its exact type open.
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    } else {
      c.call();
    }
    // An ASSERT, because the cases share one stack and a wrong height would spoil the results of
    // those that follow.
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    EXPECT_EQ(lua_tointeger(L, 2), 42);
  }
  lua_pop(L, 2);
  // Here the failure check comes before the increment, so only the successful plain call counts. A
  // value of -1 would mean that the record function ran although its argument could not be pushed.
  EXPECT_EQ(domain->Global("calls").As<int>(), 1);
  EXPECT_EQ(domain->Global("sum").As<int>(), 5);
}

TEST_F(ScriptDelegateTest, HostCallbacksCrossToLuaAndBack) {
  int got = 0;
  domain->Function("MakeAdder", [&got](int base) {
    // The inner function copies base but refers to got, a local of this test, so it must not be
    // called after the test body has ended.
    return std::function<void(int, int)>([&got, base](int a, int b) { got = base + a + b; });
  });
  Run("adder = MakeAdder(100) adder(1, 2) SetPair(adder)");
  // With base 100, adder(1, 2) stores 100 + 1 + 2 = 103. The later pair(10, 20) runs the same
  // function and stores 130.
  EXPECT_EQ(got, 103);
  ASSERT_TRUE(pair) << "a host callback comes back as itself, without a registry entry";
  pair(10, 20);
  EXPECT_EQ(got, 130);
  std::string e = ErrorOf("adder('x', 1)");
  // The returned function has no name of its own in Lua, so the error calls it 'callback'. Its
  // arguments are checked as those of a named binding are.
  EXPECT_NE(e.find("bad argument #1 to 'callback' (number expected, got string)"),
            std::string::npos)
      << e;
}

}  // namespace
}  // namespace hs::script
