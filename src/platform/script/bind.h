// The binding layer: the one header that subsystem binding files include.
//
//   void RegisterAppBindings(script::ScriptDomain& d) {
//     d.Enum<EnvType>("EnvType", {{"Localhost", 0}, {"Development", 1}, {"Production", 2},
//                                 {"FollowSetting", 3}});
//     d.Class<App>("App")                    // engine object: Object is its implicit base
//         .StaticFunction("GetEnv", &App::GetEnv)
//         .StaticProperty("Instance", &App::GetInstance, &App::SetInstance)
//         .Method("HideHealth", &App::HideHealth)
//         .Field("isOpenGM", &App::isOpenGM);
//     d.Class<HttpRequest>("HttpRequest")    // record: held by std::shared_ptr
//         .Constructor<>()
//         .Field("url", &HttpRequest::url);
//     d.Class<TextAsset, Asset>("TextAsset") // explicit base, registered before
//         .Property("text", &TextAsset::text);
//     d.Class<Loader>("Loader")              // generic operation: the class table comes first
//         .StaticFunction("LoadAsset", [](script::TypeArg type, std::string name,
//                                         std::optional<std::string> bundle) { ... });
//     d.RegisterProcedure<int, int>();       // Lua functions may cross as std::function<void(int,
//     int)>
//   }
//
// Rules for binding code: host code runs inside the trampoline, which turns every C++ exception
// into a Lua error once the C++ frames are gone. So a binding throws (std::runtime_error, or
// BadArgument for a bad argument), never calls lua_error or luaL_check*, and reads tables raw.
// An out-of-memory error of the Lua state is the one Lua error that can still arise inside host
// code (from a push); Lua's default allocator reports it as usual.
#pragma once

#include "platform/script/class_builder.h"
#include "platform/script/converter.h"
#include "platform/script/script_domain.h"
#include "platform/script/script_value.h"
