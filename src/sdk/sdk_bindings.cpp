/*
 * Publishes the SDK bridges, their records and their event codes to the script domain under
 * "Vorta." names. A script starts at SdkManager.Instance, takes a bridge from one of its
 * properties and calls it with callbacks; the answers come back through OnEventMsg as a family
 * number and a code, which the enums here name. The records are registered with a constructor, the
 * bridges and the manager without one, since the manager makes and owns the bridges.
 */
#include "sdk/sdk_bindings.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/script/bind.h"
#include "sdk/ad_sdk_manager.h"
#include "sdk/pay_sdk_manager.h"
#include "sdk/sdk_manager.h"
#include "sdk/user_sdk_manager.h"
#include "sdk/vorta_tools.h"

namespace hs {

using namespace Vorta;

void RegisterSdkBindings(script::ScriptDomain& d) {
  // The callbacks that carry a record; bool and float are in the delegate table.
  d.RegisterProcedure<std::shared_ptr<LoginRet>>();
  // The argument of PayCallBack: the record the caller passed to PayByProduct, not a copy.
  d.RegisterProcedure<std::shared_ptr<ProductInfo>>();
  // The argument of FailCallBack, which SetFailEventCallBack stores.
  d.RegisterProcedure<std::shared_ptr<FailInfo>>();

  // The family has to be read before the code, because the families reuse numbers: 1 is LoginSucc,
  // PayFail or InitSucc. A message with eventType 2 and eventFlag 0 goes to PaySdkManager as
  // PaySucc.
  d.Enum<SdkEvent>("Vorta.SdkEvent", {{"UserEvent", SdkEvent::UserEvent},
                                      {"PayEvent", SdkEvent::PayEvent},
                                      {"AdEvent", SdkEvent::AdEvent}});
  d.Enum<LoginType>(
      "Vorta.LoginType",
      {{"None", LoginType::None}, {"QQLogin", LoginType::QQLogin}, {"WeChat", LoginType::WeChat}});
  d.Enum<UserEvent>("Vorta.UserEvent", {{"LoginSucc", UserEvent::LoginSucc},
                                        {"LoginFail", UserEvent::LoginFail},
                                        {"LoginCancel", UserEvent::LoginCancel},
                                        {"LogoutSucc", UserEvent::LogoutSucc},
                                        {"LogoutFail", UserEvent::LogoutFail},
                                        {"LoginGameCenterSucc", UserEvent::LoginGameCenterSucc},
                                        {"LoginGameCenterFail", UserEvent::LoginGameCenterFail}});
  // PaySucc is 0, which is also the initial value of MessageInfo.eventFlag, so a zero code must
  // not be read as "no event".
  d.Enum<PayEvent>("Vorta.PayEvent",
                   {{"PaySucc", PayEvent::PaySucc}, {"PayFail", PayEvent::PayFail}});
  // AdSdkManager does not act on all of these: InitBannerFail, for one, changes no flag, so the
  // next ShowBanner asks for initBanner again.
  d.Enum<AdEvent>("Vorta.AdEvent", {{"InitSucc", AdEvent::InitSucc},
                                    {"InitFail", AdEvent::InitFail},
                                    {"InitVideoSucc", AdEvent::InitVideoSucc},
                                    {"InitVideoFail", AdEvent::InitVideoFail},
                                    {"VideoLoading", AdEvent::VideoLoading},
                                    {"VideoLoaded", AdEvent::VideoLoaded},
                                    {"VideoShowSucc", AdEvent::VideoShowSucc},
                                    {"VideoShowFail", AdEvent::VideoShowFail},
                                    {"VideoRewardSucc", AdEvent::VideoRewardSucc},
                                    {"VideoRewardFail", AdEvent::VideoRewardFail},
                                    {"InitBannerSucc", AdEvent::InitBannerSucc},
                                    {"InitBannerFail", AdEvent::InitBannerFail},
                                    {"BannerLoading", AdEvent::BannerLoading},
                                    {"BannerLoaded", AdEvent::BannerLoaded},
                                    {"BannerShowSucc", AdEvent::BannerShowSucc},
                                    {"BannerShowFail", AdEvent::BannerShowFail},
                                    {"VideoClose", AdEvent::VideoClose}});

  // The numbers are bound as plain integers, as they arrive in the JSON; extend is none until a
  // message sets it.
  d.Class<MessageInfo>("Vorta.MessageInfo")
      .Constructor<>()
      .Field("eventType", &MessageInfo::eventType)
      .Field("eventFlag", &MessageInfo::eventFlag)
      .Field("extend", &MessageInfo::extend);
  // SdkManager hands its callback the one FailInfo it reuses for every failure. A script that
  // needs the values after the next failure has to copy them, and a key left out of a message
  // still shows the value from the one before.
  d.Class<FailInfo>("Vorta.FailInfo")
      .Constructor<>()
      .Field("eventType", &FailInfo::eventType)
      .Field("eventFlag", &FailInfo::eventFlag)
      .Field("code", &FailInfo::code)
      .Field("message", &FailInfo::message);
  // Clear sets loginType back to 0, which is LoginType.None, and the three strings to none rather
  // than to empty text.
  d.Class<LoginRet>("Vorta.LoginRet")
      .Constructor<>()
      .Field("loginType", &LoginRet::loginType)
      .Field("name", &LoginRet::name)
      .Field("openId", &LoginRet::openId)
      .Field("accessToken", &LoginRet::accessToken)
      .Method("Clear", &LoginRet::Clear);
  // The order here does not affect the purchase JSON, which follows HS_JSON_FIELDS. PayByProduct
  // writes that JSON at once, so a later change to a field is seen by the success callback, which
  // gets the same object, but not by the native side.
  d.Class<ProductInfo>("Vorta.ProductInfo")
      .Constructor<>()
      .Field("productId", &ProductInfo::productId)
      .Field("productName", &ProductInfo::productName)
      .Field("productDes", &ProductInfo::productDes)
      .Field("transNo", &ProductInfo::transNo)
      .Field("accessKey", &ProductInfo::accessKey)
      .Field("productPrice", &ProductInfo::productPrice)
      .Field("payType", &ProductInfo::payType);

  d.Class<VortaTools>("Vorta.VortaTools")
      .Field("useServerIpCN", &VortaTools::useServerIpCN)
      .Field("serverIpCN", &VortaTools::serverIpCN)
      .Method("IsCN", &VortaTools::IsCN)
      .Method("JoinQQGroup", &VortaTools::JoinQQGroup)
      .Method("GetDataValueByKey", &VortaTools::GetDataValueByKey)
      .Method("ShowMsg", &VortaTools::ShowMsg)
      .Method("GetSha1", &VortaTools::GetSha1);

  // The instance comes from the userSdk property of SdkManager, which makes it on first use.
  d.Class<UserSdkManager>("Vorta.UserSdkManager")
      .Property("logined", &UserSdkManager::logined)
      .Method("Login", &UserSdkManager::Login)
      .Method("Logout", &UserSdkManager::Logout)
      .Method("Exit", &UserSdkManager::Exit)
      .Method("OnEventMsg", &UserSdkManager::OnEventMsg)
      .Method("LoginSignInWithAppleID", &UserSdkManager::LoginSignInWithAppleID)
      .Method("UpdateSignInWithAppleID", &UserSdkManager::UpdateSignInWithAppleID)
      .Method("IsCurrentPlatformSupported", &UserSdkManager::IsCurrentPlatformSupported);

  // Calling OnEventMsg on a bridge skips the decoding and the error guard of SdkManager, so an
  // error in a callback reaches the caller instead of ending as a log line.
  d.Class<PaySdkManager>("Vorta.PaySdkManager")
      .Method("PayByProduct", &PaySdkManager::PayByProduct)
      .Method("OnEventMsg", &PaySdkManager::OnEventMsg);

  // The three scene constants hold the same text, so the native side cannot tell them apart.
  // initType is live state: it selects the channel that goes on after InitSucc.
  d.Class<AdSdkManager>("Vorta.AdSdkManager")
      .Constant("赛季奖励", std::string(AdSdkManager::赛季奖励))
      .Constant("购买商品", std::string(AdSdkManager::购买商品))
      .Constant("宝箱加速", std::string(AdSdkManager::宝箱加速))
      .Field("initType", &AdSdkManager::initType)
      .Method("ShowVideo",
              [](AdSdkManager& a, std::string adSceneName, std::optional<std::string> userId,
                 std::optional<std::string> extra, AdCallBack adCallBack, float timeoutInterval,
                 CallBack timeoutCallBack) {
                // The bridge takes plain strings, so a user id or extra text that is none becomes
                // empty text here; the scene name has no such default.
                a.ShowVideo(std::move(adSceneName), userId.value_or(""), extra.value_or(""),
                            std::move(adCallBack), timeoutInterval, std::move(timeoutCallBack));
              })
      .Method("ShowBanner",
              [](AdSdkManager& a, std::string adSceneName, std::optional<std::string> userId) {
                a.ShowBanner(std::move(adSceneName), userId.value_or(""));
              })
      .Method("OnEventMsg", &AdSdkManager::OnEventMsg);

  // The lock methods work on the one lock that purchases and videos share. ResetTimeoutInterval
  // restarts the wait but starts no timer: with 8 of 10 seconds gone, a reset to 5 allows 5 more,
  // and with no lock waiting nothing will expire.
  d.Class<SdkManager, Component>("Vorta.SdkManager")
      .Constant("MonoSingletionName", std::string(SdkManager::MonoSingletionName))
      .StaticProperty("Instance", [] { return SdkManager::Instance(); })
      .Property("vortaTools", &SdkManager::vortaTools)
      .Property("userSdk", &SdkManager::userSdk)
      .Property("paySdk", &SdkManager::paySdk)
      .Property("adSdk", &SdkManager::adSdk)
      .Method("OnEventMsg", &SdkManager::OnEventMsg)
      .Method("OnFailEventMsg", &SdkManager::OnFailEventMsg)
      .Method("SetFailEventCallBack", &SdkManager::SetFailEventCallBack)
      .Method("SetUILock", &SdkManager::SetUILock)
      .Method("ShowUILock", &SdkManager::ShowUILock)
      .Method("HideUILock", &SdkManager::HideUILock)
      .Method("ResetTimeoutInterval", &SdkManager::ResetTimeoutInterval);
}

}  // namespace hs
