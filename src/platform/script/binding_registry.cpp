/*
 * Builds the Lua side of a domain's bindings and keeps the C++ records that this side points to.
 * Each registration call creates or extends a record owned by the registry, then writes a matching
 * table entry, closure or light userdata into the Lua state. Those Lua values hold raw addresses
 * of the records, so each record is allocated separately and stays put while the owning vectors
 * grow. A base class must be declared before its subclasses, because a subclass starts from a copy
 * of the base's members; members added to the base later are pushed down to it. The rest serves
 * description, boxed values and logging.
 */
#include "platform/script/binding_registry.h"

#include <lua.hpp>

#include <stdexcept>

#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/script/converter.h"
#include "platform/script/trampoline.h"

namespace hs::script::detail {

namespace {

// Pushes the table that holds the last part of a dotted path (made as needed) and returns that
// last part. Raw access only: this runs in host code.
std::string_view PushParent(lua_State* L, std::string_view path) {
  // The returned view points into `path`, so it is valid only as long as the caller's string. On
  // normal return exactly one value, the parent table, is left on the stack.
  if (path.empty()) throw std::invalid_argument("an empty name cannot be registered");
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  size_t start = 0;
  // For "A.B.f" the dots at 1 and 3 give the parts "A" and "B"; start ends at 4, which leaves "f"
  // as the leaf. A path without dots skips the loop, and its parent is the globals table.
  for (size_t dot; (dot = path.find('.', start)) != std::string_view::npos; start = dot + 1) {
    std::string_view part = path.substr(start, dot - start);
    if (part.empty()) throw std::invalid_argument("bad dotted name '" + std::string(path) + "'");
    lua_pushlstring(L, part.data(), part.size());
    int t = lua_rawget(L, -2);
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      // The new table is duplicated because the raw set consumes one copy; the other stays on the
      // stack as the next level.
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    } else if (t != LUA_TTABLE) {
      lua_pop(L, 2);
      throw std::logic_error("cannot register '" + std::string(path) + "': '" + std::string(part) +
                             "' is not a table");
    }
    // Drops the outer table so that only the current level remains, which keeps the stack depth
    // the same for any number of parts.
    lua_remove(L, -2);
  }
  std::string_view leaf = path.substr(start);
  if (leaf.empty()) {
    // A trailing dot, as in "A.", ends here: the table for "A" has already been made, and it is
    // popped before the throw.
    lua_pop(L, 1);
    throw std::invalid_argument("bad dotted name '" + std::string(path) + "'");
  }
  return leaf;
}

// Pushes the table at a dotted path: the existing one when it is a plain table without a
// metatable (a namespace made earlier), otherwise a new one stored there.
void PushTableAt(lua_State* L, std::string_view path) {
  std::string_view leaf = PushParent(L, path);
  lua_pushlstring(L, leaf.data(), leaf.size());
  // Reusing a plain table keeps what was registered under it, so "Ns.Inner" survives a later
  // registration of "Ns". A table with a metatable, such as a declared class, or a value that is
  // no table is replaced by a new one.
  if (lua_rawget(L, -2) == LUA_TTABLE) {
    if (!lua_getmetatable(L, -1)) {
      lua_remove(L, -2);
      return;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlstring(L, leaf.data(), leaf.size());
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

void SetField(lua_State* L, const char* key, lua_CFunction fn) {
  lua_pushcfunction(L, fn);
  lua_setfield(L, -2, key);  // a new plain table: no metamethods
}

// The closure keeps only the address, so the object behind `upvalue` must outlive every use of the
// closure.
void SetClosure(lua_State* L, const char* key, lua_CFunction fn, const void* upvalue) {
  lua_pushlightuserdata(L, const_cast<void*>(upvalue));
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, -2, key);
}

int MakeRef(lua_State* L) {
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

std::string SourceFolder(std::string_view file) {
  // The last "/src/" counts: "/r/src/io/file.cpp" leaves "io/file.cpp" and gives "io". A file
  // directly in src, or a path without that part, gives an empty string.
  auto src = file.rfind("/src/");
  if (src == std::string_view::npos) return {};
  std::string_view rest = file.substr(src + 5);
  auto slash = rest.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rest.substr(0, slash));
}

BindingRegistry::BindingRegistry(lua_State* L, std::shared_ptr<DomainLife> life, Log* log,
                                 std::optional<bool> allowBytecode, bool checkStack)
    : L_(L),
      life_(std::move(life)),
      log_(log),
      allowBytecode_(allowBytecode),
      checkStack_(checkStack) {}

BindingRegistry::~BindingRegistry() = default;

bool BindingRegistry::allowBytecode() const {
  // An explicit choice for this domain wins, even an explicit false; next come the settings of the
  // current runtime, and with neither the answer is no.
  if (allowBytecode_) return *allowBytecode_;
  if (auto* rt = Runtime::TryCurrent()) return rt->settings().allowBytecode;
  return false;
}

ClassInfo* BindingRegistry::FindClass(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

ClassInfo* BindingRegistry::FindClass(std::string_view name) const {
  for (const auto& c : classes_)
    if (c->name == name) return c.get();
  return nullptr;
}

ClassInfo& BindingRegistry::DeclareClass(std::string_view name, size_t typeId, std::type_index type,
                                         bool isObject, bool abstract, const ClassInfo* base,
                                         void* (*toBase)(void*), Object* (*toObject)(void*),
                                         void* (*fromObject)(Object*)) {
  // Declaring the same C++ type again under the same name returns the first record and ignores the
  // other arguments; a different name is an error.
  if (ClassInfo* existing = FindClass(typeId)) {
    if (existing->name != name)
      throw std::logic_error("the class " + existing->name + " cannot be registered again as " +
                             std::string(name));
    return *existing;
  }
  auto cls = std::make_unique<ClassInfo>();
  ClassInfo* c = cls.get();
  c->name = std::string(name);
  c->typeId = typeId;
  c->type = type;
  c->isObject = isObject;
  c->abstract = abstract;
  c->base = base;
  c->toBase = toBase;
  c->toObject = toObject;
  c->fromObject = fromObject;
  lua_State* L = L_;

  // The class table and its metatable: static properties, base class members, the class id.
  PushTableAt(L, name);
  lua_newtable(L);
  SetClosure(L, "__index", &StaticIndex, c);
  SetClosure(L, "__newindex", &StaticNewIndex, c);
  SetClosure(L, "__tostring", &ClassToString, c);
  lua_pushlightuserdata(L, c);
  lua_setfield(L, -2, "__hsclass");
  lua_pushliteral(L, "class");
  // With this field set, a script's getmetatable returns the string "class" and its setmetatable
  // raises an error.
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  c->tableRef = MakeRef(L);

  // Members start as a copy of the base's, which already hold everything inherited.
  lua_newtable(L);
  if (base) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, base->membersRef);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      // lua_next needs the key left on the stack for the next step, so the key is duplicated and
      // moved below the value. The raw set then consumes the copy and the value, with the new
      // members table at index -5.
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, -5);
    }
    lua_pop(L, 1);
  }
  // Taking a reference pops the value, so a copy is referenced and the table itself stays for the
  // two closures below. They share this one table, so members added later are visible through them
  // at once.
  lua_pushvalue(L, -1);
  c->membersRef = MakeRef(L);
  lua_newtable(L);
  c->staticPropsRef = MakeRef(L);

  // The userdata metatable; its __index and __newindex hold the members table as upvalue.
  lua_newtable(L);
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &ObjectIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &ObjectNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  SetField(L, "__tostring", &ObjectToString);
  SetField(L, "__gc", &ObjectGc);
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, -2, "__name");
  // getmetatable(obj) gives the class name and the metatable cannot be replaced.
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, -2, "__metatable");
  c->metatableRef = MakeRef(L);
  lua_pop(L, 1);  // the members table

  // Weak values let the cache find a userdata without keeping it alive. A class with a base gets
  // no table of its own, and its cacheRef stays -1.
  if (!base) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    c->cacheRef = MakeRef(L);
  }

  // With 3 slots and a typeId of 7 the vector grows to 8; the gaps hold null, which FindClass
  // returns as not registered.
  if (byId_.size() <= typeId) byId_.resize(typeId + 1, nullptr);
  byId_[typeId] = c;
  byType_[type] = c;
  // The member copy above is a snapshot; this link is what lets SetMember carry later additions to
  // the base into this class.
  if (base) const_cast<ClassInfo*>(base)->derived.push_back(c);
  classes_.push_back(std::move(cls));
  return *c;
}

BindingFunction& BindingRegistry::Store(std::unique_ptr<BindingFunction> fn) {
  functions_.push_back(std::move(fn));
  return *functions_.back();
}

BindingFunction& BindingRegistry::AddFunction(ClassInfo& cls, std::string_view name,
                                              BindingKind kind,
                                              std::unique_ptr<Overload> overload) {
  auto& map = kind == BindingKind::Function ? cls.functions : cls.methods;
  std::string key(name);
  if (auto it = map.find(key); it != map.end()) {
    // The Lua closure already points to this function record, so adding the overload is enough and
    // no Lua table needs a change.
    it->second->Add(std::move(overload));
    return *it->second;
  }
  auto fn = std::make_unique<BindingFunction>();
  fn->name = key;
  fn->kind = kind;
  fn->owner = &cls;
  fn->Add(std::move(overload));
  BindingFunction& stored = Store(std::move(fn));
  map.emplace(key, &stored);

  lua_State* L = L_;
  if (kind == BindingKind::Function) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.tableRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlightuserdata(L, &stored);
    lua_pushcclosure(L, &Trampoline, 1);
    // A raw set bypasses the __newindex closure that DeclareClass put on the class table.
    lua_rawset(L, -3);
    lua_pop(L, 1);
  } else {
    lua_pushlightuserdata(L, &stored);
    lua_pushcclosure(L, &Trampoline, 1);
    SetMember(cls, key, true);
  }
  return stored;
}

BindingFunction& BindingRegistry::AddGlobalFunction(std::string_view path,
                                                    std::unique_ptr<Overload> overload) {
  std::string key(path);
  if (auto it = globals_.find(key); it != globals_.end()) {
    it->second->Add(std::move(overload));
    return *it->second;
  }
  lua_State* L = L_;
  // Resolving the path first means that a bad path throws before any function is stored or listed.
  std::string_view leaf = PushParent(L, path);
  auto fn = std::make_unique<BindingFunction>();
  fn->name = std::string(leaf);
  fn->Add(std::move(overload));
  BindingFunction& stored = Store(std::move(fn));
  globals_.emplace(key, &stored);
  lua_pushlstring(L, leaf.data(), leaf.size());
  lua_pushlightuserdata(L, &stored);
  lua_pushcclosure(L, &Trampoline, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return stored;
}

PropertyInfo& BindingRegistry::AddProperty(ClassInfo& cls, std::string_view name, bool isStatic,
                                           std::unique_ptr<Overload> getter,
                                           std::unique_ptr<Overload> setter) {
  auto prop = std::make_unique<PropertyInfo>();
  prop->name = std::string(name);
  prop->owner = &cls;
  // Getter and setter become ordinary binding functions with the property's name and owner, each
  // holding one overload and so using the `single` pointer. The lambda reads `prop`, so it has to
  // run before `prop` is moved into the list.
  auto make = [&](std::unique_ptr<Overload> o, BindingKind kind) {
    auto fn = std::make_unique<BindingFunction>();
    fn->name = prop->name;
    fn->kind = kind;
    fn->owner = &cls;
    fn->Add(std::move(o));
    return &Store(std::move(fn));
  };
  prop->getter =
      make(std::move(getter), isStatic ? BindingKind::StaticGetter : BindingKind::Getter);
  // Without a setter the pointer stays null, which marks the property as read-only.
  if (setter)
    prop->setter =
        make(std::move(setter), isStatic ? BindingKind::StaticSetter : BindingKind::Setter);
  properties_.push_back(std::move(prop));
  PropertyInfo& stored = *properties_.back();
  (isStatic ? cls.staticProperties : cls.properties)[stored.name] = &stored;

  lua_State* L = L_;
  if (isStatic) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticPropsRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlightuserdata(L, &stored);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  } else {
    // Stored as light userdata, not as a function, which tells a property from a method in the
    // shared members table.
    lua_pushlightuserdata(L, &stored);
    SetMember(cls, stored.name, true);
  }
  return stored;
}

void BindingRegistry::SetMember(ClassInfo& cls, const std::string& name, bool own) {
  lua_State* L = L_;
  // If Base gains "f" while Sub declares its own "f", the walk stops at Sub. Classes below Sub are
  // not visited either, since they inherit Sub's version. The value is popped here too, so every
  // path consumes exactly one.
  if (!own && cls.OwnsMember(name)) {
    lua_pop(L, 1);  // the subclass's own member stays, for it and its subclasses
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.membersRef);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  for (ClassInfo* d : cls.derived) {
    // Each recursive call pops one value, so every subclass gets its own copy and the original is
    // popped after the loop.
    lua_pushvalue(L, -1);
    SetMember(*d, name, false);
  }
  lua_pop(L, 1);
}

void BindingRegistry::SetEnum(std::string_view path,
                              const std::vector<std::pair<std::string, long long>>& items) {
  lua_State* L = L_;
  // Setting the same path again writes into the same plain table, so names from an earlier list
  // remain unless overwritten.
  PushTableAt(L, path);
  for (const auto& [name, value] : items) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

void BindingRegistry::DescribeEnum(EnumDoc doc, std::optional<std::type_index> type) {
  // The first path recorded for a C++ type is kept, as emplace does not overwrite. This must
  // precede the moves of `doc` below.
  if (type) enumNames_.emplace(*type, doc.path);
  for (auto& e : enums_)
    if (e.path == doc.path) {
      // Replacing in place keeps the entry's position in registration order.
      e = std::move(doc);
      return;
    }
  enums_.push_back(std::move(doc));
}

void BindingRegistry::DescribeGlobalFunction(std::string_view path, std::string folder) {
  auto it = globals_.find(std::string(path));
  // Only a path already added through AddGlobalFunction can be described, and further overloads of
  // it add no second entry.
  if (it == globals_.end()) return;
  for (const auto& g : globalFunctions_)
    if (g.fn == it->second) return;
  globalFunctions_.push_back({std::string(path), std::move(folder), it->second});
}

void BindingRegistry::PushBoxed(lua_State* L, const std::any& value) const {
  if (!value.has_value()) {
    lua_pushnil(L);
    return;
  }
  // The lookup uses the exact type held by the std::any, so a pusher for a base or a convertible
  // type is not found.
  auto it = pushers_.find(std::type_index(value.type()));
  if (it == pushers_.end())
    throw std::invalid_argument("no boxed pusher is registered for " + Demangle(value.type()));
  it->second(L, value);
}

void BindingRegistry::ReportStackImbalance(std::string_view where, int delta) {
  ++stackViolations_;
  // A surplus of two reads "+2 values"; a negative number brings its own sign, as in "-1 values".
  Write(2, "Lua stack imbalance in binding '" + std::string(where) +
               "': " + (delta > 0 ? "+" : "") + std::to_string(delta) + " values");
}

void BindingRegistry::Write(int level, std::string_view message) const {
  auto lv = level == 0 ? LogLevel::Info : level == 1 ? LogLevel::Warning : LogLevel::Error;
  // The domain's own log comes first, then the current runtime's, then the static Log functions,
  // so a message can be written even without a runtime.
  if (log_) {
    log_->Write(lv, message);
  } else if (auto* rt = Runtime::TryCurrent()) {
    rt->log().Write(lv, message);
  } else if (lv == LogLevel::Info) {
    Log::LogInfo(message);
  } else if (lv == LogLevel::Warning) {
    Log::LogWarning(message);
  } else {
    Log::LogError(message);
  }
}

}  // namespace hs::script::detail
