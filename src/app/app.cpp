#include "app/app.h"

#include <stdexcept>

#include "assets/loader.h"
#include "hotfix/hotfix_runtime_manager.h"
#include "platform/content/text_asset.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/ui/ui_package.h"
#include "update/signature.h"

namespace hs {

namespace {

struct AppState {
  Ref<App> instance;
};

AppState& S() {
  return Runtime::Current().State<AppState>();
}

constexpr std::string_view kMissingApp = "找不到App文件";

void EnterScript(const TextAsset* asset, bool isOpenGM) {
  if (!asset || !asset->bytes()) {
    Log::LogError(kMissingApp);
    return;
  }
  HotfixRuntimeManager::Load(asset->bytes());
  std::any p[] = {std::any(isOpenGM)};
  HotfixRuntimeManager::InvokeStatic("AppHotfix", "Main", p);
}

}  // namespace

std::string_view EnvTypeName(EnvType e) {
  switch (e) {
    case EnvType::Localhost:
      return "Localhost";
    case EnvType::Development:
      return "Development";
    case EnvType::Production:
      return "Production";
    case EnvType::FollowSetting:
      return "FollowSetting";
  }
  // Like an enumeration printing a value it has no name for.
  static thread_local std::string number;
  number = std::to_string(static_cast<int>(e));
  return number;
}

App* App::Instance() {
  return S().instance.get();
}
void App::SetInstance(App* app) {
  S().instance = Ref<App>(app);
}

GComponent* App::health() const {
  return health_.get();
}

void App::OnFirstFrame() {
  SetInstance(this);
  ShowHealth();
  LaunchAsync(isOpenGM);
}

void App::ShowHealth() {
  UIConfig::set_defaultFont("SourceHanSansCN-Medium");
  GRoot::inst()->SetContentScaleFactor(designResolutionX, designResolutionY,
                                       ScreenMatchMode::MatchWidthOrHeight);
  UIPackage::AddPackage("UI/Health");
  GObject* view = UIPackage::CreateObject("Health", "Health");
  GComponent* com = view ? view->asCom() : nullptr;
  if (!com) throw std::runtime_error("the UI package Health has no component Health");
  health_ = Ref<GComponent>(com);
  GRoot::inst()->AddChild(com);
  com->MakeFullScreen();
  com->Center();
}

void App::HideHealth() {
  GComponent* view = health_.get();
  if (!view) return;  // already disposed: nothing left to remove
  view->RemoveFromParent();
  view->Dispose();
}

std::string App::GetEnv() {
  App* app = Instance();
  if (!app) throw std::logic_error("App.GetEnv: no App has started yet");
  return std::string(EnvTypeName(app->envType));
}

Task<> App::LaunchTask(bool isOpenGM) {
  co_await Loader::InitAsync();
  // A downloaded App runs only with a valid signature; the packaged one is part of the build.
  AppCheck check = VerifyDownloadedApp();
  Ref<TextAsset> asset;
  if (check.downloaded)
    asset = TrustedApp(check);
  else
    asset = co_await Loader::LoadAssetAsync<TextAsset>(std::string(Name));
  EnterScript(asset.get(), isOpenGM);
}

void App::LaunchAsync(bool isOpenGM) {
  LaunchTask(isOpenGM).Forget();
}

void App::Launch(bool isOpenGM) {
  Loader::Init();
  Ref<TextAsset> asset = LoadTrustedApp();
  EnterScript(asset.get(), isOpenGM);
}

}  // namespace hs
