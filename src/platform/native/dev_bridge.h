// The development backend of the native-object bridge: an in-process stand-in of the native SDK
// component, so that the shell and its scripts run without a JVM. It answers as the scenario says,
// through the same message queue the native side uses, and logs every call it receives.
#pragma once

#include <memory>

#include "platform/native/native_bridge.h"
#include "platform/native/sdk_scenario.h"

namespace hs {

std::shared_ptr<NativeBridge> MakeDevNativeBridge(SdkScenario scenario = {});

}  // namespace hs
