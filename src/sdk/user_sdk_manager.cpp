/*
 * Tracks whether an account is logged in and turns the native side's numbered answers into script
 * callbacks. Login shows the shared lock, stores the callback and calls out; the result returns
 * later through OnEventMsg. The state changes on those answers, not when a request is sent.
 */
#include "sdk/user_sdk_manager.h"

#include "platform/core/log.h"
#include "platform/data/json_mapper.h"
#include "sdk/secret_mask.h"
#include "sdk/vorta_tools.h"

namespace hs::Vorta {

UserSdkManager::UserSdkManager() : native_("userSdkManager") {}

void UserSdkManager::Login(LoginType type, LoginCallBack loginCallBack, float timeoutInterval,
                           CallBack timeoutCallBack) {
  SdkManager* manager = SdkManager::Instance();
  if (logined_) {
    manager->vortaTools()->ShowMsg("已登录!");
    return;
  }
  manager->ShowUILock(timeoutInterval, std::move(timeoutCallBack));
  // Stored before the native call, so an answer arriving during that call finds it.
  mLoginCallBack = std::move(loginCallBack);
  manager->CallUnderLock([&] { native_.Call("login", {static_cast<std::int32_t>(type)}); },
                         [this] { mLoginCallBack = nullptr; });
}

void UserSdkManager::Logout(CallBack logoutCallBack) {
  if (!logined_) {
    SdkManager::Instance()->vortaTools()->ShowMsg("未登录!");
    return;
  }
  mLogoutCallBack = std::move(logoutCallBack);
  // No lock is shown, so an unanswered logout has no time-out.
  native_.Call("logout");
}

void UserSdkManager::Exit() {
  native_.Call("exit");
}

void UserSdkManager::OnEventMsg(std::int32_t evetFlag, const std::optional<std::string>& extend) {
  switch (static_cast<UserEvent>(evetFlag)) {
    case UserEvent::LoginSucc:
      OnLoginSucc(extend);
      break;
    case UserEvent::LoginFail:
    case UserEvent::LoginCancel:
      SdkManager::Instance()->HideUILock();
      break;
    case UserEvent::LogoutSucc: {
      // Cleared in place: holders of the record see it emptied.
      if (mLoginRet) mLoginRet->Clear();
      logined_ = false;
      // Taken out first, so a repeated LogoutSucc calls nobody.
      CallBack callBack = std::move(mLogoutCallBack);
      mLogoutCallBack = nullptr;
      if (callBack) callBack();
      break;
    }
    default:
      break;
  }
}

void UserSdkManager::OnLoginSucc(const std::optional<std::string>& extend) {
  // Decoded onto a copy first: account data that does not decode changes nothing and counts as a
  // failed login (the lock closes, the callback stays for the next attempt).
  LoginRet account = mLoginRet ? *mLoginRet : LoginRet{};
  try {
    // Missing data takes the same refusal path as malformed JSON.
    if (!extend) throw JsonError("no account data");
    FromJsonOverwrite(*extend, account);
  } catch (const JsonError& e) {
    Log::LogError("UserSdkManager.OnEventMsg: refused a login success (" +
                  JsonErrorReason(e.what()) + ")");
    SdkManager::Instance()->HideUILock();
    return;
  }
  if (!mLoginRet) mLoginRet = std::make_shared<LoginRet>();
  *mLoginRet = std::move(account);
  LoginCallBack callBack = std::move(mLoginCallBack);
  mLoginCallBack = nullptr;
  // The callback still sees logined false.
  ThenAlways(
      [&] {
        if (callBack) callBack(mLoginRet);
      },
      [&] {
        // Runs even when the callback throws, so the lock cannot stay up after a successful login.
        SdkManager::Instance()->HideUILock();
        logined_ = true;
      });
}

}  // namespace hs::Vorta
