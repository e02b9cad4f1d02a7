/*
 * Registers the object pool with the script domain and turns script functions into the load
 * functions the pool calls. A loader installed through OnLoad is called directly; one installed
 * through OnLoadAsync goes through CallLoadAsync, which starts it, and ObjectOf, which unwraps the
 * result until it has an object. The other bindings mostly forward their arguments, passing a
 * missing pool name or path on as an empty string.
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

// The installed loader is kept beyond the script call that set it, so each load asks again whether
// the function is still alive before calling it.
void CheckAlive(const ScriptValue& fn) {
  if (!fn.alive()) throw std::runtime_error("PoolerManager: the script's load function is gone");
}

// What an asynchronous load function gave: an object, a task of one, or the task of an async
// method whose value is either.
Task<Ref<Object>> ObjectOf(ScriptValue value) {
  // Each pass unwraps one layer. An async method that returns an object task takes two: the first
  // awaits the script task, the second awaits the object task and returns. The limit stops a chain
  // of tasks that keep yielding tasks.
  for (int hops = 0; hops < 8; ++hops) {
    if (!value.valid() || value.IsNil()) co_return Ref<Object>();
    if (value.type() != script::ScriptType::Userdata) break;
    std::optional<Task<Ref<Object>>> objectTask;
    std::optional<Task<ScriptValue>> scriptTask;
    try {
      // A failed conversion throws, which serves here as the type test. The handlers only store
      // what they find, because C++ does not allow co_await inside a catch handler.
      objectTask = value.As<Task<Ref<Object>>>();
    } catch (const std::exception&) {
      try {
        scriptTask = value.As<Task<ScriptValue>>();
      } catch (const std::exception&) {
      }
    }
    if (objectTask) co_return co_await std::move(*objectTask);
    if (!scriptTask) break;
    value = co_await std::move(*scriptTask);
  }
  co_return value.As<Ref<Object>>();
}

// The function runs as an async method, so it may await; a function that returns a task works the
// same way.
Task<Ref<Object>> CallLoadAsync(ScriptValue fn, ScriptValue async, std::string path, Text ext) {
  // The parameters are taken by value so that they live in the coroutine frame; references to the
  // caller's strings could dangle once the load has suspended.
  CheckAlive(fn);
  ScriptValue result;
  if (async.valid() && async.IsFunction()) {
    Task<ScriptValue> started = async.Call<Task<ScriptValue>>(fn, path, ext);
    result = co_await std::move(started);
  } else {
    // Without a global `async` function the loader is called directly; ObjectOf can still await a
    // task it returns.
    result = fn.Call<ScriptValue>(path, ext);
  }
  co_return co_await ObjectOf(std::move(result));
}

}  // namespace

void RegisterPoolerManagerBindings(script::ScriptDomain& d) {
  // The OnLoadAsync binding runs after this function has returned, so it captures this pointer by
  // value; the domain must outlive the bindings.
  auto* domain = &d;
  d.Class<PoolerManager>("PoolerManager")
      .StaticProperty("root", [] { return PoolerManager::root(); })
      .StaticFunction("OnLoad",
                      [](ScriptValue fn) {
                        // Anything but a function, nil for instance, uninstalls the loader.
                        if (!fn.IsFunction()) {
                          PoolerManager::OnLoad(nullptr);
                          return;
                        }
                        PoolerManager::OnLoad([fn](const std::string& path, const Text& ext) {
                          CheckAlive(fn);
                          return fn.Call<Ref<Object>>(path, ext);
                        });
                      })
      .StaticFunction(
          "OnLoadAsync",
          [domain](ScriptValue fn) {
            if (!fn.IsFunction()) {
              PoolerManager::OnLoadAsync(nullptr);
              return;
            }
            // Looked up when the script installs its loader, not at registration, so the script
            // may define `async` in between.
            ScriptValue async = domain->Global("async");
            PoolerManager::OnLoadAsync([fn, async](const std::string& path, const Text& ext) {
              return CallLoadAsync(fn, async, path, ext);
            });
          })
      .StaticFunction("GetObject",
                      [](script::TypeArg t, Text pool, Text path, Text ext, bool instantiate) {
                        // The pool takes views of the temporary strings made here, which live
                        // until the call returns. `ext` stays optional, so a missing extension
                        // remains distinct from an empty one.
                        return PoolerManager::GetObject(ToAssetType(t), pool.value_or(""),
                                                        path.value_or(""), ext, instantiate);
                      })
      .StaticFunction("GetObjectAsync",
                      [](script::TypeArg t, Text pool, Text path, Text ext, bool instantiate) {
                        return PoolerManager::GetObjectAsync(ToAssetType(t), pool.value_or(""),
                                                             path.value_or(""), ext, instantiate);
                      })
      .StaticFunction("Get",
                      [](Text pool, Text path, Text ext) {
                        return PoolerManager::Get(pool.value_or(""), path.value_or(""), ext);
                      })
      .StaticFunction("GetAndSetParent",
                      [](Transform* parent, Text pool, Text path, Text ext) {
                        return PoolerManager::GetAndSetParent(parent, pool.value_or(""),
                                                              path.value_or(""), ext);
                      })
      .StaticFunction("GetAsync",
                      [](Text pool, Text path, Text ext) {
                        return PoolerManager::GetAsync(pool.value_or(""), path.value_or(""), ext);
                      })
      .StaticFunction("GetAsync",
                      [](Transform* parent, Text pool, Text path, Text ext) {
                        return PoolerManager::GetAsync(parent, pool.value_or(""), path.value_or(""),
                                                       ext);
                      })
      .StaticFunction(
          "SetObject",
          [](Text pool, Object* object) { PoolerManager::SetObject(pool.value_or(""), object); })
      .StaticFunction("Set", [](Text pool, GameObject* go,
                                bool cache) { PoolerManager::Set(pool.value_or(""), go, cache); })
      .StaticFunction("Set", [](GameObject* go, bool cache) { PoolerManager::Set(go, cache); })
      .StaticFunction(
          "Clear",
          [](Text pool, bool unloadAll) { PoolerManager::Clear(pool.value_or(""), unloadAll); })
      .StaticFunction("ClearAll", &PoolerManager::ClearAll)
      .StaticFunction("Dispose", &PoolerManager::Dispose);
}

}  // namespace hs
