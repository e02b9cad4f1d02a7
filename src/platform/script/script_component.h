// A scene component whose behaviour is a script object: a message sent to its scene object calls
// the script object's method of that name with the value (`instance:OnEventMsg(value)`).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/scene.h"
#include "platform/script/script_value.h"

namespace hs::script {

class ScriptDomain;

class ScriptComponent final : public Component {
 public:
  void Bind(ScriptDomain& domain, ScriptValue instance) {
    domain_ = &domain;
    instance_ = std::move(instance);
  }
  const ScriptValue& instance() const { return instance_; }

  // Runs `instance:method(value)` when the script object has that method taking one argument;
  // an error inside it reaches the sender as a ScriptError. Once the script is disposed no
  // method is found.
  bool OnMessage(std::string_view method, const std::string& value) override;

 private:
  ScriptDomain* domain_ = nullptr;
  ScriptValue instance_;
};

}  // namespace hs::script
