/*
 * Makes the App component and the EnvType names reachable from scripts, including the current
 * instance, the environment text and the isOpenGM flag. BuildFirstScene adds this registration
 * before it creates the App.
 */
#include "app/app_bindings.h"

#include "app/app.h"
#include "platform/script/bind.h"

namespace hs {

void RegisterAppBindings(script::ScriptDomain& d) {
  d.Enum<EnvType>("EnvType", {{"Localhost", EnvType::Localhost},
                              {"Development", EnvType::Development},
                              {"Production", EnvType::Production},
                              {"FollowSetting", EnvType::FollowSetting}});
  d.Class<App, Component>("App")
      .StaticFunction("GetEnv", &App::GetEnv)
      .StaticProperty("Instance", &App::Instance, &App::SetInstance)
      .Method("HideHealth", &App::HideHealth)
      .Field("isOpenGM", &App::isOpenGM);
}

}  // namespace hs
