// The readable name of a C++ type, for messages.
#pragma once

#include <string>
#include <typeinfo>

namespace hs {

// The demangled name ("hs::Transform"), or the raw one when it does not demangle.
std::string DemangledName(const std::type_info& type);

}  // namespace hs
