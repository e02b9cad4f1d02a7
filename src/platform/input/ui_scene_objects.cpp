#include "platform/input/ui_scene_objects.h"

#include <unordered_map>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/ui/ui_package.h"

namespace hs {

namespace {

// Marks a scene object as a UI object's own; the link is how bubbling finds the UI parents.
class UiObjectLink final : public Component {
 public:
  Ref<GObject> ui;
};

struct Entry {
  Ref<GObject> ui;
  Ref<GameObject> go;
};

// Keyed by address: an entry whose UI object is gone is stale even if a new UI object took the
// address, since its handle no longer reads.
struct UiSceneObjectTable {
  std::unordered_map<const GObject*, Entry> entries;
};

UiSceneObjectTable& Table() {
  return Runtime::Current().State<UiSceneObjectTable>();
}

}  // namespace

GameObject* UiSceneObject(GObject& ui) {
  if (!ui.alive()) return nullptr;
  auto& entry = Table().entries[&ui];
  if (entry.ui.get() == &ui)
    if (GameObject* go = entry.go.get()) return go;
  if (GameObject* old = entry.go.get()) Destroy(old);  // a disposed object's, at the same address
  GameObject* go = GameObject::Create(ui.name());
  go->DontDestroyOnLoad();
  go->AddComponent<UiObjectLink>()->ui = Ref<GObject>(&ui);
  entry = {Ref<GObject>(&ui), Ref<GameObject>(go)};
  return go;
}

GameObject* FindUiSceneObject(const GObject& ui) {
  auto* table = Runtime::Current().TryState<UiSceneObjectTable>();
  if (!table) return nullptr;
  auto it = table->entries.find(&ui);
  if (it == table->entries.end() || it->second.ui.get() != &ui) return nullptr;
  return it->second.go.get();
}

GObject* UiObjectOf(const GameObject& go) {
  auto* link = go.GetComponent<UiObjectLink>();
  return link ? link->ui.get() : nullptr;
}

void CollectUiSceneObjects() {
  auto* table = Runtime::Current().TryState<UiSceneObjectTable>();
  if (!table || table->entries.empty()) return;
  std::vector<GameObject*> dead;
  std::erase_if(table->entries, [&](auto& item) {
    if (item.second.ui.get() && item.second.go.get()) return false;
    if (GameObject* go = item.second.go.get()) dead.push_back(go);
    return true;
  });
  for (GameObject* go : dead) Destroy(go);
}

size_t UiSceneObjectCount() {
  auto* table = Runtime::Current().TryState<UiSceneObjectTable>();
  if (!table) return 0;
  size_t n = 0;
  for (auto& [key, entry] : table->entries) n += entry.ui.get() && entry.go.get() ? 1 : 0;
  return n;
}

}  // namespace hs
