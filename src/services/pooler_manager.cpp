/*
 * Keeps named pools of objects so that returned ones can be handed out again instead of loaded
 * anew. PoolerState holds, per name, a first-in first-out list of free objects and a registry by
 * instance ID. A request first tries TakeFree; if the list is empty, it calls the installed load
 * function and passes the result to Register. Set deactivates an object and puts it back. Without
 * a load function, a request that finds no free object comes back empty. Loads and hooks may call
 * back into the pool, so state is copied or detached before them.
 */
#include "services/pooler_manager.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/core/component_kinds.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

// A first-in first-out list on a ring buffer: once it has grown to the pool's size, handing out
// and returning allocate nothing.
class FreeList {
 public:
  bool empty() const { return size_ == 0; }
  void push_back(Ref<Object> r) {
    if (size_ == buf_.size()) Grow();
    Object* raw = r.get();
    // The slot after the last entry, wrapped round the end of the buffer. The raw pointer is kept
    // beside the handle for the quick liveness test in RemoveDead.
    buf_[(head_ + size_) % buf_.size()] = Entry{std::move(r), raw};
    ++size_;
  }
  // The list must not be empty: `size_` would wrap below zero, and a buffer that has never grown
  // has no slot to read. TakeFree checks this first.
  Ref<Object> pop_front() {
    Ref<Object> r = std::move(buf_[head_].ref);
    buf_[head_] = Entry{};
    head_ = (head_ + 1) % buf_.size();
    --size_;
    return r;
  }
  // Removes the dead entries, keeping the order of the others; how many were removed. This runs
  // on every hand-out: the main thread alone releases objects, so an unexpired entry's object is
  // in memory and its liveness can be read without locking the handle.
  size_t RemoveDead() {
    size_t kept = 0;
    for (size_t i = 0; i < size_; ++i) {
      Entry& e = at(i);
      // The order matters: `raw` may be followed only after the handle has proved unexpired.
      if (!e.raw || e.ref.weak().expired() || !e.raw->alive()) continue;
      // Closes the gaps in place. With entries A, dead, C, the third moves to position 1 and
      // `kept` ends at 2. An entry already in its place is not moved onto itself.
      if (kept != i) at(kept) = std::move(e);
      ++kept;
    }
    size_t removed = size_ - kept;
    // Clears the slots behind the kept entries so that they hold no stale handles.
    for (size_t i = kept; i < size_; ++i) at(i) = Entry{};
    size_ = kept;
    return removed;
  }
  std::vector<Ref<Object>> Items() {
    std::vector<Ref<Object>> out;
    for (size_t i = 0; i < size_; ++i) out.push_back(at(i).ref);
    return out;
  }

 private:
  struct Entry {
    Ref<Object> ref;
    Object* raw = nullptr;
  };
  // Maps a list position to its buffer slot: with `head_` 6 and a buffer of 8, position 3 is slot
  // 1. The buffer must not be empty, because its size is the divisor.
  Entry& at(size_t i) { return buf_[(head_ + i) % buf_.size()]; }
  void Grow() {
    std::vector<Entry> bigger(std::max<size_t>(8, buf_.size() * 2));
    // Copies in list order, which unrolls the ring, so the head can go back to 0. This must happen
    // before the swap, since `at` reads the old buffer. Sizes run 8, 16, 32 and so on.
    for (size_t i = 0; i < size_; ++i) bigger[i] = std::move(at(i));
    buf_.swap(bigger);
    head_ = 0;
  }
  std::vector<Entry> buf_;
  size_t head_ = 0;
  size_t size_ = 0;
};

struct PoolerState {
  Ref<GameObject> root;
  PoolerManager::LoadFunction load;
  PoolerManager::LoadAsyncFunction loadAsync;
  // Free objects by pool name, in the order they were returned.
  std::map<std::string, FreeList, std::less<>> itemDict;
  // Objects registered under a pool name, by instance ID. Those handed out stay listed, which is
  // how Clear can reach them.
  std::map<std::string, std::unordered_map<int, Ref<Object>>, std::less<>> itemIDDict;

  PoolerState() { MakeRoot(); }
  // Builds the holder under which returned objects are parked. It is exempt from destruction on
  // scene loads, so the cached objects can outlive a scene.
  void MakeRoot() {
    GameObject* go = GameObject::Create("PoolerManager");
    go->DontDestroyOnLoad();
    go->transform().SetAsFirstSibling();
    root = Ref<GameObject>(go);
  }
};

PoolerState& S() {
  return Runtime::Current().State<PoolerState>();
}

const AssetType& SceneObjectType() {
  static const AssetType type = AssetType::Of<GameObject>("GameObject");
  return type;
}

// `loaded` must not be null, because the error text reads its name; Register checks that
// beforehand.
Ref<Object> Clone(const Ref<Object>& loaded) {
  auto* go = dynamic_cast<GameObject*>(loaded.get());
  if (!go)
    throw std::invalid_argument(
        "Instantiate: only scene objects and templates can be cloned, not '" + loaded->name() +
        "'");
  return Ref<Object>(Instantiate(*go));
}

void Rename(GameObject& go, std::string_view name) {
  if (go.name() != name) go.set_name(std::string(name));
}

}  // namespace

void PoolerManager::OnLoad(LoadFunction load) {
  S().load = std::move(load);
}

void PoolerManager::OnLoadAsync(LoadAsyncFunction loadAsync) {
  S().loadAsync = std::move(loadAsync);
}

GameObject* PoolerManager::root() {
  auto& s = S();
  // Someone destroyed the holder: cached objects need a new one.
  if (!s.root) s.MakeRoot();
  return s.root.get();
}

// Makes whichever of the two entries is missing and leaves existing ones alone, so it may be
// called at any time. Register and SetObject rely on it before they use the result of find
// unchecked.
void PoolerManager::CreatePool(std::string_view poolName) {
  auto& s = S();
  if (s.itemDict.find(poolName) == s.itemDict.end()) s.itemDict.emplace(poolName, FreeList());
  if (s.itemIDDict.find(poolName) == s.itemIDDict.end())
    s.itemIDDict.emplace(poolName, std::unordered_map<int, Ref<Object>>());
}

// Takes the object out of the registry only; an entry in the free list stays. A destroyed object
// is ignored, so the call has to come before Destroy.
void PoolerManager::RemoveID(std::string_view poolName, Object* object) {
  if (poolName.empty() || !object || !object->alive()) return;
  auto& s = S();
  if (auto it = s.itemIDDict.find(poolName); it != s.itemIDDict.end())
    it->second.erase(object->GetInstanceID());
}

void PoolerManager::RemoveInvalidGo(std::string_view poolName) {
  auto& s = S();
  auto list = s.itemDict.find(poolName);
  if (list == s.itemDict.end()) return;
  // The registry is swept only when the free list had a dead entry, which spares the common
  // hand-out a walk over all registered objects.
  if (list->second.RemoveDead() == 0) return;
  if (auto reg = s.itemIDDict.find(poolName); reg != s.itemIDDict.end())
    std::erase_if(reg->second, [](const auto& item) { return !item.second.get(); });
}

// Takes the oldest live free object. `served` reports that the list had an entry, even if the
// result is empty because that entry is of another type; the callers load only when it is false.
Ref<Object> PoolerManager::TakeFree(const AssetType& type, std::string_view poolName,
                                    bool& served) {
  RemoveInvalidGo(poolName);
  auto& s = S();
  served = false;
  auto list = s.itemDict.find(poolName);
  if (list == s.itemDict.end() || list->second.empty()) return {};
  served = true;
  Ref<Object> first = list->second.pop_front();
  Object* o = first.get();
  return o && type.Matches(*o) ? first : Ref<Object>();
}

Ref<Object> PoolerManager::Register(std::string_view poolName, Ref<Object> loaded,
                                    bool instantiate) {
  if (!loaded) return {};
  // From here on the clone stands for the loaded object: the clone is registered and returned, and
  // the loaded original is not.
  if (instantiate) loaded = Clone(loaded);
  CreatePool(poolName);
  Object* o = loaded.get();
  // Loading the same object again without cloning replaces its entry, since the instance ID is the
  // same.
  S().itemIDDict.find(poolName)->second.insert_or_assign(o->GetInstanceID(), loaded);
  return loaded;
}

Ref<Object> PoolerManager::GetObject(const AssetType& type, std::string_view poolName,
                                     std::string_view loadPath,
                                     const std::optional<std::string>& changeExtension,
                                     bool instantiate) {
  if (poolName.empty()) return {};
  bool served = false;
  Ref<Object> free = TakeFree(type, poolName, served);
  if (served) return free;
  auto& s = S();
  if (!s.load) return {};
  LoadFunction load = s.load;  // the load may install another one
  // An empty path means that the pool name is also the path to load.
  Ref<Object> loaded = load(std::string(loadPath.empty() ? poolName : loadPath), changeExtension);
  // The type is checked before Register, so an unsuitable result is neither cloned nor entered in
  // a pool.
  if (Object* o = loaded.get(); !o || !type.Matches(*o)) return {};
  return Register(poolName, std::move(loaded), instantiate);
}

// Strings and type are taken by value because the coroutine can resume after the caller's own
// arguments are gone.
Task<Ref<Object>> PoolerManager::GetObjectAsync(AssetType type, std::string poolName,
                                                std::string loadPath,
                                                std::optional<std::string> changeExtension,
                                                bool instantiate) {
  if (poolName.empty()) co_return Ref<Object>();
  bool served = false;
  Ref<Object> free = TakeFree(type, poolName, served);
  if (served) co_return free;
  // Copied out of the state, so the function stays intact if another one is installed while the
  // load is suspended.
  LoadAsyncFunction loadAsync = S().loadAsync;
  if (!loadAsync) co_return Ref<Object>();
  Ref<Object> loaded = co_await loadAsync(loadPath.empty() ? poolName : loadPath, changeExtension);
  if (Object* o = loaded.get(); !o || !type.Matches(*o)) co_return Ref<Object>();
  // Register looks up the state afresh and makes the pool again if it was cleared during the wait.
  co_return Register(poolName, std::move(loaded), instantiate);
}

Ref<GameObject> PoolerManager::Get(std::string_view poolName, std::string_view loadPath,
                                   const std::optional<std::string>& changeExtension) {
  return GetAndSetParent(nullptr, poolName, loadPath, changeExtension);
}

Ref<GameObject> PoolerManager::GetAndSetParent(Transform* parent, std::string_view poolName,
                                               std::string_view loadPath,
                                               const std::optional<std::string>& changeExtension) {
  Ref<Object> found = GetObject(SceneObjectType(), poolName, loadPath, changeExtension, true);
  // The cast holds because GetObject returns only objects that matched the GameObject type, or
  // clones of them.
  auto* go = static_cast<GameObject*>(found.get());
  if (!go) return {};
  go->SetActive(true);
  go->transform().SetParent(parent, true);
  // The name must equal the pool name, since Set without a name uses it to find the pool.
  Rename(*go, poolName);
  return Ref<GameObject>(go);
}

Task<Ref<GameObject>> PoolerManager::GetAsync(std::string poolName, std::string loadPath,
                                              std::optional<std::string> changeExtension) {
  // `poolName` is copied, not moved, because Rename needs it after the wait.
  Ref<Object> found = co_await GetObjectAsync(SceneObjectType(), poolName, std::move(loadPath),
                                              std::move(changeExtension), true);
  auto* go = static_cast<GameObject*>(found.get());
  if (!go) co_return Ref<GameObject>();
  go->SetActive(true);
  Rename(*go, poolName);
  co_return Ref<GameObject>(go);
}

Task<Ref<GameObject>> PoolerManager::GetAsync(Transform* parent, std::string poolName,
                                              std::string loadPath,
                                              std::optional<std::string> changeExtension) {
  // The parent may be destroyed while the load runs.
  Ref<Transform> keep(parent);
  Ref<Object> found = co_await GetObjectAsync(SceneObjectType(), poolName, std::move(loadPath),
                                              std::move(changeExtension), true);
  auto* go = static_cast<GameObject*>(found.get());
  if (!go) co_return Ref<GameObject>();
  go->SetActive(true);
  go->transform().SetParent(keep.get(), true);
  Rename(*go, poolName);
  co_return Ref<GameObject>(go);
}

// Adds the object to the free list and also registers it, so an object that the pool did not
// create becomes part of it on its first return.
void PoolerManager::SetObject(std::string_view poolName, Object* object) {
  if (poolName.empty() || !object || !object->alive()) return;
  CreatePool(poolName);
  auto& s = S();
  Ref<Object> r(object);
  s.itemDict.find(poolName)->second.push_back(r);
  s.itemIDDict.find(poolName)->second.insert_or_assign(object->GetInstanceID(), std::move(r));
}

void PoolerManager::Set(std::string_view poolName, GameObject* go, bool cache) {
  // A destroyed object is treated as null, which SetObject then ignores.
  if (go && !go->alive()) go = nullptr;
  if (go) go->SetActive(false);
  SetObject(poolName, go);
  // Liveness is tested again because hooks run by the steps above may have destroyed the object.
  // Without `cache` the object stays under its present parent.
  if (cache && go && go->alive()) go->transform().SetParent(&root()->transform(), true);
}

void PoolerManager::Set(GameObject* go, bool cache) {
  // A copy: the object's hooks may rename it while it is returned.
  std::string name = go && go->alive() ? go->name() : std::string();
  Set(name, go, cache);
}

// With `unloadAllLoadedObjects`, destroys everything registered under the name, including objects
// in use. Otherwise only the free objects are destroyed, and those handed out stay alive and
// registered.
void PoolerManager::Clear(std::string_view poolName, bool unloadAllLoadedObjects) {
  auto& s = S();
  if (unloadAllLoadedObjects) {
    if (auto reg = s.itemIDDict.find(poolName); reg != s.itemIDDict.end()) {
      // Taken out first: a destroyed object's hooks may call back into the pool.
      auto registered = std::move(reg->second);
      s.itemIDDict.erase(reg);
      for (auto& [id, object] : registered)
        if (Object* o = object.get()) Destroy(o);
    }
    // Looked up only now, because hooks run by Destroy may have changed the map.
    if (auto list = s.itemDict.find(poolName); list != s.itemDict.end()) s.itemDict.erase(list);
    return;
  }
  auto list = s.itemDict.find(poolName);
  if (list == s.itemDict.end()) return;
  // The free objects are copied out and the list erased before the first Destroy, so a hook that
  // returns an object starts a new list and does not disturb this loop.
  std::vector<Ref<Object>> free = list->second.Items();
  s.itemDict.erase(list);
  for (auto& object : free) {
    Object* o = object.get();
    // Must precede Destroy, because RemoveID ignores an object that is no longer alive.
    RemoveID(poolName, o);
    if (o) Destroy(o);
  }
}

void PoolerManager::ClearAll(bool unloadAllLoadedObjects) {
  std::vector<std::string> names;
  // The names are gathered first because Clear erases from the map being walked.
  for (auto& [name, list] : S().itemDict) names.push_back(name);
  for (auto& name : names) Clear(name, unloadAllLoadedObjects);
}

void PoolerManager::Dispose() {
  ClearAll(true);
}

std::vector<Ref<Object>> PoolerManager::FreeObjects(std::string_view poolName) {
  auto& s = S();
  auto it = s.itemDict.find(poolName);
  return it == s.itemDict.end() ? std::vector<Ref<Object>>{} : it->second.Items();
}

std::vector<int> PoolerManager::RegisteredIds(std::string_view poolName) {
  auto& s = S();
  std::vector<int> out;
  if (auto it = s.itemIDDict.find(poolName); it != s.itemIDDict.end())
    for (auto& [id, object] : it->second) out.push_back(id);
  // The registry is an unordered map, so sorting gives callers a stable order.
  std::sort(out.begin(), out.end());
  return out;
}

bool PoolerManager::HasPool(std::string_view poolName) {
  auto& s = S();
  // Either entry is enough: after a Clear that spares objects in use, the list is gone but the
  // registry entry remains, and the pool still counts as present.
  return s.itemDict.find(poolName) != s.itemDict.end() ||
         s.itemIDDict.find(poolName) != s.itemIDDict.end();
}

}  // namespace hs
