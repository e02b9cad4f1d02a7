/*
 * Gives scripts a class for each component kind that has no explicit binding, with one property
 * per serialised field. The fields come from serialising a throwaway component once, when the
 * class is declared. After that, property access goes through the kind's own write and read
 * functions, so a field needs no binding code of its own. Component has to be bound before this
 * runs, because each class made here derives from it.
 */
#include "platform/component_kind_bindings.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>

#include "platform/core/component_kinds.h"
#include "platform/json_lua.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

using script::detail::ClassInfo;
using script::detail::Overload;
using Json = nlohmann::json;

// One number per kind's type for every domain, as TypeId<T>() gives bound classes.
size_t KindTypeId(std::type_index type) {
  static std::mutex mutex;
  static std::map<std::type_index, size_t> ids;
  // The map is shared by all domains, so the lock covers both the insert and the replacement of
  // the placeholder 0; no other thread can see a type without its number.
  std::lock_guard lock(mutex);
  auto [it, added] = ids.try_emplace(type, 0);
  if (added) it->second = script::detail::NextTypeId();
  return it->second;
}

// The reference shows each field with the type of its default value.
script::detail::DescribeFn DescribeGetter(const Json& value) {
  using script::detail::DescribeSignature;
  if (value.is_boolean()) return &DescribeSignature<bool>;
  if (value.is_number()) return &DescribeSignature<double>;
  if (value.is_string()) return &DescribeSignature<std::string>;
  // Null, arrays and objects end up here.
  return &DescribeSignature<script::ScriptValue>;
}
// The type chosen here only describes the setter; FieldSetter converts whatever value it is given
// without consulting it.
script::detail::DescribeFn DescribeSetter(const Json& value) {
  using script::detail::DescribeSignature;
  if (value.is_boolean()) return &DescribeSignature<void, bool>;
  if (value.is_number()) return &DescribeSignature<void, double>;
  if (value.is_string()) return &DescribeSignature<void, std::string>;
  return &DescribeSignature<void, script::ScriptValue>;
}

// The getter and setter of one field: through the kind's write and read.
struct FieldAccess : Overload {
  std::shared_ptr<const ComponentKind> kind;  // a copy: a later registration may replace it
  const ClassInfo* cls = nullptr;
  std::string field;

  // The cast from void* relies on the userdata holding the Component base pointer, as
  // DeclareKindClass arranges.
  Component& Self(lua_State* L, int base) const {
    return *static_cast<Component*>(script::detail::ToClass(L, base, *cls, false).ptr);
  }
};
struct FieldGetter final : FieldAccess {
  FieldGetter() { call = &Call; }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FieldGetter&>(o);
    // Reading one property serialises the whole component, so its cost grows with the number of
    // fields.
    Json fields = self.kind->write(self.Self(L, base));
    auto it = fields.find(self.field);
    // A field that write left out this time reads as a null value.
    PushJson(L, it == fields.end() ? hs::Json() : hs::Json(*it));
    return 1;
  }
};
struct FieldSetter final : FieldAccess {
  FieldSetter() { call = &Call; }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FieldSetter&>(o);
    Component& c = self.Self(L, base);
    // The kind's read gets an object with just this field, for example {"isTrigger": true}, so it
    // must leave fields that are absent as they are.
    Json fields = Json::object();
    fields[self.field] = LuaToJson(L, base + 1, self.cls->name + "." + self.field);
    self.kind->read(c, fields);
    return 0;
  }
};

// The default fields of a kind, from a component added to an object outside the scene (which
// gets no hooks); none when the kind cannot be made here.
Json DefaultFields(const ComponentKind& kind) {
  try {
    auto probe = GameObject::CreateAsset(kind.name);
    Json fields = kind.write(*kind.add(*probe));
    return fields.is_object() ? fields : Json::object();
  } catch (const std::exception&) {
    // The class is still declared after a failure here, but without field properties.
    return Json::object();
  }
}

void DeclareKindClass(script::detail::BindingRegistry& reg,
                      const std::shared_ptr<const ComponentKind>& held) {
  const ComponentKind& kind = *held;
  const ClassInfo* component = reg.FindClass(script::detail::TypeId<Component>());
  if (!component) throw std::logic_error("register Component before the component kinds");
  // The accessors below keep the address of this ClassInfo, so it must not move while they exist.
  ClassInfo& cls = reg.DeclareClass(
      kind.name, KindTypeId(kind.type), kind.type, true, false, component,
      // The userdata holds the Component part: the base pointer already.
      [](void* p) { return p; }, [](void* p) -> Object* { return static_cast<Component*>(p); },
      kind.fromObject);
  cls.doc.summary = "A component of the kind '" + kind.name +
                    "' (as templates name it); its serialised fields are its properties.";
  cls.folder = "platform";
  // A field that write omits for a default component gets no property, even if it appears later.
  const Json defaults = DefaultFields(kind);
  for (const auto& [name, value] : defaults.items()) {
    auto getter = std::make_unique<FieldGetter>();
    auto setter = std::make_unique<FieldSetter>();
    for (FieldAccess* a :
         {static_cast<FieldAccess*>(getter.get()), static_cast<FieldAccess*>(setter.get())}) {
      a->kind = held;
      a->cls = &cls;
      a->field = name;
    }
    getter->describe = DescribeGetter(value);
    setter->describe = DescribeSetter(value);
    auto& p = reg.AddProperty(cls, name, false, std::move(getter), std::move(setter));
    p.doc.summary = "The serialised field '" + name + "' (default " + value.dump() + ").";
  }
}

}  // namespace

void RegisterComponentKindClasses(script::ScriptDomain& d) {
  auto& reg = d.registry();
  for (const std::string& name : ComponentKinds::Names()) {
    const ComponentKind* kind = ComponentKinds::Find(name);
    // An existing class of the same type or name wins, which is why explicit bindings have to come
    // first.
    if (!kind || !kind->fromObject || reg.FindClass(kind->type) || reg.FindClass(name)) continue;
    DeclareKindClass(reg, std::make_shared<const ComponentKind>(*kind));
  }
}

}  // namespace hs
