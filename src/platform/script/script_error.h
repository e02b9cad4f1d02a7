// The error that crosses from Lua into host code: a Lua error (syntax, runtime, or a script
// callback that failed) with the Lua message and, for runtime errors, the Lua traceback.
#pragma once

#include <stdexcept>
#include <string>

namespace hs::script {

class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace hs::script
