#include "hotfix/hotfix_runtime_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/content/native_module.h"
#include "platform/script/binding_registry.h"
#include "platform/script/script_domain.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;

// Holds the characters alone, with no terminating zero: "X = {}" becomes six bytes.
std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Open prints the type of its argument too, to show that std::any(true) reaches the script as a
// boolean. A new Counter has n = 10, so the logged totals tell a fresh instance from a reused one.
constexpr std::string_view kScript = R"(
  Game = { Ui = {} }
  Game.Ui.Login = {}
  function Game.Ui.Login.Open(flag) print("open", flag, type(flag)) end
  Counter = {}
  Counter.__index = Counter
  function Counter.new() return setmetatable({ n = 10 }, Counter) end
  function Counter:Bump(by) self.n = self.n + by; print("n", self.n) end
  function Counter.Quit() HotfixRuntimeManager.Dispose(); print("still running") end
  function Counter.Fail() error("inside the script") end
)";

class HotfixRuntimeManagerTest : public RuntimeTest {
 protected:
  // Script print joins its arguments with tabs, hence expected lines such as "n\t15".
  std::vector<std::string> Info() { return log().Captured(LogLevel::Info); }
};

// With no domain, both forms of call return quietly, and neither loads anything as a side effect.
TEST_F(HotfixRuntimeManagerTest, InvokesBeforeLoadDoNothing) {
  std::any p[] = {std::any(true)};
  HotfixRuntimeManager::InvokeStatic("Game.Ui.Login", "Open", p);
  HotfixRuntimeManager::Invoke("Counter", "Bump", p);
  EXPECT_FALSE(HotfixRuntimeManager::loaded());
  EXPECT_TRUE(Info().empty());
}

TEST_F(HotfixRuntimeManagerTest, InterpreterPathCallsByNameAndParameterCount) {
  HotfixRuntimeManager::Load(Bytes(kScript));
  EXPECT_TRUE(HotfixRuntimeManager::loaded());
  EXPECT_FALSE(HotfixRuntimeManager::development());
  std::any flag[] = {std::any(true)};
  HotfixRuntimeManager::InvokeStatic("Game.Ui.Login", "Open", flag);
  // Missing type, missing method, other parameter count: no call and no error.
  HotfixRuntimeManager::InvokeStatic("Game.Ui.Nope", "Open", flag);
  HotfixRuntimeManager::InvokeStatic("Game.Ui.Login", "Close", flag);
  // Open declares one parameter, so a call with none finds no match. Plain Lua would have run it
  // with flag as nil and logged a line.
  HotfixRuntimeManager::InvokeStatic("Game.Ui.Login", "Open");
  std::any by[] = {std::any(5)};
  HotfixRuntimeManager::Invoke("Counter", "Bump", by);  // a new instance each time
  HotfixRuntimeManager::Invoke("Counter", "Bump", by);
  // The test keeps this instance, so its two Bumps add up: 10 + 5 = 15, then 20. The two calls
  // above each log 15.
  script::ScriptValue mine = HotfixRuntimeManager::appdomain()->Instantiate("Counter");
  HotfixRuntimeManager::Invoke("Counter", "Bump", mine, by);
  HotfixRuntimeManager::Invoke("Counter", "Bump", mine, by);
  EXPECT_EQ(Info(),
            (std::vector<std::string>{"open\ttrue\tboolean", "n\t15", "n\t15", "n\t15", "n\t20"}));
}

// The loaded domain's JSON bindings come from the shell bindings and the mapper step both; each
// operation is there once.
TEST_F(HotfixRuntimeManagerTest, JsonBindingsAreRegisteredOnce) {
  HotfixRuntimeManager::Load(Bytes("X = {}"));
  auto& registry = HotfixRuntimeManager::appdomain()->registry();
  const auto* json = registry.FindClass(std::string_view("JsonData"));
  ASSERT_NE(json, nullptr);
  ASSERT_TRUE(json->functions.count("Parse"));
  EXPECT_EQ(json->functions.at("Parse")->overloads.size(), 1u);
}

// A chunk that does not compile and a function that raises both surface as std::runtime_error. The
// failed Load does not prevent the next one from succeeding.
TEST_F(HotfixRuntimeManagerTest, ErrorsReachTheCaller) {
  EXPECT_THROW(HotfixRuntimeManager::Load(Bytes("this is not lua")), std::runtime_error);
  HotfixRuntimeManager::Load(Bytes(kScript));
  try {
    HotfixRuntimeManager::InvokeStatic("Counter", "Fail");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("inside the script"), std::string::npos);
  }
}

TEST_F(HotfixRuntimeManagerTest, DisposeThenLoadMakesAFreshDomain) {
  HotfixRuntimeManager::Load(Bytes("Marker = { value = 1 }"));
  auto first = HotfixRuntimeManager::appdomain();
  HotfixRuntimeManager::Load(Bytes("Other = {}"));
  EXPECT_EQ(HotfixRuntimeManager::appdomain(), first);  // an existing domain is reused
  HotfixRuntimeManager::Dispose();
  EXPECT_FALSE(HotfixRuntimeManager::loaded());
  EXPECT_EQ(HotfixRuntimeManager::appdomain(), nullptr);
  HotfixRuntimeManager::Load(Bytes(kScript));
  auto second = HotfixRuntimeManager::appdomain();
  EXPECT_NE(second, first);
  // Marker was a global of the first domain, so nil here shows that globals do not carry over.
  EXPECT_TRUE(second->Global("Marker").IsNil());
  EXPECT_FALSE(second->Global("HotfixRuntimeManager").IsNil());  // bindings registered again
}

// Dispose runs while Quit is still on the script stack, so the domain has to outlive the call: the
// print after it still works, although loaded() is already false.
TEST_F(HotfixRuntimeManagerTest, ScriptMayDisposeFromInsideItsOwnCall) {
  HotfixRuntimeManager::Load(Bytes(kScript));
  HotfixRuntimeManager::InvokeStatic("Counter", "Quit");
  EXPECT_EQ(Info(), (std::vector<std::string>{"still running"}));
  EXPECT_FALSE(HotfixRuntimeManager::loaded());
  player().Step();  // the domain is released here
  HotfixRuntimeManager::InvokeStatic("Counter", "Quit");
  EXPECT_EQ(Info().size(), 1u);
}

// Finalizers that run while the domain goes away may log, but not call into the shell: what they
// would start (a task, a routine) would outlive the domain, and host values made then would leak.
TEST_F(HotfixRuntimeManagerTest, FinalizersOfADisposedDomainCannotStartShellWork) {
  // The global Keep holds the four tables reachable, so their __gc functions run when the domain
  // closes and not in an earlier collection.
  HotfixRuntimeManager::Load(Bytes(R"(
    local calls = {
      function() return FileHelper.FormatPath("a\\b") end,
      function() return Task.Delay(10) end,
      function() return Loader.LoadAssetAsync(TextAsset, "App", nil) end,
      function() return Time.frameCount end,
    }
    for i, call in ipairs(calls) do
      Keep = setmetatable(Keep or {}, {})
      Keep[i] = setmetatable({}, { __gc = function() print("finalized", i); Made = call() end })
    end
  )"));
  // Baseline for the check after the release: equal counts show that the finalizers left nothing
  // running.
  size_t frames = rt->LiveFrames();
  HotfixRuntimeManager::Dispose();
  player().Step();  // the domain is released here
  EXPECT_EQ(rt->LiveFrames(), frames);
  auto info = Info();
  // Sorted so that the expectation does not depend on the order in which finalizers run.
  std::sort(info.begin(), info.end());
  EXPECT_EQ(info, (std::vector<std::string>{"finalized\t1", "finalized\t2", "finalized\t3",
                                            "finalized\t4"}));
  auto warnings = log().Captured(LogLevel::Warning);
  // One warning for each refused call, while the print before it still reached the log.
  ASSERT_EQ(warnings.size(), 4u);
  for (const auto& w : warnings)
    EXPECT_NE(w.find("the script domain is being disposed"), std::string::npos) << w;
}

// The list is static because Invoke makes the instance itself and the test has no handle on it. It
// outlives a test, so it must be cleared before use.
struct NativeMain {
  static inline std::vector<std::string> calls;
  int n = 0;
  // Adds first and logs the new total: 2 on a new instance gives "bump 2".
  void Bump(int by) { calls.push_back("bump " + std::to_string(n += by)); }
};

TEST_F(HotfixRuntimeManagerTest, NativePathUsesTheHotfixModule) {
  NativeMain::calls.clear();
  // "Hotfix" is the module name and has to be registered before the native Load; callers use the
  // type name "AppHotfix".
  rt->nativeModules().Register(
      "Hotfix", NativeType::Of<NativeMain>("AppHotfix")
                    .Method(NativeMethod::Static(
                        "Main", [](bool gm) { NativeMain::calls.push_back(gm ? "gm" : "no gm"); }))
                    .Method(NativeMethod::Instance("Bump", &NativeMain::Bump)));
  HotfixRuntimeManager::Load(std::nullopt);
  EXPECT_TRUE(HotfixRuntimeManager::development());
  std::any gm[] = {std::any(true)};
  HotfixRuntimeManager::InvokeStatic("AppHotfix", "Main", gm);
  std::any by[] = {std::any(2)};
  HotfixRuntimeManager::Invoke("AppHotfix", "Bump", by);
  EXPECT_EQ(NativeMain::calls, (std::vector<std::string>{"gm", "bump 2"}));
  // Unlike the interpreter path, a missing type or method is an error.
  EXPECT_THROW(HotfixRuntimeManager::InvokeStatic("Nope", "Main", gm), std::exception);
  EXPECT_THROW(HotfixRuntimeManager::InvokeStatic("AppHotfix", "Nope", gm), std::exception);
  // A second native Load keeps the module; only the flags change.
  HotfixRuntimeManager::Load(Bytes("X = {}"));
  HotfixRuntimeManager::Load(std::nullopt);
  HotfixRuntimeManager::InvokeStatic("AppHotfix", "Main", gm);
  // The last entry before this call was "bump 2", so "gm" at the back proves that the module ran
  // again.
  EXPECT_EQ(NativeMain::calls.back(), "gm");
}

// Nothing registers "Hotfix" here, and Load reports that by throwing.
TEST_F(HotfixRuntimeManagerTest, NativePathWithoutModuleFails) {
  EXPECT_THROW(HotfixRuntimeManager::Load(std::nullopt), std::runtime_error);
}

}  // namespace
}  // namespace hs
