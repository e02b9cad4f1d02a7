/*
 * Describes the App component and its EnvType enumeration to a script domain, so that scripts can
 * reach the running component, ask for its environment and hide the health screen. BuildFirstScene
 * passes the function to AddBindings before it creates the App, whose first frame starts the
 * launch.
 */
#include "app/app_bindings.h"

#include "app/app.h"
#include "platform/script/bind.h"

namespace hs {

void RegisterAppBindings(script::ScriptDomain& d) {
  // These names repeat the spellings in EnvTypeName, which GetEnv returns; change both together.
  d.Enum<EnvType>("EnvType",
                  {{"Localhost", EnvType::Localhost},
                   {"Development", EnvType::Development},
                   {"Production", EnvType::Production},
                   {"FollowSetting", EnvType::FollowSetting}},
                  "Which content server environment the App component uses.");
  d.Class<App, Component>("App",
                          "The application component of the first scene: it boots the client, "
                          "shows the health screen and enters the hotfix script at AppHotfix.Main.")
      .StaticFunction("GetEnv", &App::GetEnv,
                      "The name of the App's environment (\"Localhost\", \"Development\", "
                      "\"Production\" or \"FollowSetting\"); raises before an App has started.")
      .StaticProperty("Instance", &App::Instance, &App::SetInstance,
                      "The running App component, or nil before it has started.")
      .Method("HideHealth", &App::HideHealth, "Hides the health-advisory screen.")
      .Field("isOpenGM", &App::isOpenGM,
             "Whether the game-master tools are open (the scene's App.isOpenGM); passed to "
             "AppHotfix.Main.");
}

}  // namespace hs
