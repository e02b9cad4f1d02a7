/*
 * Tests modules of C++ types that are found and called by name at run time. Types are registered
 * with their methods, a module is loaded, and calls pass their arguments as std::any, which are
 * checked and converted before the method runs. Modules come from two places: registrars at
 * namespace scope, seen by each runtime, and Register calls, seen by one runtime only. The test
 * methods report through a shared log, which is cleared before each test.
 */
#include "platform/content/native_module.h"

#include <gtest/gtest.h>

#include "platform/core/runtime.h"

namespace hs {
namespace {

// What the test module's methods saw.
struct Calls {
  // One line per call of Main or Scale, in call order.
  std::vector<std::string> log;
};
// The registered lambdas capture nothing and outlive no particular fixture, so they reach the log
// through this function. The static is made on first use and lives across tests.
Calls& calls() {
  static Calls c;
  return c;
}

// An ordinary class that knows nothing of modules; its methods are registered by member pointer.
struct Counter {
  int value = 0;
  void Add(int n) { value += n; }
  int Get() { return value; }
  // Takes a float and a string so that conversion of mixed arguments is covered. The product is
  // cut towards zero: 5 scaled by 0.5 gives 2.
  void Scale(float f, const std::string& why) {
    value = static_cast<int>(static_cast<float>(value) * f);
    calls().log.push_back("Scale " + why);
  }
};

// Has no default constructor, so the type can be registered but not created by name.
struct NoDefault {
  explicit NoDefault(int) {}
};

// Compiled into the program: every runtime sees it.
const NativeModuleRegistrar kBuiltIn("TestBuiltIn",
                                     NativeType("Greeter").Method(NativeMethod::Static("Hello", [] {
                                       return std::string("hi");
                                     })));
// A second registrar with the same module name adds its type to that module instead of replacing
// it.
const NativeModuleRegistrar kBuiltInSecond("TestBuiltIn",
                                           NativeType("Second").Attribute("ILAdapterAttribute"));

class NativeModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log outlives each test, so entries of an earlier one have to go first.
    calls().log.clear();
    RuntimeOptions options;
    options.captureLog = true;
    rt_ = std::make_unique<Runtime>(options);
    auto& mods = rt_->nativeModules();
    // Made from a name alone, with no C++ class behind it: static methods work, CreateInstance
    // does not.
    mods.Register("Hotfix",
                  NativeType("AppHotfix").Method(NativeMethod::Static("Main", [](bool isOpenGM) {
                    calls().log.push_back(std::string("Main ") + (isOpenGM ? "true" : "false"));
                  })));
    // Of<Counter> ties the name to a class, which is what lets instances be created. The order of
    // these Register calls is the order the first test expects from GetTypes.
    mods.Register("Hotfix", NativeType::Of<Counter>("Game.Counter")
                                .Attribute("Marker")
                                .Method(NativeMethod::Instance("Add", &Counter::Add))
                                .Method(NativeMethod::Instance("Get", &Counter::Get))
                                .Method(NativeMethod::Instance("Scale", &Counter::Scale))
                                .Method(NativeMethod::Static(
                                    "Fail", [] { throw std::domain_error("inside the method"); })));
    mods.Register("Hotfix", NativeType::Of<NoDefault>("NoDefault"));
  }

  // Loads the module anew on each call; the returned module does not see types registered later.
  std::shared_ptr<const NativeModule> Hotfix() { return rt_->nativeModules().LoadModule("Hotfix"); }

  std::unique_ptr<Runtime> rt_;
};

TEST_F(NativeModuleTest, TypesInDeclarationOrderWithAttributes) {
  auto m = Hotfix();
  EXPECT_EQ(m->name(), "Hotfix");
  std::vector<std::string> names;
  for (auto* t : m->GetTypes()) names.push_back(t->name());
  EXPECT_EQ(names, (std::vector<std::string>{"AppHotfix", "Game.Counter", "NoDefault"}));
  EXPECT_TRUE(m->GetType("Game.Counter").HasAttribute("Marker"));
  EXPECT_FALSE(m->GetType("AppHotfix").HasAttribute("Marker"));
  // The Find functions answer an unknown name with null, where the Get functions throw.
  EXPECT_EQ(m->FindType("Missing"), nullptr);
  EXPECT_EQ(m->GetType("Game.Counter").FindMethod("Nope"), nullptr);
}

TEST_F(NativeModuleTest, StaticEntryPointReceivesItsArgument) {
  // Arguments travel as a list of std::any. A static method takes null in place of an instance,
  // and InvokeStatic below is the short form.
  std::vector<std::any> args{true};
  Hotfix()->GetType("AppHotfix").GetMethod("Main").Invoke(nullptr, args);
  Hotfix()->GetType("AppHotfix").InvokeStatic("Main", std::vector<std::any>{false});
  EXPECT_EQ(calls().log, (std::vector<std::string>{"Main true", "Main false"}));
}

TEST_F(NativeModuleTest, InstancesKeepStateAndKnowTheirType) {
  auto obj = Hotfix()->GetType("Game.Counter").CreateInstance();
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj.GetType()->name(), "Game.Counter");
  obj.Invoke("Add", std::vector<std::any>{5});
  // A 64-bit integer is accepted for an int parameter when its value fits.
  obj.Invoke("Add", std::vector<std::any>{int64_t{2}});  // a script integer
  // The double 2.0 is converted to the float parameter. The value goes from 5 + 2 = 7 to 14.
  obj.Invoke("Scale", std::vector<std::any>{2.0, std::string("double")});
  EXPECT_EQ(std::any_cast<int>(obj.Invoke("Get")), 14);
  // As gives the C++ object itself, so its state can be read without going through a method.
  EXPECT_EQ(obj.As<Counter>()->value, 14);
  EXPECT_EQ(calls().log, (std::vector<std::string>{"Scale double"}));

  // A new instance starts from 0: state belongs to the object, not to the type.
  auto other = Hotfix()->GetType("Game.Counter").CreateInstance();
  EXPECT_EQ(std::any_cast<int>(other.Invoke("Get")), 0);
}

TEST_F(NativeModuleTest, LookupAndCallErrors) {
  auto m = Hotfix();
  // A reference into the module, so m has to live as long as the cases that use it.
  const auto& counter = m->GetType("Game.Counter");
  auto obj = counter.CreateInstance();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // Conversions must not lose anything: 1.5 is refused rather than cut to 1, and 1 << 40 does not
  // fit an int. A bool is no number and a number no bool, although C++ itself would convert both.
  // Positions in the messages count from 1.
  const Case cases[] = {
      {"missing module", [&] { (void)rt_->nativeModules().LoadModule("Missing"); },
       "cannot load module Missing"},
      {"missing type", [&] { (void)m->GetType("Nope"); }, "module Hotfix has no type Nope"},
      {"missing method", [&] { (void)counter.GetMethod("Nope"); },
       "type Game.Counter has no method Nope"},
      {"instance method without instance",
       [&] { counter.GetMethod("Add").Invoke(nullptr, std::vector<std::any>{1}); },
       "method Add is an instance method"},
      {"instance method called static", [&] { counter.InvokeStatic("Get"); },
       "is an instance method"},
      {"too few arguments", [&] { obj.Invoke("Add"); }, "method Add takes 1 argument(s), got 0"},
      {"too many arguments", [&] { obj.Invoke("Get", std::vector<std::any>{1}); },
       "method Get takes 0 argument(s), got 1"},
      {"wrong argument type", [&] { obj.Invoke("Add", std::vector<std::any>{std::string("1")}); },
       "argument 1 of method Add: expected int, got std::string"},
      {"fraction for an integer", [&] { obj.Invoke("Add", std::vector<std::any>{1.5}); },
       "expected int, got double"},
      {"integer out of range", [&] { obj.Invoke("Add", std::vector<std::any>{int64_t{1} << 40}); },
       "expected int"},
      {"bool is no number", [&] { obj.Invoke("Add", std::vector<std::any>{true}); },
       "expected int, got bool"},
      {"no argument value", [&] { obj.Invoke("Add", std::vector<std::any>{std::any()}); },
       "expected int, got none"},
      {"bool parameter",
       [&] { m->GetType("AppHotfix").InvokeStatic("Main", std::vector<std::any>{1}); },
       "argument 1 of method Main: expected bool, got int"},
      {"no constructor", [&] { (void)m->GetType("AppHotfix").CreateInstance(); },
       "type AppHotfix has no parameterless constructor"},
      {"no default constructor", [&] { (void)m->GetType("NoDefault").CreateInstance(); },
       "no parameterless constructor"},
      {"empty object", [&] { NativeObject().Invoke("Get"); }, "empty native object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // Looks for a part of the message, so the wording around it may differ.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The refused Add calls must fail before the method runs, so the counter is still 0.
  EXPECT_EQ(obj.As<Counter>()->value, 0);  // nothing was called
}

TEST_F(NativeModuleTest, ErrorsInsideMethodsReachTheCallerUnchanged) {
  // The exception keeps its own type and is not wrapped, so callers can catch what the method
  // threw.
  EXPECT_THROW(Hotfix()->GetType("Game.Counter").InvokeStatic("Fail"), std::domain_error);
}

TEST_F(NativeModuleTest, DuplicatesAreRefused) {
  // SetUp has already registered a type of this name.
  EXPECT_THROW(rt_->nativeModules().Register("Hotfix", NativeType("AppHotfix")),
               std::invalid_argument);
  // Methods are found by name alone, so a second M is refused even with other parameters: there
  // are no overloads.
  EXPECT_THROW(NativeType("T")
                   .Method(NativeMethod::Static("M", [] {}))
                   .Method(NativeMethod::Static("M", [](int) {})),
               std::invalid_argument);
  // A type without a name could not be looked up.
  EXPECT_THROW(rt_->nativeModules().Register("Hotfix", NativeType("")), std::invalid_argument);
}

TEST_F(NativeModuleTest, BuiltInModulesAndPerRuntimeExtensions) {
  auto& mods = rt_->nativeModules();
  ASSERT_TRUE(mods.HasModule("TestBuiltIn"));
  auto builtIn = mods.LoadModule("TestBuiltIn");
  EXPECT_EQ(std::any_cast<std::string>(builtIn->GetType("Greeter").InvokeStatic("Hello")), "hi");
  // Both registrars contributed to the one module.
  EXPECT_TRUE(builtIn->GetType("Second").HasAttribute("ILAdapterAttribute"));

  mods.Register("TestBuiltIn", NativeType("Extra"));
  // Loaded again after the registration, the module has the third type, at the end. The module
  // loaded before it stays as it was, so code holding one never sees its types change.
  auto extended = mods.LoadModule("TestBuiltIn");
  EXPECT_EQ(extended->GetTypes().size(), 3u);
  EXPECT_EQ(extended->GetTypes().back()->name(), "Extra");
  EXPECT_EQ(builtIn->FindType("Extra"), nullptr);

  // Another runtime sees the built-in module as compiled, without this runtime's extension.
  rt_.reset();
  RuntimeOptions options;
  options.captureLog = true;
  Runtime other(options);
  auto fresh = other.nativeModules().LoadModule("TestBuiltIn");
  EXPECT_EQ(fresh->GetTypes().size(), 2u);
  // Hotfix was registered with the first runtime and went with it.
  EXPECT_FALSE(other.nativeModules().HasModule("Hotfix"));
}

}  // namespace
}  // namespace hs
