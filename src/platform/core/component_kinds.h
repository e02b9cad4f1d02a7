// Component kinds: the components that templates can describe and clones can copy, each with a
// name and its serialised fields (a JSON object). Rooms register the kinds of their components
// where they declare them, so every program that uses a component type knows its kind.
//
// Instantiate copies a scene object or a template with its children and components: a component
// is copied by writing its fields and reading them into a new component of the same kind.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/scene.h"

namespace hs {

struct ComponentKind {
  std::string name;
  std::type_index type = typeid(void);
  // Adds a component of this kind to the object.
  std::function<Component*(GameObject&)> add;
  // Sets the fields that `fields` names; a field of the wrong JSON type or an unknown field
  // throws, naming it. Absent fields keep the component's defaults.
  std::function<void(Component&, const nlohmann::json& fields)> read;
  // Every serialised field of the component.
  std::function<nlohmann::json(const Component&)> write;
  // The object as a component of this kind (its type or one derived from it), else null: the
  // `Component*` in a `void*`, the form a script class's type test takes, so a kind becomes a Lua
  // class of its name without a binding of its own. Set by Register<T>.
  void* (*fromObject)(Object*) = nullptr;
};

class ComponentKinds {
 public:
  // Process-wide; a second registration of a name or type replaces the first.
  static void Register(ComponentKind kind);
  template <class T>
  static bool Register(std::string name, std::function<void(T&, const nlohmann::json&)> read = {},
                       std::function<nlohmann::json(const T&)> write = {}) {
    ComponentKind k;
    k.name = std::move(name);
    k.type = typeid(T);
    k.add = [](GameObject& go) -> Component* { return go.AddComponent<T>(); };
    k.fromObject = [](Object* o) -> void* { return static_cast<Component*>(dynamic_cast<T*>(o)); };
    k.read = [read](Component& c, const nlohmann::json& j) {
      if (read) read(static_cast<T&>(c), j);
    };
    k.write = [write](const Component& c) {
      return write ? write(static_cast<const T&>(c)) : nlohmann::json::object();
    };
    Register(std::move(k));
    return true;
  }

  static const ComponentKind* Find(std::string_view name);
  // The kind of exactly this component's type, or none.
  static const ComponentKind* Of(const Component& component);
  // Registered names, sorted.
  static std::vector<std::string> Names();
  // A readable name of the component's type, for errors about kinds that are not registered.
  static std::string TypeName(const Component& component);
};

// The field helpers kinds use: a missing field leaves the value, a wrong type throws naming it.
namespace fields {
void Expect(const nlohmann::json& fields, std::initializer_list<std::string_view> known,
            std::string_view kind);
void Read(const nlohmann::json& fields, std::string_view key, bool& out);
void Read(const nlohmann::json& fields, std::string_view key, float& out);
void Read(const nlohmann::json& fields, std::string_view key, int& out);
// An array of exactly out.size() numbers (a colour's r, g, b, a; a rectangle's x, y, w, h).
void Read(const nlohmann::json& fields, std::string_view key, std::span<float> out);
void Read(const nlohmann::json& fields, std::string_view key, std::string& out);
}  // namespace fields

// Copies `original` (a scene object or a template) with its children and components into the
// scene: under `parent` keeping the original's local placement, or at the top level with its
// world placement. The copy is of the original as it was when the call began, also when `parent`
// is inside it. The copy is named after the original with "(Clone)" appended and gets its hooks
// once it is whole. A component whose kind is not registered is an error that names it, raised
// before anything is made.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);

}  // namespace hs
