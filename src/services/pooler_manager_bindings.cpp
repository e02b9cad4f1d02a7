/*
 * Lets scripts use the named pools and supply the functions that load what a pool lacks. Requests
 * for objects go straight to PoolerManager, with nil names turned into empty strings. OnLoad and
 * OnLoadAsync instead wrap a script function in a C++ one that the pools call later, so it is
 * checked again at each call. On the asynchronous path CallLoadAsync runs the function, and
 * ObjectOf then awaits what it gave until an object or nothing is left.
 */
#include "services/pooler_manager_bindings.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "assets/assets_bindings.h"
#include "platform/script/bind.h"
#include "services/pooler_manager.h"

namespace hs {

namespace {

using script::ScriptValue;
using Text = std::optional<std::string>;

// The pools keep the installed function beyond the call that installed it, so it can be dead by
// the time an object is asked for. Throwing here names the cause before the call is tried.
void CheckAlive(const ScriptValue& fn) {
  if (!fn.alive()) throw std::runtime_error("PoolerManager: the script's load function is gone");
}

// What an asynchronous load function gave: an object, a task of one, or the task of an async
// method whose value is either.
Task<Ref<Object>> ObjectOf(ScriptValue value) {
  // Each pass unwraps one script task. A function that returns a task of a task of an object takes
  // two passes to unwrap and a third to find the object. The bound stops a chain of tasks that
  // never ends in a value; after eight passes the value is converted as it stands.
  for (int hops = 0; hops < 8; ++hops) {
    // Nil means that nothing was loaded and gives an empty reference, not an error.
    if (!value.valid() || value.IsNil()) co_return Ref<Object>();
    // Tasks and objects both arrive as userdata, so any other type skips the task probing and goes
    // to the final conversion.
    if (value.type() != script::ScriptType::Userdata) break;
    // The conversions fill these two and the awaiting happens after the try blocks. C++ forbids
    // co_await inside a catch handler, and awaiting inside the try would make a failed load look
    // like a value of the wrong type.
    std::optional<Task<Ref<Object>>> objectTask;
    std::optional<Task<ScriptValue>> scriptTask;
    try {
      objectTask = value.As<Task<Ref<Object>>>();
    } catch (const std::exception&) {
      // A failed conversion just means another kind of value, so the exception is dropped. When
      // both fail the value is no task, both optionals stay empty, and the loop ends with the
      // value untouched.
      try {
        scriptTask = value.As<Task<ScriptValue>>();
      } catch (const std::exception&) {
      }
    }
    // A task of an object already has the final type, so its result needs no further unwrapping.
    if (objectTask) co_return co_await std::move(*objectTask);
    if (!scriptTask) break;
    // The value of a script task may itself be a task, so it goes round the loop again.
    value = co_await std::move(*scriptTask);
  }
  // Reached with something that is not a known task, normally the object itself.
  co_return value.As<Ref<Object>>();
}

// The function runs as an async method, so it may await; a function that returns a task works the
// same way.
Task<Ref<Object>> CallLoadAsync(ScriptValue fn, ScriptValue async, std::string path, Text ext) {
  CheckAlive(fn);
  ScriptValue result;
  // Without a global async function the load function is called directly, and it can still return
  // an object or a task.
  if (async.valid() && async.IsFunction()) {
    // The script's async starts fn as a coroutine with path and ext as its arguments, which is
    // what allows fn to await.
    Task<ScriptValue> started = async.Call<Task<ScriptValue>>(fn, path, ext);
    result = co_await std::move(started);
  } else {
    result = fn.Call<ScriptValue>(path, ext);
  }
  // The result can still be a task, when the function returned one instead of awaiting it, so both
  // branches pass through ObjectOf.
  co_return co_await ObjectOf(std::move(result));
}

}  // namespace

void RegisterPoolerManagerBindings(script::ScriptDomain& d) {
  // The OnLoadAsync binding copies this pointer and uses it whenever a script calls it, so the
  // domain must outlive its own bindings.
  auto* domain = &d;
  d.Class<PoolerManager>("PoolerManager",
                         "Named pools of engine objects, so an object returned when done can be "
                         "had again without loading and cloning.")
      .StaticProperty(
          "root", [] { return PoolerManager::root(); }, "The holder object of cached pool objects.")
      .StaticFunction("OnLoad",
                      [](ScriptValue fn) {
                        // Any value that is not a function uninstalls the loader, not just nil.
                        if (!fn.IsFunction()) {
                          PoolerManager::OnLoad(nullptr);
                          return;
                        }
                        // The handle is captured by value because the lambda runs long after this
                        // call has returned.
                        PoolerManager::OnLoad([fn](const std::string& path, const Text& ext) {
                          CheckAlive(fn);
                          return fn.Call<Ref<Object>>(path, ext);
                        });
                      },
                      {"Installs the load function load(path, extension) -> engine object the "
                       "pools use (nil uninstalls it).",
                       "load"})
      .StaticFunction(
          "OnLoadAsync",
          [domain](ScriptValue fn) {
            if (!fn.IsFunction()) {
              PoolerManager::OnLoadAsync(nullptr);
              return;
            }
            // The global is read when the loader is installed, not when the bindings are
            // registered, so the script may define async in between. Replacing it later does not
            // affect a loader already installed.
            ScriptValue async = domain->Global("async");
            PoolerManager::OnLoadAsync([fn, async](const std::string& path, const Text& ext) {
              // CallLoadAsync takes its parameters by value, so the coroutine owns copies. The
              // references path and ext need not stay valid once it has suspended.
              return CallLoadAsync(fn, async, path, ext);
            });
          },
          {"Installs the asynchronous load function (an async function of path and extension) for "
           "the Async forms (nil uninstalls it).",
           "load"})
      .StaticFunction(
          "GetObject",
          [](script::TypeArg t, Text pool, Text path, Text ext, bool instantiate) {
            // A nil pool or path becomes the empty string, which PoolerManager reads as no pool
            // and as "use the pool name". The extension stays optional, so nil and an empty string
            // remain different to the load function.
            return PoolerManager::GetObject(ToAssetType(t), pool.value_or(""), path.value_or(""),
                                            ext, instantiate);
          },
          {"An object of class `type` from the pool's free list, or else one loaded from `path` "
           "(the pool name when empty) and cloned when instantiate; nil when nothing is had.",
           "type, pool, path, extension, instantiate"})
      .StaticFunction("GetObjectAsync",
                      [](script::TypeArg t, Text pool, Text path, Text ext, bool instantiate) {
                        return PoolerManager::GetObjectAsync(ToAssetType(t), pool.value_or(""),
                                                             path.value_or(""), ext, instantiate);
                      },
                      {"A task of GetObject with the asynchronous load function; completes at once "
                       "when the free list serves.",
                       "type, pool, path, extension, instantiate"})
      .StaticFunction("Get",
                      [](Text pool, Text path, Text ext) {
                        return PoolerManager::Get(pool.value_or(""), path.value_or(""), ext);
                      },
                      {"An active scene object of the pool at the top level, named after the pool; "
                       "nil when none can be had.",
                       "pool, path, extension"})
      .StaticFunction("GetAndSetParent",
                      [](Transform* parent, Text pool, Text path, Text ext) {
                        return PoolerManager::GetAndSetParent(parent, pool.value_or(""),
                                                              path.value_or(""), ext);
                      },
                      {"As Get, placed under `parent` (world placement kept).",
                       "parent, pool, path, extension"})
      .StaticFunction(
          "GetAsync",
          [](Text pool, Text path, Text ext) {
            return PoolerManager::GetAsync(pool.value_or(""), path.value_or(""), ext);
          },
          {"A task of Get with the asynchronous load function.", "pool, path, extension"})
      .StaticFunction("GetAsync",
                      [](Transform* parent, Text pool, Text path, Text ext) {
                        // Shares its script name with the form above; the leading parent argument
                        // tells the two apart.
                        return PoolerManager::GetAsync(parent, pool.value_or(""), path.value_or(""),
                                                       ext);
                      },
                      {"A task of GetAndSetParent with the asynchronous load function.",
                       "parent, pool, path, extension"})
      .StaticFunction(
          "SetObject",
          [](Text pool, Object* object) { PoolerManager::SetObject(pool.value_or(""), object); },
          {"Returns an object to the back of the pool's free list and registers it (twice lists it "
           "twice).",
           "pool, object"})
      .StaticFunction("Set",
                      [](Text pool, GameObject* go, bool cache) {
                        // The pool name comes first here; the overload below leaves it out and
                        // goes by the object's own name, so renaming an object changes the pool it
                        // returns to.
                        PoolerManager::Set(pool.value_or(""), go, cache);
                      },
                      {"Deactivates the object and returns it to the pool; with cache it moves "
                       "under the holder.",
                       "pool, object, cache"})
      .StaticFunction("Set", [](GameObject* go, bool cache) { PoolerManager::Set(go, cache); },
                      {"As Set, to the pool named like the object.", "object, cache"})
      .StaticFunction(
          "Clear",
          [](Text pool, bool unloadAll) { PoolerManager::Clear(pool.value_or(""), unloadAll); },
          {"Destroys the pool's free objects, and with unloadAll those handed out too.",
           "pool, unloadAll"})
      .StaticFunction("ClearAll", &PoolerManager::ClearAll,
                      {"Clears every pool, as Clear.", "unloadAll"})
      .StaticFunction("Dispose", &PoolerManager::Dispose,
                      "ClearAll(true): destroys the objects of every pool, those handed out too.");
}

}  // namespace hs
