#include "platform/script/script_component.h"

#include "platform/script/bind.h"
#include "platform/script/script_domain.h"

namespace hs::script {

bool ScriptComponent::OnMessage(std::string_view method, const std::string& value) {
  // The domain pointer is good only while the instance's domain lives.
  if (!domain_ || !instance_.alive()) return false;
  auto fn = domain_->FindMethod(instance_, method, 1);
  if (!fn) return false;
  fn->Call(instance_, value);
  return true;
}

}  // namespace hs::script
