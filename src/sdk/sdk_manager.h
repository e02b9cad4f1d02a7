// The shell's one entry to the native SDK component: a persistent scene component named
// "SdkManager" that owns the bridges, decodes the native side's answers, dispatches them by event
// family and runs the one shared UI lock with its time-out on scaled frame time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/scene.h"
#include "platform/native/sdk_scenario.h"
#include "sdk/sdk_records.h"
#include "util/mono_singleton.h"

namespace hs::Vorta {

class VortaTools;
class UserSdkManager;
class PaySdkManager;
class AdSdkManager;

using CallBack = std::function<void()>;
using FailCallBack = std::function<void(std::shared_ptr<FailInfo>)>;
using OpenUICallBack = std::function<void(float)>;

// Answers longer than this are refused before they are parsed.
inline constexpr std::size_t kMaxSdkMessageBytes = 64 * 1024;

class SdkManager final : public MonoSingleton<SdkManager> {
 public:
  // The holder object; Instance() finds or makes it (persistent) and the component on it.
  static constexpr std::string_view MonoSingletionName = kSdkMessageObject;

  // Each bridge is made on first use (it reads its native object then), then the same object.
  std::shared_ptr<VortaTools> vortaTools();
  std::shared_ptr<UserSdkManager> userSdk();
  std::shared_ptr<PaySdkManager> paySdk();
  std::shared_ptr<AdSdkManager> adSdk();

  // Answers of the native side. A message that is too long, not JSON or of the wrong member types
  // is refused with one error line and changes nothing; nothing escapes to the sender.
  void OnEventMsg(const std::string& json);
  void OnFailEventMsg(const std::string& json);
  bool OnMessage(std::string_view method, const std::string& value) override;

  void SetFailEventCallBack(FailCallBack callBack) { mFailEventCallBack = std::move(callBack); }
  void SetUILock(OpenUICallBack open, CallBack close);
  // One lock for every operation: showing it again replaces the pending interval and time-out
  // callback and restarts the wait.
  void ShowUILock(float timeoutInterval, CallBack timeoutCallBack);
  void HideUILock();
  // Makes a native call that the lock shown for it waits on: a call that fails did not reach the
  // native side, no answer will come, so `forget` drops what the operation stored for its answer
  // (a later unsolicited answer must not reach that caller) and the lock is hidden again.
  template <class F, class Forget>
  void CallUnderLock(F&& call, Forget&& forget) {
    try {
      call();
    } catch (...) {
      forget();
      HideUILock();
      throw;
    }
  }
  void ResetTimeoutInterval(float timeoutInterval);

  void OnFrame() override;

  // The reused records; a key missing from a message keeps the value before it.
  const std::shared_ptr<MessageInfo>& messageInfo() const { return mMessageInfo; }
  const std::shared_ptr<FailInfo>& failInfo() const { return mFailInfo; }
  bool isTimeout() const { return mIsTimeout; }
  float waited() const { return mTime; }

 private:
  void StopTimer();
  void Dispatch(std::int32_t eventType, std::int32_t eventFlag,
                const std::optional<std::string>& extend);

  std::shared_ptr<VortaTools> mVortaTools;
  std::shared_ptr<UserSdkManager> mUserSdk;
  std::shared_ptr<PaySdkManager> mPaySdk;
  std::shared_ptr<AdSdkManager> mAdSdk;
  std::shared_ptr<MessageInfo> mMessageInfo = std::make_shared<MessageInfo>();
  std::shared_ptr<FailInfo> mFailInfo = std::make_shared<FailInfo>();
  OpenUICallBack mOpenUICallBack;
  CallBack mCloseUICallBack;
  CallBack mTimeoutCallBack;
  FailCallBack mFailEventCallBack;
  float mTimeoutInterval = 0;
  float mTime = 0;
  bool mIsTimeout = false;
};

// Runs `fn`, then `after` even when `fn` throws (the error is rethrown afterwards): a callback of
// the script that fails must not leave a bridge half way through its state change.
template <class F, class After>
void ThenAlways(F&& fn, After&& after) {
  try {
    fn();
  } catch (...) {
    after();
    throw;
  }
  after();
}

}  // namespace hs::Vorta
