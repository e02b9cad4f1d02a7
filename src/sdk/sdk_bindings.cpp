/*
 * Publishes the native SDK bridges to the script domain in a single pass: callback argument types
 * first, then the event codes, the records, the bridges and last the manager. A script starts at
 * SdkManager.Instance and reads the bridges from its properties, since the bridge classes are
 * registered without a constructor while the records have one. Requests go out through a bridge
 * method. Answers come back as JSON to SdkManager.OnEventMsg, which picks the bridge by eventType
 * and passes on eventFlag and extend.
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

// Keeps no state of its own; everything lands in `d`. The quoted names are what scripts look up
// and are independent of the C++ identifiers, so a renamed member must keep its string here or the
// scripts that use it break.
void RegisterSdkBindings(script::ScriptDomain& d) {
  // The callbacks that carry a record; bool and float are in the delegate table.
  d.RegisterProcedure<std::shared_ptr<LoginRet>>();
  // A successful payment hands this record to the callback of PayByProduct.
  d.RegisterProcedure<std::shared_ptr<ProductInfo>>();
  // The argument of FailCallBack, the function type that SetFailEventCallBack stores.
  d.RegisterProcedure<std::shared_ptr<FailInfo>>();

  // SdkManager::Dispatch switches on these values (1, 2, 3) and has no default branch. An
  // eventType of 0, as in a fresh MessageInfo, therefore reaches no bridge and raises no error.
  d.Enum<SdkEvent>("Vorta.SdkEvent",
                   {{"UserEvent", SdkEvent::UserEvent},
                    {"PayEvent", SdkEvent::PayEvent},
                    {"AdEvent", SdkEvent::AdEvent}},
                   "Families of native SDK answers (MessageInfo.eventType).");
  // Login casts the value to a 32-bit integer for the native side, so WeChat is sent as 2.
  // LoginRet.loginType holds the same kind as a plain integer.
  d.Enum<LoginType>(
      "Vorta.LoginType",
      {{"None", LoginType::None}, {"QQLogin", LoginType::QQLogin}, {"WeChat", LoginType::WeChat}},
      "Account login kinds of UserSdkManager.Login.");
  // Codes are unique only within a family: 1 is LoginSucc here, PayFail among the payment codes
  // and InitSucc among the advert codes, so eventFlag must be read together with eventType. The
  // two LoginGameCenter codes fall into the default branch of UserSdkManager::OnEventMsg and
  // change nothing.
  d.Enum<UserEvent>("Vorta.UserEvent",
                    {{"LoginSucc", UserEvent::LoginSucc},
                     {"LoginFail", UserEvent::LoginFail},
                     {"LoginCancel", UserEvent::LoginCancel},
                     {"LogoutSucc", UserEvent::LogoutSucc},
                     {"LogoutFail", UserEvent::LogoutFail},
                     {"LoginGameCenterSucc", UserEvent::LoginGameCenterSucc},
                     {"LoginGameCenterFail", UserEvent::LoginGameCenterFail}},
                    "Codes of the user (login) family.");
  // PaySucc is 0, whereas LoginSucc and InitSucc are 1. Compare with the named value; a test for
  // nonzero would take a failure for a success.
  d.Enum<PayEvent>("Vorta.PayEvent",
                   {{"PaySucc", PayEvent::PaySucc}, {"PayFail", PayEvent::PayFail}},
                   "Codes of the payment family.");
  // Video codes run from 11 to 18 and banner codes from 21 to 26, but VideoClose is 101. A range
  // test over the video block would miss the close, which is the answer a ShowVideo caller waits
  // for.
  d.Enum<AdEvent>("Vorta.AdEvent",
                  {{"InitSucc", AdEvent::InitSucc},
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
                   {"VideoClose", AdEvent::VideoClose}},
                  "Codes of the advert family.");

  // The meaning of extend depends on the code: for LoginSucc it is itself JSON, decoded into a
  // LoginRet. SdkManager decodes each answer onto one reused record and dispatches from a copy, so
  // a nested message cannot alter the values a handler is working with.
  d.Class<MessageInfo>("Vorta.MessageInfo", "One answer of the native SDK component (OnEventMsg).")
      .Constructor<>("A new empty answer.")
      .Field("eventType", &MessageInfo::eventType, "The event family (Vorta.SdkEvent).")
      .Field("eventFlag", &MessageInfo::eventFlag, "The code within that family.")
      .Field("extend", &MessageInfo::extend, "Extra text of the answer, or nil.");
  // SdkManager passes its one reused FailInfo to the callback, not a fresh one per failure. A
  // script that needs the values later should copy the fields, because the next failure message is
  // decoded onto the same object.
  d.Class<FailInfo>("Vorta.FailInfo",
                    "One failure answer of the native SDK component (OnFailEventMsg).")
      .Constructor<>("A new empty failure.")
      .Field("eventType", &FailInfo::eventType, "The event family (Vorta.SdkEvent).")
      .Field("eventFlag", &FailInfo::eventFlag, "The code within that family.")
      .Field("code", &FailInfo::code, "The native side's error code.")
      .Field("message", &FailInfo::message, "The native side's error text, or nil.");
  // UserSdkManager fills the same record at each login success and calls Clear on it when a logout
  // succeeds. A script still holding it after logout then reads loginType 0 and nil for the three
  // texts.
  d.Class<LoginRet>("Vorta.LoginRet", "The account of a login success.")
      .Constructor<>("A new empty account record.")
      .Field("loginType", &LoginRet::loginType, "The login kind (Vorta.LoginType).")
      .Field("name", &LoginRet::name, "The account's display name, or nil.")
      .Field("openId", &LoginRet::openId, "The account's open id, or nil.")
      .Field("accessToken", &LoginRet::accessToken, "The access token, or nil.")
      .Method("Clear", &LoginRet::Clear, "Forgets every field.");
  // The texts are plain strings, so a new product starts with empty texts rather than nil, and
  // payType with 0. The order of this table is free: the JSON order the native side receives comes
  // from HS_JSON_FIELDS in the record's header.
  d.Class<ProductInfo>("Vorta.ProductInfo", "A product to pay for, and the answer of a payment.")
      .Constructor<>("A new empty product.")
      .Field("productId", &ProductInfo::productId, "Product id.")
      .Field("productName", &ProductInfo::productName, "Product name.")
      .Field("productDes", &ProductInfo::productDes, "Product description.")
      .Field("transNo", &ProductInfo::transNo, "Transaction number.")
      .Field("accessKey", &ProductInfo::accessKey, "Access key of the payment.")
      .Field("productPrice", &ProductInfo::productPrice, "Price.")
      .Field("payType", &ProductInfo::payType, "Payment channel.");

  // Where a method takes arguments, the braces pair its description with the names of its
  // parameters, in call order; a method without arguments has the description alone.
  d.Class<VortaTools>(
       "Vorta.VortaTools",
       "Small native services: region, QQ group, stored values, toasts, the app signature.")
      .Field("useServerIpCN", &VortaTools::useServerIpCN,
             "When true IsCN answers serverIpCN instead of asking the native side.")
      .Field("serverIpCN", &VortaTools::serverIpCN,
             "The answer of IsCN while useServerIpCN is set.")
      .Method("IsCN", &VortaTools::IsCN, "Whether the device counts as being in mainland China.")
      .Method("JoinQQGroup", &VortaTools::JoinQQGroup,
              {"Opens the QQ group of `key`; false when it cannot.", "key"})
      .Method("GetDataValueByKey", &VortaTools::GetDataValueByKey,
              {"A value the native side keeps under `key`.", "key"})
      .Method("ShowMsg", &VortaTools::ShowMsg, {"Shows `message` as a toast.", "message"})
      .Method("GetSha1", &VortaTools::GetSha1,
              "The SHA-1 signature of the app as the native side reports it.");

  // logined is bound to a getter alone and changes only when an answer arrives: LoginSucc sets it,
  // after the login callback has run, and LogoutSucc clears it. The Apple methods stay bound so
  // that scripts can call them by name here too, but LoginSignInWithAppleID never runs its
  // callback. Ask IsCurrentPlatformSupported first instead of waiting for an answer.
  d.Class<UserSdkManager>(
       "Vorta.UserSdkManager",
       "Account login and logout (QQ or WeChat) through the native SDK component.")
      .Property("logined", &UserSdkManager::logined, "True while logged in.")
      .Method("Login", &UserSdkManager::Login,
              {"Logs in with the Vorta.LoginType `type` under the UI lock: callback(loginRet) "
               "hears the success once, timeoutCallback() a time-out after timeoutInterval "
               "seconds. Refused with a toast while logged in.",
               "type, callback, timeoutInterval, timeoutCallback"})
      .Method("Logout", &UserSdkManager::Logout,
              {"Logs out; callback() hears the success. Refused with a toast while logged out.",
               "callback"})
      .Method("Exit", &UserSdkManager::Exit, "Asks the native side to end the app.")
      .Method("OnEventMsg", &UserSdkManager::OnEventMsg,
              {"Handles a user-family answer of the native side.", "eventFlag, extend"})
      .Method("LoginSignInWithAppleID", &UserSdkManager::LoginSignInWithAppleID,
              {"Sign-in with Apple: not offered on this platform (does nothing).", "callback"})
      .Method("UpdateSignInWithAppleID", &UserSdkManager::UpdateSignInWithAppleID,
              "Sign-in with Apple: not offered on this platform (does nothing).")
      .Method("IsCurrentPlatformSupported", &UserSdkManager::IsCurrentPlatformSupported,
              "Whether sign-in with Apple is offered here: false.");

  // The lock is the same one that login and video adverts use. A payment started while another
  // operation waits replaces that operation's interval and time-out callback, so only the newest
  // request hears a time-out.
  d.Class<PaySdkManager>("Vorta.PaySdkManager", "Payments through the native SDK component.")
      .Method("PayByProduct", &PaySdkManager::PayByProduct,
              {"Pays for `product` under the UI lock: callback(productInfo) hears the success, "
               "timeoutCallback() a time-out.",
               "product, callback, timeoutInterval, timeoutCallback"})
      .Method("OnEventMsg", &PaySdkManager::OnEventMsg,
              {"Handles a payment-family answer of the native side.", "eventFlag, extend"});

  // The scene constants are bound under their Chinese names, so scripts must spell them exactly
  // so. Each value is copied into a std::string for the table.
  d.Class<AdSdkManager>("Vorta.AdSdkManager",
                        "Rewarded video and banner adverts through the native SDK component.")
      .Constant("赛季奖励", std::string(AdSdkManager::赛季奖励),
                "An advert scene name offered to callers.")
      .Constant("购买商品", std::string(AdSdkManager::购买商品),
                "An advert scene name offered to callers.")
      .Constant("宝箱加速", std::string(AdSdkManager::宝箱加速),
                "An advert scene name offered to callers.")
      .Field("initType", &AdSdkManager::initType, "What the last request was: 1 video, 2 banner.")
      .Method("ShowVideo",
              [](AdSdkManager& a, std::string adSceneName, std::optional<std::string> userId,
                 std::optional<std::string> extra, AdCallBack adCallBack, float timeoutInterval,
                 CallBack timeoutCallBack) {
                // A script may pass nil for userId or extra; both arrive as empty text, so
                // ShowVideo cannot tell nil from "". adSceneName has no such fallback.
                a.ShowVideo(std::move(adSceneName), userId.value_or(""), extra.value_or(""),
                            std::move(adCallBack), timeoutInterval, std::move(timeoutCallBack));
              },
              {"Shows a rewarded video under the UI lock; callback(true) once when it closes, "
               "timeoutCallback() on a time-out.",
               "adSceneName, userId, extra, callback, timeoutInterval, timeoutCallback"})
      .Method(
          "ShowBanner",
          [](AdSdkManager& a, std::string adSceneName, std::optional<std::string> userId) {
            // The same nil rule for userId. With no callback or interval to pass, a script follows
            // a banner through the advert event codes alone.
            a.ShowBanner(std::move(adSceneName), userId.value_or(""));
          },
          {"Shows a banner (no lock); ignored while a banner is loading.", "adSceneName, userId"})
      .Method("OnEventMsg", &AdSdkManager::OnEventMsg,
              {"Handles an advert-family answer of the native side.", "eventFlag, extend"});

  // Reading userSdk for the first time constructs the bridge, which throws NativeError when its
  // native object is absent. Call SetUILock before the first request: an unset function is
  // skipped, so the wait would run with nothing shown. With ShowUILock(5, f) and frames of 0.5
  // seconds, the tenth frame reaches 5, the close function runs and then f.
  // ResetTimeoutInterval(3) after 2 seconds allows 3 more from that moment, but does not start a
  // wait that has ended.
  d.Class<SdkManager, Component>(
       "Vorta.SdkManager",
       "The entry to the native SDK component: a persistent component that owns the bridges, "
       "dispatches the native side's answers and runs the shared UI lock.")
      .Constant("MonoSingletionName", std::string(SdkManager::MonoSingletionName),
                "\"SdkManager\": the name of its persistent holder object.")
      .StaticProperty(
          "Instance", [] { return SdkManager::Instance(); },
          "The SdkManager component, made with its persistent holder on first use.")
      .Property("vortaTools", &SdkManager::vortaTools, "The tools bridge (made on first use).")
      .Property("userSdk", &SdkManager::userSdk, "The user (login) bridge.")
      .Property("paySdk", &SdkManager::paySdk, "The payment bridge.")
      .Property("adSdk", &SdkManager::adSdk, "The advert bridge.")
      .Method("OnEventMsg", &SdkManager::OnEventMsg,
              {"Handles an answer of the native side (a MessageInfo as JSON); a bad one is refused "
               "with one error line.",
               "json"})
      .Method(
          "OnFailEventMsg", &SdkManager::OnFailEventMsg,
          {"Handles a failure answer (a FailInfo as JSON); the fail callback hears it.", "json"})
      .Method("SetFailEventCallBack", &SdkManager::SetFailEventCallBack,
              {"Sets the function that hears failure answers: callback(failInfo).", "callback"})
      .Method("SetUILock", &SdkManager::SetUILock,
              {"Sets the functions that show (open(timeoutInterval)) and hide (close()) the game's "
               "UI lock.",
               "open, close"})
      .Method("ShowUILock", &SdkManager::ShowUILock,
              {"Shows the one UI lock; timeoutCallback() runs when it is not hidden within "
               "timeoutInterval seconds of game time. Showing again restarts the wait.",
               "timeoutInterval, timeoutCallback"})
      .Method("HideUILock", &SdkManager::HideUILock, "Hides the UI lock.")
      .Method("ResetTimeoutInterval", &SdkManager::ResetTimeoutInterval,
              {"Restarts the UI lock's wait with a new interval.", "timeoutInterval"});
}

}  // namespace hs
