// The cross-binding adaptors, their forwarding objects and their registration from the shell's own
// module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "hotfix/async_state_machine_adapter.h"
#include "hotfix/bridge_fixture.h"
#include "hotfix/core_module.h"
#include "hotfix/coroutine_adapter.h"
#include "hotfix/hotfix_helpers.h"
#include "hotfix/il_adapter_attribute.h"
#include "platform/core/frame_loop.h"
#include "platform/core/scene.h"

namespace hs {
namespace {

using script::ScriptError;
using script::ScriptValue;

// Tests how Lua tables stand in for host interfaces, namely iterators and async state machines. An
// adaptor wraps a script object in a forwarding object, which looks up the script's methods by
// name, remembers the result and calls them for the host. The first tests call those forwarding
// objects directly, later ones run them as coroutines and past the end of their domain. The last
// ones cover the native module that lists the adaptors and the scan that registers the marked
// ones. Script and host sides share state through Lua globals such as It, Calls and Seen.
std::vector<std::string> Names(const std::vector<HostType>& types) {
  std::vector<std::string> out;
  for (const auto& t : types) out.push_back(t.name);
  return out;
}

// Scripts leave their object in the global It and their counters in Calls; the helpers read both
// back by name.
class AdaptorTest : public testing::BridgeTest {
 protected:
  // A forwarding object for the script object that `code` assigns to the global It.
  std::shared_ptr<CoroutineAdapter::Adaptor> Iterator(std::string_view code) {
    Run(code);
    // The adaptor itself is a temporary: the forwarding object has to work after its adaptor is
    // gone.
    auto host = CoroutineAdapter().CreateHostInstance(*domain, domain->Global("It"));
    return std::dynamic_pointer_cast<CoroutineAdapter::Adaptor>(host);
  }
  // Reads one counter through a dotted path, so "Reset" becomes Calls.Reset. The script must have
  // created the Calls table with that key.
  int Calls(std::string_view name) { return Get<int>(std::string("Calls.") + std::string(name)); }
};

TEST_F(AdaptorTest, AdaptorsNameWhatTheyCover) {
  CoroutineAdapter coroutine;
  // No base class, only interfaces: that is why the single type is empty and the list is not.
  EXPECT_FALSE(coroutine.BaseHostType().has_value());
  EXPECT_EQ(Names(coroutine.BaseHostTypes()),
            (std::vector<std::string>{"IEnumerator<object>", "IEnumerator", "IDisposable"}));
  EXPECT_EQ(coroutine.AdaptorType(), std::type_index(typeid(CoroutineAdapter::Adaptor)));

  IAsyncStateMachineAdapter async;
  EXPECT_FALSE(async.BaseHostType().has_value());
  EXPECT_EQ(Names(async.BaseHostTypes()), (std::vector<std::string>{"IAsyncStateMachine"}));
  EXPECT_EQ(async.AdaptorType(), std::type_index(typeid(IAsyncStateMachineAdapter::Adaptor)));

  Run("It = {}");
  auto host = coroutine.CreateHostInstance(*domain, domain->Global("It"));
  ASSERT_NE(std::dynamic_pointer_cast<CoroutineAdapter::Adaptor>(host), nullptr);
  // The forwarding object gives back the very table it wraps.
  EXPECT_TRUE(host->ILInstance() == domain->Global("It"));
  // The same empty table can be wrapped by both adaptors, since neither demands any methods at
  // this point.
  auto machine = async.CreateHostInstance(*domain, domain->Global("It"));
  EXPECT_NE(std::dynamic_pointer_cast<IAsyncStateMachineAdapter::Adaptor>(machine), nullptr);
  // Script objects are tables; a function gets a hint.
  Run("Fn = function() end");
  // Only std::invalid_argument is caught, so another exception type fails the test. The message
  // must point the script writer to Coroutine(fn), the way to turn a function into an iterator.
  try {
    coroutine.CreateHostInstance(*domain, domain->Global("Fn"));
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Coroutine(fn)"), std::string::npos) << e.what();
  }
}

// The script allows two steps: MoveNext adds 1 to n and returns true while n is at most 2.
TEST_F(AdaptorTest, ForwardsToTheScriptIterator) {
  auto it = Iterator(R"(
    Calls = { MoveNext = 0, Reset = 0, Dispose = 0 }
    It = { n = 0 }
    function It:MoveNext() Calls.MoveNext = Calls.MoveNext + 1; self.n = self.n + 1; return self.n <= 2 end
    function It:get_Current() return WaitForSeconds.new(self.n / 4) end
    function It:Reset() Calls.Reset = Calls.Reset + 1; self.n = 0 end
    function It:Dispose() Calls.Dispose = Calls.Dispose + 1 end
  )");
  ASSERT_TRUE(it->MoveNext());
  // n is 1 after the first step, so the wait is 1 / 4 = 0.25, which a float holds exactly.
  EXPECT_EQ(std::get<WaitForSeconds>(it->Current()).seconds, 0.25f);
  ASSERT_TRUE(it->MoveNext());
  // The third call raises n to 3 and ends the iteration; Reset then sets n to 0, and the next call
  // succeeds with n at 1.
  EXPECT_FALSE(it->MoveNext());
  it->Reset();
  EXPECT_TRUE(it->MoveNext());
  it->Dispose();
  // Three calls before Reset and one after it. Current must not advance the iterator, or this
  // count would be higher.
  EXPECT_EQ(Calls("MoveNext"), 4);
  EXPECT_EQ(Calls("Reset"), 1);
  EXPECT_EQ(Calls("Dispose"), 1);
}

// A script can define a method under "Interface.Method" as well as under its plain name, which
// matters when a table serves several interfaces.
TEST_F(AdaptorTest, ExplicitImplementationsAreFoundUnderTheInterfaceName) {
  auto it = Iterator(R"(
    Calls = { Dispose = 0 }
    It = {}
    function It:MoveNext() return true end
    It["IEnumerator<object>.get_Current"] = function(self) return WaitForEndOfFrame end
    It["IDisposable.Dispose"] = function(self) Calls.Dispose = Calls.Dispose + 1 end
  )");
  EXPECT_TRUE(std::holds_alternative<WaitForEndOfFrame>(it->Current()));
  it->Dispose();
  EXPECT_EQ(Calls("Dispose"), 1);

  // The plain name wins when both are there.
  auto both = Iterator(R"(
    It = {}
    function It:get_Current() return nil end
    It["IEnumerator<object>.get_Current"] = function(self) return WaitForEndOfFrame end
  )");
  // The plain get_Current returns nil, which arrives as monostate; the qualified one would have
  // given WaitForEndOfFrame.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(both->Current()));
}

// Pins down the lookup cache: changing a method in the script after its first use has no effect on
// a forwarding object that already exists.
TEST_F(AdaptorTest, LookupsAreMadeOnceFoundOrNot) {
  auto it = Iterator(R"(
    It = {}
    function It:MoveNext() return true end
  )");
  EXPECT_TRUE(it->MoveNext());
  it->Reset();  // not there: remembered
  // This call also stores the absence of get_Current, before the script adds one below.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(it->Current()));
  Run(R"(
    Calls = { Reset = 0 }
    function It:MoveNext() return false end
    function It:Reset() Calls.Reset = Calls.Reset + 1 end
    function It:get_Current() return WaitForEndOfFrame end
  )");
  EXPECT_TRUE(it->MoveNext()) << "the method found first is kept";
  it->Reset();
  EXPECT_EQ(Calls("Reset"), 0) << "a method missing at the first lookup stays missing";
  // Still empty although get_Current now exists and returns WaitForEndOfFrame.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(it->Current()));
}

// A table without methods acts as an iterator that is already finished: MoveNext gives false,
// Current is empty, and Reset and Dispose do nothing.
TEST_F(AdaptorTest, MissingMethodsAreNotErrors) {
  auto it = Iterator("It = {}");
  EXPECT_FALSE(it->MoveNext());
  it->Reset();
  // Repeated on purpose: the second call takes the path where the missing method is already
  // remembered.
  it->Reset();
  it->Dispose();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(it->Current()));
  // A parameterless forwarding object forwards nowhere.
  CoroutineAdapter::Adaptor empty;
  EXPECT_FALSE(empty.MoveNext());
  empty.Reset();
  IAsyncStateMachineAdapter::Adaptor emptyMachine;
  emptyMachine.MoveNext();
}

// A method is called with the object as its first argument, so a function counts as MoveNext only
// if it can accept that argument.
TEST_F(AdaptorTest, ParameterCountsCountSelf) {
  auto plain = Iterator("It = { MoveNext = function() return true end }");
  EXPECT_FALSE(plain->MoveNext()) << "a MoveNext without self takes no object: not a method";
  auto vararg = Iterator("It = { MoveNext = function(...) return true end }");
  // A vararg function declares no named parameter but can still take self.
  EXPECT_TRUE(vararg->MoveNext());
  auto inherited = Iterator(R"(
    Base = {}
    function Base:MoveNext() return true end
    It = setmetatable({}, { __index = Base })
  )");
  // The method is found through __index, so a script class can inherit it.
  EXPECT_TRUE(inherited->MoveNext());
}

// Unlike a missing method, one that exists and misbehaves is an error, and it has to surface as a
// ScriptError in the host code that made the call.
TEST_F(AdaptorTest, ScriptFaultsReachTheHostCaller) {
  auto noResult = Iterator("It = {}; function It:MoveNext() end");
  try {
    // Returning nothing is not read as false, as that would end a broken iterator without a trace.
    noResult->MoveNext();
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("boolean expected"), std::string::npos) << e.what();
  }
  auto failing = Iterator("It = {}; function It:get_Current() error('current is broken') end");
  try {
    failing->Current();
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("current is broken"), std::string::npos) << e.what();
  }
}

// A concrete component for the tests to put on a game object, as coroutines are started on a
// component.
class Recorder : public Component {
 public:
  void OnLateFrame() override { ++lateFrames; }
  int lateFrames = 0;
};

TEST_F(AdaptorTest, AnIteratorWithoutMoveNextStopsTheRunnerAtOnce) {
  auto* go = GameObject::Create("runner");
  auto* c = go->AddComponent<Recorder>();
  auto empty = Iterator("It = { get_Current = function(self) return nil end }");
  auto handle = c->StartCoroutine(empty);
  // StartCoroutine makes the first MoveNext call itself; with no such method the answer is false
  // and the routine is done before any frame runs.
  EXPECT_TRUE(handle->done());

  auto twoSteps = Iterator(R"(
    It = { n = 0 }
    function It:MoveNext() self.n = self.n + 1; return self.n <= 2 end
  )");
  // Starting uses up the first step (n = 1). The first frame makes the second (n = 2, still true),
  // and the second frame gets false at n = 3, which ends the routine.
  auto running = c->StartCoroutine(twoSteps);
  EXPECT_FALSE(running->done());
  player().Step();
  EXPECT_FALSE(running->done());
  player().Step();
  EXPECT_TRUE(running->done());
}

// Seen collects the calls in order, so the final comparison checks both the forwarding and its
// sequence.
TEST_F(AdaptorTest, StateMachineForwarding) {
  Run(R"(
    Seen = {}
    Machine = {}
    function Machine:MoveNext() Seen[#Seen + 1] = "move" end
    function Machine:SetStateMachine(m) Seen[#Seen + 1] = (m == Machine) and "self" or tostring(m) end
  )");
  IAsyncStateMachineAdapter adapter;
  auto host = std::dynamic_pointer_cast<IAsyncStateMachineAdapter::Adaptor>(
      adapter.CreateHostInstance(*domain, domain->Global("Machine")));
  host->MoveNext();
  // The script compares its argument with Machine, and Lua compares tables by identity, so "self"
  // proves that the original table arrived and not a wrapper.
  host->SetStateMachine(host);  // an adapted machine reaches the script as the script object
  host->MoveNext();
  EXPECT_EQ(Get<std::vector<std::string>>("Seen"),
            (std::vector<std::string>{"move", "self", "move"}));
}

// Host code may hold iterators longer than the domain lives. After that, calls on them must
// neither throw nor touch the dead Lua state.
TEST_F(AdaptorTest, ARoutineOfADisposedDomainEndsQuietly) {
  auto* c = GameObject::Create("runner")->AddComponent<Recorder>();
  Run(R"(
    Steps = 0
    Fresh = { Dispose = function(self) end }
    function Fresh:MoveNext() return true end
    Looked = Coroutine(function() while true do coroutine.yield(nil) end end)
    Running = Coroutine(function() while true do Steps = Steps + 1; coroutine.yield(nil) end end)
  )");
  // One iterator that never looked up its methods, one that did (they are cached), and one on the
  // runner, which disposes it when the runtime goes away.
  auto fresh = CoroutineAdapter().CreateHostInstance(*domain, domain->Global("Fresh"));
  auto looked = std::dynamic_pointer_cast<CoroutineAdapter::Adaptor>(
      CoroutineAdapter().CreateHostInstance(*domain, domain->Global("Looked")));
  ASSERT_TRUE(looked->MoveNext());
  // Current and Reset are called here only so that their lookups are cached before the domain goes
  // away.
  looked->Current();
  looked->Reset();
  auto running = c->StartCoroutine(std::dynamic_pointer_cast<IEnumerator>(
      CoroutineAdapter().CreateHostInstance(*domain, domain->Global("Running"))));
  // The first step ran inside StartCoroutine, so the routine is suspended in the middle of its
  // loop when the domain is disposed.
  ASSERT_EQ(Get<int>("Steps"), 1);

  // Two references have to go, the manager's and the fixture's, before the next frame can release
  // the domain.
  HotfixRuntimeManager::Dispose();
  domain.reset();
  player().Step();  // the domain goes away
  // `fresh` is held through its base type, hence the cast. The raw pointers are valid because both
  // shared pointers live to the end of the test.
  for (auto* it : {dynamic_cast<CoroutineAdapter::Adaptor*>(fresh.get()), looked.get()}) {
    EXPECT_FALSE(it->MoveNext());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(it->Current()));
    EXPECT_NO_THROW(it->Reset());
    EXPECT_NO_THROW(it->Dispose());
  }
  player().Step();
  // The script loop is endless, so only the loss of its domain can have finished this routine.
  EXPECT_TRUE(running->done());
  // Ending quietly includes the log: nothing may have been reported as an error.
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// ---- The shell's own module and the scan --------------------------------------------------------

using CoreModuleTest = testing::RuntimeTest;

// The whole list is compared, so adding, removing or reordering a type in the module means
// updating this test.
TEST_F(CoreModuleTest, ListsItsTypesInDeclarationOrder) {
  ASSERT_TRUE(rt->nativeModules().HasModule("Core"));
  auto core = LoadCoreModule();
  std::vector<std::string> names, marked;
  for (const NativeType* t : core->GetTypes()) {
    names.push_back(t->name());
    if (t->HasAttribute(kILAdapterAttribute)) marked.push_back(t->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ILAdapterAttribute", "CoroutineAdapter",
                                             "IAsyncStateMachineAdapter", "HotfixRuntimeHelper",
                                             "HotfixHelper"}));
  // The attribute, not the type's name or base class, is what separates these two from the other
  // three.
  EXPECT_EQ(marked, (std::vector<std::string>{"CoroutineAdapter", "IAsyncStateMachineAdapter"}));
  // The helpers are plain components; the marked classes are adaptors.
  auto helper = core->GetType("HotfixRuntimeHelper").CreateInstance();
  // A created instance that is not an adaptor gives null here, which lets a caller tell the two
  // kinds apart without knowing the type.
  EXPECT_EQ(AsCrossBindingAdaptor(helper), nullptr);
  EXPECT_NE(dynamic_cast<Component*>(helper.As<HotfixRuntimeHelper>()), nullptr);
  EXPECT_NE(AsCrossBindingAdaptor(core->GetType("CoroutineAdapter").CreateInstance()), nullptr);
}

// Adaptors that record their registration.
std::vector<std::string>& Registered() {
  static std::vector<std::string> names;
  return names;
}
// Each N makes a distinct C++ type, so several recorders can sit in one module under separate type
// identities.
template <int N>
class RecordingAdaptor : public CrossBindingAdaptor {
 public:
  std::optional<HostType> BaseHostType() const override { return std::nullopt; }
  std::vector<HostType> BaseHostTypes() const override { return {}; }
  std::type_index AdaptorType() const override { return typeid(RecordingAdaptor); }
  std::shared_ptr<CrossBindingAdaptorType> CreateHostInstance(script::ScriptDomain&,
                                                              ScriptValue) override {
    return nullptr;
  }
  // Replaces the real registration with a note in the shared list, leaving the domain untouched.
  void Register(script::ScriptDomain&) override {
    Registered().push_back("adaptor " + std::to_string(N));
  }
};
// Carries the marker in the test below without being an adaptor, so the scan has to skip it.
struct NotAnAdaptor {};

TEST_F(AdaptorTest, TheScanRegistersMarkedAdaptorsInModuleOrder) {
  // The list is static and lasts for the whole process, so entries from an earlier run of the test
  // must go.
  Registered().clear();
  auto marker = std::string(kILAdapterAttribute);
  auto& modules = rt->nativeModules();
  // Five candidates, of which two qualify. Second and First are marked adaptors; Marked is no
  // adaptor, Unmarked lacks the attribute, and NoView is made with NativeType::Of instead of
  // CoreType. The numbers run against the registration order, so sorting by number or name would
  // be noticed.
  modules.Register("Core", CoreType<RecordingAdaptor<2>>("Second").Attribute(marker));
  modules.Register("Core", CoreType<NotAnAdaptor>("Marked").Attribute(marker));
  modules.Register("Core", CoreType<RecordingAdaptor<3>>("Unmarked"));
  modules.Register("Core", NativeType::Of<RecordingAdaptor<4>>("NoView").Attribute(marker));
  modules.Register("Core", CoreType<RecordingAdaptor<1>>("First").Attribute(marker));

  // A separate domain keeps this scan apart from the registrations already made in the fixture's
  // domain.
  script::ScriptDomain fresh;
  HotfixRuntimeManager::RegisterCrossBindingAdaptor(fresh);
  // Registration order, 2 before 1.
  EXPECT_EQ(Registered(), (std::vector<std::string>{"adaptor 2", "adaptor 1"}));
  // The built-in adaptors came first: script iterators and state machines now reach the host.
  EXPECT_FALSE(fresh.Global("Coroutine").IsNil());
  EXPECT_FALSE(fresh.Global("async").IsNil());
}

TEST_F(AdaptorTest, ScriptTablesReachHostInterfaceParameters) {
  std::shared_ptr<IEnumerator> routine;
  std::shared_ptr<IAsyncStateMachine> machine;
  // The lambdas refer to this test's locals, so the script functions may be called only while the
  // test body runs.
  domain->Function("TakeRoutine", [&](std::shared_ptr<IEnumerator> r) { routine = std::move(r); });
  domain->Function("TakeMachine",
                   [&](std::shared_ptr<IAsyncStateMachine> m) { machine = std::move(m); });
  Run(R"(
    TakeRoutine({ MoveNext = function(self) return true end })
    TakeMachine({})
  )");
  // No script code wraps the tables: the interface type of the host parameter alone selects the
  // adaptor.
  ASSERT_NE(std::dynamic_pointer_cast<CoroutineAdapter::Adaptor>(routine), nullptr);
  EXPECT_TRUE(routine->MoveNext());
  EXPECT_NE(std::dynamic_pointer_cast<IAsyncStateMachineAdapter::Adaptor>(machine), nullptr);
  // A number cannot be wrapped, and the error names what was expected instead of passing a null
  // iterator on.
  EXPECT_NE(ErrorOf("TakeRoutine(42)").find("a script iterator must be a table"),
            std::string::npos);
}

}  // namespace
}  // namespace hs
