#include "app/app.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "assets/loader.h"
#include "hotfix/hotfix_runtime_manager.h"
#include "platform/content/text_asset.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/script/script_domain.h"
#include "platform/script/script_error.h"
#include "platform/ui/ui_package.h"
#include "update/signature.h"

namespace hs {

namespace {

struct AppState {
  Ref<App> instance;
  bool launching = false;
};

AppState& S() {
  return Runtime::Current().State<AppState>();
}

// The names (sorted) of the string keys of the table on top of L whose values have Lua type
// `type` and, when `field` is given, are tables holding a function of that name. Raw reads only:
// nothing of the script runs.
std::vector<std::string> KeysOf(lua_State* L, int type, const char* field = nullptr) {
  std::vector<std::string> names;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    bool match = lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == type;
    if (match && field) {
      lua_pushstring(L, field);
      match = lua_rawget(L, -2) == LUA_TFUNCTION;
      lua_pop(L, 1);
    }
    if (match) names.emplace_back(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string List(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

// Why the script has no entry point the launch can call, or none when it has one. The launch
// passes one argument; a method that cannot take it is not called, and a person needs to know.
std::optional<std::string> MissingEntryPoint(script::ScriptDomain& domain) {
  script::ScriptValue type = domain.Global("AppHotfix");
  lua_State* L = type.state();
  int top = lua_gettop(L);
  std::optional<std::string> why;
  if (!type.IsTable()) {
    lua_pushglobaltable(L);
    why = std::string(kEntryPointNotCalledLog) +
          "the script has no table AppHotfix (tables with a Main: " +
          List(KeysOf(L, LUA_TTABLE, "Main")) + ")";
  } else if (script::ScriptValue main = type.RawGet("Main"); !main.IsFunction()) {
    type.Push(L);
    why = std::string(kEntryPointNotCalledLog) +
          "AppHotfix has no function Main (its functions: " + List(KeysOf(L, LUA_TFUNCTION)) + ")";
  } else {
    main.Push(L);
    lua_Debug ar;
    lua_getinfo(L, ">u", &ar);
    if (!ar.isvararg && ar.nparams != 1)
      why = std::string(kEntryPointNotCalledLog) + "the script's AppHotfix.Main takes " +
            std::to_string(ar.nparams) + " parameters instead of one";
  }
  lua_settop(L, top);
  return why;
}

// Why the data folder takes no files (a read-only one), or none when it does or is yet to be made.
// Then the downloaded content and its manifest cannot be kept, so the launch runs on the packaged
// resources, as it does when the stored manifest does not map.
std::optional<std::string> DataFolderUnwritable() {
  const std::filesystem::path& folder = Runtime::Current().persistentDataPath();
  if (::access(folder.c_str(), W_OK | X_OK) == 0 || errno == ENOENT) return std::nullopt;
  return "cannot write to the data folder " + folder.string() + ": " + std::strerror(errno) +
         "; the client runs on its packaged resources";
}

void EnterScript(const TextAsset* asset, bool isOpenGM) {
  // An empty script would run as an empty chunk and leave the client on the health screen unsaid.
  if (!asset || !asset->bytes() || asset->bytes()->empty()) {
    Log::LogError(kMissingAppLog);
    return;
  }
  try {
    HotfixRuntimeManager::Load(asset->bytes());
  } catch (const script::ScriptSyntaxError& e) {
    std::string file = asset->origin().empty() ? "" : " (" + asset->origin() + ")";
    Log::LogError(std::string(kAppDoesNotCompileLog) + file + " does not compile: " + e.detail());
    return;
  }
  if (auto domain = HotfixRuntimeManager::appdomain();
      domain && !HotfixRuntimeManager::development())
    if (auto why = MissingEntryPoint(*domain)) Log::LogWarning(*why);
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
bool App::launching() {
  return S().launching;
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
  S().launching = true;
  Ref<TextAsset> asset;
  try {
    if (auto why = DataFolderUnwritable()) {
      Log::LogError(*why);
      co_await Loader::LoadResourceAsync();
      asset = co_await Loader::LoadAssetAsync<TextAsset>(std::string(Name));
    } else {
      co_await Loader::InitAsync();
      // A downloaded App runs only with a valid signature; the packaged one is part of the build.
      AppCheck check = VerifyDownloadedApp();
      if (check.downloaded)
        asset = TrustedApp(check);
      else
        asset = co_await Loader::LoadAssetAsync<TextAsset>(std::string(Name));
    }
  } catch (...) {
    S().launching = false;
    throw;
  }
  S().launching = false;
  EnterScript(asset.get(), isOpenGM);
}

void App::LaunchAsync(bool isOpenGM) {
  LaunchTask(isOpenGM).Forget();
}

void App::Launch(bool isOpenGM) {
  Ref<TextAsset> asset;
  if (auto why = DataFolderUnwritable()) {
    Log::LogError(*why);
    Loader::LoadResource();
    asset = Loader::LoadAsset<TextAsset>(Name);
  } else {
    Loader::Init();
    asset = LoadTrustedApp();
  }
  EnterScript(asset.get(), isOpenGM);
}

}  // namespace hs
