// Scene components of the shell's own module with no members and no behaviour of their own;
// scenes may carry them.
#pragma once

#include "platform/core/scene.h"

namespace hs {

class HotfixRuntimeHelper : public Component {};

class HotfixHelper : public Component {};

}  // namespace hs
