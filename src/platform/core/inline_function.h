// A callable of one signature, like std::function, that keeps callables of up to N bytes inside
// itself whatever their kind (std::function keeps only the smallest trivially copyable ones
// there): a call then reads no memory beyond the holder. A script callback (its call target and
// the value that owns it) fits. Larger callables live on the heap.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace hs {

template <class Signature, std::size_t N = 32>
class InlineFunction;

namespace detail {
// Callables that may be empty: converting an empty one gives an empty InlineFunction.
template <class D>
constexpr bool kIsFunction = false;
template <class S>
constexpr bool kIsFunction<std::function<S>> = true;
template <class S, std::size_t M>
constexpr bool kIsFunction<InlineFunction<S, M>> = true;
}  // namespace detail

template <class R, class... A, std::size_t N>
class InlineFunction<R(A...), N> {
 public:
  using result_type = R;

  InlineFunction() noexcept = default;
  InlineFunction(std::nullptr_t) noexcept {}  // NOLINT: as std::function
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, InlineFunction> &&
           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
           std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
      InlineFunction(F&& f) {  // NOLINT: converts as std::function does
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || detail::kIsFunction<D>) {
      if (!static_cast<bool>(f)) return;  // an empty function or null pointer gives an empty one
    }
    if constexpr (kInline<D>) {
      ::new (static_cast<void*>(buf_)) D(std::forward<F>(f));
      invoke_ = &InvokeInline<D>;
      ops_ = &kInlineOps<D>;
    } else {
      *reinterpret_cast<D**>(buf_) = new D(std::forward<F>(f));
      invoke_ = &InvokeHeap<D>;
      ops_ = &kHeapOps<D>;
    }
  }

  InlineFunction(const InlineFunction& other) : invoke_(other.invoke_), ops_(other.ops_) {
    if (ops_) ops_->copy(buf_, other.buf_);
  }
  InlineFunction(InlineFunction&& other) noexcept : invoke_(other.invoke_), ops_(other.ops_) {
    if (ops_) ops_->move(buf_, other.buf_);
    other.invoke_ = nullptr;
    other.ops_ = nullptr;
  }
  InlineFunction& operator=(const InlineFunction& other) {
    if (this != &other) InlineFunction(other).swap(*this);
    return *this;
  }
  InlineFunction& operator=(InlineFunction&& other) noexcept {
    if (this != &other) {
      Clear();
      invoke_ = other.invoke_;
      ops_ = other.ops_;
      if (ops_) ops_->move(buf_, other.buf_);
      other.invoke_ = nullptr;
      other.ops_ = nullptr;
    }
    return *this;
  }
  InlineFunction& operator=(std::nullptr_t) noexcept {
    Clear();
    return *this;
  }
  ~InlineFunction() { Clear(); }

  void swap(InlineFunction& other) noexcept {
    InlineFunction t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
  }

  explicit operator bool() const noexcept { return invoke_ != nullptr; }

  // Calling an empty one throws std::bad_function_call, as std::function does.
  R operator()(A... args) const {
    if (!invoke_) throw std::bad_function_call();
    return invoke_(const_cast<unsigned char*>(buf_), std::forward<A>(args)...);
  }

 private:
  struct Ops {
    void (*copy)(unsigned char* to, const unsigned char* from);
    void (*move)(unsigned char* to, unsigned char* from) noexcept;  // leaves `from` destroyed
    void (*destroy)(unsigned char* at) noexcept;
  };

  template <class D>
  static constexpr bool kInline =
      sizeof(D) <= N && alignof(D) <= alignof(void*) && std::is_nothrow_move_constructible_v<D>;

  template <class D>
  static D& At(unsigned char* p) {
    return *std::launder(reinterpret_cast<D*>(p));
  }
  template <class D>
  static R InvokeInline(unsigned char* p, A&&... args) {
    return std::invoke(At<D>(p), std::forward<A>(args)...);
  }
  template <class D>
  static R InvokeHeap(unsigned char* p, A&&... args) {
    return std::invoke(*At<D*>(p), std::forward<A>(args)...);
  }

  template <class D>
  static constexpr Ops kInlineOps = {[](unsigned char* to, const unsigned char* from) {
                                       ::new (static_cast<void*>(to))
                                           D(At<D>(const_cast<unsigned char*>(from)));
                                     },
                                     [](unsigned char* to, unsigned char* from) noexcept {
                                       ::new (static_cast<void*>(to)) D(std::move(At<D>(from)));
                                       At<D>(from).~D();
                                     },
                                     [](unsigned char* at) noexcept { At<D>(at).~D(); }};
  template <class D>
  static constexpr Ops kHeapOps = {[](unsigned char* to, const unsigned char* from) {
                                     *reinterpret_cast<D**>(to) =
                                         new D(*At<D*>(const_cast<unsigned char*>(from)));
                                   },
                                   [](unsigned char* to, unsigned char* from) noexcept {
                                     *reinterpret_cast<D**>(to) = At<D*>(from);
                                   },
                                   [](unsigned char* at) noexcept { delete At<D*>(at); }};

  void Clear() noexcept {
    if (ops_) ops_->destroy(buf_);
    invoke_ = nullptr;
    ops_ = nullptr;
  }

  R (*invoke_)(unsigned char*, A&&...) = nullptr;
  const Ops* ops_ = nullptr;
  alignas(void*) unsigned char buf_[N];
};

}  // namespace hs
