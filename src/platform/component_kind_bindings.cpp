#include "platform/component_kind_bindings.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>

#include "platform/core/component_kinds.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

using script::detail::ClassInfo;
using script::detail::Overload;
using Json = nlohmann::json;

// Field values are small (a flag, a number, a name); anything nested deeper is refused.
constexpr int kMaxDepth = 32;

// One number per kind's type for every domain, as TypeId<T>() gives bound classes.
size_t KindTypeId(std::type_index type) {
  static std::mutex mutex;
  static std::map<std::type_index, size_t> ids;
  std::lock_guard lock(mutex);
  auto [it, added] = ids.try_emplace(type, 0);
  if (added) it->second = script::detail::NextTypeId();
  return it->second;
}

void PushJson(lua_State* L, const Json& j, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("field value nested too deeply");
  script::detail::EnsureStack(L, 4);
  switch (j.type()) {
    case Json::value_t::boolean:
      lua_pushboolean(L, j.get<bool>());
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      lua_pushinteger(L, j.get<lua_Integer>());
      break;
    case Json::value_t::number_float:
      lua_pushnumber(L, j.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case Json::value_t::array: {
      lua_createtable(L, static_cast<int>(j.size()), 0);
      lua_Integer i = 0;
      for (const auto& e : j) {
        PushJson(L, e, depth + 1);
        lua_rawseti(L, -2, ++i);
      }
      break;
    }
    case Json::value_t::object:
      lua_createtable(L, 0, static_cast<int>(j.size()));
      for (const auto& [k, v] : j.items()) {
        lua_pushlstring(L, k.data(), k.size());
        PushJson(L, v, depth + 1);
        lua_rawset(L, -3);
      }
      break;
    default:
      lua_pushnil(L);
  }
}

// A Lua value as the JSON a kind reads: a sequence is an array, another table an object.
Json ToJson(lua_State* L, int i, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("value nested too deeply");
  switch (lua_type(L, i)) {
    case LUA_TNIL:
    case LUA_TNONE:
      return nullptr;
    case LUA_TBOOLEAN:
      return lua_toboolean(L, i) != 0;
    case LUA_TNUMBER:
      if (lua_isinteger(L, i)) return static_cast<int64_t>(lua_tointeger(L, i));
      return lua_tonumber(L, i);
    case LUA_TSTRING:
      return script::detail::ValueOf<std::string>(L, i);
    case LUA_TTABLE: {
      i = lua_absindex(L, i);
      script::detail::EnsureStack(L, 4);
      auto n = static_cast<lua_Integer>(lua_rawlen(L, i));
      if (n > 0) {
        Json out = Json::array();
        for (lua_Integer k = 1; k <= n; ++k) {
          lua_rawgeti(L, i, k);
          out.push_back(ToJson(L, -1, depth + 1));
          lua_pop(L, 1);
        }
        return out;
      }
      Json out = Json::object();
      lua_pushnil(L);
      while (lua_next(L, i) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) {
          lua_pop(L, 2);
          throw std::runtime_error("a table of fields has string keys");
        }
        out[lua_tostring(L, -2)] = ToJson(L, -1, depth + 1);
        lua_pop(L, 1);
      }
      return out;
    }
    default:
      throw std::runtime_error(std::string(lua_typename(L, lua_type(L, i))) +
                               " cannot be a field value");
  }
}

// The reference shows each field with the type of its default value.
script::detail::DescribeFn DescribeGetter(const Json& value) {
  using script::detail::DescribeSignature;
  if (value.is_boolean()) return &DescribeSignature<bool>;
  if (value.is_number()) return &DescribeSignature<double>;
  if (value.is_string()) return &DescribeSignature<std::string>;
  return &DescribeSignature<script::ScriptValue>;
}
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

  Component& Self(lua_State* L, int base) const {
    return *static_cast<Component*>(script::detail::ToClass(L, base, *cls, false).ptr);
  }
};
struct FieldGetter final : FieldAccess {
  FieldGetter() { call = &Call; }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FieldGetter&>(o);
    Json fields = self.kind->write(self.Self(L, base));
    auto it = fields.find(self.field);
    PushJson(L, it == fields.end() ? Json() : *it, 0);
    return 1;
  }
};
struct FieldSetter final : FieldAccess {
  FieldSetter() { call = &Call; }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FieldSetter&>(o);
    Component& c = self.Self(L, base);
    Json fields = Json::object();
    fields[self.field] = ToJson(L, base + 1, 0);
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
    return Json::object();
  }
}

void DeclareKindClass(script::detail::BindingRegistry& reg,
                      const std::shared_ptr<const ComponentKind>& held) {
  const ComponentKind& kind = *held;
  const ClassInfo* component = reg.FindClass(script::detail::TypeId<Component>());
  if (!component) throw std::logic_error("register Component before the component kinds");
  ClassInfo& cls = reg.DeclareClass(
      kind.name, KindTypeId(kind.type), kind.type, true, false, component,
      // The userdata holds the Component part: the base pointer already.
      [](void* p) { return p; }, [](void* p) -> Object* { return static_cast<Component*>(p); },
      kind.fromObject);
  cls.doc.summary = "A component of the kind '" + kind.name +
                    "' (as templates name it); its serialised fields are its properties.";
  cls.folder = "platform";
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
    if (!kind || !kind->fromObject || reg.FindClass(kind->type) || reg.FindClass(name)) continue;
    DeclareKindClass(reg, std::make_shared<const ComponentKind>(*kind));
  }
}

}  // namespace hs
