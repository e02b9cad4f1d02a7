// The binding templates: signatures of host callables, their overloads (argument conversion,
// call, result push) and the declarative class registration. Included through bind.h.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/script/call_batch.h"
#include "platform/script/converter.h"
#include "platform/script/lua_types.h"
#include "platform/script/script_domain.h"
#include "platform/script/trampoline.h"

namespace hs {
// The JSON mapper's entry points (platform/data/json_mapper.h). A class with a field list has that
// header included before the list, so these are defined wherever the hooks below are made.
template <class T>
nlohmann::ordered_json ToJsonValue(const T& value);
template <class T>
T FromJsonValue(const nlohmann::ordered_json& value);
}  // namespace hs

namespace hs::script {

namespace detail {

// ---- Signatures -----------------------------------------------------------------------------

template <class R, class... A>
struct Signature {
  using Ret = R;
  using Args = std::tuple<A...>;
};

template <class F>
struct CallOperator;
#define HS_CALL_OPERATOR(QUAL)                                    \
  template <class R, class C, class... A>                         \
  struct CallOperator<R (C::*)(A...) QUAL> : Signature<R, A...> { \
    static constexpr bool kMember = false;                        \
  };
HS_CALL_OPERATOR()
HS_CALL_OPERATOR(const)
HS_CALL_OPERATOR(noexcept)
HS_CALL_OPERATOR(const noexcept)
#undef HS_CALL_OPERATOR

// Functors and lambdas: the signature of their call operator.
template <class F>
struct FnTraits : CallOperator<decltype(&F::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> : Signature<R, A...> {
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : Signature<R, A...> {
  static constexpr bool kMember = false;
};
#define HS_MEMBER_FN(QUAL)                                    \
  template <class R, class C, class... A>                     \
  struct FnTraits<R (C::*)(A...) QUAL> : Signature<R, A...> { \
    static constexpr bool kMember = true;                     \
    using Class = C;                                          \
  };
HS_MEMBER_FN()
HS_MEMBER_FN(const)
HS_MEMBER_FN(noexcept)
HS_MEMBER_FN(const noexcept)
#undef HS_MEMBER_FN

template <class T>
struct TupleTail;
template <class H, class... T>
struct TupleTail<std::tuple<H, T...>> {
  using Head = H;
  using Type = std::tuple<T...>;
};

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// Parameters a call may leave out (trailing ones read as nil).
template <class T>
struct IsOptionalParam : std::false_type {};
template <class T>
struct IsOptionalParam<std::optional<T>> : std::true_type {};
template <>
struct IsOptionalParam<ScriptValue> : std::true_type {};

// A lua_State* parameter receives the calling state and takes no Lua argument.
template <class P>
constexpr bool kIsStateParam = std::is_same_v<std::remove_cvref_t<P>, lua_State*>;

template <class... A>
constexpr int LuaArgCount() {
  return (0 + ... + (kIsStateParam<A> ? 0 : 1));
}

// The Lua argument slot of each parameter.
template <class... A>
constexpr std::array<int, sizeof...(A)> ArgSlots() {
  constexpr std::array<bool, sizeof...(A)> state{kIsStateParam<A>...};
  std::array<int, sizeof...(A)> out{};
  int n = 0;
  for (size_t i = 0; i < sizeof...(A); ++i) {
    out[i] = n;
    if (!state[i]) ++n;
  }
  return out;
}

template <class... A>
constexpr int MinArgs() {
  constexpr std::array<bool, sizeof...(A)> optional{
      IsOptionalParam<std::remove_cvref_t<A>>::value...};
  constexpr std::array<bool, sizeof...(A)> state{kIsStateParam<A>...};
  size_t required = 0;  // parameters up to the last one that may not be left out
  for (size_t i = 0; i < sizeof...(A); ++i)
    if (!state[i] && !optional[i]) required = i + 1;
  int n = 0;
  for (size_t i = 0; i < required; ++i)
    if (!state[i]) ++n;
  return n;
}

// The parameters and results of a binding with the given C++ signature.
template <class P>
void DescribeParam(const BindingRegistry& reg, LuaSignature& out) {
  if constexpr (!std::is_same_v<std::remove_cvref_t<P>, lua_State*>) {
    using D = std::remove_cvref_t<P>;
    std::string t = LuaType<D>(reg);
    bool optional = IsOptionalParam<D>::value;
    if (optional && t.ends_with("?")) t.pop_back();
    if (optional && t.starts_with("(") && t.ends_with(")")) t = t.substr(1, t.size() - 2);
    out.params.push_back({std::move(t), optional});
  }
}

template <class... T>
void DescribeTuple(const BindingRegistry& reg, LuaSignature& out, std::tuple<T...>*) {
  (out.results.push_back(LuaType<T>(reg)), ...);
}

template <class R>
void DescribeResults(const BindingRegistry& reg, LuaSignature& out) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_void_v<D>) {
  } else if constexpr (IsTuple<D>::value) {
    DescribeTuple(reg, out, static_cast<D*>(nullptr));
  } else {
    out.results.push_back(LuaType<D>(reg));
  }
}

template <class R, class... A>
void DescribeSignature(const BindingRegistry& reg, LuaSignature& out) {
  (DescribeParam<A>(reg, out), ...);
  DescribeResults<R>(reg, out);
}

// ---- Argument and result conversion ---------------------------------------------------------

template <class P>
decltype(auto) ArgGet(lua_State* L, int index) {
  if constexpr (kIsStateParam<P>)
    return L;
  else
    return Converter<std::remove_cvref_t<P>>::get(L, index);
}

template <class P>
bool CheckParam([[maybe_unused]] lua_State* L, [[maybe_unused]] int index, int slot, int nargs) {
  if constexpr (kIsStateParam<P>)
    return true;
  else
    return slot >= nargs || Converter<std::remove_cvref_t<P>>::check(L, index);
}

template <class... A, size_t... I>
bool MatchArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, int nargs,
               std::index_sequence<I...>) {
  if (nargs < MinArgs<A...>() || nargs > LuaArgCount<A...>()) return false;
  [[maybe_unused]] constexpr auto slots = ArgSlots<A...>();
  return (CheckParam<A>(L, first + slots[I], slots[I], nargs) && ...);
}

template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, Pushed>) {
    return r.count;
  } else if constexpr (IsTuple<D>::value) {
    std::apply([L](auto&&... e) { (Push(L, e), ...); }, r);
    return static_cast<int>(std::tuple_size_v<D>);
  } else {
    Push(L, std::forward<R>(r));
    return 1;
  }
}

template <class R, class F>
int InvokeAndPush(lua_State* L, F&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return 0;
  } else {
    return PushResult(L, call());
  }
}

inline void EnsureStack(lua_State* L, int n) {
  if (n >= LUA_MINSTACK && !lua_checkstack(L, n)) throw std::runtime_error("Lua stack overflow");
}
// A C function may read LUA_MINSTACK slots without asking; only long parameter lists need more.
template <size_t kParams>
void EnsureArgSlots(lua_State* L, int base) {
  if constexpr (kParams + 8 >= LUA_MINSTACK) EnsureStack(L, base + static_cast<int>(kParams) + 3);
}

// The object a method runs on; an engine object is kept alive for the call.
template <class T>
struct Self {
  T* ptr = nullptr;
  std::shared_ptr<void> keep;
};
template <class T>
Self<T> GetSelf(lua_State* L, int index, const ClassInfo& cls) {
  auto r = ToClass(L, index, cls, false);
  Self<T> s{static_cast<T*>(r.ptr), nullptr};
  if constexpr (kIsEngineObject<T>) s.keep = OwnerOf(*r.box);
  return s;
}
template <class P, class T>
decltype(auto) SelfAs(T* p) {
  if constexpr (std::is_pointer_v<std::remove_cvref_t<P>>)
    return p;
  else
    return (*p);
}

// ---- Overloads ------------------------------------------------------------------------------

template <class F, class Sig>
struct FunctionOverload;
template <class F, class R, class... A>
struct FunctionOverload<F, Signature<R, std::tuple<A...>>> final : Overload {
  mutable F fn;
  explicit FunctionOverload(F f) : fn(std::move(f)) {
    call = &Call;
    match = &Match;
    describe = &DescribeSignature<R, A...>;
    minArgs = MinArgs<A...>();
    maxArgs = LuaArgCount<A...>();
  }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FunctionOverload&>(o);
    EnsureArgSlots<sizeof...(A)>(L, base);
    return Run(L, self.fn, base, std::index_sequence_for<A...>{});
  }
  template <size_t... I>
  static int Run(lua_State* L, F& fn, int base, std::index_sequence<I...>) {
    return InvokeAndPush<R>(L, [&]() -> decltype(auto) {
      [[maybe_unused]] constexpr auto slots = ArgSlots<A...>();
      return std::invoke(fn, ArgGet<A>(L, base + slots[I])...);
    });
  }
  static bool Match(lua_State* L, int first, int nargs) {
    return MatchArgs<A...>(L, first, nargs, std::index_sequence_for<A...>{});
  }
};

template <class F>
std::unique_ptr<Overload> MakeFunctionOverload(F fn, const void** target = nullptr) {
  using Tr = FnTraits<F>;
  static_assert(!Tr::kMember, "a member function needs an object: register it as a Method");
  auto o = std::make_unique<FunctionOverload<F, Signature<typename Tr::Ret, typename Tr::Args>>>(
      std::move(fn));
  if (target) *target = &o->fn;
  return o;
}

// Methods: the self value at `base`, the arguments after it. F is a member function pointer, or
// a callable whose first parameter is the object (T&, const T&, T*).
template <class T, class F, class Sig, class SelfParam>
struct MethodOverload;
template <class T, class F, class R, class... A, class SelfParam>
struct MethodOverload<T, F, Signature<R, std::tuple<A...>>, SelfParam> final : Overload {
  mutable F fn;
  const ClassInfo* cls;
  MethodOverload(F f, const ClassInfo* c) : fn(std::move(f)), cls(c) {
    call = &Call;
    match = &Match;
    describe = &DescribeSignature<R, A...>;
    minArgs = MinArgs<A...>();
    maxArgs = LuaArgCount<A...>();
  }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const MethodOverload&>(o);
    EnsureArgSlots<sizeof...(A)>(L, base);
    Self<T> obj = GetSelf<T>(L, base, *self.cls);
    return Run(L, self.fn, obj.ptr, base + 1, std::index_sequence_for<A...>{});
  }
  template <size_t... I>
  static int Run(lua_State* L, F& fn, T* obj, int first, std::index_sequence<I...>) {
    return InvokeAndPush<R>(L, [&]() -> decltype(auto) {
      [[maybe_unused]] constexpr auto slots = ArgSlots<A...>();
      if constexpr (std::is_void_v<SelfParam>)
        return std::invoke(fn, *obj, ArgGet<A>(L, first + slots[I])...);
      else
        return std::invoke(fn, SelfAs<SelfParam>(obj), ArgGet<A>(L, first + slots[I])...);
    });
  }
  static bool Match(lua_State* L, int first, int nargs) {
    return MatchArgs<A...>(L, first, nargs, std::index_sequence_for<A...>{});
  }
};

template <class T, class F>
std::unique_ptr<Overload> MakeMethodOverload(F fn, const ClassInfo* cls) {
  using Tr = FnTraits<F>;
  if constexpr (Tr::kMember) {
    static_assert(std::is_base_of_v<typename Tr::Class, T>,
                  "the member function belongs to another class");
    return std::make_unique<
        MethodOverload<T, F, Signature<typename Tr::Ret, typename Tr::Args>, void>>(std::move(fn),
                                                                                    cls);
  } else {
    using Tail = TupleTail<typename Tr::Args>;
    using P0 = typename Tail::Head;
    static_assert(
        std::is_convertible_v<T*,
                              std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<P0>>>*>,
        "the first parameter of a method callable must be the object");
    return std::make_unique<
        MethodOverload<T, F, Signature<typename Tr::Ret, typename Tail::Type>, P0>>(std::move(fn),
                                                                                    cls);
  }
}

// Fields: read and write through a member pointer.
template <class T, class M, class C>
struct FieldGetter final : Overload {
  M C::*member;
  const ClassInfo* cls;
  FieldGetter(M C::*m, const ClassInfo* c) : member(m), cls(c) {
    call = &Call;
    describe = &DescribeSignature<std::remove_const_t<M>>;
  }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FieldGetter&>(o);
    Self<T> obj = GetSelf<T>(L, base, *self.cls);
    Push(L, static_cast<C&>(*obj.ptr).*self.member);
    return 1;
  }
};
template <class T, class M, class C>
struct FieldSetter final : Overload {
  M C::*member;
  const ClassInfo* cls;
  FieldSetter(M C::*m, const ClassInfo* c) : member(m), cls(c) {
    call = &Call;
    describe = &DescribeSignature<void, M>;
  }
  static int Call(lua_State* L, const Overload& o, int base) {
    auto& self = static_cast<const FieldSetter&>(o);
    Self<T> obj = GetSelf<T>(L, base, *self.cls);
    static_cast<C&>(*obj.ptr).*self.member = ValueOf<M>(L, base + 1);
    return 0;
  }
};

template <class F>
std::unique_ptr<BindingFunction> MakeFunctionBinding(std::string name, F fn, const void** target) {
  auto b = std::make_unique<BindingFunction>();
  b->name = std::move(name);
  b->Add(MakeFunctionOverload(std::move(fn), target));
  return b;
}

// ---- Calls from host into Lua ---------------------------------------------------------------

// The error message on top of L's stack as a ScriptError. ThrowPoppedError pops `n` values first,
// the message included.
[[noreturn]] void ThrowError(lua_State* L);
[[noreturn]] void ThrowPoppedError(lua_State* L, int n);

// A protected call from host code: pushes the traceback handler, restores the stack on every
// exit, and turns a Lua error into ScriptError.
class HostCall {
 public:
  explicit HostCall(lua_State* L);
  ~HostCall() { lua_settop(L_, top_); }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  // Calls the function below the `nargs` arguments on top of the stack.
  void PCall(int nargs, int nresults);

 private:
  lua_State* L_;
  int top_;
  int handler_;
};

// Calls the Lua function at registry reference `ref` on L with converted arguments and leaves
// the stack as it found it. `batched` is the index of a traceback handler already on the stack
// (CallBatch), or 0 to push one for the call, addressed from the top so that the plain callback
// (no arguments, no result) never reads the stack top.
template <class R, class... A>
R CallRefFramed(lua_State* L, int ref, int batched, A&&... args) {
  constexpr int kArgs = static_cast<int>(sizeof...(A));
  constexpr int kResults = std::is_void_v<R> ? 0 : 1;
  EnsureStack(L, kArgs + 4);
  const int own = batched ? 0 : 1;  // the handler this call pushes
  // Restores the stack on every exit: to the top read on entry when pushing an argument or
  // converting the result may fail part-way, else by the count of values known to be left.
  struct Frame {
    lua_State* L;
    int top;
    int left;
    ~Frame() {
      if (top >= 0)
        lua_settop(L, top);
      else if (left)
        lua_pop(L, left);
    }
  } frame{L, kArgs + kResults > 0 ? lua_gettop(L) : -1, own};
  if (own) lua_pushcfunction(L, &MessageHandler);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  (Push(L, std::forward<A>(args)), ...);
  if (lua_pcall(L, kArgs, kResults, own ? -(kArgs + 2) : batched) != LUA_OK) {
    frame.left = 1 + own;
    ThrowError(L);
  }
  frame.left = own + kResults;
  if constexpr (kResults == 0) frame.top = -1;  // nothing but our handler, if any, to remove
  if constexpr (kResults != 0) {
    try {
      return ValueOf<R>(L, -1);
    } catch (const BadArgument& e) {
      throw ScriptError("a script function returned a bad value: " + e.text);
    }
  }
}

template <class R, class... A>
R CallRef(lua_State* L, int ref, int batched, A&&... args) {
  if constexpr (sizeof...(A) == 0 && std::is_void_v<R>) {
    // The plain callback in a batch: nothing to push or restore but the function.
    if (batched) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      if (lua_pcall(L, 0, 0, batched) != LUA_OK) ThrowPoppedError(L, 1);
      return;
    }
  }
  return CallRefFramed<R>(L, ref, batched, std::forward<A>(args)...);
}

// The callback holds the call target inline, ahead of the value that keeps it valid. A procedure
// of a disposed domain does nothing, as the domain's routines end quietly then: timers, events and
// answers that still hold it must not fail on every call. A function has no value to give and
// throws.
template <class Fn>
Fn DelegateFrom(ScriptValue f) {
  return [target = f.target(), f = std::move(f)]<class... A>(A&&... args) {
    using R = typename Fn::result_type;
    if constexpr (std::is_void_v<R>) {
      if (target.life && !target.life->L) return;
    }
    lua_State* L = target.state();
    return CallRef<R>(L, target.ref, CallBatch::HandlerFor(L, *target.life->registry),
                      std::forward<A>(args)...);
  };
}

// Records the JSON mapper writes field by field: their class carries the mapper's conversions, so
// that values stored or sent as JSON from the script can hold them.
template <class T>
concept JsonFieldRecord = !kIsEngineObject<T> && std::is_default_constructible_v<T> &&
                          std::is_copy_constructible_v<T> && requires(const T* p) {
  HsJsonFields(p);
};

template <JsonFieldRecord T>
JsonHooks JsonHooksOf() {
  JsonHooks hooks;
  hooks.write = [](const void* record) {
    return ::hs::ToJsonValue<T>(*static_cast<const T*>(record));
  };
  hooks.read = [](const nlohmann::ordered_json& value) -> std::shared_ptr<void> {
    return std::make_shared<T>(::hs::FromJsonValue<T>(value));
  };
  return hooks;
}

template <class T>
void PushBoxedAs(lua_State* L, const std::any& a) {
  Push(L, *std::any_cast<T>(&a));
}

}  // namespace detail

template <class R, class... A>
R ScriptValue::Call(A&&... args) const {
  const detail::CallTarget t = target();
  return detail::CallRef<R>(t.state(), t.ref, 0, std::forward<A>(args)...);
}

template <class T>
T ScriptValue::As() const {
  lua_State* L = state();
  detail::HostCall call(L);
  Push(L);
  try {
    return detail::ValueOf<T>(L, -1);
  } catch (const BadArgument& e) {
    throw ScriptError("script value does not convert to " + detail::TypeName<T>() + ": " + e.text);
  }
}

// ---- Declarative class registration ---------------------------------------------------------

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(detail::BindingRegistry& registry, detail::ClassInfo& cls)
      : registry_(registry), cls_(cls) {}

  // `Class.Name(...)`; registering a name again adds an overload (resolved by argument count and
  // Lua types, first match in registration order).
  template <class F>
  ClassBuilder& StaticFunction(std::string_view name, F fn, Doc doc = {}) {
    registry_.AddFunction(cls_, name, detail::BindingKind::Function,
                          Documented(detail::MakeFunctionOverload(std::move(fn)), doc));
    return *this;
  }
  // `obj:Name(...)`: a member function pointer or a callable taking the object first.
  template <class F>
  ClassBuilder& Method(std::string_view name, F fn, Doc doc = {}) {
    registry_.AddFunction(cls_, name, detail::BindingKind::Method,
                          Documented(detail::MakeMethodOverload<T>(std::move(fn), &cls_), doc));
    return *this;
  }
  // `Class.Name` read (and written when a setter is given).
  template <class G>
  ClassBuilder& StaticProperty(std::string_view name, G getter, Doc doc = {}) {
    Documented(registry_.AddProperty(cls_, name, true,
                                     detail::MakeFunctionOverload(std::move(getter)), nullptr),
               doc);
    return *this;
  }
  template <class G, class S>
  requires(!std::is_convertible_v<S, Doc>) ClassBuilder& StaticProperty(std::string_view name,
                                                                        G getter, S setter,
                                                                        Doc doc = {}) {
    Documented(
        registry_.AddProperty(cls_, name, true, detail::MakeFunctionOverload(std::move(getter)),
                              detail::MakeFunctionOverload(std::move(setter))),
        doc);
    return *this;
  }
  // `obj.Name` through a getter (and setter): member functions or callables taking the object.
  template <class G>
  ClassBuilder& Property(std::string_view name, G getter, Doc doc = {}) {
    Documented(
        registry_.AddProperty(cls_, name, false,
                              detail::MakeMethodOverload<T>(std::move(getter), &cls_), nullptr),
        doc);
    return *this;
  }
  template <class G, class S>
  requires(!std::is_convertible_v<S, Doc>) ClassBuilder& Property(std::string_view name, G getter,
                                                                  S setter, Doc doc = {}) {
    Documented(registry_.AddProperty(cls_, name, false,
                                     detail::MakeMethodOverload<T>(std::move(getter), &cls_),
                                     detail::MakeMethodOverload<T>(std::move(setter), &cls_)),
               doc);
    return *this;
  }
  // `obj.name` on a data member; const members are read-only.
  template <class M, class C>
  ClassBuilder& Field(std::string_view name, M C::*member, Doc doc = {}) {
    static_assert(std::is_base_of_v<C, T>, "the field belongs to another class");
    std::unique_ptr<detail::Overload> setter;
    if constexpr (!std::is_const_v<M>)
      setter = std::make_unique<detail::FieldSetter<T, M, C>>(member, &cls_);
    Documented(registry_.AddProperty(cls_, name, false,
                                     std::make_unique<detail::FieldGetter<T, M, C>>(member, &cls_),
                                     std::move(setter)),
               doc);
    return *this;
  }
  template <class M, class C>
  ClassBuilder& ReadOnlyField(std::string_view name, M C::*member, Doc doc = {}) {
    static_assert(std::is_base_of_v<C, T>, "the field belongs to another class");
    Documented(registry_.AddProperty(cls_, name, false,
                                     std::make_unique<detail::FieldGetter<T, M, C>>(member, &cls_),
                                     nullptr),
               doc);
    return *this;
  }
  // `Class.new(args...)`: the script owns what it makes.
  template <class... A>
  ClassBuilder& Constructor(Doc doc = {}) {
    return StaticFunction(
        "new", [](A... args) { return Owned<T>{std::make_shared<T>(std::forward<A>(args)...)}; },
        doc);
  }
  // `Class.new(...)` through a factory returning std::shared_ptr<T> (owned by the script).
  template <class F>
  requires(!std::is_convertible_v<F, Doc>) ClassBuilder& Constructor(F factory, Doc doc = {}) {
    using Tr = detail::FnTraits<F>;
    return Constructor(std::move(factory), doc, static_cast<typename Tr::Args*>(nullptr));
  }
  // A value in the class table: `Downloader.UpdateJsonName`.
  template <class V>
  ClassBuilder& Constant(std::string_view name, const V& value, Doc doc = {}) {
    cls_.constants.push_back(
        {std::string(name), &detail::LuaType<V>, {std::string(doc.summary), {}}});
    lua_State* L = registry_.state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls_.tableRef);
    lua_pushlstring(L, name.data(), name.size());
    detail::Push(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return *this;
  }

  const detail::ClassInfo& info() const { return cls_; }

 private:
  template <class F, class... A>
  ClassBuilder& Constructor(F factory, Doc doc, std::tuple<A...>*) {
    return StaticFunction(
        "new",
        [f = std::move(factory)](A... args) {
          return Owned<T>{std::shared_ptr<T>(f(std::forward<A>(args)...))};
        },
        doc);
  }
  static std::unique_ptr<detail::Overload> Documented(std::unique_ptr<detail::Overload> o,
                                                      const Doc& doc) {
    o->doc = {std::string(doc.summary), std::string(doc.params)};
    return o;
  }
  static void Documented(detail::PropertyInfo& p, const Doc& doc) {
    p.doc = {std::string(doc.summary), std::string(doc.params)};
  }

  detail::BindingRegistry& registry_;
  detail::ClassInfo& cls_;
};

// ---- ScriptDomain registration templates ----------------------------------------------------

template <class T, class Base>
ClassBuilder<T> ScriptDomain::Class(std::string_view name, Doc doc, SourceFile where) {
  static_assert(std::is_class_v<T>, "only classes are registered");
  auto& reg = registry();
  const detail::ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  Object* (*toObject)(void*) = nullptr;
  void* (*fromObject)(Object*) = nullptr;
  using B = std::conditional_t<
      std::is_void_v<Base>,
      std::conditional_t<detail::kIsEngineObject<T> && !std::is_same_v<T, Object>, Object, void>,
      Base>;
  if constexpr (!std::is_void_v<B>) {
    static_assert(std::is_base_of_v<B, T>, "the base class is not a base of this class");
    base = reg.FindClass(detail::TypeId<B>());
    if (!base)
      throw std::logic_error("register the base class " + detail::TypeName<B>() + " before " +
                             std::string(name));
    toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
  }
  if constexpr (detail::kIsEngineObject<T>) {
    toObject = [](void* p) -> Object* { return static_cast<T*>(p); };
    fromObject = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
  }
  auto& cls = reg.DeclareClass(name, detail::TypeId<T>(), typeid(T), detail::kIsEngineObject<T>,
                               std::is_abstract_v<T>, base, toBase, toObject, fromObject);
  if (!doc.summary.empty()) cls.doc.summary = std::string(doc.summary);
  if (cls.folder.empty()) cls.folder = detail::SourceFolder(where.file_name());
  if constexpr (detail::JsonFieldRecord<T>) cls.json = detail::JsonHooksOf<T>();
  reg.AddBoxedPusher(typeid(std::shared_ptr<T>), &detail::PushBoxedAs<std::shared_ptr<T>>);
  if constexpr (detail::kIsEngineObject<T>) {
    reg.AddBoxedPusher(typeid(Ref<T>), &detail::PushBoxedAs<Ref<T>>);
    reg.AddBoxedPusher(typeid(T*), &detail::PushBoxedAs<T*>);
  } else if constexpr (std::is_copy_constructible_v<T>) {
    reg.AddBoxedPusher(typeid(T), &detail::PushBoxedAs<T>);
  }
  return ClassBuilder<T>(reg, cls);
}

template <class E>
void ScriptDomain::Enum(std::string_view name, std::initializer_list<EnumItem> items, Doc doc,
                        SourceFile where) {
  std::vector<std::pair<std::string, long long>> v;
  for (const auto& i : items) v.emplace_back(std::string(i.name), i.value);
  registry().SetEnum(name, v);
  std::optional<std::type_index> type;
  if constexpr (std::is_enum_v<E>) type = typeid(E);
  registry().DescribeEnum({std::string(name), std::string(doc.summary),
                           detail::SourceFolder(where.file_name()), std::move(v)},
                          type);
  if constexpr (std::is_enum_v<E>) registry().AddBoxedPusher(typeid(E), &detail::PushBoxedAs<E>);
}

template <class F>
void ScriptDomain::Function(std::string_view path, F fn, Doc doc, SourceFile where) {
  auto o = detail::MakeFunctionOverload(std::move(fn));
  o->doc = {std::string(doc.summary), std::string(doc.params)};
  registry().AddGlobalFunction(path, std::move(o));
  registry().DescribeGlobalFunction(path, detail::SourceFolder(where.file_name()));
}

template <class... A>
void ScriptDomain::RegisterProcedure() {
  using Fn = std::function<void(A...)>;
  registry().delegates().Add(DelegateKind::Procedure, typeid(Fn), detail::TypeName<Fn>());
}

template <class R, class... A>
void ScriptDomain::RegisterFunction() {
  using Fn = std::function<R(A...)>;
  registry().delegates().Add(DelegateKind::Function, typeid(Fn), detail::TypeName<Fn>());
}

template <class Named, class F>
void ScriptDomain::RegisterConvertor(F convert) {
  using Tr = detail::FnTraits<F>;
  using Generic = std::remove_cvref_t<typename detail::TupleTail<typename Tr::Args>::Head>;
  static_assert(detail::IsStdFunction<Generic>::value,
                "a convertor takes the generic callback as a std::function");
  registry().delegates().Add(DelegateKind::Convertor, typeid(Named), detail::TypeName<Generic>(),
                             detail::TypeName<Named>(),
                             [convert = std::move(convert)](const ScriptValue& f) -> std::any {
                               return std::any(Named(convert(detail::DelegateFrom<Generic>(f))));
                             });
}

template <class T>
void ScriptDomain::RegisterBoxedPusher() {
  registry().AddBoxedPusher(typeid(T), &detail::PushBoxedAs<T>);
}

template <class T>
void ScriptDomain::RegisterValueAdaptor(std::function<T(const ScriptValue&)> adaptor) {
  registry().SetAdaptor(typeid(T), std::any(std::move(adaptor)));
}

}  // namespace hs::script
