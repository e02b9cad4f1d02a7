// The delegate table of the script host: the signatures under which script functions cross into
// host code, and the convertors to the host's named callback types. Registered into every script
// domain the host loads (HotfixRuntimeManager::InitDelegates).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "assets/load_resource_adapter.h"
#include "net/http_request.h"
#include "platform/animation/tween.h"
#include "platform/content/resources.h"
#include "platform/core/file_info.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/core/task.h"
#include "platform/data/json_mapper.h"
#include "platform/input/pointer_events.h"
#include "platform/native/anti_addiction.h"
#include "platform/physics/physics.h"
#include "platform/render/texture.h"
#include "platform/script/script_value.h"
#include "platform/ui/ui_events.h"
#include "platform/ui/ui_package.h"
#include "platform/web/hub.h"
#include "platform/web/web_request.h"
#include "platform/web/web_socket.h"
#include "services/timer_clock.h"

namespace hs::script {
class ScriptDomain;
}

namespace hs {

// How each parameter word of the table is written in host code. Host APIs that take script
// callbacks use these, so that their std::function types are the registered ones.
namespace delegate_types {
using Callback = std::function<void()>;
using ScriptObject = script::ScriptValue;
using Bytes = std::vector<uint8_t>;
using IntArray = std::vector<int>;
using Error = std::exception_ptr;
using Type = AssetType;
using SceneObject = GameObject*;
using Texture = Texture2D*;
using WebRequestRef = std::shared_ptr<WebRequest>;
using UiEventContext = std::shared_ptr<EventContext>;
using UiObject = GObject*;
using UiTweener = std::shared_ptr<GTweener>;
using UiPackageItem = std::shared_ptr<PackageItem>;
using UiReleaseMode = DestroyMethod;
using PointerEvent = std::shared_ptr<PointerEventData>;
using Socket = std::shared_ptr<WebSocket>;
using Hub = std::shared_ptr<HubConnection>;
using HubTransportRef = std::shared_ptr<HubTransport>;
using Timer = std::shared_ptr<TimerClock>;
using EngineObject = std::shared_ptr<Object>;
using AsyncBool = Task<bool>;
}  // namespace delegate_types

// Registers the procedure signatures, then the function signatures, then the convertors, each in
// table order. Registering again adds nothing.
void RegisterDelegateTable(script::ScriptDomain& domain);

}  // namespace hs
