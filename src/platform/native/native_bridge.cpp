#include "platform/native/native_bridge.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace hs {
namespace {

struct QueuedMessage {
  std::string object;
  std::string method;
  std::string value;
};

// Names in a refusal line are cut: the line itself must stay bounded.
std::string Shown(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) return std::string(name);
  return std::string(name.substr(0, kShown)) + "...";
}

// What the native side queued for one runtime's scene. Filled from any thread, emptied by the main
// thread's message pass.
class Inbox {
 public:
  explicit Inbox(Log* log) : log_(log) {}

  bool Post(std::string_view object, std::string_view method, std::string_view value) {
    std::string refusal;
    if (object.size() > NativeBridge::kMaxNameBytes || method.size() > NativeBridge::kMaxNameBytes)
      refusal = "a name longer than " + std::to_string(NativeBridge::kMaxNameBytes) + " bytes";
    else if (value.size() > NativeBridge::kMaxValueBytes)
      refusal = "a value longer than " + std::to_string(NativeBridge::kMaxValueBytes) + " bytes";
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (refusal.empty() && queue_.size() >= NativeBridge::kMaxQueuedMessages)
      refusal = "the queue is full (" + std::to_string(NativeBridge::kMaxQueuedMessages) +
                " messages wait)";
    if (!refusal.empty()) {
      // The log serialises its writers: this line may come from any thread.
      log_->Error("native message '" + Shown(method) + "' to '" + Shown(object) +
                  "' refused: " + refusal);
      return false;
    }
    queue_.push_back({std::string(object), std::string(method), std::string(value)});
    return true;
  }

  std::deque<QueuedMessage> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<QueuedMessage> queue_;
  Log* log_;
  bool closed_ = false;
};

// The inbox of the runtime that takes native messages now: the native side has no handle of its
// own, it only knows the process.
std::mutex gInboxMutex;
std::shared_ptr<Inbox> gInbox;

void Deliver(const std::shared_ptr<Inbox>& inbox) {
  // Messages queued while this pass runs wait for the next frame.
  for (auto& m : inbox->Take()) {
    GameObject* target = GameObject::Find(m.object);
    if (!target) {
      Log::LogWarning("native message '" + m.method + "' to '" + m.object +
                      "': no such scene object; dropped");
      continue;
    }
    try {
      target->SendMessage(m.method, m.value);
    } catch (const std::exception& e) {
      // One failing handler does not hold back the messages after it.
      Log::LogError("native message '" + m.method + "' to '" + m.object + "' failed: " + e.what());
    }
  }
}

struct NativeBridgeState {
  std::shared_ptr<NativeBridge> bridge;
  std::shared_ptr<Inbox> inbox;
  std::shared_ptr<Inbox> previousInbox;

  ~NativeBridgeState() {
    if (!inbox) return;
    inbox->Close();
    std::lock_guard lock(gInboxMutex);
    if (gInbox == inbox) gInbox = previousInbox;
  }

  void OpenInbox(Runtime& runtime) {
    if (inbox) return;
    inbox = std::make_shared<Inbox>(&runtime.log());
    {
      std::lock_guard lock(gInboxMutex);
      previousInbox = std::exchange(gInbox, inbox);
    }
    runtime.player().AddMessagePass([weak = std::weak_ptr<Inbox>(inbox)] {
      if (auto box = weak.lock()) Deliver(box);
    });
  }
};

}  // namespace

NativeBridge& NativeBridge::Current() {
  auto& s = Runtime::Current().State<NativeBridgeState>();
  if (!s.bridge) throw NativeError("no native bridge is installed");
  return *s.bridge;
}

void NativeBridge::Install(std::shared_ptr<NativeBridge> bridge) {
  auto& runtime = Runtime::Current();
  auto& s = runtime.State<NativeBridgeState>();
  s.OpenInbox(runtime);
  s.bridge = std::move(bridge);
}

bool NativeBridge::PostMessage(std::string_view objectName, std::string_view method,
                               std::string_view value) noexcept {
  try {
    std::shared_ptr<Inbox> inbox;
    {
      std::lock_guard lock(gInboxMutex);
      inbox = gInbox;
    }
    return inbox && inbox->Post(objectName, method, value);
  } catch (...) {
    return false;  // out of memory: the message is lost, the caller goes on
  }
}

}  // namespace hs
