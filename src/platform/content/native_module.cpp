/*
 * Finds natively compiled types by name and runs their methods on type-erased arguments. A call
 * goes from a NativeType or NativeObject through GetMethod to NativeMethod::Invoke, which checks
 * instance and argument count before the stored callable unpacks the arguments; a number of
 * another arithmetic type then passes through ConvertNumber. Modules live in two tables: a
 * process-wide one guarded by a mutex, and one per NativeModules object, without a lock.
 * LoadModule asks the second first, so a module extended by Register hides the built-in one it was
 * copied from.
 */
#include "platform/content/native_module.h"

#include <cmath>
#include <mutex>

#include "platform/core/runtime.h"
#include "platform/core/type_name.h"

namespace hs {

// An empty std::any reports typeid(void), which reads as "nothing" here. std::string is spelled
// out because its demangled form is a long basic_string template name.
std::string NativeTypeName(const std::type_info& type) {
  if (type == typeid(void)) return "nothing";
  if (type == typeid(std::string)) return "std::string";
  return DemangledName(type);
}

namespace native_detail {

namespace {

// Carries a pack of types into the templates below. Numbers leaves out bool and also plain char,
// which is a type distinct from signed char and unsigned char, so neither is converted.
template <class... Ts>
struct TypeList {};
using Numbers = TypeList<signed char, unsigned char, short, unsigned short, int, unsigned, long,
                         unsigned long, long long, unsigned long long, float, double, long double>;

// A number taken out of a std::any, kept without loss.
struct Number {
  // Tells which one of the three fields holds the value; the other two stay zero.
  enum Kind { Signed, Unsigned, Floating } kind = Signed;
  long long s = 0;
  unsigned long long u = 0;
  long double f = 0;
};

// The pointer form of any_cast gives null unless the stored type is exactly T, so an int is not
// taken as a long even where both have the same size.
template <class T>
bool TakeOne(const std::any& from, Number& n) {
  const T* v = std::any_cast<T>(&from);
  if (!v) return false;
  if constexpr (std::is_floating_point_v<T>) {
    n.kind = Number::Floating;
    n.f = *v;
  } else if constexpr (std::is_signed_v<T>) {
    n.kind = Number::Signed;
    n.s = *v;
  } else {
    n.kind = Number::Unsigned;
    n.u = *v;
  }
  return true;
}

// The fold stops at the first type that matches; false means that the std::any is empty or holds
// something outside the list.
template <class... Ts>
bool Take(const std::any& from, Number& n, TypeList<Ts...>) {
  return (TakeOne<Ts>(from, n) || ...);
}

// Integers only when the value survives; floating targets take any number.
template <class T>
bool PutOne(const Number& n, const std::type_info& to, void* out) {
  // The target type selects T, so the write through `out` below happens only for the type the
  // caller named; `out` must point to an object of that type.
  if (to != typeid(T)) return false;
  T value{};
  if constexpr (std::is_floating_point_v<T>) {
    switch (n.kind) {
      case Number::Signed:
        value = static_cast<T>(n.s);
        break;
      case Number::Unsigned:
        value = static_cast<T>(n.u);
        break;
      case Number::Floating:
        value = static_cast<T>(n.f);
        break;
    }
  } else {
    switch (n.kind) {
      case Number::Signed:
        // A plain cast would wrap: 300 into an unsigned char would become 44. Here it is refused,
        // as is -1 into any unsigned type.
        if (!std::in_range<T>(n.s)) return false;
        value = static_cast<T>(n.s);
        break;
      case Number::Unsigned:
        if (!std::in_range<T>(n.u)) return false;
        value = static_cast<T>(n.u);
        break;
      case Number::Floating:
        // NaN and the infinities fail the first test and 2.5 the second, while 3.0 passes and
        // becomes 3. The tests come before the cast because converting an out-of-range floating
        // value to an integer is undefined.
        if (!std::isfinite(n.f) || std::trunc(n.f) != n.f ||
            n.f < static_cast<long double>(std::numeric_limits<T>::min()) ||
            n.f > static_cast<long double>(std::numeric_limits<T>::max()))
          return false;
        value = static_cast<T>(n.f);
        break;
    }
  }
  *static_cast<T*>(out) = value;
  return true;
}

template <class... Ts>
bool Put(const Number& n, const std::type_info& to, void* out, TypeList<Ts...>) {
  return (PutOne<Ts>(n, to, out) || ...);
}

}  // namespace

// On false `out` has not been written, and the caller reports the mismatch through ThrowArgument.
bool ConvertNumber(const std::any& from, const std::type_info& to, void* out) {
  Number n;
  if (!Take(from, n, Numbers{})) return false;
  return Put(n, to, out, Numbers{});
}

// The index counts from zero and the message from one: index 0 gives "argument 1 of method Add:
// expected int, got std::string". An argument without a value reads as "none".
void ThrowArgument(std::string_view method, size_t index, const std::type_info& want,
                   const std::any& got) {
  throw std::invalid_argument("argument " + std::to_string(index + 1) + " of method " +
                              std::string(method) + ": expected " + NativeTypeName(want) +
                              ", got " + (got.has_value() ? NativeTypeName(got.type()) : "none"));
}

}  // namespace native_detail

// ---- NativeMethod, NativeObject, NativeType
// ------------------------------------------------------

std::any NativeMethod::Invoke(void* instance, NativeArgs args) const {
  if (!isStatic && !instance) {
    throw std::invalid_argument("method " + name + " is an instance method: it needs an instance");
  }
  // A negative count accepts any number of arguments, and the sign is tested before the cast
  // because -1 as a size_t would be huge. Invokers made by Static and Instance index the arguments
  // unchecked, so they rely on this test.
  if (parameterCount >= 0 && args.size() != static_cast<size_t>(parameterCount)) {
    throw std::invalid_argument("method " + name + " takes " + std::to_string(parameterCount) +
                                " argument(s), got " + std::to_string(args.size()));
  }
  if (!invoke) throw std::logic_error("method " + name + " has no body");
  return invoke(instance, args);
}

// Static methods can be called this way too; invokers made by NativeMethod::Static ignore the
// instance they are handed.
std::any NativeObject::Invoke(std::string_view method, NativeArgs args) const {
  if (!type_ || !object_)
    throw std::invalid_argument("cannot invoke " + std::string(method) +
                                " on an empty native object");
  return type_->GetMethod(method).Invoke(object_.get(), args);
}

// Methods are found by name alone, so there is no overloading. Adding one may move the vector's
// storage, which ends pointers obtained earlier from FindMethod.
NativeType& NativeType::Method(NativeMethod method) {
  if (FindMethod(method.name)) {
    throw std::invalid_argument("type " + name_ + " already has a method " + method.name);
  }
  methods_.push_back(std::move(method));
  return *this;
}

bool NativeType::HasAttribute(std::string_view name) const {
  for (auto& a : attributes_)
    if (a == name) return true;
  return false;
}

const NativeMethod* NativeType::FindMethod(std::string_view name) const {
  for (auto& m : methods_)
    if (m.name == name) return &m;
  return nullptr;
}

const NativeMethod& NativeType::GetMethod(std::string_view name) const {
  if (auto* m = FindMethod(name)) return *m;
  throw std::runtime_error("type " + name_ + " has no method " + std::string(name));
}

// An exception from the constructor function passes through unchanged; a null result becomes an
// error here, so a returned object is not empty.
NativeObject NativeType::CreateInstance() const {
  if (!create_) throw std::runtime_error("type " + name_ + " has no parameterless constructor");
  auto object = create_();
  if (!object) throw std::runtime_error("the constructor of type " + name_ + " made nothing");
  return NativeObject(this, std::move(object));
}

std::any NativeType::InvokeStatic(std::string_view method, NativeArgs args) const {
  const auto& m = GetMethod(method);
  // Invoke would refuse the null instance as well, but its message lacks the type's name.
  if (!m.isStatic) {
    throw std::invalid_argument("method " + name_ + "." + m.name +
                                " is an instance method: it needs an instance");
  }
  return m.Invoke(nullptr, args);
}

// ---- NativeModule ------------------------------------------------------------------------------

std::vector<const NativeType*> NativeModule::GetTypes() const {
  std::vector<const NativeType*> out;
  out.reserve(types_.size());
  for (auto& t : types_) out.push_back(t.get());
  return out;
}

const NativeType* NativeModule::FindType(std::string_view name) const {
  for (auto& t : types_)
    if (t->name() == name) return t.get();
  return nullptr;
}

const NativeType& NativeModule::GetType(std::string_view name) const {
  if (auto* t = FindType(name)) return *t;
  throw std::runtime_error("module " + name_ + " has no type " + std::string(name));
}

void NativeModule::Add(NativeType type) {
  if (type.name().empty()) throw std::invalid_argument("module " + name_ + ": a type needs a name");
  if (FindType(type.name())) {
    throw std::invalid_argument("module " + name_ + " already has a type " + type.name());
  }
  // Each type gets its own heap object, so pointers from FindType and GetTypes stay valid when the
  // vector grows.
  types_.push_back(std::make_shared<const NativeType>(std::move(type)));
}

// ---- NativeModules
// -------------------------------------------------------------------------------

namespace {
struct BuiltIn {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<NativeModule>> modules;
};
// Built on first use, because registrars in different source files run in no fixed order during
// static initialisation and the table must exist for the first of them.
BuiltIn& BuiltIns() {
  static BuiltIn b;
  return b;
}
// The shared_ptr is copied while the lock is held, and the lookup does not create an entry for an
// unknown name.
std::shared_ptr<NativeModule> FindBuiltIn(const std::string& name) {
  auto& b = BuiltIns();
  std::lock_guard lock(b.mutex);
  auto it = b.modules.find(name);
  return it == b.modules.end() ? nullptr : it->second;
}
}  // namespace

NativeModules& Runtime::nativeModules() {
  if (!nativeModules_) nativeModules_ = std::make_shared<NativeModules>(*this);
  return *nativeModules_;
}

void NativeModules::RegisterBuiltIn(const std::string& moduleName, NativeType type) {
  auto& b = BuiltIns();
  std::lock_guard lock(b.mutex);
  // Several registrars may name the same module; the first creates it and the others add to it.
  auto& m = b.modules[moduleName];
  if (!m) m = std::make_shared<NativeModule>(moduleName);
  m->Add(std::move(type));
}

// With type A built into "Hotfix", registering B gives this runtime A and B while others still see
// A. The copy is taken once, so built-in types added later do not reach it. It shares the type
// objects, and a name already used by a built-in type is refused.
void NativeModules::Register(const std::string& moduleName, NativeType type) {
  auto& m = modules_[moduleName];
  if (!m) {
    // A copy: the built-in module stays as it is for other runtimes.
    auto builtIn = FindBuiltIn(moduleName);
    m = builtIn ? std::make_shared<NativeModule>(*builtIn)
                : std::make_shared<NativeModule>(moduleName);
  }
  m->Add(std::move(type));
}

std::shared_ptr<const NativeModule> NativeModules::LoadModule(const std::string& name) const {
  if (auto it = modules_.find(name); it != modules_.end()) return it->second;
  if (auto builtIn = FindBuiltIn(name)) return builtIn;
  throw std::runtime_error("cannot load module " + name +
                           ": no native module of that name is compiled into this program");
}

bool NativeModules::HasModule(const std::string& name) const {
  return modules_.contains(name) || FindBuiltIn(name) != nullptr;
}

}  // namespace hs
