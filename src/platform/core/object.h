// Engine objects: identity, name, liveness, and weak handles that read as none once destroyed.
#pragma once

#include <memory>
#include <string>

namespace hs {

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  explicit Object(std::string name);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int GetInstanceID() const { return instanceId_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  bool alive() const { return alive_; }

  // Marks the object dead; subclasses run their hooks in OnDestroy overrides of Destroy.
  void MarkDead() { alive_ = false; }

 private:
  int instanceId_;
  std::string name_;
  bool alive_ = true;
};

// A weak handle to an engine object. get() is null once the object is destroyed or released.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : p_(p) {}
  Ref(T* p) {
    if (p) p_ = std::static_pointer_cast<T>(p->shared_from_this());
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : p_(other.weak()) {}

  T* get() const {
    auto s = p_.lock();
    return s && s->alive() ? s.get() : nullptr;
  }
  std::shared_ptr<T> lock() const {
    auto s = p_.lock();
    return s && s->alive() ? s : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  const std::weak_ptr<T>& weak() const { return p_; }
  void reset() { p_.reset(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  std::weak_ptr<T> p_;
};

template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
  return Ref<T>(std::dynamic_pointer_cast<T>(r.lock()));
}

}  // namespace hs
