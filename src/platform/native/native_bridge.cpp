#include "platform/native/native_bridge.h"

#include "platform/core/runtime.h"

namespace hs {
namespace {
struct NativeBridgeState {
  std::shared_ptr<NativeBridge> bridge;
};
}  // namespace

NativeBridge& NativeBridge::Current() {
  auto& s = Runtime::Current().State<NativeBridgeState>();
  if (!s.bridge) throw NativeError("no native bridge is installed");
  return *s.bridge;
}

void NativeBridge::Install(std::shared_ptr<NativeBridge> bridge) {
  Runtime::Current().State<NativeBridgeState>().bridge = std::move(bridge);
}

}  // namespace hs
