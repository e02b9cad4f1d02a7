// Account login (QQ or WeChat) and logout through the native SDK component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/sdk_manager.h"
#include "sdk/sdk_native.h"
#include "sdk/sdk_records.h"

namespace hs::Vorta {

using LoginCallBack = std::function<void(std::shared_ptr<LoginRet>)>;

class UserSdkManager {
 public:
  UserSdkManager();  // reads the static field "userSdkManager"

  bool logined() const { return logined_; }
  // The record of the last login success (none before the first); the same object every time.
  const std::shared_ptr<LoginRet>& loginRet() const { return mLoginRet; }

  // Refused with the toast "已登录!" while logged in. Otherwise shows the UI lock and asks the
  // native side; the success answer reaches `loginCallBack` once.
  void Login(LoginType type, LoginCallBack loginCallBack, float timeoutInterval,
             CallBack timeoutCallBack);
  // Refused with the toast "未登录!" while logged out.
  void Logout(CallBack logoutCallBack);
  void Exit();
  void OnEventMsg(std::int32_t evetFlag, const std::optional<std::string>& extend);

  // Sign-in with Apple is not offered on this platform.
  void LoginSignInWithAppleID(const std::function<void(bool, std::string)>& /*callBack*/) {}
  void UpdateSignInWithAppleID() {}
  bool IsCurrentPlatformSupported() const { return false; }

 private:
  void OnLoginSucc(const std::optional<std::string>& extend);

  bool logined_ = false;
  std::shared_ptr<LoginRet> mLoginRet;
  LoginCallBack mLoginCallBack;
  CallBack mLogoutCallBack;
  SdkNative native_;
};

}  // namespace hs::Vorta
