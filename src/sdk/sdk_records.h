// The records and codes that the native SDK component and the shell exchange. Strings that the
// native side may leave out are optional: none until a message sets them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/data/json_mapper.h"

namespace hs::Vorta {

enum class SdkEvent : std::int32_t { UserEvent = 1, PayEvent = 2, AdEvent = 3 };

enum class LoginType : std::int32_t { None = 0, QQLogin = 1, WeChat = 2 };

enum class UserEvent : std::int32_t {
  LoginSucc = 1,
  LoginFail = 2,
  LoginCancel = 3,
  LogoutSucc = 11,
  LogoutFail = 12,
  LoginGameCenterSucc = 101,
  LoginGameCenterFail = 102,
};

enum class PayEvent : std::int32_t { PaySucc = 0, PayFail = 1 };

enum class AdEvent : std::int32_t {
  InitSucc = 1,
  InitFail = 2,
  InitVideoSucc = 11,
  InitVideoFail = 12,
  VideoLoading = 13,
  VideoLoaded = 14,
  VideoShowSucc = 15,
  VideoShowFail = 16,
  VideoRewardSucc = 17,
  VideoRewardFail = 18,
  InitBannerSucc = 21,
  InitBannerFail = 22,
  BannerLoading = 23,
  BannerLoaded = 24,
  BannerShowSucc = 25,
  BannerShowFail = 26,
  VideoClose = 101,
};

// One "OnEventMsg" answer.
struct MessageInfo {
  std::int32_t eventType = 0;  // a SdkEvent
  std::int32_t eventFlag = 0;  // the code within that family
  std::optional<std::string> extend;
};
HS_JSON_FIELDS(MessageInfo, eventType, eventFlag, extend)

// One "OnFailEventMsg" answer.
struct FailInfo {
  std::int32_t eventType = 0;
  std::int32_t eventFlag = 0;
  std::int32_t code = 0;
  std::optional<std::string> message;
};
HS_JSON_FIELDS(FailInfo, eventType, eventFlag, code, message)

// The account of a login success.
struct LoginRet {
  std::int32_t loginType = 0;
  std::optional<std::string> name;
  std::optional<std::string> openId;
  std::optional<std::string> accessToken;

  void Clear() {
    loginType = 0;
    name.reset();
    openId.reset();
    accessToken.reset();
  }
};
HS_JSON_FIELDS(LoginRet, loginType, name, openId, accessToken)

// The product of a purchase; its fields in this order are the JSON the native side receives.
struct ProductInfo {
  std::string productId;
  std::string productName;
  std::string productDes;
  std::string transNo;
  std::string accessKey;
  std::string productPrice;
  std::int32_t payType = 0;
};
HS_JSON_FIELDS(ProductInfo, productId, productName, productDes, transNo, accessKey, productPrice,
               payType)

}  // namespace hs::Vorta
