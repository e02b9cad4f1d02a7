#include "hotfix/script_async.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "hotfix/async_task_method_builder.h"
#include "hotfix/yield_value.h"
#include "platform/core/routine.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

using script::ScriptDomain;
using script::ScriptValue;

// A script iterator over a Lua coroutine. Each coroutine.yield(value) ends one step; `value` is
// what the routine runner waits for. Reset starts the function again with the same arguments.
constexpr std::string_view kRoutines = R"lua(
local coroutine, error, setmetatable, table, type = coroutine, error, setmetatable, table, type
local traceback = CoroutineTraceback

local Iterator = {}
Iterator.__index = Iterator

local function restart(self)
  self.co = coroutine.create(self.fn)
  self.fresh = true
  self.current = nil
end

function Iterator:MoveNext()
  local co = self.co
  if coroutine.status(co) == "dead" then
    self.current = nil
    return false
  end
  local ok, value
  if self.fresh then
    self.fresh = false
    ok, value = coroutine.resume(co, table.unpack(self.args, 1, self.args.n))
  else
    ok, value = coroutine.resume(co)
  end
  if not ok then
    self.current = nil
    error(traceback(co, value), 0)
  end
  if coroutine.status(co) == "dead" then
    self.current = nil
    return false
  end
  self.current = value
  return true
end

function Iterator:get_Current()
  return self.current
end

function Iterator:Reset()
  if coroutine.status(self.co) == "suspended" then coroutine.close(self.co) end
  restart(self)
end

-- A routine stopped from inside its own step is left to the collector.
function Iterator:Dispose()
  if coroutine.status(self.co) == "suspended" then coroutine.close(self.co) end
end

function Coroutine(fn, ...)
  if type(fn) ~= "function" then
    error("bad argument #1 to 'Coroutine' (function expected, got " .. type(fn) .. ")", 2)
  end
  local it = setmetatable({ fn = fn, args = table.pack(...) }, Iterator)
  restart(it)
  return it
end
)lua";

// An async function runs in a Lua coroutine driven by a state machine table (MoveNext,
// SetStateMachine) that the host's AsyncTaskMethodBuilder resumes through the state machine
// adaptor. await yields the task to the machine, which hands it to the builder.
constexpr std::string_view kAsync = R"lua(
local Builder = AsyncTaskMethodBuilder
local coroutine, error, getmetatable, setmetatable, table, tostring, type =
  coroutine, error, getmetatable, setmetatable, table, tostring, type
local traceback = CoroutineTraceback

local asyncThreads = setmetatable({}, { __mode = "k" })
local awaiting = {}

local function errorText(e)
  if type(e) == "string" then return e end
  local mt = getmetatable(e)
  if type(mt) == "table" and mt.__tostring then return tostring(e) end
  return "(error object is a " .. type(e) .. " value)"
end

local Machine = {}
Machine.__index = Machine

function Machine:MoveNext()
  local co = self.co
  local ok, a, b = coroutine.resume(co)
  if not ok then
    asyncThreads[co] = nil
    self.builder:SetException(traceback(co, errorText(a)))
  elseif coroutine.status(co) == "dead" then
    asyncThreads[co] = nil
    self.builder:SetResult(a)
  elseif a == awaiting then
    self.builder:AwaitOnCompleted(b, self)
  else
    asyncThreads[co] = nil
    coroutine.close(co)
    self.builder:SetException("coroutine.yield inside an async function (use await)")
  end
end

-- The builder resumes this very table; nothing to keep.
function Machine:SetStateMachine(machine)
end

function async(fn, ...)
  if type(fn) ~= "function" then
    error("bad argument #1 to 'async' (function expected, got " .. type(fn) .. ")", 2)
  end
  local args = table.pack(...)
  local co = coroutine.create(function() return fn(table.unpack(args, 1, args.n)) end)
  asyncThreads[co] = true
  local builder = Builder.Create()
  builder:Start(setmetatable({ co = co, builder = builder }, Machine))
  return builder.Task
end

function await(task)
  if getmetatable(task) ~= "Task" then
    error("bad argument #1 to 'await' (Task expected, got " .. type(task) .. ")", 2)
  end
  if not asyncThreads[coroutine.running()] then
    error("await outside an async function", 2)
  end
  if not task.IsCompleted then coroutine.yield(awaiting, task) end
  if task.IsFaulted then error(task.Exception, 2) end
  return task.Result
end
)lua";

// A Task<T> that completes with the script task's value converted to T.
template <class T>
Task<T> Converted(const Task<ScriptValue>& source) {
  TaskCompletionSource<T> out;
  // The state runs its own callbacks, so it is alive whenever this one runs.
  TaskState<ScriptValue>* state = source.state().get();
  state->OnCompleted([state, out]() mutable {
    try {
      ScriptValue value = state->Value();
      if constexpr (std::is_void_v<T>)
        out.SetResult();
      else
        out.SetResult(value.As<T>());
    } catch (...) {
      out.SetException(std::current_exception());
    }
  });
  return out.GetTask();
}

// A script function where host code takes a Task<T> runs as an async method; the task of a script
// async method (a Task of a script value) converts its value.
template <class T>
void AdaptTasks(ScriptDomain& d, const ScriptValue& asyncFunction) {
  d.RegisterValueAdaptor<Task<T>>([asyncFunction](const ScriptValue& value) -> Task<T> {
    Task<ScriptValue> source;
    if (value.IsFunction()) {
      source = asyncFunction.Call<Task<ScriptValue>>(value);
    } else if (value.type() == script::ScriptType::Userdata) {
      AnyTask task = value.As<AnyTask>();
      if (*task.valueType != typeid(ScriptValue))
        throw std::invalid_argument(script::detail::TypeName<Task<T>>() +
                                    " expected, got a task of " +
                                    script::detail::Demangle(*task.valueType));
      source = Task<ScriptValue>(std::static_pointer_cast<TaskState<ScriptValue>>(task.state));
    } else {
      throw std::invalid_argument(script::detail::TypeName<Task<T>>() +
                                  " expected: a task, or an async function");
    }
    if constexpr (std::is_same_v<T, ScriptValue>)
      return source;
    else
      return Converted<T>(source);
  });
}

// CoroutineTraceback(co, message): a text message with the stack of the coroutine that raised it
// (scripts have no debug library); any other error value unchanged. Only the preludes see it.
int CoroutineTraceback(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  if (!co || lua_type(L, 2) != LUA_TSTRING) {
    lua_settop(L, 2);
    return 1;
  }
  luaL_traceback(L, co, lua_tostring(L, 2), 0);
  return 1;
}

// Runs a prelude chunk that reads CoroutineTraceback as a global while it loads.
void LoadPrelude(ScriptDomain& d, std::string_view chunk, std::string name) {
  struct Hidden {
    lua_State* L;
    ~Hidden() {
      lua_pushnil(L);
      lua_setglobal(L, "CoroutineTraceback");
    }
  };
  lua_State* L = d.state();
  lua_pushcfunction(L, &CoroutineTraceback);
  lua_setglobal(L, "CoroutineTraceback");
  Hidden hidden{L};
  d.LoadAssembly(chunk, std::move(name));
}

}  // namespace

void RegisterScriptRoutines(ScriptDomain& d) {
  d.Class<WaitForEndOfFrame>(
       "WaitForEndOfFrame",
       "A routine step that resumes at the end of the current frame, after rendering.")
      .Constructor<>("A new end-of-frame wait to yield from a routine.");
  d.Class<WaitForSeconds>("WaitForSeconds",
                          "A routine step that resumes after some seconds of game time.")
      .Constructor<float>(
          {"A wait of `seconds` seconds of game time (scaled by Time.timeScale).", "seconds"})
      .Field("seconds", &WaitForSeconds::seconds, "Seconds of game time to wait.");
  LoadPrelude(d, kRoutines, "=Coroutine");
  d.registry().DescribeGlobal(
      {"Coroutine", script::detail::ScriptGlobalDoc::Kind::Function, "fn: function, ...: any",
       "IEnumerator",
       "A routine for StartCoroutine made of a script function: it runs fn(...) in a coroutine, "
       "one "
       "step per MoveNext; each coroutine.yield(x) is a step (nil: next frame).",
       "hotfix", false});
}

void RegisterScriptAsync(ScriptDomain& d) {
  d.Class<IAsyncStateMachine>("IAsyncStateMachine",
                              "A state machine of an async method, resumed by its builder (what "
                              "async(fn) uses underneath).")
      .Method("MoveNext", &IAsyncStateMachine::MoveNext,
              "Runs the machine to its next await or its end.")
      .Method(
          "SetStateMachine", &IAsyncStateMachine::SetStateMachine,
          {"Hands the machine its boxed self; nothing to do for script machines.", "stateMachine"});
  d.Class<AsyncTaskMethodBuilder>("AsyncTaskMethodBuilder",
                                  "Builds the task of an async method from its state machine (what "
                                  "async(fn) uses underneath).")
      .StaticFunction(
          "Create",
          [] { return script::Owned<AsyncTaskMethodBuilder>{AsyncTaskMethodBuilder::Create()}; },
          "A new builder whose Task is not completed yet.")
      .Method("Start", &AsyncTaskMethodBuilder::Start,
              {"Starts the machine: its first MoveNext runs at once.", "stateMachine"})
      .Method(
          "AwaitOnCompleted",
          [](AsyncTaskMethodBuilder& b, AnyTask task,
             std::shared_ptr<IAsyncStateMachine> stateMachine) {
            b.AwaitOnCompleted(std::move(task.state), std::move(stateMachine));
          },
          {"Resumes the machine with MoveNext once `task` has completed.", "task, stateMachine"})
      .Method("SetStateMachine", &AsyncTaskMethodBuilder::SetStateMachine,
              {"Keeps the machine the builder resumes.", "stateMachine"})
      .Method("SetResult",
              [](AsyncTaskMethodBuilder& b, ScriptValue value) { b.SetResult(std::move(value)); },
              {"Completes the builder's task with `value`.", "value"})
      .Method("SetException",
              [](AsyncTaskMethodBuilder& b, std::string message) {
                b.SetException(std::make_exception_ptr(script::ScriptError(message)));
              },
              {"Fails the builder's task with the error `message`.", "message"})
      .Property("IsCompleted", &AsyncTaskMethodBuilder::IsCompleted,
                "True once the builder's task has completed.")
      .Property("Task", &AsyncTaskMethodBuilder::task, "The task the builder completes.");
  LoadPrelude(d, kAsync, "=async");
  using K = script::detail::ScriptGlobalDoc::Kind;
  d.registry().DescribeGlobal(
      {"async", K::Function, "fn: async fun(...): any, ...: any", "Task",
       "Starts fn(...) at once as an async function (in a coroutine the host runs) and returns its "
       "task, which completes with fn's value or its error.",
       "hotfix", false});
  d.registry().DescribeGlobal(
      {"await", K::Function, "task: Task", "any",
       "Inside an async function: waits for the task and returns its value, or raises its error. "
       "Raises outside an async function.",
       "hotfix", true});

  ScriptValue asyncFunction = d.Global("async");
  AdaptTasks<void>(d, asyncFunction);
  AdaptTasks<bool>(d, asyncFunction);
  AdaptTasks<int>(d, asyncFunction);
  AdaptTasks<int64_t>(d, asyncFunction);
  AdaptTasks<float>(d, asyncFunction);
  AdaptTasks<double>(d, asyncFunction);
  AdaptTasks<std::string>(d, asyncFunction);
  AdaptTasks<ScriptValue>(d, asyncFunction);
}

}  // namespace hs
