// Process state: one Runtime holds the engine, the clocks, paths, the log and one lazily made state
// slot per service. Class-level service APIs reach it through Runtime::Current().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/log.h"

namespace hs {

class Dispatcher;
class WorkerPool;
class Scene;
class Player;
class Resources;
class UiSystem;
class NativeModules;

// FixedFrameTime: every frame advances the frame clock by exactly RuntimeOptions::frameTime and
// frames run as fast as they can (capture and replay), in lockstep with the engine's own work on
// other threads: a frame waits for the worker pool jobs and local file transfers started before its
// continuations step. Real-time waits and network transfers stay on real time. Unthrottled runs as
// fast as it can on the real clock and promises no particular frame for anything.
enum class ClockMode { Manual, Real, Unthrottled, FixedFrameTime };
enum class NetworkReachability : int;  // platform/reachability.h
enum class LoadAssetType : int;        // assets/load_asset_type.h (Editor 0, Debug 1, Release 2)

// Settings that tests and the command line change; later subsystems add theirs here.
struct RuntimeSettings {
  // "Now" for date and time helpers; none means the system clock.
  std::optional<std::chrono::system_clock::time_point> now;
  // IANA time zone name for local-time helpers; empty means the device's zone.
  std::string timeZone;
  // Precompiled Lua chunks are refused unless this is set.
  bool allowBytecode = false;
  // A web transfer that receives no data for this many seconds ends with a connection error.
  double webStallSeconds = 30;
  // A download entry whose transfer loses its connection (reset, stall, time-out, a name that does
  // not resolve) reconnects for the bytes its temporary file lacks, after these waits in seconds
  // (the last one repeats; they start again once a transfer made the file longer than before) ...
  std::vector<double> downloadRetryWaits = {1, 2, 4, 8};
  // ... while the file has not grown for less than this many seconds; then the entry fails as it
  // would without reconnects. 0: no reconnects.
  double downloadRetrySeconds = 180;
  // The connect time-out of a reconnect: the way to a server that healed is found within seconds,
  // not after the system's connect back-off of minutes.
  double downloadReconnectTimeout = 5;
  // A download entry that the manifest lists a patch for, whose earlier version is in the root
  // folder, fetches the patch and makes the file from the earlier one (false: whole files, as
  // clients that know nothing of patches) ...
  bool downloadPatches = true;
  // ... where the patch asks for a window of at most 2^patchWindowLog bytes and neither file is
  // larger than that, so a patch never needs more memory than that bound allows.
  unsigned patchWindowLog = 27;
  // The most bytes an in-memory response body may have (the default of the in-memory handler, and
  // so of Http requests); a longer body fails its transfer.
  uint64_t webBodyLimit = uint64_t{512} << 20;
  // The same for the hot update's digest file and update manifest.
  uint64_t catalogBodyLimit = uint64_t{64} << 20;
  // Forces the reachability status (tests, `hotshell run --reachability`); none reads the
  // interfaces.
  std::optional<NetworkReachability> reachability;
  // Where the hot update takes its content from (`hotshell run --asset-mode`); Release by default.
  LoadAssetType assetMode = static_cast<LoadAssetType>(2);
  // Unpacking an archive stops at the smaller of these bounds, on the sizes its members declare
  // as on the bytes it actually writes (a zip bomb declares little and inflates more): a byte
  // count, and a multiple of the archive's own size when that is known. 0 turns a bound off.
  int64_t unzipMaxBytes = int64_t{4} << 30;
  double unzipMaxRatio = 200;
  // How long a write to the preferences store waits while another process holds the store.
  double prefsLockWaitSeconds = 2;
  // The most bytes a preference's key and text value may take together (`hotshell run
  // --prefs-max-bytes`); a larger one is refused when it is set.
  uint64_t prefsMaxEntryBytes = uint64_t{16} << 20;
  // How long a lockstep frame waits for engine work that does not end (a file that blocks): after
  // that it goes on without it, with a warning.
  double lockstepWaitSeconds = 60;
};

struct RuntimeOptions {
  std::filesystem::path persistentDataPath;  // empty: a fresh temporary folder; made absolute
  std::filesystem::path resourcesPath;       // the project's Resources/ folder; may be empty
  ClockMode clock = ClockMode::Manual;
  double targetFrameRate = 60.0;
  double frameTime = 0;                          // seconds per frame of ClockMode::FixedFrameTime
  std::map<std::string, std::string> arguments;  // --arg key=value of `hotshell run`
  bool captureLog = false;                       // tests: keep log lines, print nothing
  int workerThreads = 0;                         // 0: hardware concurrency (at least 2)
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime made last and not yet destroyed; throws when there is none.
  static Runtime& Current();
  static Runtime* TryCurrent();

  Log& log() { return log_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  WorkerPool& workers() { return *workers_; }
  Scene& scene() { return *scene_; }
  Player& player() { return *player_; }
  // Made on first use by the rooms that define them (content, ui), which sit above this one; the
  // runtime still owns them and tears them down last.
  Resources& resources();
  UiSystem& ui();
  NativeModules& nativeModules();

  RuntimeSettings& settings() { return settings_; }
  const RuntimeOptions& options() const { return options_; }
  const std::filesystem::path& persistentDataPath() const { return persistentDataPath_; }
  const std::filesystem::path& resourcesPath() const { return options_.resourcesPath; }
  std::optional<std::string> Argument(const std::string& name) const;

  // The current time for date helpers: the override when set, else the system clock.
  std::chrono::system_clock::time_point Now() const;

  // One state object per service type, made on first use and destroyed in reverse order of making.
  // Services reach theirs on every call, so it is found by a number per type, not by a lookup.
  template <class T>
  T& State() {
    const size_t id = SlotId<T>();
    if (id < slots_.size() && slots_[id]) return *static_cast<T*>(slots_[id].get());
    auto holder = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
    T* raw = static_cast<T*>(holder.get());
    if (id >= slots_.size()) slots_.resize(id + 1);
    slots_[id] = std::move(holder);
    slotOrder_.push_back(id);
    return *raw;
  }
  template <class T>
  T* TryState() {
    const size_t id = SlotId<T>();
    return id < slots_.size() ? static_cast<T*>(slots_[id].get()) : nullptr;
  }

  // Suspended coroutine frames that no owner will resume once the runtime goes away.
  void RegisterFrame(void* address) { frames_.insert(address); }
  void UnregisterFrame(void* address) { frames_.erase(address); }
  size_t LiveFrames() const { return frames_.size(); }

 private:
  void ClearScene() noexcept;
  void DestroySlots() noexcept;
  void Quietly(const std::function<void()>& step) noexcept;
  void DestroyFrames();

  RuntimeOptions options_;
  RuntimeSettings settings_;
  std::filesystem::path persistentDataPath_;
  bool ownsDataPath_ = false;
  Log log_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<Player> player_;
  // Shared pointers because their types are incomplete here: the deleter comes with the object.
  std::shared_ptr<Resources> resources_;
  std::shared_ptr<UiSystem> ui_;
  std::shared_ptr<NativeModules> nativeModules_;
  // The number of a service type's slot, the same in every runtime of the process.
  static size_t NewSlotId();
  template <class T>
  static size_t SlotId() {
    static const size_t id = NewSlotId();
    return id;
  }

  std::vector<std::shared_ptr<void>> slots_;  // by slot number; empty where not made
  std::vector<size_t> slotOrder_;
  std::unordered_set<void*> frames_;
  Runtime* previous_ = nullptr;
};

}  // namespace hs
