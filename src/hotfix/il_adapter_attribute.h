// The marker of cross-binding adaptor classes in the shell's own module: the script host registers
// every marked class that is an adaptor.
#pragma once

#include <string_view>

namespace hs {

class ILAdapterAttribute {};

// The attribute's name as native types carry it.
inline constexpr std::string_view kILAdapterAttribute = "ILAdapterAttribute";

}  // namespace hs
