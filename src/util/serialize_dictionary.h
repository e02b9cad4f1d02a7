// A scene component that turns a list of named engine objects, set up with the scene, into a
// lookup by name. The map is built on the first lookup; later changes to Values are not seen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/scene.h"
#include "util/struct_object.h"

namespace hs {

class SerializeDictionary : public Component {
 public:
  std::vector<StructObject> Values;

  // The object stored under `key`, or none (also once it has been destroyed).
  Object* GetValue(std::string_view key);

  // GetValue(key) when it is a live object of type T, else none.
  template <class T>
  T* Get(std::string_view key) {
    return dynamic_cast<T*>(GetValue(key));
  }

 private:
  void InitDict();

  std::optional<std::unordered_map<std::string, Ref<Object>>> dict;
};

}  // namespace hs
