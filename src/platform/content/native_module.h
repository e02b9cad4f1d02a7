// Natively compiled script types: the reflection facility of the script host's native path. A
// module (for instance "Hotfix") is a named list of types in declaration order; a type has a name,
// marker attributes, an optional parameterless constructor and methods found by name.
//
// Modules compiled into the executable register at static initialisation (NativeModuleRegistrar,
// in a source file of the executable: a registrar in a static library that nobody references is
// dropped by the linker); a runtime may register more types explicitly, which extend the built-in
// module of the same name for that runtime only.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hs {

class Runtime;
class NativeType;

using NativeArgs = std::span<const std::any>;

// A readable name of a C++ type, for error messages.
std::string NativeTypeName(const std::type_info& type);

namespace native_detail {

[[noreturn]] void ThrowArgument(std::string_view method, size_t index, const std::type_info& want,
                                const std::any& got);
// Converts between arithmetic types other than bool (a script number reaching a float parameter).
bool ConvertNumber(const std::any& from, const std::type_info& to, void* out);

// By value: a converted number has no other home.
template <class T>
std::decay_t<T> Arg(NativeArgs args, size_t index, std::string_view method) {
  using V = std::decay_t<T>;
  const std::any& a = args[index];
  if (const V* v = std::any_cast<V>(&a)) return *v;
  if constexpr (std::is_arithmetic_v<V> && !std::is_same_v<V, bool>) {
    V out{};
    if (ConvertNumber(a, typeid(V), &out)) return out;
  }
  ThrowArgument(method, index, typeid(V), a);
}

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Args = std::tuple<A...>;
};

template <class R, class Call>
std::any Returning(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return {};
  } else {
    return std::any(call());
  }
}

}  // namespace native_detail

// One method. `invoke` gets the instance (null for a static method) and the arguments.
struct NativeMethod {
  using Invoker = std::function<std::any(void* instance, NativeArgs args)>;

  std::string name;
  bool isStatic = true;
  int parameterCount = -1;  // -1: any number
  Invoker invoke;

  // A static method from a function or lambda with typed parameters.
  template <class F>
  static NativeMethod Static(std::string name, F fn) {
    using Args = typename native_detail::Signature<std::decay_t<F>>::Args;
    return StaticImpl(std::move(name), std::move(fn),
                      std::make_index_sequence<std::tuple_size_v<Args>>{},
                      static_cast<Args*>(nullptr));
  }

  // An instance method from a member function of the type's C++ class.
  template <class C, class R, class... A>
  static NativeMethod Instance(std::string name, R (C::*member)(A...)) {
    return InstanceImpl<C, R, A...>(std::move(name), member, std::index_sequence_for<A...>{});
  }

  // Runs the method; checks the instance and the number of arguments.
  std::any Invoke(void* instance, NativeArgs args) const;

 private:
  template <class F, size_t... I, class... A>
  static NativeMethod StaticImpl(std::string name, F fn, std::index_sequence<I...>,
                                 std::tuple<A...>*) {
    NativeMethod m;
    m.name = name;
    m.isStatic = true;
    m.parameterCount = static_cast<int>(sizeof...(A));
    m.invoke = [fn = std::move(fn), name](void*, [[maybe_unused]] NativeArgs args) -> std::any {
      using R = decltype(fn(std::declval<A>()...));
      return native_detail::Returning<R>(
          [&] { return fn(native_detail::Arg<A>(args, I, name)...); });
    };
    return m;
  }

  template <class C, class R, class... A, size_t... I>
  static NativeMethod InstanceImpl(std::string name, R (C::*member)(A...),
                                   std::index_sequence<I...>) {
    NativeMethod m;
    m.name = name;
    m.isStatic = false;
    m.parameterCount = static_cast<int>(sizeof...(A));
    m.invoke = [member, name](void* instance, [[maybe_unused]] NativeArgs args) -> std::any {
      auto* self = static_cast<C*>(instance);
      return native_detail::Returning<R>(
          [&] { return (self->*member)(native_detail::Arg<A>(args, I, name)...); });
    };
    return m;
  }
};

// An instance made by a native type; it keeps the object alive and knows its own type.
class NativeObject {
 public:
  NativeObject() = default;
  NativeObject(const NativeType* type, std::shared_ptr<void> object)
      : type_(type), object_(std::move(object)) {}

  const NativeType* GetType() const { return type_; }
  void* get() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }
  template <class T>
  T* As() const {
    return static_cast<T*>(object_.get());
  }

  // Finds the method on the object's own type and runs it on the object.
  std::any Invoke(std::string_view method, NativeArgs args = {}) const;

 private:
  const NativeType* type_ = nullptr;
  std::shared_ptr<void> object_;
};

class NativeType {
 public:
  NativeType() = default;
  explicit NativeType(std::string name) : name_(std::move(name)) {}

  // A type whose parameterless constructor makes a T.
  template <class T>
  static NativeType Of(std::string name) {
    NativeType t(std::move(name));
    if constexpr (std::is_default_constructible_v<T>) {
      t.create_ = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
    }
    return t;
  }

  // Builder steps.
  NativeType& Constructor(std::function<std::shared_ptr<void>()> create) {
    create_ = std::move(create);
    return *this;
  }
  NativeType& Method(NativeMethod method);
  NativeType& Attribute(std::string name) {
    attributes_.push_back(std::move(name));
    return *this;
  }

  const std::string& name() const { return name_; }
  const std::vector<NativeMethod>& methods() const { return methods_; }
  const std::vector<std::string>& attributes() const { return attributes_; }
  bool HasAttribute(std::string_view name) const;

  // None when absent.
  const NativeMethod* FindMethod(std::string_view name) const;
  // Throws when absent.
  const NativeMethod& GetMethod(std::string_view name) const;

  // Throws when the type has no parameterless constructor. The instance refers to this type,
  // which lives as long as its module's registration.
  NativeObject CreateInstance() const;

  // Finds and runs a static method.
  std::any InvokeStatic(std::string_view method, NativeArgs args = {}) const;

 private:
  std::string name_;
  std::function<std::shared_ptr<void>()> create_;
  std::vector<NativeMethod> methods_;
  std::vector<std::string> attributes_;
};

class NativeModule {
 public:
  explicit NativeModule(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // Types in declaration (registration) order.
  std::vector<const NativeType*> GetTypes() const;
  const NativeType* FindType(std::string_view name) const;
  // Throws when absent.
  const NativeType& GetType(std::string_view name) const;

  // Throws when a type of that name is already there.
  void Add(NativeType type);

 private:
  std::string name_;
  std::vector<std::shared_ptr<const NativeType>> types_;  // shared: stable addresses, cheap copies
};

class NativeModules {
 public:
  explicit NativeModules(Runtime& runtime) : runtime_(runtime) {}

  // Adds a type to a module of this runtime, made on first use from the built-in module of that
  // name if there is one.
  void Register(const std::string& moduleName, NativeType type);
  // The module, or an error "cannot load module NAME".
  std::shared_ptr<const NativeModule> LoadModule(const std::string& name) const;
  bool HasModule(const std::string& name) const;

  // Process-wide modules, for every runtime; registrars call this at static initialisation.
  static void RegisterBuiltIn(const std::string& moduleName, NativeType type);

 private:
  [[maybe_unused]] Runtime& runtime_;
  std::unordered_map<std::string, std::shared_ptr<NativeModule>> modules_;
};

// `static const hs::NativeModuleRegistrar reg("Hotfix", hs::NativeType::Of<Main>("AppHotfix")...);`
struct NativeModuleRegistrar {
  NativeModuleRegistrar(const std::string& moduleName, NativeType type) {
    NativeModules::RegisterBuiltIn(moduleName, std::move(type));
  }
};

}  // namespace hs
