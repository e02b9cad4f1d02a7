// The per-domain tables behind the binding layer: registered classes, binding functions and
// properties, boxed-value pushers, delegates and value adaptors. Binding code reaches it through
// bind.h; this header stays free of the Lua headers.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/script/delegate_registry.h"

struct lua_State;

namespace hs {
class Object;
class Log;
class TaskStateBase;
}  // namespace hs

namespace hs::script {

class ScriptDomain;

// What the reference (`hotshell api`) says of a registered class or member: a one-line summary
// and, for operations, the names of their Lua parameters ("path, list"). Given next to each
// registration, so the reference cannot fall behind the bindings.
struct Doc {
  Doc() = default;
  Doc(const char* s) : summary(s) {}  // implicit: a bare summary reads as the Doc
  Doc(const char* s, const char* p) : summary(s), params(p) {}
  std::string_view summary;
  std::string_view params;
};

namespace detail {

class BindingRegistry;

// The Lua shape of one overload, for the reference and the editor stubs: parameter and result
// types in the Lua language server's notation ("string", "integer?", "Task<string>").
struct LuaSignature {
  struct Param {
    std::string type;
    bool optional = false;
  };
  std::vector<Param> params;
  std::vector<std::string> results;  // none: nothing; "..." : values the binding pushes itself
};
using DescribeFn = void (*)(const BindingRegistry& registry, LuaSignature& out);
using DescribeTypeFn = std::string (*)(const BindingRegistry& registry);

// The folder of src/ a registration was written in ("io", "platform/audio"), from its file name.
std::string SourceFolder(std::string_view file);

// What the reference knows of a registration besides its Lua shape.
struct MemberDoc {
  std::string summary;
  std::string params;  // comma-separated parameter names, as given
};

// A small process-wide number per C++ type, so that per-domain lookups index a vector.
size_t NextTypeId();
template <class T>
size_t TypeId() {
  static const size_t id = NextTypeId();
  return id;
}

struct ClassInfo;

// One signature of a binding. `call` reads its Lua arguments from stack index `base` on (the
// self value first for methods); `match` tests `nargs` arguments from `first` for overload
// resolution.
struct Overload {
  using CallFn = int (*)(lua_State* L, const Overload& self, int base);
  using MatchFn = bool (*)(lua_State* L, int first, int nargs);
  CallFn call = nullptr;
  MatchFn match = nullptr;
  int minArgs = 0;
  int maxArgs = 0;
  DescribeFn describe = nullptr;  // for the reference; never called on a script's call path
  MemberDoc doc;
  virtual ~Overload() = default;
};

enum class BindingKind { Function, Method, Getter, Setter, StaticGetter, StaticSetter };

struct BindingFunction {
  std::string name;  // as error messages name it: "FormatPath"
  BindingKind kind = BindingKind::Function;
  const ClassInfo* owner = nullptr;
  std::vector<std::unique_ptr<Overload>> overloads;
  const Overload* single = nullptr;  // the only overload, when there is one (the fast path)

  void Add(std::unique_ptr<Overload> o) {
    overloads.push_back(std::move(o));
    single = overloads.size() == 1 ? overloads.front().get() : nullptr;
  }
  // Takes the object as its first Lua value.
  bool method() const {
    return kind == BindingKind::Method || kind == BindingKind::Getter ||
           kind == BindingKind::Setter;
  }
  // Runs the first overload that accepts the arguments; throws when none does.
  int Invoke(lua_State* L, int base) const;
};

// How a record class maps to JSON, made from the JSON mapper's field list of the class (both
// null for classes without one). `write` takes a pointer typed as the class; `read` makes a new
// record and throws the mapper's error for a value that does not fit.
struct JsonHooks {
  nlohmann::ordered_json (*write)(const void* record) = nullptr;
  std::shared_ptr<void> (*read)(const nlohmann::ordered_json& value) = nullptr;
};

struct PropertyInfo {
  std::string name;
  MemberDoc doc;
  const ClassInfo* owner = nullptr;
  BindingFunction* getter = nullptr;
  BindingFunction* setter = nullptr;  // none: read-only
};

// A value in a class table (ClassBuilder::Constant).
struct ConstantDoc {
  std::string name;
  DescribeTypeFn type = nullptr;
  MemberDoc doc;
};

// A global the script host defines without the class machinery (print, Log, the coroutine and
// async preludes) or a member of the built-in task userdata: described by hand, in the language
// server's notation.
struct ScriptGlobalDoc {
  enum class Kind { Function, Table, Field, Method };
  std::string path;  // "print", "Log.Info", "Task.Result" (a member of the class Task)
  Kind kind = Kind::Function;
  std::string params;  // functions: "fn: function, ...: any"; fields: the type
  std::string results;
  std::string summary;
  std::string folder;
  bool async = false;
};

struct EnumDoc {
  std::string path;
  std::string summary;
  std::string folder;
  std::vector<std::pair<std::string, long long>> items;
};

struct GlobalFunctionDoc {
  std::string path;
  std::string folder;
  const struct BindingFunction* fn = nullptr;
};

struct ClassInfo {
  std::string name;  // the full dotted name of its global table
  MemberDoc doc;
  std::string folder;  // where it was registered (see SourceFolder)
  std::vector<ConstantDoc> constants;
  size_t typeId = 0;
  std::type_index type = typeid(void);
  bool isObject = false;  // derives from hs::Object: held weakly, liveness checked
  bool abstract = false;
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;        // this class's pointer to the base's
  Object* (*toObject)(void*) = nullptr;    // engine objects: to the Object subobject
  void* (*fromObject)(Object*) = nullptr;  // engine objects: checked downcast, or null
  int tableRef = -1;                       // the global class table
  // Instance methods (functions) and properties (light userdata), the inherited ones included:
  // one raw lookup finds any member.
  int membersRef = -1;
  int staticPropsRef = -1;  // static properties (light userdata)
  int metatableRef = -1;    // metatable of its userdata
  int cacheRef = -1;        // roots only: weak-valued address -> userdata
  std::unordered_map<std::string, BindingFunction*> functions;  // class-level
  std::unordered_map<std::string, BindingFunction*> methods;
  std::unordered_map<std::string, PropertyInfo*> properties;
  std::unordered_map<std::string, PropertyInfo*> staticProperties;
  std::vector<ClassInfo*> derived;  // direct subclasses
  JsonHooks json;

  // Declared by this class itself (not inherited).
  bool OwnsMember(const std::string& member) const {
    return methods.contains(member) || properties.contains(member);
  }

  const ClassInfo* root() const {
    const ClassInfo* c = this;
    while (c->base) c = c->base;
    return c;
  }
  bool DerivesFrom(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c; c = c->base)
      if (c == other) return true;
    return false;
  }
  // Converts a pointer of this class to one of `target` (a base), or null when unrelated.
  void* CastTo(void* p, const ClassInfo* target) const {
    for (const ClassInfo* c = this; c; c = c->base) {
      if (c == target) return p;
      if (!c->base) break;
      p = c->toBase(p);
    }
    return nullptr;
  }
};

// Every full userdata of a domain starts with one of these tags; scripts cannot make userdata.
enum class BoxKind : uint32_t {
  Object = 0x4f424a31,
  Task = 0x5441534b,
  HostFunction = 0x46554e43,
  Value = 0x56414c31,  // an engine value type held inline (value_converter.h)
};

struct ObjectBox {
  BoxKind kind = BoxKind::Object;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;       // typed as cls
  Object* object = nullptr;  // engine objects
  std::weak_ptr<Object> weak;
  std::shared_ptr<void> strong;  // records, and engine objects made by a script constructor

  bool Alive() const;
};

struct TaskBox {
  BoxKind kind = BoxKind::Task;
  std::shared_ptr<TaskStateBase> state;
  void (*pushResult)(lua_State* L, TaskStateBase& state) = nullptr;
  const std::type_info* valueType = nullptr;
};

struct HostFunctionBox {
  BoxKind kind = BoxKind::HostFunction;
  std::unique_ptr<BindingFunction> fn;
  const std::type_info* type = nullptr;  // the std::function type it holds
  const void* target = nullptr;          // that std::function
};

// What a ScriptValue checks before it touches the state: null once the domain is gone.
struct DomainLife {
  lua_State* L = nullptr;
  class BindingRegistry* registry = nullptr;
};

class BindingRegistry {
 public:
  using BoxedPusher = void (*)(lua_State* L, const std::any& value);

  BindingRegistry(lua_State* L, std::shared_ptr<DomainLife> life, Log* log,
                  std::optional<bool> allowBytecode, bool checkStack);
  ~BindingRegistry();
  BindingRegistry(const BindingRegistry&) = delete;
  BindingRegistry& operator=(const BindingRegistry&) = delete;

  lua_State* state() const { return L_; }
  // The thread running the innermost binding call (the main state outside any): host calls into
  // Lua run there, so that they nest in the running coroutine.
  lua_State* callState() const { return current_ ? current_ : L_; }
  bool inBindingCall() const { return current_ != nullptr; }
  lua_State* EnterCall(lua_State* L) { return std::exchange(current_, L); }
  void LeaveCall(lua_State* previous) { current_ = previous; }
  const std::shared_ptr<DomainLife>& life() const { return life_; }
  bool checkStack() const { return checkStack_; }
  void setCheckStack(bool on) { checkStack_ = on; }
  bool allowBytecode() const;

  // Classes.
  ClassInfo* FindClass(size_t typeId) const {
    return typeId < byId_.size() ? byId_[typeId] : nullptr;
  }
  ClassInfo* FindClass(std::type_index type) const;
  ClassInfo* FindClass(std::string_view name) const;
  // Creates the class (and its tables) or returns the registered one. The base must be
  // registered first.
  ClassInfo& DeclareClass(std::string_view name, size_t typeId, std::type_index type, bool isObject,
                          bool abstract, const ClassInfo* base, void* (*toBase)(void*),
                          Object* (*toObject)(void*), void* (*fromObject)(Object*));
  // Adds an overload to the class's function `name` (made on first use and stored in the class
  // table for functions, in the members table for methods).
  BindingFunction& AddFunction(ClassInfo& cls, std::string_view name, BindingKind kind,
                               std::unique_ptr<Overload> overload);
  // A function outside any class, at a dotted global path.
  BindingFunction& AddGlobalFunction(std::string_view path, std::unique_ptr<Overload> overload);
  PropertyInfo& AddProperty(ClassInfo& cls, std::string_view name, bool isStatic,
                            std::unique_ptr<Overload> getter, std::unique_ptr<Overload> setter);
  // A global table of named integers at a dotted path.
  void SetEnum(std::string_view path, const std::vector<std::pair<std::string, long long>>& items);

  // What the reference reads: enumerations (with the C++ type that crosses as each), global
  // functions and hand-described script globals, in registration order.
  void DescribeEnum(EnumDoc doc, std::optional<std::type_index> type);
  void DescribeGlobal(ScriptGlobalDoc doc) { scriptGlobals_.push_back(std::move(doc)); }
  void DescribeGlobalFunction(std::string_view path, std::string folder);
  const std::vector<EnumDoc>& enums() const { return enums_; }
  const std::string* EnumName(std::type_index type) const {
    auto it = enumNames_.find(type);
    return it == enumNames_.end() ? nullptr : &it->second;
  }
  const std::vector<GlobalFunctionDoc>& globalFunctions() const { return globalFunctions_; }
  const std::vector<ScriptGlobalDoc>& scriptGlobals() const { return scriptGlobals_; }
  const std::vector<std::unique_ptr<ClassInfo>>& classes() const { return classes_; }
  const DelegateRegistry& delegates() const { return delegates_; }

  // Boxed values (Invoke arguments).
  void AddBoxedPusher(std::type_index type, BoxedPusher pusher) { pushers_[type] = pusher; }
  void PushBoxed(lua_State* L, const std::any& value) const;

  DelegateRegistry& delegates() { return delegates_; }

  // Registry references of the built-in metatables and identity caches.
  struct Refs {
    int taskMetatable = -1;
    int taskCache = -1;
    int hostFunctionMetatable = -1;
    int instanceMetatables = -1;  // script type -> metatable of its plain instances
  } refs;

  // Value adaptors: host values made from script values that are not userdata of ours (script
  // iterators as routines, script async functions as tasks). Stored as
  // std::function<T(const ScriptValue&)> keyed by T.
  void SetAdaptor(std::type_index type, std::any fn) { adaptors_[type] = std::move(fn); }
  const std::any* FindAdaptor(std::type_index type) const {
    auto it = adaptors_.find(type);
    return it == adaptors_.end() ? nullptr : &it->second;
  }

  // The message of a host exception waiting to be raised as a Lua error.
  std::string& pendingError() { return pendingError_; }

  void ReportStackImbalance(std::string_view where, int delta);
  int stackViolations() const { return stackViolations_; }

  void Write(int level, std::string_view message) const;  // 0 info, 1 warning, 2 error
  std::string& warning() { return warning_; }

 private:
  BindingFunction& Store(std::unique_ptr<BindingFunction> fn);
  // Sets members[name] to the value on top of the stack (popped) in `cls` and in every subclass
  // that does not declare its own member of that name.
  void SetMember(ClassInfo& cls, const std::string& name, bool own);

  lua_State* L_;
  lua_State* current_ = nullptr;
  std::shared_ptr<DomainLife> life_;
  Log* log_;
  std::optional<bool> allowBytecode_;
  bool checkStack_;
  int stackViolations_ = 0;
  std::string pendingError_;
  std::string warning_;
  std::vector<std::unique_ptr<ClassInfo>> classes_;
  std::vector<ClassInfo*> byId_;
  std::unordered_map<std::type_index, ClassInfo*> byType_;
  std::vector<std::unique_ptr<BindingFunction>> functions_;
  std::vector<std::unique_ptr<PropertyInfo>> properties_;
  std::unordered_map<std::string, BindingFunction*> globals_;
  std::unordered_map<std::type_index, BoxedPusher> pushers_;
  DelegateRegistry delegates_;
  std::unordered_map<std::type_index, std::any> adaptors_;
  std::vector<EnumDoc> enums_;
  std::unordered_map<std::type_index, std::string> enumNames_;
  std::vector<GlobalFunctionDoc> globalFunctions_;
  std::vector<ScriptGlobalDoc> scriptGlobals_;
};

}  // namespace detail
}  // namespace hs::script
