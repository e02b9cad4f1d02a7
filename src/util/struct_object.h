// One entry of a SerializeDictionary: a name and the engine object set up under it.
#pragma once

#include <string>

#include "platform/core/object.h"

namespace hs {

struct StructObject {
  std::string Key;
  Ref<Object> Value;
};

}  // namespace hs
