#include "platform/core/runtime.h"

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/scene.h"
#include "platform/core/worker_pool.h"

namespace hs {

namespace {
Runtime* gCurrent = nullptr;

std::filesystem::path MakeTempDataFolder() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto p = base / ("hotshell-data-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("cannot create a temporary persistent data folder in " + base.string());
}
}  // namespace

namespace detail {
void ReportUnobservedError(const std::exception_ptr& e) {
  std::string what = "unknown error";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  Log::LogError("Unhandled error in a task: " + what);
}
void RegisterFrame(void* address) {
  if (gCurrent) gCurrent->RegisterFrame(address);
}
void UnregisterFrame(void* address) {
  if (gCurrent) gCurrent->UnregisterFrame(address);
}
}  // namespace detail

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
  ownsDataPath_ = options_.persistentDataPath.empty();
  auto data = ownsDataPath_ ? MakeTempDataFolder() : options_.persistentDataPath;
  // Absolute once, here: a relative folder would move with the working folder (which
  // FileHelper.GetDirectoryParent changes), and paths built from it must equal the absolute names
  // that folder listings give.
  data = std::filesystem::absolute(data).lexically_normal();
  if (!data.has_filename() && data.has_relative_path()) data = data.parent_path();
  persistentDataPath_ = std::move(data);
  if (options_.captureLog) log_.StartCapture(true);
  previous_ = gCurrent;
  gCurrent = this;

  int threads = options_.workerThreads;
  if (threads <= 0) threads = std::max(2u, std::thread::hardware_concurrency());
  player_ = std::make_unique<Player>(*this, options_.clock, options_.targetFrameRate);
  dispatcher_ = std::make_unique<Dispatcher>([p = player_.get()] { return p->RealNow(); },
                                             options_.clock != ClockMode::Manual);
  dispatcher_->set_lockstep(options_.clock == ClockMode::FixedFrameTime);
  workers_ = std::make_unique<WorkerPool>(threads);
  scene_ = std::make_unique<Scene>();
}

Runtime::~Runtime() {
  // Teardown in a fixed order: no more worker results; the scene and its routines while the
  // services they call (the script domain among them) still exist; the services in reverse order
  // of making; then what their teardown left behind (a script's finalizers may make objects,
  // routines or tasks), and last the coroutine frames nobody will resume. Nothing here may throw.
  workers_->Shutdown();
  dispatcher_->Clear();
  ClearScene();
  DestroySlots();
  ClearScene();
  dispatcher_->Clear();
  DestroyFrames();
  ui_.reset();
  resources_.reset();
  nativeModules_.reset();
  scene_.reset();
  gCurrent = previous_;
  if (ownsDataPath_) {
    std::error_code ec;
    std::filesystem::remove_all(persistentDataPath_, ec);
  }
}

void Runtime::ClearScene() noexcept {
  Quietly([this] { scene_->Clear(); });
  Quietly([this] { player_->ClearWaits(); });
}

void Runtime::DestroySlots() noexcept {
  // One slot at a time, out of the index before it goes: a service torn down may reach another
  // service (or its own, made anew) and must not find state that is being destroyed.
  while (!slotOrder_.empty()) {
    std::shared_ptr<void> slot = std::move(slots_[slotOrder_.back()]);
    slotOrder_.pop_back();
    Quietly([&] { slot.reset(); });
  }
}

size_t Runtime::NewSlotId() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void Runtime::Quietly(const std::function<void()>& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    try {
      log_.Error(std::string("Unhandled error while shutting down: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

void Runtime::DestroyFrames() {
  // Destroying a frame may destroy tasks whose frames are also here; take them one at a time.
  while (!frames_.empty()) {
    void* address = *frames_.begin();
    frames_.erase(frames_.begin());
    std::coroutine_handle<>::from_address(address).destroy();
  }
}

Runtime& Runtime::Current() {
  if (!gCurrent) throw std::logic_error("no hotshell runtime is running");
  return *gCurrent;
}

Runtime* Runtime::TryCurrent() {
  return gCurrent;
}

std::optional<std::string> Runtime::Argument(const std::string& name) const {
  auto it = options_.arguments.find(name);
  if (it == options_.arguments.end()) return std::nullopt;
  return it->second;
}

std::chrono::system_clock::time_point Runtime::Now() const {
  return settings_.now ? *settings_.now : std::chrono::system_clock::now();
}

}  // namespace hs
