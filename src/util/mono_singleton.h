// A scene component with one shared instance, living on the persistent root object "RootManager"
// (or on the object a class names with a `MonoSingletionName` constant of its own).
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace hs {

template <class T>
class MonoSingleton : public Component {
 public:
  // The component on the root object, found or added on demand.
  static T* Instance() {
    auto& s = Runtime::Current().State<SingletonState>();
    if (!s.RootManager) {
      s.RootManager = Ref<GameObject>(GameObject::Find(HolderName()));
      if (!s.RootManager) {
        // Only a root object made here is marked persistent; an existing one is used unchanged.
        GameObject* root = GameObject::Create(HolderName());
        root->DontDestroyOnLoad();
        s.RootManager = Ref<GameObject>(root);
      }
    }
    if (!s.instance) {
      T* found = s.RootManager->template GetComponent<T>();
      if (!found) found = s.RootManager->template AddComponent<T>();
      s.instance = Ref<T>(found);
    }
    return s.instance.get();
  }

 protected:
  static const std::string& MonoSingletionName() {
    static const std::string name = "RootManager";
    return name;
  }
  static Ref<GameObject> RootManager() {
    return Runtime::Current().State<SingletonState>().RootManager;
  }
  // The instance once found or added, without making one; none before.
  static T* instance() { return Runtime::Current().State<SingletonState>().instance.get(); }

 private:
  static std::string HolderName() {
    if constexpr (requires {
                    { T::MonoSingletionName } -> std::convertible_to<std::string_view>;
                  })
      return std::string(T::MonoSingletionName);
    else
      return MonoSingletionName();
  }

  // One set per T, held by the runtime.
  struct SingletonState {
    Ref<GameObject> RootManager;
    Ref<T> instance;
  };
};

}  // namespace hs
