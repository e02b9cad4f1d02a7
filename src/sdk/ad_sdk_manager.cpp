#include "sdk/ad_sdk_manager.h"

#include <span>
#include <utility>

#include "platform/data/crypto.h"

namespace hs::Vorta {

AdSdkManager::AdSdkManager() : native_("adSdkManager") {}

std::string AdSdkManager::AdUserId(std::string_view userId) {
  const auto digest = crypto::Md5Digest("Quillon2:" + std::string(userId));
  // Bytes 4 to 11 of the 16-byte digest, that is hexadecimal digits 9 to 24 of the usual 32.
  return crypto::ToHex(std::span<const uint8_t>(digest).subspan(4, 8));
}

void AdSdkManager::Init() {
  if (mIsInit) return;  // the flag comes with the answer InitSucc
  native_.Call("init", {AdUserId(mUserId.value_or(""))});
}

void AdSdkManager::InitVideo() {
  if (!mIsInitVideo) native_.Call("initVideo");
}

void AdSdkManager::InitBanner() {
  if (!mIsInitBanner) native_.Call("initBanner");
}

void AdSdkManager::ShowVideo(std::string adSceneName, std::string userId, std::string extra,
                             AdCallBack adCallBack, float timeoutInterval,
                             CallBack timeoutCallBack) {
  initType = 1;
  SdkManager* manager = SdkManager::Instance();
  manager->ShowUILock(timeoutInterval,
                      [weak = weak_from_this(), timeoutCallBack = std::move(timeoutCallBack)] {
                        // A video that loads after the time-out is not shown any more.
                        if (auto self = weak.lock()) self->mIsPlayVideoOnLoaded = false;
                        if (timeoutCallBack) timeoutCallBack();
                      });
  mVideoSceneName = std::move(adSceneName);
  mUserId = std::move(userId);
  mExtra = std::move(extra);
  mAdCallBack = std::move(adCallBack);
  mIsShownOnLoad = false;
  manager->CallUnderLock([&] { ContinueVideo(); }, [this] { mAdCallBack = nullptr; });
}

void AdSdkManager::ContinueVideo() {
  if (!mIsInit) {
    Init();
  } else if (!mIsInitVideo) {
    InitVideo();
  } else {
    // A scene name that a failure forgot goes as null, as the native side expects of none.
    native_.Call("showVideo",
                 {NullableText(mVideoSceneName), NullableText(mUserId), NullableText(mExtra)});
  }
}

void AdSdkManager::ShowBanner(std::string adSceneName, std::string userId) {
  initType = 2;
  mBannerSceneName = std::move(adSceneName);
  mUserId = std::move(userId);
  ContinueBanner();
}

void AdSdkManager::ContinueBanner() {
  if (mIsBannerOnLoading) return;
  if (!mIsInit) {
    Init();
  } else if (!mIsInitBanner) {
    InitBanner();
  } else {
    native_.Call("showBanner", {NullableText(mBannerSceneName)});
  }
}

void AdSdkManager::OnEventMsg(std::int32_t evetFlag, const std::optional<std::string>& /*extend*/) {
  switch (static_cast<AdEvent>(evetFlag)) {
    case AdEvent::InitSucc:
      // Only the first answer goes on with the request: a duplicating native side would otherwise
      // start one more call per duplicate, each answered as many times again.
      if (std::exchange(mIsInit, true)) break;
      if (initType == 2)
        ContinueBanner();
      else if (initType == 1)
        ContinueVideo();
      break;
    case AdEvent::InitFail:
      SdkManager::Instance()->HideUILock();
      break;
    case AdEvent::InitVideoSucc:
      if (!std::exchange(mIsInitVideo, true)) ContinueVideo();
      break;
    case AdEvent::InitVideoFail:
    case AdEvent::VideoShowFail:
      SdkManager::Instance()->HideUILock();
      mVideoSceneName.reset();
      break;
    case AdEvent::VideoLoading:
      // A request is shown again on its load once; a repeated loading message does not arm it.
      if (!mIsShownOnLoad) mIsPlayVideoOnLoaded = true;
      break;
    case AdEvent::VideoLoaded:
      if (mIsPlayVideoOnLoaded) {
        mIsPlayVideoOnLoaded = false;
        mIsShownOnLoad = true;
        ThenAlways([&] { ContinueVideo(); }, [&] { mVideoSceneName.reset(); });
      }
      break;
    case AdEvent::InitBannerSucc:
      if (!std::exchange(mIsInitBanner, true)) ContinueBanner();
      break;
    case AdEvent::BannerLoading:
      mIsBannerOnLoading = true;
      break;
    case AdEvent::BannerLoaded:
    case AdEvent::BannerShowFail:
      mIsBannerOnLoading = false;
      break;
    case AdEvent::VideoClose: {
      SdkManager::Instance()->HideUILock();
      AdCallBack callBack = std::move(mAdCallBack);
      mAdCallBack = nullptr;
      if (callBack) callBack(true);
      break;
    }
    default:
      break;
  }
}

}  // namespace hs::Vorta
