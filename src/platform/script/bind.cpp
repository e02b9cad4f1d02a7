/*
 * Carries calls and values between Lua and bound C++ code. A call from Lua enters through a
 * trampoline or a Guarded wrapper and runs in a noexcept function that catches every C++
 * exception, stores its text in the registry's pending error and returns -1. The outer C function
 * then calls RaisePending, so the Lua error starts after the C++ frames have unwound. Host objects
 * and tasks go to Lua as userdata kept in registry caches, so pushing the same one again gives
 * back the same userdata. In the other direction HostCall runs Lua functions under a message
 * handler and turns their failures into ScriptError.
 */
#include "platform/script/bind.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/core/type_name.h"
#include "platform/script/lua_stack_guard.h"
#include "platform/script/trampoline.h"

namespace hs::script {

namespace detail {

// The counter is atomic and shared by the whole process, so ids stay distinct even when types are
// first used on several threads. Numbering starts at 0, so 0 is a real id and cannot mean "none".
size_t NextTypeId() {
  static std::atomic<size_t> next{0};
  return next++;
}

namespace {
// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, because an empty string is found at
// every position and the loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}
}  // namespace

std::string Demangle(const std::type_info& type) {
  std::string s = DemangledName(type);
  // The long string spelling has to go first: it contains the std::__cxx11:: prefix that the next
  // step shortens, and would no longer match after it.
  ReplaceAll(s, "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
             "string");
  ReplaceAll(s, "std::__cxx11::", "std::");
  ReplaceAll(s, "(anonymous namespace)::", "");
  // The longer prefix is removed before the shorter one. In the other order hs::script::Foo would
  // end up as script::Foo.
  ReplaceAll(s, "hs::script::", "");
  ReplaceAll(s, "hs::", "");
  return s;
}

bool ObjectBox::Alive() const {
  // A box without an engine object has no handle to ask, so it counts as alive for as long as the
  // box exists.
  if (!object) return true;
  // Check the handle first: once it has expired `object` may point at freed memory.
  return (strong || !weak.expired()) && object->alive();
}

ObjectBox* ToObjectBox(lua_State* L, int index) {
  return ToBox<ObjectBox>(L, index, BoxKind::Object);
}

// Names a stack value for error messages. Host userdata gives its registered class name, or Task;
// anything else, including userdata that matches none of the box kinds, falls back to Lua's own
// type name.
std::string TypeNameAt(lua_State* L, int index) {
  int t = lua_type(L, index);
  if (t == LUA_TNONE) return "no value";
  if (t == LUA_TUSERDATA) {
    if (auto* box = ToObjectBox(L, index)) return box->cls->name;
    if (auto* value = ToValueHeader(L, index)) return value->cls->name;
    if (ToBox<TaskBox>(L, index, BoxKind::Task)) return "Task";
  }
  return lua_typename(L, t);
}

void ThrowTypeError(lua_State* L, int index, std::string_view expected) {
  throw BadArgument(index, std::string(expected) + " expected, got " + TypeNameAt(L, index));
}

void ThrowNotRegistered(const std::type_info& type) {
  throw std::logic_error("the type " + Demangle(type) +
                         " is not registered with the script domain");
}

// Returns the pointer cast to the wanted class together with its box. With nullable set, nil gives
// an empty result, while a destroyed object gives a null pointer with its box still filled in, so
// a caller can tell the two apart.
ClassRef ToClass(lua_State* L, int index, const ClassInfo& cls, bool nullable) {
  if (lua_isnoneornil(L, index)) {
    if (nullable) return {};
    ThrowTypeError(L, index, cls.name);
  }
  ObjectBox* box = ToObjectBox(L, index);
  if (!box) {
    // Value types have no bases: only the exact class matches.
    if (auto* value = ToValueHeader(L, index); value && value->cls == &cls)
      return {ValueOfHeader(value), nullptr};
    ThrowTypeError(L, index, cls.name);
  }
  // The class is checked before the liveness, so an object of the wrong class is a type error even
  // when it has been destroyed and null would be accepted.
  void* p = box->cls == &cls ? box->ptr : box->cls->CastTo(box->ptr, &cls);
  if (!p) ThrowTypeError(L, index, cls.name);
  if (!box->Alive()) {
    if (nullable) return {nullptr, box};
    throw BadArgument(index, box->cls->name + " object has been destroyed");
  }
  return {p, box};
}

// Looks at the class only. A destroyed object still matches here, and ToClass later decides
// whether it becomes null or an error; nil does not match.
bool IsClassValue(lua_State* L, int index, const ClassInfo& cls) {
  if (ObjectBox* box = ToObjectBox(L, index)) return box->cls->DerivesFrom(&cls);
  ValueHeader* value = ToValueHeader(L, index);
  return value && value->cls == &cls;
}

// The result is empty when the box holds only a weak handle and the object is already gone, so
// callers must test it.
std::shared_ptr<void> OwnerOf(const ObjectBox& box) {
  if (box.strong) return box.strong;
  return std::shared_ptr<void>(box.weak.lock());
}

void PushClassValue(lua_State* L, const ClassInfo& staticCls, void* ptr, Object* object,
                    std::shared_ptr<void> strong) {
  BindingRegistry& reg = RegistryOf(L);
  const ClassInfo* cls = &staticCls;
  std::weak_ptr<Object> weak;
  if (object) {
    // The most derived registered class, so that every method of the object is reachable.
    if (const ClassInfo* dyn = reg.FindClass(std::type_index(typeid(*object)));
        dyn && dyn != cls && dyn->DerivesFrom(cls)) {
      // The derived class may see the object at another address than the base does, so the class
      // and the pointer are changed together or not at all.
      if (void* p = dyn->fromObject(object)) {
        cls = dyn;
        ptr = p;
      }
    }
    // weak_from_this gives an empty handle when no shared_ptr owns the object. Without a strong
    // owner either, the box could not notice the object's destruction, so the push is refused.
    weak = object->weak_from_this();
    if (weak.expired() && !strong)
      throw std::logic_error("the engine object '" + object->name() +
                             "' is not owned by a shared_ptr and cannot cross to Lua");
  }
  // The cache key must be the same whichever class the pointer came in as. Engine objects use
  // their Object address; other values are cast to the root class, since a base and a derived
  // pointer to one value can differ.
  const ClassInfo* root = cls->root();
  void* key = object ? static_cast<void*>(object) : cls->CastTo(ptr, root);

  lua_rawgeti(L, LUA_REGISTRYINDEX, root->cacheRef);
  if (lua_rawgetp(L, -1, key) == LUA_TUSERDATA) {
    ObjectBox* box = ToObjectBox(L, -1);
    // An expired handle means the old object is gone and this one took its address.
    bool same = box && (!object || box->strong ||
                        (!box->weak.owner_before(weak) && !weak.owner_before(box->weak)));
    if (same) {
      // The value was first pushed as a base class and is now known to be a more derived one. The
      // existing userdata is upgraded in place, so references that scripts already hold gain the
      // derived members too.
      if (cls != box->cls && cls->DerivesFrom(box->cls)) {
        box->cls = cls;
        box->ptr = ptr;
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
        lua_setmetatable(L, -2);
      }
      if (strong && !box->strong) box->strong = std::move(strong);
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  // The box is filled completely before it gets its metatable. A collection in between therefore
  // cannot run a finalizer on a half-built box.
  auto* box = new (lua_newuserdatauv(L, sizeof(ObjectBox), 0)) ObjectBox();
  box->cls = cls;
  box->ptr = ptr;
  box->object = object;
  box->weak = std::move(weak);
  box->strong = std::move(strong);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

// Pushes the task's cached userdata if it has one. In that case the pushResult and valueType given
// here are ignored and those of the first push stay in force.
void PushTask(lua_State* L, std::shared_ptr<TaskStateBase> state,
              void (*pushResult)(lua_State*, TaskStateBase&), const std::type_info& valueType) {
  BindingRegistry& reg = RegistryOf(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reg.refs.taskCache);
  if (lua_rawgetp(L, -1, state.get()) == LUA_TUSERDATA) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  // The key is taken now because the move into the box below leaves state empty.
  void* key = state.get();
  auto* box = new (lua_newuserdatauv(L, sizeof(TaskBox), 0)) TaskBox();
  box->state = std::move(state);
  box->pushResult = pushResult;
  box->valueType = &valueType;
  lua_rawgeti(L, LUA_REGISTRYINDEX, reg.refs.taskMetatable);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

// The callable lives in a userdata that is the closure's only upvalue, so it stays alive as long
// as the Lua function does. The type is kept by address and must outlive the box.
void PushHostFunction(lua_State* L, std::unique_ptr<BindingFunction> fn, const std::type_info& type,
                      const void* target) {
  auto* box = new (lua_newuserdatauv(L, sizeof(HostFunctionBox), 0)) HostFunctionBox();
  box->fn = std::move(fn);
  box->type = &type;
  box->target = target;
  lua_rawgeti(L, LUA_REGISTRYINDEX, RegistryOf(L).refs.hostFunctionMetatable);
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, &HostTrampoline, 1);
}

// Recognizes a host function by its C entry point and gives null for any other value. The returned
// box is kept alive by the closure, not by the stack, so it is valid only while that function is
// reachable.
const HostFunctionBox* ToHostFunction(lua_State* L, int index) {
  if (lua_tocfunction(L, index) != &HostTrampoline) return nullptr;
  if (!lua_getupvalue(L, index, 1)) return nullptr;
  auto* box = ToBox<HostFunctionBox>(L, -1, BoxKind::HostFunction);
  lua_pop(L, 1);
  return box;
}

// ---- Calls: overload resolution, the trampoline, error messages -----------------------------

int BindingFunction::Invoke(lua_State* L, int base) const {
  // A sole overload is called without matching, so wrong arguments reach its converters, which can
  // name the bad argument instead of reporting that no overload fits.
  if (single) return single->call(L, *single, base);
  // base is the slot of self for methods and of the first argument otherwise. With base 1 and
  // three values on the stack, a method has first = 2 and nargs = 2, a plain function first = 1
  // and nargs = 3. A method called with an empty stack would give -1, hence the clamp to 0. The
  // first overload that matches wins, so their order matters.
  int first = base + (method() ? 1 : 0);
  int nargs = std::max(0, lua_gettop(L) - first + 1);
  for (const auto& o : overloads)
    if (!o->match || o->match(L, first, nargs)) return o->call(L, *o, base);
  std::string types;
  for (int i = first; i < first + nargs; ++i) types += (i > first ? ", " : "") + TypeNameAt(L, i);
  throw std::runtime_error("no overload of '" + name + "' takes (" + types + ")");
}

namespace {

std::string FormatBadArgument(const BindingFunction& fn, int base, const BadArgument& e) {
  if (fn.kind == BindingKind::Setter || fn.kind == BindingKind::StaticSetter)
    return "bad value for '" + fn.name + "' (" + e.text + ")";
  if (fn.method() && e.index == base) return "bad self to '" + fn.name + "' (" + e.text + ")";
  // Turns a stack slot into the number the script author sees. With base 1, slot 2 is argument #1
  // of a method, because self is not counted, but argument #2 of a plain function.
  int n = e.index - base + (fn.method() ? 0 : 1);
  return "bad argument #" + std::to_string(n) + " to '" + fn.name + "' (" + e.text + ")";
}

// Called inside a catch handler: keeps the message for RaisePending.
void StoreCurrentError(lua_State* L, const BindingFunction* fn, int base) noexcept {
  std::string& out = RegistryOf(L).pendingError();
  // Rethrows the exception being handled, so that one function can sort it by type for all
  // callers. Calling this outside a catch handler would end the program.
  try {
    throw;
  } catch (const BadArgument& e) {
    out = fn ? FormatBadArgument(*fn, base, e) : e.text;
  } catch (const std::exception& e) {
    out = e.what();
  } catch (...) {
    out = "unknown host error";
  }
}

int CallBinding(lua_State* L, const BindingFunction& fn, int base) {
  BindingRegistry& reg = RegistryOf(L);
  if (!reg.checkStack()) return fn.Invoke(L, base);
  LuaStackGuard guard(L, reg, fn.name);
  return guard.Expect(fn.Invoke(L, base));
}

// Finalizers run while the domain closes; what they would make of the shell's (tasks, routines,
// host values in userdata that Lua no longer finalizes) would outlive the domain or leak.
void RefuseWhileClosing(const BindingRegistry& reg) {
  if (!reg.life()->L) throw ScriptError("the script domain is being disposed: no shell calls");
}

// Returns the number of results, or -1 when an error message is waiting for RaisePending. Calls
// can nest, so the previous state is put back on both the normal and the failing path.
int DispatchBinding(lua_State* L, const BindingFunction& fn) noexcept {
  BindingRegistry& reg = RegistryOf(L);
  lua_State* previous = reg.EnterCall(L);
  int n;
  try {
    RefuseWhileClosing(reg);
    n = CallBinding(L, fn, 1);
  } catch (...) {
    StoreCurrentError(L, &fn, 1);
    n = -1;
  }
  reg.LeaveCall(previous);
  return n;
}

// The binding whose error is being reported, for argument messages.
struct Context {
  // Stays null until CallIn picks a binding. An argument error raised before that is reported with
  // its bare text, without a function name or position.
  const BindingFunction* fn = nullptr;
  int base = 1;
};
using Body = int (*)(lua_State* L, Context& ctx);

int RunGuarded(lua_State* L, Body body) noexcept {
  BindingRegistry& reg = RegistryOf(L);
  lua_State* previous = reg.EnterCall(L);
  Context ctx;
  int n;
  try {
    RefuseWhileClosing(reg);
    n = body(L, ctx);
  } catch (...) {
    StoreCurrentError(L, ctx.fn, ctx.base);
    n = -1;
  }
  reg.LeaveCall(previous);
  return n;
}

// A Lua C function around `B`: no C++ object is alive when it raises.
template <Body B>
int Guarded(lua_State* L) {
  int n = RunGuarded(L, B);
  return n >= 0 ? n : RaisePending(L);
}

int CallIn(lua_State* L, Context& ctx, const BindingFunction& fn, int base) {
  // Recorded before the call, so that an exception thrown inside it is worded for this binding and
  // this base.
  ctx.fn = &fn;
  ctx.base = base;
  return CallBinding(L, fn, base);
}

// Pushes registry[ref][key at index 2] raw; returns its type.
int RawLookup(lua_State* L, int ref) {
  // Leaves two values on the stack, the table and the result. Callers either pop both or remove
  // the table from under the result.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushvalue(L, 2);
  return lua_rawget(L, -2);
}

// Stack: the object, the key, its property (light userdata).
int PropertyGetBody(lua_State* L, Context& ctx) {
  auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, 3));
  // The property pointer has to be read before this line, which drops it from slot 3.
  lua_settop(L, 2);
  return CallIn(L, ctx, *p->getter, 1);
}

// Stack: the object, the key, the value, its member (upvalue 1 is the members table).
int ObjectNewIndexBody(lua_State* L, Context& ctx) {
  const ClassInfo* cls = nullptr;
  if (ObjectBox* box = ToObjectBox(L, 1))
    cls = box->cls;
  else if (ValueHeader* value = ToValueHeader(L, 1))
    cls = value->cls;
  if (!cls) throw std::runtime_error("this object can no longer be used");
  if (lua_type(L, 2) != LUA_TSTRING)
    throw std::runtime_error(cls->name + " fields have string names");
  std::string key = lua_tostring(L, 2);
  int t = lua_type(L, 4);
  if (t == LUA_TFUNCTION)
    throw std::runtime_error("cannot assign to method '" + key + "' of " + cls->name);
  if (t != LUA_TLIGHTUSERDATA) throw std::runtime_error(cls->name + " has no field '" + key + "'");
  auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, 4));
  if (!p->setter)
    throw std::runtime_error("property '" + p->name + "' of " + cls->name + " is read-only");
  // Reduces object, key, value, member to object, value. The setter then finds self at slot 1 and
  // the new value at slot 2, like an ordinary method call with base 1.
  lua_settop(L, 3);
  lua_remove(L, 2);
  return CallIn(L, ctx, *p->setter, 1);
}

int ObjectToStringBody(lua_State* L, Context&) {
  ObjectBox* box = ToObjectBox(L, 1);
  std::string s;
  // The order of these tests matters: the object may be asked for its name only after the box is
  // known to exist and the object to be alive.
  if (!box)
    s = "userdata (collected)";
  else if (!box->Alive())
    s = box->cls->name + " (destroyed)";
  else if (box->object)
    s = box->object->name() + " (" + box->cls->name + ")";
  else
    s = box->cls->name + ": " + std::to_string(reinterpret_cast<uintptr_t>(box->ptr));
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

const ClassInfo* UpvalueClass(lua_State* L) {
  return static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int StaticIndexBody(lua_State* L, Context& ctx) {
  const ClassInfo* cls = UpvalueClass(L);
  if (lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  // Walks from the class to its root, so the nearest definition wins. At each level a base's own
  // table comes first, then static properties, then instance methods. The class's own table is
  // skipped at the start, since Lua asks here only after missing the key there. Instance
  // properties are passed over because there is no object to read them from.
  for (const ClassInfo* c = cls; c; c = c->base) {
    if (c != cls) {
      if (RawLookup(L, c->tableRef) != LUA_TNIL) {
        lua_remove(L, -2);
        return 1;
      }
      lua_pop(L, 2);
    }
    if (RawLookup(L, c->staticPropsRef) == LUA_TLIGHTUSERDATA) {
      auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
      lua_pop(L, 2);
      // A static getter takes no arguments, so its base lies just above the stack. With the class
      // table and the key on it the base is 3, which gives 2 - 3 + 1 = 0 arguments.
      return CallIn(L, ctx, *p->getter, lua_gettop(L) + 1);
    }
    lua_pop(L, 2);
    // `Class.Method(obj, ...)` reaches instance methods too.
    if (RawLookup(L, c->membersRef) == LUA_TFUNCTION) {
      lua_remove(L, -2);
      return 1;
    }
    lua_pop(L, 2);
  }
  lua_pushnil(L);
  return 1;
}

int StaticNewIndexBody(lua_State* L, Context& ctx) {
  const ClassInfo* cls = UpvalueClass(L);
  if (lua_type(L, 2) != LUA_TSTRING)
    throw std::runtime_error("fields of class " + cls->name + " have string names");
  // Fixes the slots as class table, key and value. A static setter is called with base 3, which
  // makes the value its first argument, and the raw store at the end expects key and value on top.
  lua_settop(L, 3);
  for (const ClassInfo* c = cls; c; c = c->base) {
    if (RawLookup(L, c->staticPropsRef) == LUA_TLIGHTUSERDATA) {
      auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
      lua_pop(L, 2);
      if (!p->setter)
        throw std::runtime_error("property '" + p->name + "' of " + cls->name + " is read-only");
      return CallIn(L, ctx, *p->setter, 3);
    }
    lua_pop(L, 2);
  }
  // Scripts may add their own fields to a class table.
  lua_rawset(L, 1);
  return 0;
}

int ClassToStringBody(lua_State* L, Context&) {
  std::string s = "class " + UpvalueClass(L)->name;
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

std::string ErrorMessage(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

int TaskIndexBody(lua_State* L, Context&) {
  auto* box = ToBox<TaskBox>(L, 1, BoxKind::Task);
  if (!box || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  std::string_view key = lua_tostring(L, 2);
  TaskStateBase& state = *box->state;
  if (key == "IsCompleted") {
    lua_pushboolean(L, state.IsCompleted());
  } else if (key == "IsFaulted") {
    lua_pushboolean(L, state.IsFaulted());
  } else if (key == "Result") {
    if (!state.IsCompleted()) throw std::runtime_error("the task has not completed");
    box->pushResult(L, state);
  } else if (key == "Exception") {
    if (!state.IsFaulted()) {
      lua_pushnil(L);
    } else {
      std::string m = ErrorMessage(state.Error());
      lua_pushlstring(L, m.data(), m.size());
    }
  } else if (key == "ContinueWith") {
    lua_pushcfunction(L, &TaskContinueWith);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int TaskToStringBody(lua_State* L, Context&) {
  auto* box = ToBox<TaskBox>(L, 1, BoxKind::Task);
  // Faulted is tested before completed, so a failure still shows if the state counts as both.
  const char* s = !box                        ? "Task (collected)"
                  : box->state->IsFaulted()   ? "Task (faulted)"
                  : box->state->IsCompleted() ? "Task (completed)"
                                              : "Task (running)";
  lua_pushstring(L, s);
  return 1;
}

int TaskContinueWithBody(lua_State* L, Context&) {
  auto* box = ToBox<TaskBox>(L, 1, BoxKind::Task);
  if (!box)
    throw std::runtime_error("bad self to 'ContinueWith' (Task expected, got " + TypeNameAt(L, 1) +
                             ")");
  if (lua_type(L, 2) != LUA_TFUNCTION)
    throw std::runtime_error("bad argument #1 to 'ContinueWith' (function expected, got " +
                             TypeNameAt(L, 2) + ")");
  ScriptValue fn = ScriptValue::FromStack(L, 2);
  // The continuation is handed to the task state itself. A strong handle captured in it could make
  // the state keep itself alive, so it is locked only when the continuation runs.
  std::weak_ptr<TaskStateBase> weak = box->state;
  // Copied out of the box because the userdata may be collected before the task completes.
  auto pushResult = box->pushResult;
  const std::type_info* type = box->valueType;
  // Runs on the completing (main) thread; a failing continuation is reported, not thrown into
  // whoever completed the task.
  box->state->OnCompleted([fn = std::move(fn), weak, pushResult, type] {
    auto state = weak.lock();
    if (!state || !fn.alive()) return;
    lua_State* S = fn.state();
    try {
      // HostCall pushes the message handler when it is built, so it must come before the function
      // and the task are pushed.
      HostCall call(S);
      fn.Push(S);
      PushTask(S, state, pushResult, *type);
      call.PCall(1, 0);
    } catch (...) {
      RegistryOf(S).Write(
          2, "Unhandled error in a task continuation: " + ErrorMessage(std::current_exception()));
    }
  });
  return 0;
}

// A finalizer runs inside a Lua frame like a binding call: what the host value's destructor may
// call back into the script sees it as one.
template <class B>
void DestroyBox(lua_State* L, BoxKind kind) {
  if (auto* box = ToBox<B>(L, 1, kind)) {
    BindingRegistry& reg = RegistryOf(L);
    lua_State* previous = reg.EnterCall(L);
    box->~B();
    reg.LeaveCall(previous);
    // A finalized userdata can still be reached from another finalizer: make it unusable.
    new (static_cast<void*>(box)) BoxKind{};
  }
}

}  // namespace

// Must run with no C++ object alive in the calling frames, since lua_error may jump past
// destructors. The text is copied into Lua before the pending message is cleared, and gets the
// position of the calling Lua code in front when there is one.
int RaisePending(lua_State* L) {
  std::string& message = RegistryOf(L).pendingError();
  luaL_where(L, 1);
  lua_pushlstring(L, message.data(), message.size());
  message.clear();
  lua_concat(L, 2);
  return lua_error(L);
}

int Trampoline(lua_State* L) {
  const auto* fn = static_cast<const BindingFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = DispatchBinding(L, *fn);
  return n >= 0 ? n : RaisePending(L);
}

int HostTrampoline(lua_State* L) {
  auto* box = ToBox<HostFunctionBox>(L, lua_upvalueindex(1), BoxKind::HostFunction);
  // The box can be finalized while the closure is still reachable from another finalizer, so a
  // missing box is reported as an error here.
  if (!box) return luaL_error(L, "this host callback has been collected");
  int n = DispatchBinding(L, *box->fn);
  return n >= 0 ? n : RaisePending(L);
}

// Methods come back from one raw lookup without any host code; only properties run a getter.
int ObjectIndex(lua_State* L) {
  lua_settop(L, 2);
  // The lookup replaces this copy of the key, so a property lands in slot 3, where PropertyGetBody
  // reads it. An unknown name returns nil from the same lookup.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) return 1;
  return Guarded<&PropertyGetBody>(L);
}
int ObjectNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return Guarded<&ObjectNewIndexBody>(L);
}
int ObjectToString(lua_State* L) {
  return Guarded<&ObjectToStringBody>(L);
}
int IndexMember(lua_State* L) {
  return ObjectIndex(L);
}
int NewIndexMember(lua_State* L) {
  return ObjectNewIndex(L);
}

// Builds a new metatable for a value class and puts it in place of the registered one. The members
// table must already exist. Userdata created earlier keep the old metatable, so this belongs
// before the first value is pushed.
void SetValueMetatable(BindingRegistry& registry, ClassInfo& cls, lua_CFunction index,
                       lua_CFunction newindex, std::span<const ValueMetamethod> metamethods) {
  lua_State* L = registry.state();
  lua_createtable(L, 0, static_cast<int>(metamethods.size()) + 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.membersRef);
  lua_pushcclosure(L, index, 1);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.membersRef);
  lua_pushcclosure(L, newindex, 1);
  lua_setfield(L, -2, "__newindex");
  for (const auto& m : metamethods) {
    // Each metamethod closure gets the metatable as upvalue 1 and the class as upvalue 2, so it
    // can reach both without a registry lookup.
    lua_pushvalue(L, -1);
    lua_pushlightuserdata(L, &cls);
    lua_pushcclosure(L, m.fn, 2);
    lua_setfield(L, -2, m.name);
  }
  lua_pushstring(L, cls.name.c_str());
  lua_setfield(L, -2, "__name");
  // With this field set, getmetatable in a script returns the class name instead of the table, and
  // setmetatable is refused.
  lua_pushstring(L, cls.name.c_str());
  lua_setfield(L, -2, "__metatable");
  // No __gc: the values hold nothing to release, and a finalizer would make each one dearer.
  luaL_unref(L, LUA_REGISTRYINDEX, cls.metatableRef);
  cls.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}
int StaticIndex(lua_State* L) {
  return Guarded<&StaticIndexBody>(L);
}
int StaticNewIndex(lua_State* L) {
  return Guarded<&StaticNewIndexBody>(L);
}
int ClassToString(lua_State* L) {
  return Guarded<&ClassToStringBody>(L);
}
int TaskIndex(lua_State* L) {
  return Guarded<&TaskIndexBody>(L);
}
int TaskToString(lua_State* L) {
  return Guarded<&TaskToStringBody>(L);
}
int TaskContinueWith(lua_State* L) {
  return Guarded<&TaskContinueWithBody>(L);
}

int ObjectGc(lua_State* L) {
  DestroyBox<ObjectBox>(L, BoxKind::Object);
  return 0;
}
int TaskGc(lua_State* L) {
  DestroyBox<TaskBox>(L, BoxKind::Task);
  return 0;
}
int HostFunctionGc(lua_State* L) {
  DestroyBox<HostFunctionBox>(L, BoxKind::HostFunction);
  return 0;
}

// True for nil, for a missing argument and for an object that has been destroyed, which Lua itself
// would still treat as a non-nil value.
int IsNullFunction(lua_State* L) {
  bool null = lua_isnoneornil(L, 1);
  if (auto* box = ToObjectBox(L, 1)) null = !box->Alive();
  lua_pushboolean(L, null);
  return 1;
}

// Runs at the point of the error, before the stack unwinds, so the traceback still shows the
// failing frames. The converted text is left on the stack because msg points into it. Level 1
// leaves the handler itself out of the trace.
int MessageHandler(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
      msg = lua_tostring(L, -1);
    else
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

}  // namespace detail

CallBatch::~CallBatch() {
  // Batches form a chain through outer_, so they must end in the reverse order of their creation.
  // The handler is removed only if it is still in its slot, as the stack may have been cut below
  // it meanwhile.
  current_ = outer_;
  if (L_ && lua_gettop(L_) >= handler_ && lua_tocfunction(L_, handler_) == &detail::MessageHandler)
    lua_remove(L_, handler_);
}

// Detaches every batch in the chain that uses this state, so that their destructors do not touch
// it. Marking them spent keeps Begin from starting them again.
void CallBatch::Forget(lua_State* L) {
  for (CallBatch* b = current_; b; b = b->outer_) {
    if (b->L_ != L) continue;
    b->L_ = nullptr;
    b->spent_ = true;
  }
}

int CallBatch::Begin(lua_State* L, const detail::BindingRegistry& registry) {
  // Only on the main state with no binding call under way, where the top of the stack belongs to
  // no Lua frame; one state per batch.
  lua_Debug ar;
  // lua_getstack succeeds at level 0 when any function is running, so a nonzero result rules the
  // batch out. The 0 returned is not a valid stack slot and tells the caller that no shared
  // handler is available.
  if (L_ || spent_ || L != registry.state() || registry.inBindingCall() || lua_getstack(L, 0, &ar))
    return 0;
  lua_pushcfunction(L, &detail::MessageHandler);
  L_ = L;
  handler_ = lua_gettop(L);
  return handler_;
}

namespace detail {

HostCall::HostCall(lua_State* L) : L_(L), top_(lua_gettop(L)) {
  // The handler has to lie below the function and its arguments. With four values already on the
  // stack it takes slot 5 and the function goes to slot 6.
  lua_pushcfunction(L, &MessageHandler);
  handler_ = top_ + 1;
}

void HostCall::PCall(int nargs, int nresults) {
  if (lua_pcall(L_, nargs, nresults, handler_) != LUA_OK) ThrowError(L_);
}

// Leaves the error value on the stack. The length is passed along so that text with embedded zeros
// is kept whole, and an error value that is neither string nor number gives a fixed text.
void ThrowError(lua_State* L) {
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  throw ScriptError(s ? std::string(s, n) : std::string("unknown Lua error"));
}

void ThrowPoppedError(lua_State* L, int n) {
  size_t size = 0;
  const char* s = lua_tolstring(L, -1, &size);
  // The text is copied before the pop, because Lua may free the string once it is off the stack.
  // The count n includes the error value itself.
  std::string message = s ? std::string(s, size) : std::string("unknown Lua error");
  lua_pop(L, n);
  throw ScriptError(std::move(message));
}

}  // namespace detail

// ---- Converters with out-of-line parts ------------------------------------------------------

TypeArg Converter<TypeArg>::get(lua_State* L, int i) {
  // A class table is known by a light userdata under __hsclass in its metatable. The lookup is
  // raw, so no script metamethod can run, and an ordinary table fails with the same type error as
  // any other value.
  if (lua_type(L, i) == LUA_TTABLE && lua_getmetatable(L, i)) {
    lua_pushliteral(L, "__hsclass");
    const detail::ClassInfo* cls = nullptr;
    if (lua_rawget(L, -2) == LUA_TLIGHTUSERDATA)
      cls = static_cast<const detail::ClassInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    if (cls) return TypeArg{cls};
  }
  detail::ThrowTypeError(L, i, "class table");
}

bool Converter<TypeArg>::check(lua_State* L, int i) {
  // When there is no metatable lua_getmetatable pushes nothing, so this early return leaves the
  // stack as it was.
  if (lua_type(L, i) != LUA_TTABLE || !lua_getmetatable(L, i)) return false;
  lua_pushliteral(L, "__hsclass");
  bool is = lua_rawget(L, -2) == LUA_TLIGHTUSERDATA;
  lua_pop(L, 2);
  return is;
}

std::any Converter<std::any>::get(lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return {};
    case LUA_TBOOLEAN:
      return lua_toboolean(L, i) != 0;
    case LUA_TNUMBER:
      // Lua's two number kinds stay apart: 3 arrives as int64_t and 3.0 as double, so a caller's
      // any_cast must name the right one.
      if (lua_isinteger(L, i)) return static_cast<int64_t>(lua_tointeger(L, i));
      return static_cast<double>(lua_tonumber(L, i));
    case LUA_TSTRING:
      return Converter<std::string>::get(L, i);
    case LUA_TUSERDATA:
      // A destroyed object becomes an empty Ref inside a filled any, while nil becomes an any
      // without a value. Userdata with no engine object behind it falls through and is kept as a
      // ScriptValue.
      if (auto* box = detail::ToObjectBox(L, i); box && box->object)
        return box->Alive() ? Ref<Object>(box->object) : Ref<Object>();
      [[fallthrough]];
    default:
      return ScriptValue::FromStack(L, i);
  }
}

}  // namespace hs::script
