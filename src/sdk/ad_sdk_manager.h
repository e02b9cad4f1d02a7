// Rewarded video and banner adverts through the native SDK component. The advert service and its
// two channels are set up lazily, each step chained on the native side's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/sdk_manager.h"
#include "sdk/sdk_native.h"

namespace hs::Vorta {

using AdCallBack = std::function<void(bool)>;

class AdSdkManager : public std::enable_shared_from_this<AdSdkManager> {
 public:
  // Advert scene names offered to callers.
  static constexpr std::string_view 赛季奖励 = "adReward";
  static constexpr std::string_view 购买商品 = "adReward";
  static constexpr std::string_view 宝箱加速 = "adReward";

  AdSdkManager();  // reads the static field "adSdkManager"

  // Shows the UI lock; `adCallBack` receives true once, when the video closes.
  void ShowVideo(std::string adSceneName, std::string userId, std::string extra,
                 AdCallBack adCallBack, float timeoutInterval, CallBack timeoutCallBack);
  // No lock; ignored while a banner is loading.
  void ShowBanner(std::string adSceneName, std::string userId);
  void OnEventMsg(std::int32_t evetFlag, const std::optional<std::string>& extend);

  // What the last request was: 1 video, 2 banner.
  std::int32_t initType = 0;

  bool isInit() const { return mIsInit; }

  // The advert user id the native side is set up with: "Quillon2:" + user id, digested to 16
  // lower-case hexadecimal digits.
  static std::string AdUserId(std::string_view userId);

 private:
  void Init();
  void InitVideo();
  void InitBanner();
  void ContinueVideo();
  void ContinueBanner();

  AdCallBack mAdCallBack;
  std::optional<std::string> mVideoSceneName;
  std::optional<std::string> mUserId;
  std::optional<std::string> mExtra;
  std::optional<std::string> mBannerSceneName;
  bool mIsInit = false;
  bool mIsInitVideo = false;
  bool mIsInitBanner = false;
  bool mIsPlayVideoOnLoaded = false;
  bool mIsShownOnLoad = false;  // the current video request was shown again on its load
  bool mIsBannerOnLoading = false;
  SdkNative native_;
};

}  // namespace hs::Vorta
