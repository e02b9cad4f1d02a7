// The scene component that starts the client: shows the health screen and launches the hotfix
// script.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/core/task.h"

namespace hs {

class GComponent;

enum class EnvType : int { Localhost = 0, Development = 1, Production = 2, FollowSetting = 3 };

std::string_view EnvTypeName(EnvType e);

// The launch's log texts when it does not reach the script: an error without the App asset, and
// the start of a warning when the script has no AppHotfix.Main the launch can call.
inline constexpr std::string_view kMissingAppLog = "找不到App文件";
// Starts the line of an App that does not compile ("the script App (FILE) does not compile: ...").
inline constexpr std::string_view kAppDoesNotCompileLog = "the script App";
inline constexpr std::string_view kEntryPointNotCalledLog =
    "AppHotfix.Main(isOpenGM) was not called: ";

class App : public Component {
 public:
  static constexpr std::string_view Name = "App";
  static constexpr int designResolutionX = 1080;
  static constexpr int designResolutionY = 2160;

  static App* Instance();
  static void SetInstance(App* app);

  EnvType envType = EnvType::FollowSetting;  // `EnvType` in the scene values and the script
  bool isOpenGM = false;

  void HideHealth();
  static std::string GetEnv();
  // The launch used at start; runs on with nobody awaiting it.
  static void LaunchAsync(bool isOpenGM);
  static Task<> LaunchTask(bool isOpenGM);
  // Whether a launch is on its way to the script: started and not yet at AppHotfix.Main (nor
  // ended by an error).
  static bool launching();
  // The same launch done synchronously.
  static void Launch(bool isOpenGM);

  GComponent* health() const;

 protected:
  void OnFirstFrame() override;

 private:
  void ShowHealth();
  Ref<GComponent> health_;
};

}  // namespace hs
