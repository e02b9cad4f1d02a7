#include "app/client.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/app_bindings.h"
#include "app/live_reload.h"
#include "app/run_window.h"
#include "app/terminal_status.h"
#include "assets/load_asset_type.h"
#include "hotfix/bindings.h"
#include "platform/audio/audio_engine.h"
#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/data/json_mapper.h"
#include "platform/input/event_system.h"
#include "platform/native/dev_bridge.h"
#include "platform/native/jni_bridge.h"
#include "platform/render/image_conversion.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/render/screen_capture.h"
#include "platform/ui/ui_package.h"
#include "platform/web/reachability.h"

namespace hs {

namespace {

std::optional<EnvType> ParseEnvType(const nlohmann::json& v) {
  if (v.is_number_integer()) {
    auto n = v.get<long long>();
    if (n >= 0 && n <= 3) return static_cast<EnvType>(n);
    return std::nullopt;
  }
  if (v.is_string()) {
    for (int i = 0; i <= 3; ++i)
      if (v.get<std::string>() == EnvTypeName(static_cast<EnvType>(i)))
        return static_cast<EnvType>(i);
  }
  return std::nullopt;
}

// What --exit-on-error ends the run at: every unhandled error the engine reports (a script that
// does not load or compile, an error in Main, a routine, a task or a callback), a missing App
// asset, and an entry point the launch cannot call.
bool IsScriptFailure(LogLevel level, std::string_view m) {
  if (level == LogLevel::Error)
    return m.starts_with("Unhandled error") || m == kMissingAppLog ||
           (m.starts_with(kAppDoesNotCompileLog) && m.find(" does not compile: ") != m.npos);
  return level == LogLevel::Warning && m.starts_with(kEntryPointNotCalledLog);
}

}  // namespace

std::filesystem::path DefaultDataDir(const std::filesystem::path& projectDir) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "share";
  else
    base = std::filesystem::temp_directory_path();
  auto name = std::filesystem::weakly_canonical(projectDir).filename().string();
  if (name.empty()) name = "project";
  return base / "hotshell" / name;
}

nlohmann::json ReadSceneValues(const std::filesystem::path& projectDir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(projectDir, ec))
    throw UsageError("project folder not found: " + projectDir.string());
  if (!std::filesystem::is_directory(projectDir / "Resources", ec))
    throw UsageError("not a project folder (no Resources/ in it): " + projectDir.string());
  auto scenePath = projectDir / "scene.json";
  // Only a name that is not there at all means "no stored values"; a dangling link, a folder or a
  // file that cannot be read under that name is a broken project.
  if (std::filesystem::symlink_status(scenePath, ec).type() ==
      std::filesystem::file_type::not_found)
    return nlohmann::json::object();
  std::stringstream text;
  {
    std::ifstream in;
    if (std::filesystem::is_regular_file(scenePath, ec)) in.open(scenePath, std::ios::binary);
    if (!in.is_open()) throw UsageError("cannot read " + scenePath.string());
    text << in.rdbuf();
  }
  nlohmann::json values;
  try {
    values = ParseJson(text.str());
  } catch (const JsonError& e) {
    throw UsageError(scenePath.string() + " does not parse: " + e.what());
  }
  if (!values.is_object()) throw UsageError(scenePath.string() + ": expected a JSON object");
  if (values.contains("App")) {
    const auto& app = values["App"];
    if (!app.is_object()) throw UsageError(scenePath.string() + ": \"App\" must be an object");
    if (app.contains("EnvType") && !ParseEnvType(app["EnvType"]))
      throw UsageError(
          scenePath.string() +
          ": App.EnvType must be 0-3 or Localhost, Development, Production, FollowSetting");
    if (app.contains("isOpenGM") && !app["isOpenGM"].is_boolean())
      throw UsageError(scenePath.string() + ": App.isOpenGM must be true or false");
  }
  return values;
}

void BuildFirstScene(const nlohmann::json& sceneValues) {
  AddBindings(RegisterAppBindings);
  GameObject* go = GameObject::Create(std::string(App::Name));
  go->SetActive(false);  // values are stored before the component's hooks run
  App* app = go->AddComponent<App>();
  if (sceneValues.contains("App")) {
    const auto& v = sceneValues["App"];
    if (v.contains("EnvType")) app->envType = *ParseEnvType(v["EnvType"]);
    if (v.contains("isOpenGM")) app->isOpenGM = v["isOpenGM"].get<bool>();
  }
  go->SetActive(true);
}

namespace {

// The native bridge a run asks for (the JNI backend with a class path, else the development
// backend); throws UsageError when it cannot be had.
std::shared_ptr<NativeBridge> MakeNativeBridge(const ClientOptions& options) {
  // Both backends read the same file: it is checked here, once, for both.
  SdkScenario scenario;
  if (options.sdkScenario) {
    try {
      scenario = SdkScenario::Load(*options.sdkScenario);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--sdk-scenario: ") + e.what());
    }
  }
  if (!options.nativeClassPath) return MakeDevNativeBridge(std::move(scenario));
  std::string_view entries = *options.nativeClassPath;
  for (std::size_t at = 0; at <= entries.size();) {
    auto colon = std::min(entries.find(':', at), entries.size());
    std::filesystem::path entry(std::string(entries.substr(at, colon - at)));
    std::error_code ec;
    if (entry.empty() || !std::filesystem::exists(entry, ec))
      throw UsageError("--native-classpath: no such folder or jar '" + entry.string() + "'");
    at = colon + 1;
  }
  JniOptions jni{*options.nativeClassPath, {}};
  if (options.sdkScenario)
    jni.properties.push_back("hotshell.sdk.scenario=" +
                             std::filesystem::absolute(*options.sdkScenario).string());
  try {
    return StartJniBridge(jni);
  } catch (const NativeError& e) {
    throw UsageError(std::string("--native-classpath: ") + e.what());
  }
}

// The replay is read and checked against the screen before the first frame runs.
void SetUpPointerInput(const ClientOptions& options) {
  if (options.inputReplay && options.recordInput &&
      std::filesystem::weakly_canonical(*options.inputReplay) ==
          std::filesystem::weakly_canonical(*options.recordInput))
    throw UsageError("--input and --record-input name the same file");
  if (options.inputReplay) {
    const GRoot& root = *GRoot::inst();
    try {
      EventSystem::current().SetReplay(
          ReadReplayFile(*options.inputReplay, root.screenWidth(), root.screenHeight()));
    } catch (const ReplayError& e) {
      throw UsageError(std::string("--input: ") + e.what());
    }
  }
  if (options.recordInput) {
    try {
      EventSystem::current().SetRecorder(std::make_unique<ReplayRecorder>(*options.recordInput));
    } catch (const std::runtime_error& e) {
      throw UsageError(std::string("--record-input: ") + e.what());
    }
  }
}

// --screenshot: the frame is taken where it is shown, after its GUI pass. A file that cannot be
// written ends the run with exit code 1, as a CI run must not pass without its picture.
void TakeScreenshots(Player& player,
                     std::vector<std::pair<long long, std::filesystem::path>> shots) {
  if (shots.empty()) return;
  player.AddPresentPass([&player, shots = std::move(shots)] {
    const long long frame = player.frameNumber();
    for (const auto& [at, file] : shots) {
      if (at != frame) continue;
      try {
        auto texture = TextureOfSurface(Renderer::Current().ScreenFrame(), TextureFormat::RGB24);
        ReplaceFile(file, ImageConversion::EncodeToPNG(*texture));
        Log::LogInfo("screenshot of frame " + std::to_string(frame) + " written to " +
                     file.string());
      } catch (const std::exception& e) {
        Log::LogError("--screenshot " + std::to_string(at) + ":" + file.string() + ": " + e.what());
        player.Quit(1);
      }
    }
  });
}

}  // namespace

int RunClient(const ClientOptions& options) {
  nlohmann::json sceneValues = ReadSceneValues(options.projectDir);
  if (options.fps < 0) throw UsageError("--fps must not be negative");
  std::optional<NetworkReachability> reachability;
  if (options.reachability) {
    reachability = ParseReachability(*options.reachability);
    if (!reachability)
      throw UsageError("--reachability must be none, carrier or lan, got '" +
                       *options.reachability + "'");
  }

  std::optional<LoadAssetType> assetMode;
  if (options.assetMode) {
    for (auto [name, mode] :
         {std::pair{"Editor", LoadAssetType::Editor}, std::pair{"Debug", LoadAssetType::Debug},
          std::pair{"Release", LoadAssetType::Release}})
      if (*options.assetMode == name) assetMode = mode;
    if (!assetMode)
      throw UsageError("--asset-mode must be Editor, Debug or Release, got '" + *options.assetMode +
                       "'");
  }

  AudioOutputOptions audio{AudioOutputKind::Device, {}};
  if (options.audio) {
    if (*options.audio == "none")
      audio.kind = AudioOutputKind::None;
    else if (*options.audio != "device")
      throw UsageError("--audio must be device or none, got '" + *options.audio + "'");
  }
  if (options.audioOut) {
    if (options.audio) throw UsageError("--audio-out and --audio exclude each other");
    audio = {AudioOutputKind::WavFile, *options.audioOut};
  }
  if (options.screenshots.size() > kMaxScreenshots)
    throw UsageError("at most " + std::to_string(kMaxScreenshots) + " --screenshot options");
  for (const auto& [frame, file] : options.screenshots) {
    if (frame < 1) throw UsageError("--screenshot: FRAME must be 1 or more");
    if (options.frames && frame > *options.frames)
      throw UsageError("--screenshot " + std::to_string(frame) + ": the run ends after --frames " +
                       std::to_string(*options.frames));
    if (file.empty()) throw UsageError("--screenshot: FILE must not be empty");
  }
  // The native side is chosen and checked before anything is written.
  std::shared_ptr<NativeBridge> nativeBridge = MakeNativeBridge(options);
  // So is the window: without a display the run fails before its data folder is made.
  std::unique_ptr<Window> window;
  if (options.window)
    window = OpenRunWindow(options.projectDir,
                           options.screen ? options.screen->first : kDefaultScreenWidth,
                           options.screen ? options.screen->second : kDefaultScreenHeight);

  RuntimeOptions ro;
  ro.persistentDataPath = options.dataDir ? *options.dataDir : DefaultDataDir(options.projectDir);
  ro.resourcesPath = options.projectDir / "Resources";
  ro.clock = options.fps == 0 ? ClockMode::Unthrottled : ClockMode::Real;
  ro.targetFrameRate = options.fps;
  if (options.frameTime) {
    if (!(*options.frameTime >= kMinFrameTime && *options.frameTime <= kMaxFrameTime))
      throw UsageError(std::string("--frame-time must be ") + kFrameTimeRange);
    ro.clock = ClockMode::FixedFrameTime;
    ro.frameTime = *options.frameTime;
  }
  ro.arguments = options.arguments;
  std::filesystem::create_directories(ro.persistentDataPath);

  Runtime runtime(std::move(ro));
  runtime.settings().reachability = reachability;
  if (assetMode) runtime.settings().assetMode = *assetMode;
  if (options.prefsMaxBytes)
    runtime.settings().prefsMaxEntryBytes = static_cast<uint64_t>(*options.prefsMaxBytes);
  if (options.downloadRetrySeconds)
    runtime.settings().downloadRetrySeconds = *options.downloadRetrySeconds;
  runtime.settings().downloadPatches = !options.noPatches;
  try {
    AudioEngine::Configure(audio);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  // With --log-time a line starts with its frame: the main thread reads the frame clock, other
  // threads see the count of the last frame that ended. Shared, because the teardown logs too.
  struct LogClock {
    Player* player = nullptr;  // none once the run has ended
    std::atomic<int64_t> lastFrame = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::thread::id mainThread = std::this_thread::get_id();
  };
  std::shared_ptr<LogClock> logClock;
  if (options.logTime) {
    logClock = std::make_shared<LogClock>();
    logClock->player = &runtime.player();
    runtime.player().AddEndOfFrameHook(
        [logClock] { logClock->lastFrame = logClock->player->time().frameCount; });
  }
  // On a terminal, downloads and extractions draw an updating line below the log; into a pipe or a
  // file nothing extra is written.
  std::shared_ptr<TerminalStatus> terminal;
  if (size_t width = TerminalStatus::StdoutWidth()) {
    terminal = std::make_shared<TerminalStatus>(
        [](std::string_view s) {
          std::fwrite(s.data(), 1, s.size(), stdout);
          std::fflush(stdout);
        },
        width);
    runtime.log().SetStatusSink([terminal](const std::string& key, const std::string& text,
                                           bool final) { terminal->Set(key, text, final); });
  }
  auto write = [logClock, terminal](LogLevel level, std::string_view m) {
    std::FILE* out = level == LogLevel::Info ? stdout : stderr;
    if (terminal) terminal->BeforeLine();
    if (logClock) {
      bool main = std::this_thread::get_id() == logClock->mainThread && logClock->player;
      int64_t frame = main ? static_cast<int64_t>(logClock->player->time().frameCount)
                           : logClock->lastFrame.load();
      std::chrono::duration<double> since = std::chrono::steady_clock::now() - logClock->start;
      std::fprintf(out, "[%lld %.3fs] ", static_cast<long long>(frame), since.count());
    }
    std::fwrite(m.data(), 1, m.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    if (terminal) terminal->AfterLine();
  };
  if (logClock || terminal) runtime.log().SetSink(write);
  std::atomic<bool> failed = false;  // the log may be written from worker threads
  if (options.exitOnError)
    runtime.log().SetSink([&](LogLevel level, std::string_view m) {
      write(level, m);
      // The frame loop belongs to the main thread: the quit is posted to it, once.
      if (IsScriptFailure(level, m) && !failed.exchange(true))
        runtime.dispatcher().Post([&runtime] { runtime.player().Quit(kScriptErrorExit); });
    });
  if (options.screen) {
    try {
      Screen::SetResolution(options.screen->first, options.screen->second);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--screen: ") + e.what());
    }
  }
  // The UI's content scaler scales its design resolution to this screen.
  GRoot::inst()->SetScreenSize(Screen::width(), Screen::height());
  TakeScreenshots(runtime.player(), options.screenshots);
  SetUpPointerInput(options);
  NativeBridge::Install(std::move(nativeBridge));
  if (window)
    PresentEachFrame(runtime.player(), *window,
                     options.frameSource ? options.frameSource : RendererFrames());
  BuildFirstScene(sceneValues);
  std::unique_ptr<LiveReload> reload;
  if (options.watch) {
    try {
      reload = std::make_unique<LiveReload>(runtime.settings().assetMode == LoadAssetType::Debug);
    } catch (const std::system_error& e) {
      throw UsageError(std::string("--watch: cannot watch the project's files: ") + e.what());
    }
  }
  int code = runtime.player().Run(options.frames);
  if (terminal) terminal->End();
  // A picture asked for and never taken fails the run, as one that cannot be written does.
  for (const auto& [frame, file] : options.screenshots)
    if (frame > runtime.player().frameNumber()) {
      Log::LogError("--screenshot " + std::to_string(frame) + ":" + file.string() +
                    ": the run ended after frame " +
                    std::to_string(runtime.player().frameNumber()));
      if (code == 0) code = 1;
    }
  // Frames are counted, not progress: without this a run could end silently on the health screen.
  if (options.frames && !runtime.player().quitRequested() && App::launching())
    Log::LogWarning("the frame limit (--frames " + std::to_string(*options.frames) +
                    ") ended the run before the launch reached AppHotfix.Main");
  if (logClock) {
    logClock->lastFrame = runtime.player().time().frameCount;
    logClock->player = nullptr;
  }
  runtime.log().SetSink(write);  // what the teardown reports does not change the exit code
  if (!failed) return code;
  std::fputs("hotshell: error: the run ended at an unhandled script error (--exit-on-error)\n",
             stderr);
  return kScriptErrorExit;
}

}  // namespace hs
