// Live reload (`hotshell run --watch`): a change to a Lua asset of the project replaces the
// running script in the same process, as a new launch would start it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace hs {

class Runtime;
class TextAsset;

// The files whose change reloads the script: the hotfix assembly's extension (Resources/App.bytes,
// and its versioned bundle app_<v>.bytes in the downloaded root folder) and Lua source files,
// any case. Hidden files and editors' temporary files (".App.bytes.swp", "App.bytes~") are not.
bool IsLuaAsset(const std::filesystem::path& file);

// Watches folders through inotify, recursively (folders made later too), on a thread of its own.
// A burst of changes to files that `filter` accepts (writes, renames over the file, deletions)
// reaches `onBurst` once, on the watcher thread, after the files have been quiet for `quiet` (or
// `longest` after the first change of a burst that does not end). A folder in the burst means
// "anything below it" (the kernel's queue overflowed).
class FolderWatcher {
 public:
  struct Options {
    std::vector<std::filesystem::path> folders;  // missing ones are skipped
    std::function<bool(const std::filesystem::path&)> filter = IsLuaAsset;
    std::chrono::milliseconds quiet{25};
    std::chrono::milliseconds longest{80};
    size_t maxWatches = 4096;  // folders watched at most (one warning past it)
    int maxDepth = 32;         // folder levels below a watched folder
  };
  using Burst = std::function<void(std::vector<std::filesystem::path>)>;

  // Throws std::system_error when the kernel refuses the watch (no inotify, no descriptors).
  FolderWatcher(Options options, Burst onBurst);
  ~FolderWatcher();  // stops the thread; no burst is reported after it returns
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  size_t watchCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The reload itself, on the main thread: the App asset is loaded as the launch loads it and must
// compile; then the running script goes (its domain, timers, routines, pooled, played and scene
// objects; the shell's own objects and the preferences stay) and the launch enters the new one.
// `changed` are the files of the burst; the resources folder forgets what it had loaded of them.
class LiveReload {
 public:
  // Watches the project's Resources/ (and the downloaded root folder with `downloadedRoot`) for
  // the current runtime; bursts are posted to its dispatcher. Call before the first frame: the
  // objects of the scene then are the shell's own.
  explicit LiveReload(bool downloadedRoot);
  ~LiveReload();

  // What the watcher posts; tests call it directly.
  static void Reload(const std::vector<std::filesystem::path>& changed);

 private:
  std::unique_ptr<FolderWatcher> watcher_;
};

// The lines a reload writes: a start line naming the first changed file, the refusal of an App
// that does not compile or is missing (the old script runs on).
inline constexpr std::string_view kReloadLog = "live reload: ";

}  // namespace hs
