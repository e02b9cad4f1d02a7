/*
 * Keeps the process-wide registry of component kinds, offers helpers that read a kind's JSON
 * fields with strict type checks, and clones object trees. A kind can be found by name, as
 * templates need, or by a component's run-time type, as writing and cloning need. Instantiate
 * lists the original's live objects, checks that every component can be cloned, and only then
 * builds the copy under an inactive root, moving component state through each kind's write and
 * read.
 */
#include "platform/core/component_kinds.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/core/type_name.h"

namespace hs {

namespace {

// Both maps share ownership of the same immutable kind, and the mutex guards both. The transparent
// comparison lets Find look up a string_view without building a string.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const ComponentKind>, std::less<>> byName;
  std::map<std::type_index, std::shared_ptr<const ComponentKind>> byType;
};

Registry& R() {
  // Built on first use, so kinds can be registered from static initializers in any order.
  static Registry r;
  return r;
}

// One live object of the original's tree and the index of its parent's part (none for the
// original itself).
struct Part {
  GameObject* source;
  size_t parent;
};

// The original's live objects in the order they are copied, each before its children. Taken
// before anything is made, so the copy is of the original as it was, even when the copy goes
// inside it; and walked without recursion, as trees may be deeper than the call stack.
std::vector<Part> Parts(const GameObject& original) {
  constexpr size_t none = static_cast<size_t>(-1);
  std::vector<Part> parts;
  std::vector<Part> pending{{const_cast<GameObject*>(&original), none}};
  while (!pending.empty()) {
    Part part = pending.back();
    pending.pop_back();
    parts.push_back(part);
    const auto& children = part.source->transform().children();
    // Pushed in reverse so that the first child is popped first. For A with children B and C, and
    // D under B, the order is A, B, D, C with parent indexes none, 0, 1, 0. A destroyed child is
    // left out with everything below it.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->gameObject()->alive()) pending.push_back({(*it)->gameObject(), parts.size() - 1});
  }
  return parts;
}

// Instantiate runs this over every part before creating anything. CopyComponents relies on it and
// uses the kind it looks up without a null test.
void CheckClonable(const GameObject& go) {
  for (auto& c : go.components()) {
    if (!c->alive() || dynamic_cast<const Transform*>(c.get())) continue;
    if (!ComponentKinds::Of(*c))
      throw std::runtime_error("Instantiate: the component " + ComponentKinds::TypeName(*c) +
                               " of '" + go.name() + "' cannot be cloned (not a registered kind)");
  }
}

void CopyLocalPlacement(const Transform& from, Transform& to) {
  to.set_localPosition(from.localPosition());
  to.set_localRotation(from.localRotation());
  to.set_localScale(from.localScale());
}

// Carries component state as JSON: what a kind's write leaves out does not reach the copy, apart
// from the enabled flag, which is set separately once the fields are read.
void CopyComponents(const GameObject& from, GameObject& to) {
  for (auto& c : from.components()) {
    if (!c->alive() || dynamic_cast<const Transform*>(c.get())) continue;
    const ComponentKind* kind = ComponentKinds::Of(*c);
    Component* copy = kind->add(to);
    kind->read(*copy, kind->write(*c));
    copy->SetEnabled(c->enabled());
  }
}

}  // namespace

// Registering a name or type again replaces its entry. The raw pointers from Find and Of do not
// keep a kind alive, so none may be in use when its last entry is replaced.
void ComponentKinds::Register(ComponentKind kind) {
  auto k = std::make_shared<const ComponentKind>(std::move(kind));
  auto& r = R();
  std::lock_guard lock(r.mutex);
  r.byName[k->name] = k;
  r.byType[k->type] = k;
}

const ComponentKind* ComponentKinds::Find(std::string_view name) {
  auto& r = R();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second.get();
}

const ComponentKind* ComponentKinds::Of(const Component& component) {
  auto& r = R();
  std::lock_guard lock(r.mutex);
  // Matches the exact run-time type: a class derived from a registered one is not found unless
  // registered itself.
  auto it = r.byType.find(std::type_index(typeid(component)));
  return it == r.byType.end() ? nullptr : it->second.get();
}

std::vector<std::string> ComponentKinds::Names() {
  auto& r = R();
  std::lock_guard lock(r.mutex);
  // Copied under the lock, so the caller can walk the names without holding it.
  std::vector<std::string> out;
  for (auto& [name, kind] : r.byName) out.push_back(name);
  return out;
}

// Gives the registered name, or else the C++ type name without its leading namespace, so "hs::Foo"
// reads as 'Foo'. Of takes the lock itself, so this must not be called with it held.
std::string ComponentKinds::TypeName(const Component& component) {
  if (auto* kind = Of(component)) return "'" + kind->name + "'";
  std::string name = DemangledName(typeid(component));
  if (name.starts_with("hs::")) name.erase(0, 4);
  return "'" + name + "'";
}

namespace fields {

// Catches misspelt fields, which the Read functions cannot, since they take a missing key as
// normal.
void Expect(const nlohmann::json& fields, std::initializer_list<std::string_view> known,
            std::string_view kind) {
  if (!fields.is_object())
    throw std::invalid_argument("the fields of " + std::string(kind) + " are not a JSON object");
  for (auto& [key, value] : fields.items())
    if (std::find(known.begin(), known.end(), key) == known.end())
      throw std::invalid_argument(std::string(kind) + " has no field '" + key + "'");
}

namespace {
[[noreturn]] void WrongType(std::string_view key, const char* expected) {
  throw std::invalid_argument("field '" + std::string(key) + "' must be " + expected);
}
// The pointer leads into `fields` and is valid only as long as that value is; null means the key
// is absent.
const nlohmann::json* Member(const nlohmann::json& fields, std::string_view key) {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : &*it;
}
}  // namespace

// As in the other overloads, an absent key leaves `out` as it was, so the component keeps its
// default, while a present value of the wrong type, null included, throws.
void Read(const nlohmann::json& fields, std::string_view key, bool& out) {
  if (auto* v = Member(fields, key)) {
    if (!v->is_boolean()) WrongType(key, "a boolean");
    out = v->get<bool>();
  }
}

void Read(const nlohmann::json& fields, std::string_view key, float& out) {
  if (auto* v = Member(fields, key)) {
    if (!v->is_number()) WrongType(key, "a number");
    out = v->get<float>();
  }
}

void Read(const nlohmann::json& fields, std::string_view key, int& out) {
  if (auto* v = Member(fields, key)) {
    // The integer test refuses 1.0 as well as text, and the range test refuses 3000000000, which
    // would not fit an int.
    if (!v->is_number_integer() || *v < std::numeric_limits<int>::min() ||
        *v > std::numeric_limits<int>::max())
      WrongType(key, "a 32-bit integer");
    out = v->get<int>();
  }
}

void Read(const nlohmann::json& fields, std::string_view key, std::span<float> out) {
  if (auto* v = Member(fields, key)) {
    // The length must match exactly and every element is checked before the first write, so a
    // failed read leaves `out` untouched.
    if (!v->is_array() || v->size() != out.size() ||
        !std::all_of(v->begin(), v->end(), [](const nlohmann::json& n) { return n.is_number(); }))
      WrongType(key, ("an array of " + std::to_string(out.size()) + " numbers").c_str());
    for (size_t i = 0; i < out.size(); ++i) out[i] = (*v)[i].get<float>();
  }
}

void Read(const nlohmann::json& fields, std::string_view key, std::string& out) {
  if (auto* v = Member(fields, key)) {
    if (!v->is_string()) WrongType(key, "a string");
    out = v->get<std::string>();
  }
}

}  // namespace fields

// Only the root's name gets the "(Clone)" suffix. With a parent the clone keeps the original's
// local placement under it; without one it takes the original's world placement.
GameObject* Instantiate(const GameObject& original, Transform* parent) {
  if (!original.alive()) throw std::invalid_argument("Instantiate: the original is destroyed");
  if (parent && (!parent->alive() || parent->gameObject()->isAsset()))
    throw std::invalid_argument("Instantiate: the parent is not a live scene object");
  std::vector<Part> parts = Parts(original);
  for (auto& part : parts) CheckClonable(*part.source);

  Transform& from = const_cast<GameObject&>(original).transform();
  GameObject* root = GameObject::Create(original.name() + "(Clone)");
  root->SetActive(false);
  root->set_tag(original.tag());
  try {
    Transform& t = root->transform();
    if (parent) {
      t.SetParent(parent, false);
      CopyLocalPlacement(from, t);
    } else {
      // With no parent, local values are world values. An original at (1, 0, 0) under an
      // unrotated, unscaled parent at (5, 0, 0) gives a clone at (6, 0, 0).
      t.set_localPosition(from.position());
      t.set_localRotation(from.rotation());
      t.set_localScale(from.lossyScale());
    }
    CopyComponents(original, *root);
    // The copies are made inside the inactive root, so nothing made here gets hooks yet.
    std::vector<GameObject*> copies{root};
    // Part 0 is the root made above. Each pass appends one copy, so copies[i] matches parts[i],
    // and a parent's copy exists before its children need it.
    for (size_t i = 1; i < parts.size(); ++i) {
      GameObject& src = *parts[i].source;
      GameObject* dst = GameObject::Create(src.name());
      dst->set_tag(src.tag());
      Transform& dt = dst->transform();
      // Must come before the components are added, since only from here on is the new object
      // inside the inactive root.
      dt.SetParent(&copies[parts[i].parent]->transform(), false);
      CopyLocalPlacement(src.transform(), dt);
      dst->SetActive(src.activeSelf());
      CopyComponents(src, *dst);
      copies.push_back(dst);
    }
  } catch (...) {
    // A kind's read can throw midway; the unfinished clone is given up and the caller receives the
    // same exception.
    Destroy(root);
    throw;
  }
  // Set last, so activation meets a complete tree. The original's own flag is used, so an inactive
  // original gives an inactive clone.
  root->SetActive(original.activeSelf());
  return root;
}

}  // namespace hs
