// Engine objects that component fields refer to (a renderer's sprite, a camera's target), written
// into a component's fields by instance number so that Instantiate's copy finds the same object.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/object.h"
#include "platform/core/runtime.h"

namespace hs::object_refs {

struct Table {
  std::unordered_map<int, std::weak_ptr<Object>> byId;
};

// The field's value for `object`: its instance number, remembered for Find.
inline nlohmann::json Write(const std::shared_ptr<Object>& object) {
  auto& table = Runtime::Current().State<Table>().byId;
  // Forgotten objects go first, so the table holds only what is alive.
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  table[object->GetInstanceID()] = object;
  return object->GetInstanceID();
}

// The live object of type T that Write gave `value` for; throws naming `field` otherwise.
template <class T>
std::shared_ptr<T> Find(const nlohmann::json& value, std::string_view field) {
  if (!value.is_number_integer())
    throw std::invalid_argument(std::string(field) + " must be an instance number");
  auto& table = Runtime::Current().State<Table>().byId;
  auto it = table.find(value.get<int>());
  auto object = it == table.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second.lock());
  if (!object || !object->alive())
    throw std::invalid_argument(std::string(field) + ": no live object with instance number " +
                                value.dump());
  return object;
}

}  // namespace hs::object_refs
