#include "platform/script/script_domain.h"

#include <cstring>

#include "platform/core/log.h"
#include "platform/script/bind.h"
#include "platform/script/trampoline.h"

namespace hs::script {

namespace {

using detail::BindingRegistry;
using detail::RegistryOf;

#ifdef NDEBUG
// The stack balance check follows this value when the options leave checkStackBalance unset.
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

void Emit(lua_State* L, int level, const char* s, size_t n) noexcept {
  try {
    RegistryOf(L).Write(level, std::string_view(s, n));
  } catch (...) {
    // Logging must not turn into a Lua error.
  }
}

// print and Log.*: one log line, the arguments converted as tostring does, tab-separated. Only
// Lua API calls here, so a failing __tostring raises its Lua error safely.
int WriteLine(lua_State* L, int level) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    // Pushes the text of argument i, which luaL_addvalue then pops into the buffer; print(1, nil)
    // gives "1", a tab and "nil".
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  // The joined string stays on the stack while Emit reads it, which keeps the pointer valid.
  // Passing the length preserves embedded zero bytes.
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  Emit(L, level, s, len);
  return 0;
}

int Print(lua_State* L) {
  return WriteLine(L, 0);
}
int LogInfo(lua_State* L) {
  return WriteLine(L, 0);
}
int LogWarning(lua_State* L) {
  return WriteLine(L, 1);
}
int LogError(lua_State* L) {
  return WriteLine(L, 2);
}

// Lua warnings (`warn`, errors in finalizers) become log warnings; "@on"/"@off" are ignored.
void Warn(void* ud, const char* msg, int tocont) {
  auto* reg = static_cast<BindingRegistry*>(ud);
  try {
    // Lua may deliver one warning in pieces, with tocont set on those before the last. They gather
    // in the registry's string and go out as one line: "a" with tocont, then "b", logs "ab". The
    // '@' test needs an empty buffer, so a last piece that starts with '@' is kept as text.
    std::string& pending = reg->warning();
    if (pending.empty() && !tocont && msg[0] == '@') return;
    pending += msg;
    if (!tocont) {
      reg->Write(1, pending);
      pending.clear();
    }
  } catch (...) {
  }
}

// `load` always in text mode unless precompiled chunks are allowed (bytecode can crash Lua).
int SafeLoad(lua_State* L) {
  if (!RegistryOf(L).allowBytecode()) {
    // Padding to three arguments creates the mode slot. An omitted fourth argument must stay
    // omitted, because load takes an explicit nil there as the chunk's environment.
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
  }
  // Upvalue 1 is the original load, moved below the arguments. After the call the stack holds just
  // its results, so nil plus a message for a syntax error passes through unchanged.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void Require(lua_State* L, const char* name, lua_CFunction open) {
  luaL_requiref(L, name, open, 1);
  lua_pop(L, 1);
}

// Runs protected, so that a failure while opening is an error and not a panic.
int OpenSafeLibraries(lua_State* L) {
  Require(L, LUA_GNAME, luaopen_base);
  Require(L, LUA_COLIBNAME, luaopen_coroutine);
  Require(L, LUA_TABLIBNAME, luaopen_table);
  Require(L, LUA_STRLIBNAME, luaopen_string);
  Require(L, LUA_UTF8LIBNAME, luaopen_utf8);
  Require(L, LUA_MATHLIBNAME, luaopen_math);

  // os: only the clock and calendar functions.
  luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
  lua_createtable(L, 0, 3);
  for (const char* name : {"time", "clock", "date"}) {
    // The module lies below the new table, so -2 is the module here; once the value is pushed, -2
    // in the next line is the new table.
    lua_getfield(L, -2, name);
    lua_setfield(L, -2, name);
  }
  lua_setglobal(L, LUA_OSLIBNAME);
  lua_pop(L, 1);

  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  // The original load survives as SafeLoad's upvalue while the global name is replaced, so scripts
  // calling load go through the mode handling.
  lua_getglobal(L, "load");
  lua_pushcclosure(L, &SafeLoad, 1);
  lua_setglobal(L, "load");

  lua_pushcfunction(L, &Print);
  lua_setglobal(L, "print");
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, &LogInfo);
  lua_setfield(L, -2, "Info");
  lua_pushcfunction(L, &LogWarning);
  lua_setfield(L, -2, "Warning");
  lua_pushcfunction(L, &LogError);
  lua_setfield(L, -2, "Error");
  lua_setglobal(L, "Log");
  lua_pushcfunction(L, &detail::IsNullFunction);
  lua_setglobal(L, "IsNull");
  return 0;
}

// The metatables and caches of tasks and host callbacks.
int MakeBuiltinTables(lua_State* L) {
  auto& reg = RegistryOf(L);
  lua_newtable(L);
  lua_pushcfunction(L, &detail::TaskIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &detail::TaskToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, &detail::TaskGc);
  lua_setfield(L, -2, "__gc");
  // With a __metatable field, getmetatable returns this string and setmetatable refuses to replace
  // the table, so scripts do not get at the __gc entry that way.
  lua_pushliteral(L, "Task");
  lua_setfield(L, -2, "__metatable");
  lua_pushliteral(L, "Task");
  lua_setfield(L, -2, "__name");
  reg.refs.taskMetatable = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);
  lua_newtable(L);
  // Weak values: being in this cache does not by itself keep a value from being collected.
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  reg.refs.taskCache = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);
  lua_pushcfunction(L, &detail::HostFunctionGc);
  lua_setfield(L, -2, "__gc");
  lua_pushliteral(L, "callback");
  lua_setfield(L, -2, "__metatable");
  reg.refs.hostFunctionMetatable = luaL_ref(L, LUA_REGISTRYINDEX);

  // Per script type: the metatable of instances made without `new` ({__index = T}).
  lua_newtable(L);
  lua_newtable(L);
  // Weak keys let an unused script type be collected although its cached metatable points back to
  // it through __index: Lua keeps such a value only while its key is reachable from elsewhere.
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  reg.refs.instanceMetatables = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// (path) -> the value at a dotted global path, nil when a part is missing. Raw lookups.
int LookupPath(lua_State* L) {
  size_t n = 0;
  const char* s = lua_tolstring(L, 1, &n);
  const char* end = s + n;
  lua_pushglobaltable(L);
  // One table or value is on top at the start of each pass. For "Game.Player" the first pass
  // replaces the globals table with Game, the second replaces Game with Player and returns it. A
  // non-table before the last part gives nil; the last part may be a value of another type.
  for (const char* p = s;;) {
    const void* found = std::memchr(p, '.', static_cast<size_t>(end - p));
    const char* dot = static_cast<const char*>(found);
    if (!lua_istable(L, -1)) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushlstring(L, p, static_cast<size_t>((dot ? dot : end) - p));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!dot) return 1;
    p = dot + 1;
  }
}

// (typeName, methodName) -> type, method. The method lookup may inherit through the script's
// own metatables, so this runs protected.
int LookupMethod(lua_State* L) {
  lua_pushcfunction(L, &LookupPath);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
  } else {
    // Keeps the result count at two, so Invoke can test the top slot for a function in either
    // case.
    lua_pushnil(L);
  }
  return 2;
}

// (instance, name, parameterCount) -> the method, or nil. Protected: indexing may run the script's
// own __index.
int FindInstanceMethod(lua_State* L) {
  lua_settop(L, 3);
  int t = lua_type(L, 1);
  if (t != LUA_TTABLE && t != LUA_TUSERDATA) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, 2);
  lua_gettable(L, 1);
  if (!lua_isfunction(L, -1)) {
    lua_pushnil(L);
    return 1;
  }
  lua_Debug ar;
  // lua_getinfo with ">" pops the function it examines, so it gets a copy. The hidden self counts
  // as a parameter: for parameterCount 1, `function T:OnMsg(v)` has nparams 2 and matches. C
  // functions report themselves as vararg and pass.
  lua_pushvalue(L, -1);
  lua_getinfo(L, ">u", &ar);
  if (!ar.isvararg && static_cast<lua_Integer>(ar.nparams) != lua_tointeger(L, 3) + 1)
    lua_pushnil(L);
  return 1;
}

// (typeName) -> a new instance; see ScriptDomain::Instantiate for the convention.
int InstantiateScript(lua_State* L) {
  lua_settop(L, 1);
  lua_pushcfunction(L, &LookupPath);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);  // 2: T
  if (!lua_istable(L, 2)) return luaL_error(L, "script type '%s' not found", lua_tostring(L, 1));
  // A lookup that honours metatables, so a type may inherit `new` from a base; T itself is still
  // what gets passed below.
  lua_getfield(L, 2, "new");  // 3
  if (lua_isfunction(L, 3)) {
    lua_Debug ar;
    lua_pushvalue(L, 3);
    lua_getinfo(L, ">u", &ar);
    // `function T:new()` declares self and receives T, while `function T.new()` has no parameters
    // and is called without arguments. A purely vararg `new` also reports 0 and gets none.
    if (ar.nparams > 0) {
      lua_pushvalue(L, 2);
      lua_call(L, 1, 1);
    } else {
      lua_call(L, 0, 1);
    }
    if (lua_isnil(L, -1)) return luaL_error(L, "%s.new() returned nil", lua_tostring(L, 1));
    return 1;
  }
  lua_pop(L, 1);
  lua_newtable(L);  // 3: the instance
  lua_pushliteral(L, "__index");
  // A raw lookup, so an __index inherited from a base does not count: using T as the metatable
  // works only if T holds the field itself.
  if (lua_rawget(L, 2) != LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushvalue(L, 2);  // T is its own instances' metatable
  } else {
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, RegistryOf(L).refs.instanceMetatables);
    lua_pushvalue(L, 2);
    // The cache is keyed by T, so instances of one type share a metatable. On a miss a new one is
    // built and stored, with the cache at -4 below the table, the key and the value.
    if (lua_rawget(L, -2) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_createtable(L, 0, 1);
      lua_pushvalue(L, 2);
      lua_setfield(L, -2, "__index");
      lua_pushvalue(L, 2);
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_remove(L, -2);
  }
  lua_setmetatable(L, 3);
  // The metatable is already set here, so ctor can call the type's other methods on self. Its
  // results are dropped and the instance in slot 3 is what gets returned.
  lua_getfield(L, 2, "ctor");
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
  } else {
    lua_pop(L, 1);
  }
  return 1;
}

// An object method that reads the userdata without requiring it alive.
struct RawOverload final : detail::Overload {
  int (*fn)(lua_State* L, int base);
  // Setting call here is what makes the downcast in Call valid: that function pointer is installed
  // by RawOverload's own constructor.
  explicit RawOverload(int (*f)(lua_State*, int)) : fn(f) { call = &Call; }
  static int Call(lua_State* L, const Overload& o, int base) {
    return static_cast<const RawOverload&>(o).fn(L, base);
  }
};

int IsAlive(lua_State* L, int base) {
  auto* box = detail::ToObjectBox(L, base);
  // A missing box counts as not alive, so the script gets false and no error.
  lua_pushboolean(L, box && box->Alive());
  return 1;
}

std::string ErrorText(lua_State* L) {
  size_t n = 0;
  // Null for error values that are neither strings nor numbers, such as error({}). The text is
  // copied because Lua's pointer holds only while the value stays on the stack.
  const char* s = lua_tolstring(L, -1, &n);
  return s ? std::string(s, n) : std::string("unknown Lua error");
}

// Turns a Lua error during setup into a ScriptError; the function takes no arguments and its
// results are discarded.
void RunProtected(lua_State* L, lua_CFunction fn) {
  lua_pushcfunction(L, fn);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::string message = ErrorText(L);
    lua_pop(L, 1);
    throw ScriptError("cannot set up the Lua state: " + message);
  }
}

}  // namespace

ScriptDomain::ScriptDomain() : ScriptDomain(ScriptDomainOptions{}) {}

ScriptDomain::ScriptDomain(ScriptDomainOptions options) {
  L_ = luaL_newstate();
  if (!L_) throw ScriptError("cannot create a Lua state");
  life_ = std::make_shared<detail::DomainLife>();
  life_->L = L_;
  try {
    registry_ = std::make_unique<BindingRegistry>(L_, life_, options.log, options.allowBytecode,
                                                  options.checkStackBalance.value_or(kDebugBuild));
    // The links to the registry must be in place before OpenLibraries, whose C functions call
    // RegistryOf. New coroutines start with a copy of the main thread's extra space, so the
    // pointer stored there reaches them too.
    life_->registry = registry_.get();
    *static_cast<BindingRegistry**>(lua_getextraspace(L_)) = registry_.get();
    lua_setwarnf(L_, &Warn, registry_.get());
    OpenLibraries();
  } catch (...) {
    // The destructor does not run when this constructor throws, so the state is closed here. The
    // registry member is destroyed after this block and is still there for finalizers that
    // lua_close runs.
    life_->L = nullptr;
    lua_close(L_);
    throw;
  }
}

ScriptDomain::~ScriptDomain() {
  // Values and callbacks that outlive the domain see it gone from here on.
  life_->L = nullptr;
  // lua_close runs the remaining __gc functions and may emit warnings through Warn, which holds a
  // raw registry pointer. The registry must therefore go last.
  CallBatch::Forget(L_);
  lua_close(L_);
  registry_.reset();
}

void ScriptDomain::OpenLibraries() {
  RunProtected(L_, &OpenSafeLibraries);
  RunProtected(L_, &MakeBuiltinTables);

  // Every engine object has .name, :GetInstanceID() and :IsAlive() (false once destroyed).
  Class<Object>("Object")
      .Property("name", &Object::name, &Object::set_name)
      .Method("GetInstanceID", &Object::GetInstanceID);
  // Dereferences FindClass without a test, so Object has to be registered first, as the lines
  // above do.
  registry_->AddFunction(*registry_->FindClass(detail::TypeId<Object>()), "IsAlive",
                         detail::BindingKind::Method, std::make_unique<RawOverload>(&IsAlive));

  Class<IEnumerator>("IEnumerator")
      .Method("MoveNext", &IEnumerator::MoveNext)
      .Method("Reset", &IEnumerator::Reset)
      .Method("Dispose", &IEnumerator::Dispose);

  // Pushers for the boxed arguments of Invoke. int, long and long long are distinct C++ types even
  // where their sizes agree, so they are listed separately.
  RegisterBoxedPusher<bool>();
  RegisterBoxedPusher<int>();
  RegisterBoxedPusher<unsigned>();
  RegisterBoxedPusher<long>();
  RegisterBoxedPusher<long long>();
  RegisterBoxedPusher<unsigned long>();
  RegisterBoxedPusher<unsigned long long>();
  RegisterBoxedPusher<float>();
  RegisterBoxedPusher<double>();
  RegisterBoxedPusher<std::string>();
  RegisterBoxedPusher<std::string_view>();
  RegisterBoxedPusher<const char*>();
  RegisterBoxedPusher<std::nullptr_t>();
  RegisterBoxedPusher<std::vector<uint8_t>>();
  RegisterBoxedPusher<ScriptValue>();
}

void ScriptDomain::LoadAssembly(std::span<const std::byte> bytes, std::string chunkName) {
  LoadAssembly(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
               std::move(chunkName));
}

void ScriptDomain::LoadAssembly(std::string_view bytes, std::string chunkName) {
  bool allow = registry_->allowBytecode();
  if (bytes.starts_with(LUA_SIGNATURE) && !allow)
    throw ScriptError(chunkName +
                      ": precompiled Lua chunks are not allowed (allowBytecode is off)");
  // "@name" makes Lua print the chunk name as a file name in messages and tracebacks.
  std::string name =
      chunkName.starts_with('@') || chunkName.starts_with('=') ? chunkName : "@" + chunkName;
  detail::HostCall call(L_);
  if (luaL_loadbufferx(L_, bytes.data(), bytes.size(), name.c_str(), allow ? "bt" : "t") !=
      LUA_OK) {
    std::string message = ErrorText(L_);
    std::string shown = name.substr(1) + ":";
    throw ScriptSyntaxError(message,
                            message.starts_with(shown) ? message.substr(shown.size()) : message);
  }
  call.PCall(0, 0);
}

bool ScriptDomain::Invoke(std::string_view typeName, std::string_view methodName,
                          const ScriptValue* instance, std::span<const Boxed> args) {
  lua_State* L = L_;
  detail::HostCall call(L);
  lua_pushcfunction(L, &LookupMethod);
  lua_pushlstring(L, typeName.data(), typeName.size());
  lua_pushlstring(L, methodName.data(), methodName.size());
  call.PCall(2, 2);
  // Both a missing type and a missing method end here with false. A callable table is not a
  // function and is refused too.
  if (!lua_isfunction(L, -1)) return false;
  lua_Debug ar;
  lua_pushvalue(L, -1);
  lua_getinfo(L, ">u", &ar);
  // The instance takes the self parameter: an instance and two arguments give 3, which matches
  // `function T:f(a, b)`. A mismatch returns false before the method runs.
  size_t expected = args.size() + (instance ? 1 : 0);
  if (!ar.isvararg && static_cast<size_t>(ar.nparams) != expected) return false;
  detail::EnsureStack(L, static_cast<int>(expected) + 4);
  // The method is already on top, so self and then the arguments go above it in call order. The
  // type stays below, outside the call.
  if (instance) instance->Push(L);
  for (const auto& a : args) registry_->PushBoxed(L, a);
  call.PCall(static_cast<int>(expected), 0);
  return true;
}

ScriptValue ScriptDomain::Instantiate(std::string_view typeName) {
  detail::HostCall call(L_);
  lua_pushcfunction(L_, &InstantiateScript);
  lua_pushlstring(L_, typeName.data(), typeName.size());
  call.PCall(1, 1);
  return ScriptValue::FromStack(L_, -1);
}

ScriptValue ScriptDomain::Global(std::string_view path) {
  detail::HostCall call(L_);
  lua_pushcfunction(L_, &LookupPath);
  lua_pushlstring(L_, path.data(), path.size());
  call.PCall(1, 1);
  return ScriptValue::FromStack(L_, -1);
}

std::optional<ScriptValue> ScriptDomain::FindMethod(const ScriptValue& instance,
                                                    std::string_view name, int parameterCount) {
  // The instance must belong to a living domain, since its state is used at once;
  // ScriptComponent::OnMessage tests alive() before calling.
  lua_State* L = instance.state();
  if (&detail::RegistryOf(L) != registry_.get())
    throw ScriptError("a script value cannot cross into another script domain");
  detail::HostCall call(L);
  lua_pushcfunction(L, &FindInstanceMethod);
  instance.Push(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushinteger(L, parameterCount);
  call.PCall(3, 1);
  // Nil covers a missing name, a value that is not a function and a wrong parameter count alike.
  if (lua_isnil(L, -1)) return std::nullopt;
  return ScriptValue::FromStack(L, -1);
}

// Refers to the registry's own list: it ends with the domain, and adding a delegate may move the
// entries, so do not keep pointers to them.
const std::vector<DelegateEntry>& ScriptDomain::Delegates() const {
  return registry_->delegates().entries();
}

void ScriptDomain::SetCheckStackBalance(bool on) {
  registry_->setCheckStack(on);
}
int ScriptDomain::stackViolations() const {
  return registry_->stackViolations();
}

}  // namespace hs::script
