#include "sdk/sdk_manager.h"

#include <exception>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/data/json_mapper.h"
#include "sdk/ad_sdk_manager.h"
#include "sdk/pay_sdk_manager.h"
#include "sdk/secret_mask.h"
#include "sdk/user_sdk_manager.h"
#include "sdk/vorta_tools.h"

namespace hs::Vorta {
namespace {

// Fills `record` from the message, all or nothing. False (after one error line) when refused.
template <class T>
bool Decode(std::string_view operation, const std::string& json, T& record) {
  if (json.size() > kMaxSdkMessageBytes) {
    Log::LogError("SdkManager." + std::string(operation) + ": refused a message of " +
                  std::to_string(json.size()) + " bytes (at most " +
                  std::to_string(kMaxSdkMessageBytes) + ")");
    return false;
  }
  try {
    FromJsonOverwrite(json, record);
  } catch (const JsonError& e) {
    Log::LogError("SdkManager." + std::string(operation) + ": refused a message (" +
                  JsonErrorReason(e.what()) + "): " + MaskedExcerpt(json, 200));
    return false;
  }
  Log::LogInfo("SdkManager." + std::string(operation) + ": " + MaskedExcerpt(json));
  return true;
}

// Whatever a handler raises (a native call that failed, an error in a script callback) ends as an
// error line here: the sender is the native side, which must not see it.
template <class F>
void Guarded(std::string_view operation, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::LogError("SdkManager." + std::string(operation) + ": " + MaskSecrets(e.what()));
  } catch (...) {
    Log::LogError("SdkManager." + std::string(operation) + ": unknown error");
  }
}

// Calls a stored callback through a copy: the callback may replace its own slot.
template <class Fn, class... A>
void CallSlot(const Fn& slot, A&&... args) {
  if (!slot) return;
  Fn copy = slot;
  copy(std::forward<A>(args)...);
}

}  // namespace

std::shared_ptr<VortaTools> SdkManager::vortaTools() {
  if (!mVortaTools) mVortaTools = std::make_shared<VortaTools>();
  return mVortaTools;
}

std::shared_ptr<UserSdkManager> SdkManager::userSdk() {
  if (!mUserSdk) mUserSdk = std::make_shared<UserSdkManager>();
  return mUserSdk;
}

std::shared_ptr<PaySdkManager> SdkManager::paySdk() {
  if (!mPaySdk) mPaySdk = std::make_shared<PaySdkManager>();
  return mPaySdk;
}

std::shared_ptr<AdSdkManager> SdkManager::adSdk() {
  if (!mAdSdk) mAdSdk = std::make_shared<AdSdkManager>();
  return mAdSdk;
}

bool SdkManager::OnMessage(std::string_view method, const std::string& value) {
  if (method == kSdkEventMethod) {
    OnEventMsg(value);
    return true;
  }
  if (method == kSdkFailMethod) {
    OnFailEventMsg(value);
    return true;
  }
  return false;
}

void SdkManager::OnEventMsg(const std::string& json) {
  if (!Decode("OnEventMsg", json, *mMessageInfo)) return;
  // Copies: a handler may receive the next message before it returns.
  const MessageInfo message = *mMessageInfo;
  Guarded("OnEventMsg", [&] { Dispatch(message.eventType, message.eventFlag, message.extend); });
}

void SdkManager::Dispatch(std::int32_t eventType, std::int32_t eventFlag,
                          const std::optional<std::string>& extend) {
  switch (static_cast<SdkEvent>(eventType)) {
    case SdkEvent::UserEvent:
      Instance()->userSdk()->OnEventMsg(eventFlag, extend);
      break;
    case SdkEvent::PayEvent:
      Instance()->paySdk()->OnEventMsg(eventFlag, extend);
      break;
    case SdkEvent::AdEvent:
      Instance()->adSdk()->OnEventMsg(eventFlag, extend);
      break;
  }
}

void SdkManager::OnFailEventMsg(const std::string& json) {
  if (!Decode("OnFailEventMsg", json, *mFailInfo)) return;
  Guarded("OnFailEventMsg", [&] { CallSlot(mFailEventCallBack, mFailInfo); });
}

void SdkManager::SetUILock(OpenUICallBack open, CallBack close) {
  mOpenUICallBack = std::move(open);
  mCloseUICallBack = std::move(close);
}

void SdkManager::ShowUILock(float timeoutInterval, CallBack timeoutCallBack) {
  mTimeoutCallBack = std::move(timeoutCallBack);
  mTimeoutInterval = timeoutInterval;
  CallSlot(mOpenUICallBack, 0.0f);
  mTime = 0;
  mIsTimeout = true;
}

void SdkManager::StopTimer() {
  mIsTimeout = false;
  mTimeoutInterval = 0;
  mTime = 0;
}

void SdkManager::HideUILock() {
  StopTimer();
  CallSlot(mCloseUICallBack);
}

void SdkManager::ResetTimeoutInterval(float timeoutInterval) {
  mTimeoutInterval = timeoutInterval;
  mTime = 0;
}

void SdkManager::OnFrame() {
  if (!mIsTimeout) return;
  mTime += Runtime::Current().player().time().deltaTime;
  if (mTime < mTimeoutInterval) return;
  StopTimer();
  // Taken out first: a time-out callback that shows the lock again keeps its new callback.
  CallBack timeout = std::move(mTimeoutCallBack);
  mTimeoutCallBack = nullptr;
  ThenAlways([&] { CallSlot(mCloseUICallBack); }, [&] { CallSlot(timeout); });
}

}  // namespace hs::Vorta
