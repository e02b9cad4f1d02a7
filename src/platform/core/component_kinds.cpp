/*
 * Keeps the process-wide registry of component kinds, offers checked readers for JSON fields, and
 * clones object trees with both. Register files a kind under its name and its C++ type; Find
 * serves callers that have a name, Of those that have a component. Instantiate first checks that
 * the whole tree can be cloned, then builds the copy under an inactive root and activates it last.
 * One mutex guards both maps and is held only for the map access, not while a kind's functions
 * run.
 */
#include "platform/core/component_kinds.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/core/type_name.h"

namespace hs {

namespace {

// Both maps share ownership of a kind. Find and Of return plain pointers, which stay valid only
// while an entry still holds that kind.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const ComponentKind>, std::less<>> byName;
  std::map<std::type_index, std::shared_ptr<const ComponentKind>> byType;
};

// Built on first use, so registrations that run during static initialisation of other source files
// find it ready.
Registry& R() {
  static Registry r;
  return r;
}

// Must skip the same components and children as the copy functions below: CopyComponents uses the
// kind it looks up without a null test and relies on this pass.
void CheckClonable(const GameObject& go) {
  for (auto& c : go.components()) {
    if (!c->alive() || dynamic_cast<const Transform*>(c.get())) continue;
    if (!ComponentKinds::Of(*c))
      throw std::runtime_error("Instantiate: the component " + ComponentKinds::TypeName(*c) +
                               " of '" + go.name() + "' cannot be cloned (not a registered kind)");
  }
  for (auto* child : const_cast<GameObject&>(go).transform().children())
    if (child->gameObject()->alive()) CheckClonable(*child->gameObject());
}

void CopyLocalPlacement(const Transform& from, Transform& to) {
  to.set_localPosition(from.localPosition());
  to.set_localRotation(from.localRotation());
  to.set_localScale(from.localScale());
}

void CopyComponents(const GameObject& from, GameObject& to) {
  for (auto& c : from.components()) {
    if (!c->alive() || dynamic_cast<const Transform*>(c.get())) continue;
    const ComponentKind* kind = ComponentKinds::Of(*c);
    Component* copy = kind->add(to);
    kind->read(*copy, kind->write(*c));
    // The enabled state is copied by itself, after the fields have been read into the new
    // component.
    copy->SetEnabled(c->enabled());
  }
}

// `to` is inside an inactive root, so nothing made here gets hooks yet.
void CopyChildren(const GameObject& from, GameObject& to) {
  for (auto* child : const_cast<GameObject&>(from).transform().children()) {
    GameObject& src = *child->gameObject();
    if (!src.alive()) continue;
    GameObject* dst = GameObject::Create(src.name());
    Transform& t = dst->transform();
    // Parented before it gets its active state or components, because the inactive root above is
    // what holds the hooks back.
    t.SetParent(&to.transform(), false);
    CopyLocalPlacement(*child, t);
    dst->SetActive(src.activeSelf());
    CopyComponents(src, *dst);
    CopyChildren(src, *dst);
  }
}

}  // namespace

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
  // typeid of the reference gives the object's dynamic type, so a derived component does not match
  // a kind registered for its base class.
  auto it = r.byType.find(std::type_index(typeid(component)));
  return it == r.byType.end() ? nullptr : it->second.get();
}

std::vector<std::string> ComponentKinds::Names() {
  auto& r = R();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> out;
  for (auto& [name, kind] : r.byName) out.push_back(name);
  return out;
}

// Of takes the registry's mutex, which is not recursive, so this must not be called with it held.
// Without a kind, a type name "hs::Door" is shown as 'Door'.
std::string ComponentKinds::TypeName(const Component& component) {
  if (auto* kind = Of(component)) return "'" + kind->name + "'";
  std::string name = DemangledName(typeid(component));
  if (name.starts_with("hs::")) name.erase(0, 4);
  return "'" + name + "'";
}

namespace fields {

// Kinds need this check before Read: Member finds nothing in a value that is not an object, so an
// array would otherwise pass as fields that are all absent.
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
const nlohmann::json* Member(const nlohmann::json& fields, std::string_view key) {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : &*it;
}
}  // namespace

// On a wrong type this throws before assigning, so `out` keeps its value. There is no conversion:
// 1 is not accepted for true.
void Read(const nlohmann::json& fields, std::string_view key, bool& out) {
  if (auto* v = Member(fields, key)) {
    if (!v->is_boolean()) WrongType(key, "a boolean");
    out = v->get<bool>();
  }
}

// Integers are accepted as well as fractions, so 2 reads as 2.0f.
void Read(const nlohmann::json& fields, std::string_view key, float& out) {
  if (auto* v = Member(fields, key)) {
    if (!v->is_number()) WrongType(key, "a number");
    out = v->get<float>();
  }
}

void Read(const nlohmann::json& fields, std::string_view key, std::string& out) {
  if (auto* v = Member(fields, key)) {
    if (!v->is_string()) WrongType(key, "a string");
    out = v->get<std::string>();
  }
}

}  // namespace fields

GameObject* Instantiate(const GameObject& original, Transform* parent) {
  if (!original.alive()) throw std::invalid_argument("Instantiate: the original is destroyed");
  if (parent && (!parent->alive() || parent->gameObject()->isAsset()))
    throw std::invalid_argument("Instantiate: the parent is not a live scene object");
  // Done before the first Create, so a tree with an unregistered kind fails with nothing to undo.
  CheckClonable(original);

  Transform& from = const_cast<GameObject&>(original).transform();
  GameObject* root = GameObject::Create(original.name() + "(Clone)");
  // Keeps the hooks from running on a half-built copy.
  root->SetActive(false);
  try {
    Transform& t = root->transform();
    if (parent) {
      t.SetParent(parent, false);
      CopyLocalPlacement(from, t);
    } else {
      // Without a parent, local and world values are the same, so the original's world values go
      // into the local ones. If its parent sits at x = 5, unrotated and unscaled, and its local x
      // is 2, the copy gets 7.
      t.set_localPosition(from.position());
      t.set_localRotation(from.rotation());
      t.set_localScale(from.lossyScale());
    }
    CopyComponents(original, *root);
    CopyChildren(original, *root);
  } catch (...) {
    // A kind's reader may still throw here, so the partial copy is removed before the error goes
    // on.
    Destroy(root);
    throw;
  }
  // Comes last so that the copy is whole when it becomes active; an inactive original gives an
  // inactive copy.
  root->SetActive(original.activeSelf());
  return root;
}

}  // namespace hs
