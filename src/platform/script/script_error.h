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

// A chunk that does not compile. `detail` is Lua's message without the chunk name in front
// ("4: unexpected symbol near 'end'"), for a message that names the file in its own words.
class ScriptSyntaxError : public ScriptError {
 public:
  ScriptSyntaxError(const std::string& message, std::string detail)
      : ScriptError(message), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

}  // namespace hs::script
