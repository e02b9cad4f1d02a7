// Routines and asynchronous methods as script authors write them: Coroutine(fn) and script
// iterators on StartCoroutine, async(fn) and await(task).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hotfix/bridge_fixture.h"
#include "hotfix/delegate_table.h"
#include "platform/core/frame_loop.h"
#include "platform/core/scene.h"
#include "platform/core/task.h"

namespace hs {
namespace {

using script::ScriptValue;

// Writes the frame phases into the script's log, so that the script's own entries fall between
// them.
class PhaseLog : public Component {
 public:
  void OnFrame() override { Write("frame " + std::to_string(Frame())); }
  void OnLateFrame() override { Write("late " + std::to_string(Frame())); }
  // Must be set before the first frame, because calling an empty std::function throws
  // std::bad_function_call.
  std::function<void(const std::string&)> Write;

 private:
  // The same counter that scripts read as Time.frameCount, so numbers from both sides can be
  // compared directly.
  static int64_t Frame() { return Runtime::Current().player().time().frameCount; }
};

// The sleep keeps the task unfinished when the script reaches its await, so that the script really
// has to wait. The lambda takes the value by copy and shares nothing with the calling thread.
Task<int> OnWorker(int value) {
  auto work = [value] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return value;
  };
  co_return co_await RunOnWorker(work);
}

// The exception is thrown on the worker and comes back through co_await into the returned task.
// The lambda needs its explicit int result, since without a return statement it would be deduced
// as void.
Task<int> FailOnWorker(std::string message) {
  auto work = [message]() -> int { throw std::runtime_error(message); };
  co_return co_await RunOnWorker(work);
}

// Gives the script host functions that return tasks, and one list, Seen, to which both the script
// and PhaseLog append. The order of its entries is therefore the order in which script steps and
// frame phases happened.
class ScriptAsyncTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The tests step the player from this same thread, so its id identifies the main thread for
    // OnMainThread.
    mainThread = std::this_thread::get_id();
    auto* go = GameObject::Create("host");
    phases = go->AddComponent<PhaseLog>();
    phases->Write = [this](const std::string& line) { Log(line); };
    // Handed over as a plain Component, the type through which scripts reach StartCoroutine and
    // StopCoroutine.
    domain->Function("Host", [this] { return static_cast<Component*>(phases); });
    domain->Function("OnMainThread", [this] { return std::this_thread::get_id() == mainThread; });
    domain->Function("OnWorker", [](int v) { return OnWorker(v); });
    domain->Function("FailOnWorker", [](std::string m) { return FailOnWorker(std::move(m)); });
    // Each call returns the task of the one source, so a single SetResult releases everything that
    // waits on it.
    domain->Function("Pending", [this] { return pending.GetTask(); });
    // Has to run before the first frame, because PhaseLog calls the global Log in both of its
    // phases.
    Run("Seen = {}; function Log(s) Seen[#Seen + 1] = s end");
  }
  void Log(const std::string& line) { domain->Global("Log").Call<void>(line); }
  std::vector<std::string> Seen() { return Get<std::vector<std::string>>("Seen"); }
  // Runs frames until the global task `name` completes.
  Task<ScriptValue> Await(std::string_view name) {
    // A task that does not finish fails the expectation but is still returned. An error held by
    // the task shows up when the caller reads Result().
    auto task = Get<Task<ScriptValue>>(name);
    EXPECT_TRUE(player().RunUntil([&] { return task.IsCompleted(); }, 500));
    return task;
  }

  std::thread::id mainThread;
  PhaseLog* phases = nullptr;
  TaskCompletionSource<int> pending;
};

TEST_F(ScriptAsyncTest, ACoroutineWaitsForTheEndOfFrameAndTheNextFrame) {
  // StartCoroutine runs the function at once up to its first yield, hence "start 0" before any
  // Step, and "co" arrives as tag. WaitForEndOfFrame resumes after OnLateFrame of the same frame;
  // nil resumes in the next frame, between OnFrame and OnLateFrame. The type itself and an
  // instance made with new() are both accepted.
  Run(R"(
    Handle = Host():StartCoroutine(Coroutine(function(tag)
      Log(tag .. " start " .. Time.frameCount)
      coroutine.yield(WaitForEndOfFrame)
      Log(tag .. " end of frame " .. Time.frameCount)
      coroutine.yield(nil)
      Log(tag .. " next frame " .. Time.frameCount)
      coroutine.yield(WaitForEndOfFrame.new())
      Log(tag .. " end of frame " .. Time.frameCount)
    end, "co"))
  )");
  // The routine ends at the end of frame 2, so frames 3 and 4 hold phase entries alone.
  for (int i = 0; i < 4; ++i) player().Step();
  EXPECT_EQ(Seen(), (std::vector<std::string>{
                        "co start 0",
                        "frame 1",
                        "late 1",
                        "co end of frame 1",
                        "frame 2",
                        "co next frame 2",
                        "late 2",
                        "co end of frame 2",
                        "frame 3",
                        "late 3",
                        "frame 4",
                        "late 4",
                    }));
  EXPECT_TRUE(Eval<bool>("Handle.done"));
}

TEST_F(ScriptAsyncTest, ScriptIteratorsNestWaitForSecondsAndTasks) {
  // A table with MoveNext and get_Current is enough to act as an iterator. From n = 3 it logs 2 at
  // the start, 1 in frame 1 and 0 in frame 2, where MoveNext returns false and the outer routine
  // goes on in that same frame. The 0.1 s wait then takes six frames, from 2 to 8.
  Run(R"(
    local Countdown = {}
    Countdown.__index = Countdown
    function Countdown:MoveNext() self.n = self.n - 1; Log("count " .. self.n); return self.n > 0 end
    function Countdown:get_Current() return nil end

    Host():StartCoroutine(Coroutine(function()
      coroutine.yield(setmetatable({ n = 3 }, Countdown))  -- a nested script iterator
      Log("after countdown " .. Time.frameCount)
      coroutine.yield(WaitForSeconds.new(0.1))
      Log("after seconds " .. Time.frameCount)
      coroutine.yield(Pending())
      Log("after task " .. Time.frameCount)
    end))
  )");
  // 0.1 s of game time at 1/60 s per frame: resumed in the frame at which 0.1 s has passed.
  for (int i = 0; i < 12; ++i) player().Step();
  // Set after frame 12 while the routine waits on the task, so it continues in frame 13.
  pending.SetResult(1);
  player().Step();
  std::vector<std::string> mine;
  for (auto& s : Seen())
    if (!s.starts_with("frame") && !s.starts_with("late")) mine.push_back(s);
  EXPECT_EQ(mine, (std::vector<std::string>{"count 2", "count 1", "count 0", "after countdown 2",
                                            "after seconds 8", "after task 13"}));
}

TEST_F(ScriptAsyncTest, StoppingAndFailingRoutines) {
  // Failing passes its yield in the first Step and raises there. The error goes to the log instead
  // of out of Step(), and the handle counts as done. The raise sits in a named function so that
  // its name can be looked for in the logged stack.
  Run(R"(
    local host = Host()
    Stopped = host:StartCoroutine(Coroutine(function()
      while true do Log("tick"); coroutine.yield(nil) end
    end))
    local function breaks() error("routine broke") end
    Failing = host:StartCoroutine(Coroutine(function()
      coroutine.yield(nil)
      breaks()
    end))
  )");
  player().Step();
  Run("Host():StopCoroutine(Stopped)");
  player().Step();
  player().Step();
  int ticks = 0;
  for (auto& s : Seen()) ticks += s == "tick";
  EXPECT_EQ(ticks, 2);  // the first step at once, one more frame, then stopped
  EXPECT_TRUE(Eval<bool>("Stopped.done"));
  EXPECT_TRUE(Eval<bool>("Failing.done"));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("routine broke"), std::string::npos) << Errors()[0];
  // The routine's own stack, not only the runner's.
  EXPECT_NE(Errors()[0].find("'breaks'"), std::string::npos) << Errors()[0];
  // Scripts must not find a global of this name.
  EXPECT_EQ(Eval<bool>("CoroutineTraceback == nil"), true);

  // A bare function is refused, and the message names the wrapper to use.
  EXPECT_NE(ErrorOf("Host():StartCoroutine(function() end)").find("Coroutine(fn)"),
            std::string::npos);
  EXPECT_NE(ErrorOf("Coroutine(42)").find("function expected"), std::string::npos);
}

TEST_F(ScriptAsyncTest, ARoutineCanBeResetAndStopItself) {
  // It is driven by hand: the first MoveNext sets Runs to 1 and stops at the yield, and Reset
  // makes the next MoveNext start the function over, giving 2. Without Reset it would continue
  // past the yield and leave Runs at 1. In the second routine the first yield matters: the body
  // starts inside StartCoroutine, before Self has been assigned, so only a later frame can pass
  // Self to StopCoroutine.
  Run(R"(
    Runs = 0
    It = Coroutine(function() Runs = Runs + 1; coroutine.yield(nil) end)
    It:MoveNext()
    It:Reset()
    It:MoveNext()
    Self = Host():StartCoroutine(Coroutine(function()
      coroutine.yield(nil)
      Host():StopCoroutine(Self)
      coroutine.yield(nil)
      Log("not reached")
    end))
  )");
  EXPECT_EQ(Get<int>("Runs"), 2);
  for (int i = 0; i < 3; ++i) player().Step();
  EXPECT_TRUE(Eval<bool>("Self.done"));
  for (auto& s : Seen()) EXPECT_NE(s, "not reached");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ScriptAsyncTest, AwaitResumesOnTheMainThreadWithTheWorkersValue) {
  // async runs the function at once, with 21 as its argument, up to the await, and then hands back
  // an unfinished task. That is why "async returned false" comes first in Seen. The rest runs
  // during the frames that Await steps, on the main thread although the value was made on a
  // worker.
  Run(R"(
    Doubled = async(function(a)
      local v = await(OnWorker(a))
      Log("resumed on main " .. tostring(OnMainThread()))
      return v * 2
    end, 21)
    Log("async returned " .. tostring(Doubled.IsCompleted))
  )");
  auto task = Await("Doubled");
  EXPECT_EQ(task.Result().As<int>(), 42);
  EXPECT_EQ(Seen().front(), "async returned false");
  EXPECT_NE(std::find(Seen().begin(), Seen().end(), "resumed on main true"), Seen().end());
}

TEST_F(ScriptAsyncTest, AFailingTaskRaisesItsErrorInsideTheScript) {
  // Passing await itself to pcall means the script has to be able to wait inside a protected call.
  // Caught turns the error into its return value, so its task succeeds. In Uncaught the error
  // leaves the function, is kept by its task and is thrown from Result() as a ScriptError.
  Run(R"(
    Caught = async(function()
      local ok, err = pcall(await, FailOnWorker("disk on fire"))
      return (ok and "no error" or err)
    end)
    Uncaught = async(function()
      await(FailOnWorker("still on fire"))
      return "not reached"
    end)
  )");
  EXPECT_NE(Await("Caught").Result().As<std::string>().find("disk on fire"), std::string::npos);
  auto uncaught = Await("Uncaught");
  try {
    uncaught.Result();
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("still on fire"), std::string::npos) << e.what();
  }
}

// A host coroutine waiting on a script's task. The result arrives as a ScriptValue, and the
// conversion to int happens here.
Task<int> HostAwaits(Task<ScriptValue> script) {
  ScriptValue v = co_await script;
  co_return v.As<int>() + 1;
}

TEST_F(ScriptAsyncTest, TheHostAwaitsScriptTasksAndScriptsAwaitEachOther) {
  Run(R"(
    local function inner(x)
      local v = await(Pending())
      return v + x
    end
    Outer = async(function()
      local a = await(async(inner, 10))
      local b = await(async(function() return 5 end))  -- completed already: no wait
      return a + b
    end)
  )");
  auto outer = Get<Task<ScriptValue>>("Outer");
  Task<int> host = HostAwaits(outer);
  EXPECT_FALSE(host.IsCompleted());
  // Releases the whole chain: inner gives 100 + 10 = 110, Outer adds 5 for 115, and HostAwaits
  // adds 1 for 116.
  pending.SetResult(100);
  EXPECT_TRUE(player().RunUntil([&] { return host.IsCompleted(); }, 10));
  EXPECT_EQ(host.Result(), 116);
}

// Takes the task by value, so several of these can wait on the same one at once.
Task<std::string> HostReads(std::string tag, Task<std::string> task) {
  co_return tag + co_await task;
}

TEST_F(ScriptAsyncTest, ATaskAwaitedByTheHostAndByScriptsResumesEveryWaiterWithItsValue) {
  TaskCompletionSource<std::string> text;
  // Captures the local by reference, so Text may be called only while this test body runs.
  domain->Function("Text", [&] { return text.GetTask(); });
  Run(R"(
    Shared = Text()
    First = async(function() return "first " .. await(Shared) end)
    Second = async(function() return "second " .. await(Shared) end)
    Shared:ContinueWith(function(t) Continued = t.Result end)
  )");
  auto shared = Get<Task<std::string>>("Shared");
  Task<std::string> hostFirst = HostReads("host first ", shared);
  Task<std::string> hostSecond = HostReads("host second ", shared);
  // Long enough to need heap storage, so if one waiter moved the value out of the task, a later
  // one would find it empty.
  const std::string v = "a value longer than the small string buffer";
  text.SetResult(v);
  EXPECT_EQ(Await("First").Result().As<std::string>(), "first " + v);
  EXPECT_EQ(Await("Second").Result().As<std::string>(), "second " + v);
  EXPECT_EQ(Get<std::string>("Continued"), v);
  ASSERT_TRUE(hostFirst.IsCompleted() && hostSecond.IsCompleted());
  EXPECT_EQ(hostFirst.Result(), "host first " + v);
  EXPECT_EQ(hostSecond.Result(), "host second " + v);
  // The result can still be read after two scripts, two host coroutines and a continuation have
  // taken it.
  EXPECT_EQ(Eval<std::string>("Shared.Result"), v);
}

TEST_F(ScriptAsyncTest, MisuseIsReported) {
  EXPECT_NE(ErrorOf("await(Pending())").find("await outside an async function"), std::string::npos);
  EXPECT_NE(ErrorOf("async(42)").find("function expected"), std::string::npos);
  // None of these functions really waits, so their tasks are complete without a Step. A bare
  // coroutine.yield inside async is not an await and fails the task. error({}) carries no text, so
  // the message gives the type of the error object instead.
  Run(R"(
    NotATask = async(function() return pcall(await, 42) end)
    Yielding = async(function() coroutine.yield(1) end)
    Throwing = async(function() error({}) end)
    Deep = async(function()
      local function deep() error("deep failure") end
      deep()
    end)
  )");
  auto notATask = Get<Task<ScriptValue>>("NotATask");
  ASSERT_TRUE(notATask.IsCompleted());
  auto yielding = Get<Task<ScriptValue>>("Yielding");
  ASSERT_TRUE(yielding.IsCompleted());
  EXPECT_THROW(yielding.Result(), script::ScriptError);
  auto throwing = Get<Task<ScriptValue>>("Throwing");
  try {
    throwing.Result();
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("error object is a table"), std::string::npos);
  }
  auto deep = Get<Task<ScriptValue>>("Deep");
  try {
    deep.Result();
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    // The async function's own stack comes with its error.
    EXPECT_NE(std::string(e.what()).find("'deep'"), std::string::npos) << e.what();
  }
}

TEST_F(ScriptAsyncTest, ScriptAsyncFunctionsGoWhereHostCodeTakesTasks) {
  // The delegate table's "asynchronous bool" function, and a host parameter of Task<int>.
  std::function<Task<bool>()> check;
  Task<int> counted;
  // The stored function calls back into the script, and the task it returns is presented to the
  // host as a Task<bool>.
  domain->Function("SetCheck", [&](std::function<Task<bool>()> f) { check = std::move(f); });
  domain->Function("Count", [&](Task<int> t) { counted = std::move(t); });
  // SetCheck receives a function that itself returns a task. Count receives a plain function where
  // a Task<int> is wanted, and it is run as an asynchronous method, which is why await works
  // inside it.
  Run(R"(
    SetCheck(function() return async(function() return await(Pending()) > 0 end) end)
    Count(function() return await(Pending()) + 1 end)
  )");
  Task<bool> ok = check();
  EXPECT_FALSE(ok.IsCompleted());
  // Both functions wait on the same source: 3 > 0 gives true, and 3 + 1 gives 4.
  pending.SetResult(3);
  EXPECT_TRUE(player().RunUntil([&] { return ok.IsCompleted() && counted.IsCompleted(); }, 10));
  EXPECT_TRUE(ok.Result());
  EXPECT_EQ(counted.Result(), 4);

  // A host task of another value type does not convert.
  domain->Function("Flag", [](Task<bool>) {});
  EXPECT_NE(ErrorOf("Flag(Pending())").find("Task<bool> expected, got a task of int"),
            std::string::npos);
  EXPECT_NE(ErrorOf("Flag(42)").find("Task<bool> expected"), std::string::npos);

  // A script value that is no bool fails the host's task, not the script.
  Run("SetCheck(function() return async(function() return 'yes' end) end)");
  // The script does not wait, so the task is finished at once. The string 'yes' would count as
  // true in a Lua condition, but it is not converted to bool here.
  Task<bool> bad = check();
  ASSERT_TRUE(bad.IsCompleted());
  EXPECT_THROW(bad.Result(), script::ScriptError);
}

TEST_F(ScriptAsyncTest, AnAsyncMethodOfADisposedDomainEndsWithAnError) {
  Run("Waiting = async(function() return await(Pending()) end)");
  // This handle is held on the host side, so it can still be read once the domain is gone.
  auto waiting = Get<Task<ScriptValue>>("Waiting");
  // The usual Write goes through domain, which is reset below, while PhaseLog keeps running in the
  // Steps that follow.
  phases->Write = [](const std::string&) {};
  HotfixRuntimeManager::Dispose();
  // Drops the fixture's own hold on the domain, in addition to the manager's, before the Step that
  // releases it.
  domain.reset();
  player().Step();  // the domain goes away
  // The awaited value arrives when there is no script left to resume. The waiting task must still
  // finish, with an error that names the disposal, so that host code awaiting it is not left
  // hanging.
  pending.SetResult(1);
  player().Step();
  ASSERT_TRUE(waiting.IsCompleted());
  try {
    waiting.Result();
    FAIL() << "no error";
  } catch (const script::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("disposed"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hs
