#include "app/live_reload.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <lua.hpp>

#include "app/app.h"
#include "assets/loader.h"
#include "hotfix/hotfix_runtime_manager.h"
#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/core/task.h"
#include "platform/ui/ui_package.h"
#include "services/audio_manager.h"
#include "services/pooler_manager.h"
#include "services/timer_manager.h"

namespace hs {

namespace fs = std::filesystem;

bool IsLuaAsset(const fs::path& file) {
  std::string name = file.filename().string();
  if (name.empty() || name.starts_with('.') || name.starts_with('#')) return false;
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return ext == ".bytes" || ext == ".lua";
}

// ---- The watcher ------------------------------------------------------------------------------

struct FolderWatcher::Impl {
  Options options;
  Burst onBurst;
  int inotify = -1;
  int wake = -1;                    // eventfd: the destructor's stop
  std::map<int, fs::path> folders;  // watch descriptor -> folder
  mutable std::mutex mutex;         // guards `folders` for watchCount
  bool warnedFull = false;
  std::thread thread;

  using Clock = std::chrono::steady_clock;
  std::set<fs::path> pending;
  Clock::time_point first, last;

  static constexpr uint32_t kFolderMask =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MODIFY | IN_ONLYDIR;

  // Watches `folder` and the folders below it; with `scan`, the Lua files already in them count
  // as changed (a folder made, or moved in, while the burst was being written).
  void WatchTree(const fs::path& folder, int depth, bool scan) {
    if (depth > options.maxDepth) return;
    {
      std::lock_guard lock(mutex);
      if (folders.size() >= options.maxWatches) {
        if (!warnedFull)
          Log::LogWarning(std::string(kReloadLog) + "more than " +
                          std::to_string(options.maxWatches) + " folders: changes below " +
                          folder.string() + " are not seen");
        warnedFull = true;
        return;
      }
      int wd = ::inotify_add_watch(inotify, folder.c_str(), kFolderMask);
      if (wd < 0) return;  // gone already, or not a folder
      folders[wd] = folder;
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.filename().string().starts_with('.')) continue;
      if (it->is_symlink(ec)) continue;  // a link may lead out of the project, or round in a loop
      if (it->is_directory(ec))
        WatchTree(p, depth + 1, scan);
      else if (scan && options.filter(p))
        Note(p);
    }
  }

  int DepthOf(const fs::path& folder) const {
    int best = 0;
    for (const auto& root : options.folders) {
      auto rel = folder.lexically_relative(root);
      if (!rel.empty() && *rel.begin() != "..")
        best = static_cast<int>(std::distance(rel.begin(), rel.end()));
    }
    return best;
  }

  void Note(const fs::path& p) {
    auto now = Clock::now();
    if (pending.empty()) first = now;
    last = now;
    pending.insert(p);
  }

  void Drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t n = ::read(inotify, buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: read everything there was
      for (char* at = buffer; at < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + e->len;
        if (e->mask & IN_Q_OVERFLOW) {
          for (const auto& root : options.folders) Note(root);
          continue;
        }
        fs::path folder;
        {
          std::lock_guard lock(mutex);
          auto it = folders.find(e->wd);
          if (it == folders.end()) continue;
          if (e->mask & IN_IGNORED) {
            folders.erase(it);
            continue;
          }
          folder = it->second;
        }
        if (e->len == 0) continue;
        fs::path p = folder / e->name;
        if (e->mask & IN_ISDIR) {
          if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && !p.filename().string().starts_with('.'))
            WatchTree(p, DepthOf(p), true);
          continue;
        }
        if (options.filter(p)) Note(p);
      }
    }
  }

  void Loop() {
    for (;;) {
      int timeout = -1;
      if (!pending.empty()) {
        auto now = Clock::now();
        auto due = std::min(last + options.quiet, first + options.longest);
        if (now >= due) {
          std::vector<fs::path> burst(pending.begin(), pending.end());
          pending.clear();
          onBurst(std::move(burst));
          continue;
        }
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
      }
      pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
      int r = ::poll(fds, 2, timeout);
      if (r < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) Drain();
    }
  }
};

FolderWatcher::FolderWatcher(Options options, Burst onBurst) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->onBurst = std::move(onBurst);
  impl_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl_->inotify < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  impl_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl_->wake < 0) {
    int err = errno;
    ::close(impl_->inotify);
    throw std::system_error(err, std::generic_category(), "eventfd");
  }
  for (const auto& folder : impl_->options.folders) impl_->WatchTree(folder, 0, false);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Loop(); });
}

FolderWatcher::~FolderWatcher() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->wake, &one, sizeof one);
  impl_->thread.join();
  ::close(impl_->inotify);
  ::close(impl_->wake);
}

size_t FolderWatcher::watchCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->folders.size();
}

// ---- The reload -------------------------------------------------------------------------------

namespace {

struct ReloadState {
  // The scene objects before the first launch: the shell's own (the App object).
  std::unordered_set<int> shellObjects;
  bool running = false;          // a reload is on its way from the burst to the new Main
  std::vector<fs::path> queued;  // a burst that came meanwhile
};

ReloadState& S() {
  return Runtime::Current().State<ReloadState>();
}

// The roots the shell's services make on first use and keep for the whole run; what the script
// put into them goes with the services' own reset below.
constexpr std::string_view kShellRoots[] = {"RootManager", "SdkManager", "PoolerManager"};

// Lua's message when the chunk does not compile, or none; compiles without running anything.
std::optional<std::string> CompileError(const std::vector<uint8_t>& bytes) {
  std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool allow = Runtime::Current().settings().allowBytecode;
  if (chunk.starts_with(LUA_SIGNATURE) && !allow)
    return std::string("precompiled Lua chunks are not allowed (allowBytecode is off)");
  lua_State* L = luaL_newstate();
  if (!L) return std::string("out of memory");
  std::optional<std::string> error;
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "@App", allow ? "bt" : "t") != LUA_OK) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    error = message.starts_with("App:") ? message.substr(4) : message;
  }
  lua_close(L);
  return error;
}

bool IsShellRoot(const GameObject& go) {
  for (auto name : kShellRoots)
    if (go.name() == name) return true;
  return false;
}

// Everything of the old script that could still run or show, once its domain is gone.
void ClearOldScript() {
  auto& s = S();
  if (TimerManager::inited()) TimerManager::KillAll(false);
  if (GameObject* root = GameObject::Find("RootManager");
      root && root->GetComponent<AudioManager>()) {
    AudioManager::StopAll();
    AudioManager::StopBgm();  // and forget the music's name, as a fresh start knows none
    AudioManager::OnLoad({});
    AudioManager::OnLoadAsync({});
  }
  if (GameObject::Find("PoolerManager")) {
    PoolerManager::Dispose();
    PoolerManager::OnLoad({});
    PoolerManager::OnLoadAsync({});
  }
  Runtime& rt = Runtime::Current();
  std::vector<Ref<GameObject>> doomed;
  for (Transform* root : rt.scene().roots()) {
    GameObject& go = *root->gameObject();
    if (!go.alive()) continue;
    if (s.shellObjects.contains(go.GetInstanceID()) || IsShellRoot(go)) {
      // A kept object's routines are the script's: the shell starts none of its own there.
      std::vector<Transform*> stack{root};
      while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        for (auto& c : t->gameObject()->components()) rt.player().StopCoroutines(*c);
        for (Transform* child : t->children()) stack.push_back(child);
      }
      continue;
    }
    doomed.emplace_back(&go);
  }
  for (auto& go : doomed) Destroy(go.get());
  // The UI the script put up; the health screen is the launch's.
  if (GRoot* ui = GRoot::inst()) {
    GComponent* health = App::Instance() ? App::Instance()->health() : nullptr;
    for (int i = ui->numChildren() - 1; i >= 0; --i)
      if (GObject* child = ui->GetChildAt(i); child && child != health) child->Dispose();
  }
}

Task<> EnterNew(Ref<TextAsset> asset, bool isOpenGM) {
  // In a task, so that an error of the new Main is reported as the launch reports it.
  ClearOldScript();
  App::Enter(asset.get(), isOpenGM);
  co_return;
}

void Finish() {
  auto& s = S();
  s.running = false;
  if (!s.queued.empty()) LiveReload::Reload(std::exchange(s.queued, {}));
}

// The resources folder's loaded copies of the changed files are dropped, so the launch reads them
// again; a folder stands for every Lua file below it.
void ForgetChanged(const std::vector<fs::path>& changed) {
  Resources& res = Runtime::Current().resources();
  if (res.root().empty()) return;
  const fs::path root = fs::weakly_canonical(res.root());
  std::vector<fs::path> files;
  for (const auto& p : changed) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        if (IsLuaAsset(it->path())) files.push_back(it->path());
    } else {
      files.push_back(p);
    }
  }
  res.Refresh();
  for (const auto& f : files) {
    auto rel = fs::weakly_canonical(f).lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..") res.Unload(rel.generic_string());
  }
}

// The launch up to the App asset; one that fails before it gets there (its loader set-up) leaves
// the running script as it was.
Task<> RunReload(bool isOpenGM, std::function<bool(const Ref<TextAsset>&)> takeOver) {
  std::string error;
  try {
    co_await App::LaunchTask(isOpenGM, std::move(takeOver));
    co_return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  Log::LogError(std::string(kReloadLog) + "the launch failed: " + error +
                "; the running script stays");
  Finish();
}

}  // namespace

void LiveReload::Reload(const std::vector<fs::path>& changed) {
  auto& s = S();
  if (s.running) {
    s.queued.insert(s.queued.end(), changed.begin(), changed.end());
    return;
  }
  ForgetChanged(changed);
  App* app = App::Instance();
  // Before the first launch there is nothing to replace: it reads the files as they are now.
  if (!app || App::launching()) return;
  std::string what = changed.empty() ? std::string("a file") : changed.front().filename().string();
  if (changed.size() > 1) what += " and " + std::to_string(changed.size() - 1) + " more";
  Log::LogInfo(std::string(kReloadLog) + what + " changed: reloading");
  s.running = true;
  bool isOpenGM = app->isOpenGM;
  auto takeOver = [isOpenGM](const Ref<TextAsset>& asset) {
    const TextAsset* a = asset.get();
    std::string file = a && !a->origin().empty() ? " (" + a->origin() + ")" : "";
    std::optional<std::string> why;
    if (!a || !a->bytes() || a->bytes()->empty())
      why = std::string(kMissingAppLog);
    else if (auto error = CompileError(*a->bytes()))
      why = "the script App" + file + " does not compile: " + *error;
    if (why) {
      Log::LogError(std::string(kReloadLog) + *why + "; the running script stays");
      Finish();
      return true;
    }
    // The script may be on the stack here: the switch is a job of its own, where none is, and
    // the old domain goes at once there, before another frame could call into it.
    Runtime::Current().dispatcher().Post([asset, isOpenGM] {
      HotfixRuntimeManager::DisposeNow();
      EnterNew(asset, isOpenGM).Forget();
      Finish();
    });
    return true;
  };
  RunReload(isOpenGM, std::move(takeOver)).Forget();
}

LiveReload::LiveReload(bool downloadedRoot) {
  Runtime& rt = Runtime::Current();
  auto& s = S();
  for (const auto& go : rt.scene().objects())
    if (go->alive()) s.shellObjects.insert(go->GetInstanceID());
  FolderWatcher::Options options;
  if (!rt.resourcesPath().empty()) options.folders.push_back(fs::absolute(rt.resourcesPath()));
  if (downloadedRoot) options.folders.push_back(fs::absolute(Loader::rootPath()));
  Dispatcher* dispatcher = &rt.dispatcher();
  watcher_ = std::make_unique<FolderWatcher>(
      std::move(options), [dispatcher](std::vector<fs::path> burst) {
        dispatcher->Post([burst = std::move(burst)] { Reload(burst); });
      });
}

LiveReload::~LiveReload() = default;

}  // namespace hs
