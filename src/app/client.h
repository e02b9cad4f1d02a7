// Boots a game project: the runtime, the first scene with its `App` component, and the frame loop.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>
#include <nlohmann/json.hpp>

namespace hs {

// Bad command-line input: reported as one line, nothing is written to the data folder.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClientOptions {
  std::filesystem::path projectDir;
  std::optional<std::filesystem::path> dataDir;  // default: DefaultDataDir(projectDir)
  std::optional<long long> frames;               // end with 0 after this many frames
  double fps = 60;                               // 0: unthrottled
  std::optional<double>
      frameTime;  // seconds each frame advances the frame clock, frames unthrottled
  std::map<std::string, std::string> arguments;  // --arg key=value
  std::optional<std::string> reachability;       // none, carrier or lan: forces the status
  std::optional<std::string> assetMode;          // Editor, Debug or Release (the default)
  std::optional<long long> prefsMaxBytes;        // bound of a preference's key and value
  std::optional<double> downloadRetrySeconds;    // how long a download entry reconnects
  bool noPatches = false;  // download whole files even where the manifest lists patches
  bool exitOnError = false;  // end with kScriptErrorExit at the first unhandled script error
  bool logTime = false;      // each log line starts with the frame number and the time since start
  bool watch = false;        // a change to a Lua asset reloads the script (app/live_reload.h)
  std::optional<std::string> audio;               // device (the default) or none
  std::optional<std::filesystem::path> audioOut;  // the mix goes to this WAV file instead
  // The native SDK component: a Java class path for the JNI backend, else the in-process
  // development backend; both answer as the scenario file says (every operation succeeds without).
  std::optional<std::string> nativeClassPath;        // --native-classpath DIR_OR_JAR[:...]
  std::optional<std::filesystem::path> sdkScenario;  // --sdk-scenario FILE
  // The screen in pixels (--screen WxH); 540 x 1080 when absent.
  std::optional<std::pair<int, int>> screen;
  // --screenshot FRAME:FILE: the screen of frame FRAME (1 is the first, as --frames counts) as a
  // PNG file.
  std::vector<std::pair<long long, std::filesystem::path>> screenshots;
  // Pointer actions replayed by frame (--input FILE), and the drained ones written to a replay
  // file (--record-input FILE); docs/input.md.
  std::optional<std::filesystem::path> inputReplay;
  std::optional<std::filesystem::path> recordInput;
  // Show the frames in a window (app/run_window.h) instead of running headless.
  bool window = false;
  // The frame the window shows each frame; empty: the renderer's screen (app/run_window.h).
  std::function<cairo_surface_t*()> frameSource;
};

// The most --screenshot options a run takes.
inline constexpr size_t kMaxScreenshots = 1000;

// The range of --frame-time, in seconds.
inline constexpr double kMinFrameTime = 1e-6;
inline constexpr double kMaxFrameTime = 3600;
inline constexpr const char* kFrameTimeRange = "from 0.000001 to 3600 seconds";

// The exit code of a run that --exit-on-error ended.
inline constexpr int kScriptErrorExit = 1;

// The per-user persistent data folder of a project: $XDG_DATA_HOME (or ~/.local/share)
// /hotshell/<name>.
std::filesystem::path DefaultDataDir(const std::filesystem::path& projectDir);

// Reads and checks the project folder and its scene values; throws UsageError.
nlohmann::json ReadSceneValues(const std::filesystem::path& projectDir);

// Creates the first scene of a project in the current runtime from its stored values.
void BuildFirstScene(const nlohmann::json& sceneValues);

// Runs a project until Application.Quit or the frame limit; returns the exit code.
int RunClient(const ClientOptions& options);

}  // namespace hs
