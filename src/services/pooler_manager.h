// PoolerManager: named pools of engine objects (mostly scene objects cloned from templates), so
// that the script can return an object when it is done with it and get it back later instead of
// loading and cloning again. Per pool name it keeps the free objects (handed out from the front,
// returned at the back) and a registry of every object it handed out after a load or received, so
// a whole pool can be destroyed at once. It loads nothing itself: the caller installs the load
// functions. All members are class-level; the state lives in the current Runtime and is made on
// first use, with the holder object "PoolerManager" (kept across scene loads, first among the
// top-level objects).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/resources.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/core/task.h"

namespace hs {

class PoolerManager {
 public:
  using LoadFunction = std::function<Ref<Object>(
      const std::string& path, const std::optional<std::string>& changeExtension)>;
  using LoadAsyncFunction = std::function<Task<Ref<Object>>(
      const std::string& path, const std::optional<std::string>& changeExtension)>;

  static void OnLoad(LoadFunction load);
  static void OnLoadAsync(LoadAsyncFunction loadAsync);

  // An object of `type` from the pool's free list, or else a loaded one (cloned when `instantiate`
  // is true) that the pool registers. An empty pool name, no load function, nothing loaded or a
  // free object of another type give none. `loadPath` empty means the pool name.
  static Ref<Object> GetObject(const AssetType& type, std::string_view poolName,
                               std::string_view loadPath,
                               const std::optional<std::string>& changeExtension, bool instantiate);
  template <class T>
  static Ref<T> GetObject(std::string_view poolName, std::string_view loadPath,
                          const std::optional<std::string>& changeExtension, bool instantiate) {
    return RefCast<T>(
        GetObject(AssetType::Of<T>(), poolName, loadPath, changeExtension, instantiate));
  }
  // The same with the asynchronous load function; completes at once when the free list serves.
  static Task<Ref<Object>> GetObjectAsync(AssetType type, std::string poolName,
                                          std::string loadPath,
                                          std::optional<std::string> changeExtension,
                                          bool instantiate);

  // A scene object, active, named after the pool: at the top level of the scene, or under
  // `parent` (world placement kept).
  static Ref<GameObject> Get(std::string_view poolName, std::string_view loadPath = {},
                             const std::optional<std::string>& changeExtension = std::nullopt);
  static Ref<GameObject> GetAndSetParent(Transform* parent, std::string_view poolName,
                                         std::string_view loadPath = {},
                                         const std::optional<std::string>& changeExtension = {});
  // Without a parent the object stays where it is (under the holder when it was cached there).
  static Task<Ref<GameObject>> GetAsync(std::string poolName, std::string loadPath = {},
                                        std::optional<std::string> changeExtension = {});
  static Task<Ref<GameObject>> GetAsync(Transform* parent, std::string poolName,
                                        std::string loadPath = {},
                                        std::optional<std::string> changeExtension = {});

  // Returns an object to the back of the pool's free list and registers it. Returning an object
  // twice lists it twice.
  static void SetObject(std::string_view poolName, Object* object);
  // Deactivates the object, returns it to the pool, and with `cache` parents it under the holder.
  static void Set(std::string_view poolName, GameObject* go, bool cache);
  // The pool named like the object.
  static void Set(GameObject* go, bool cache);

  // Destroys the pool's free objects (and with `unloadAllLoadedObjects` those handed out too).
  static void Clear(std::string_view poolName, bool unloadAllLoadedObjects);
  static void ClearAll(bool unloadAllLoadedObjects);
  static void Dispose();

  // The holder of cached objects.
  static GameObject* root();
  // Views for tests: the free objects in hand-out order, and the registered identity numbers.
  static std::vector<Ref<Object>> FreeObjects(std::string_view poolName);
  static std::vector<int> RegisteredIds(std::string_view poolName);
  static bool HasPool(std::string_view poolName);

 private:
  static void RemoveID(std::string_view poolName, Object* object);
  static void CreatePool(std::string_view poolName);
  static void RemoveInvalidGo(std::string_view poolName);
  static Ref<Object> TakeFree(const AssetType& type, std::string_view poolName, bool& served);
  static Ref<Object> Register(std::string_view poolName, Ref<Object> loaded, bool instantiate);
};

}  // namespace hs
