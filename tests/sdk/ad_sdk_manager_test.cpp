#include "sdk/ad_sdk_manager.h"

#include <gtest/gtest.h>

#include "sdk/sdk_fixture.h"
#include "util/string_extension.h"

namespace hs::testing {
namespace {

using Vorta::AdSdkManager;

// "Quillon2:" + "u1", digested: the middle 16 of the upper-case MD5, in lower case.
const std::string kAdId = [] {
  std::string id = StringExtension::GetMD5_32("Quillon2:u1").substr(8, 16);
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}();
const std::string kInit = "native adSdkManager.init(" + kAdId + ")";
const std::string kShow = "native adSdkManager.showVideo(adReward, u1, x)";

Step Video(float interval = 5) {
  return [=](SdkTest& t) {
    t.sdk().adSdk()->ShowVideo(
        std::string(AdSdkManager::赛季奖励), "u1", "x",
        [&t](bool watched) { t.events().push_back(watched ? "ad(true)" : "ad(false)"); }, interval,
        t.Note("timeout"));
  };
}
Step Banner() {
  return [](SdkTest& t) { t.sdk().adSdk()->ShowBanner("bannerScene", "u1"); };
}
Step Msg(int flag) {
  return [=](SdkTest& t) { t.Event(3, flag); };
}
Step Frames(int n, float dt) {
  return [=](SdkTest& t) {
    for (int i = 0; i < n; ++i) t.Frame(dt);
  };
}

struct AdCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};
void PrintTo(const AdCase& c, std::ostream* os) {
  *os << c.name;
}

class AdSdkSequences : public SdkTest, public ::testing::WithParamInterface<AdCase> {};

TEST_P(AdSdkSequences, NativeCallsCallbacksAndLock) {
  RecordLock();
  for (auto& step : GetParam().steps) step(*this);
  EXPECT_EQ(events(), GetParam().expected);
}

const AdCase kAdCases[] = {
    {"FirstVideoInitialisesStepByStepAndClosesWithTrueOnce",
     {Video(), Msg(1), Msg(11), Msg(15), Msg(17), Msg(101), Msg(101)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, "close", "ad(true)", "close"}},
    {"SecondVideoIsShownAtOnce",
     {Video(), Msg(1), Msg(11), Msg(101), Video(), Msg(101)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, "close", "ad(true)", "open(0)",
      kShow, "close", "ad(true)"}},
    {"RewardAloneDoesNotCallBack",
     {Video(), Msg(1), Msg(11), Msg(17), Msg(18)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow}},
    {"ALoadedVideoIsShownAgainOnce",
     {Video(), Msg(1), Msg(11), Msg(13), Msg(14), Msg(14)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, kShow}},
    {"AfterATimeoutALateLoadShowsNothing",
     {Video(1), Msg(1), Msg(11), Msg(13), Frames(3, 0.5f), Msg(14)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, "close", "timeout"}},
    {"FailuresCloseTheLockAndKeepTheCallback",
     {Video(), Msg(2), Video(), Msg(1), Msg(12), Video(), Msg(11), Msg(16), Msg(101)},
     {"open(0)", kInit, "close", "open(0)", kInit, "native adSdkManager.initVideo()", "close",
      "open(0)", "native adSdkManager.initVideo()", kShow, "close", "close", "ad(true)"}},
    {"ShowFailForgetsTheSceneName",
     {Video(), Msg(1), Msg(11), Msg(13), Msg(16), Msg(14)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, "close",
      "native adSdkManager.showVideo((null), u1, x)"}},
    {"BannerInitialisesThenShows",
     {Banner(), Msg(1), Msg(21), Msg(25), Banner()},
     {kInit, "native adSdkManager.initBanner()", "native adSdkManager.showBanner(bannerScene)",
      "native adSdkManager.showBanner(bannerScene)"}},
    {"BannerWhileLoadingSendsNothing",
     {Banner(), Msg(1), Msg(21), Msg(23), Banner(), Msg(24), Banner(), Msg(23), Msg(26), Banner()},
     {kInit, "native adSdkManager.initBanner()", "native adSdkManager.showBanner(bannerScene)",
      "native adSdkManager.showBanner(bannerScene)",
      "native adSdkManager.showBanner(bannerScene)"}},
    {"BannerInitFailureChangesNothing",
     {Banner(), Msg(1), Msg(22), Banner()},
     {kInit, "native adSdkManager.initBanner()", "native adSdkManager.initBanner()"}},
    {"InitAnswerContinuesTheLastRequestKind",
     {Video(), Banner(), Msg(1), Msg(21), Msg(101)},
     {"open(0)", kInit, kInit, "native adSdkManager.initBanner()",
      "native adSdkManager.showBanner(bannerScene)", "close", "ad(true)"}},
    {"AFailedStartForgetsTheCallback",
     {Failing("adSdkManager.init", Video()), Msg(101), Video(), Msg(1), Msg(11),
      Failing("adSdkManager.showVideo", Video()), Msg(101)},
     {"open(0)", kInit, "close", "close", "open(0)", kInit, "native adSdkManager.initVideo()",
      kShow, "open(0)", kShow, "close", "close"}},
    {"UntilInitSucceedsEveryRequestInitsAgain",
     {Video(), Video()},
     {"open(0)", kInit, "open(0)", kInit}},
};

INSTANTIATE_TEST_SUITE_P(Ad, AdSdkSequences, ::testing::ValuesIn(kAdCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AdSdkManagerId, IsSixteenLowerCaseHexDigits) {
  const std::string id = AdSdkManager::AdUserId("u1");
  EXPECT_EQ(id, kAdId);
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(AdSdkManager::AdUserId("u2"), id);
}

TEST(AdSdkManagerId, SceneNamesAreTheRewardScene) {
  EXPECT_EQ(AdSdkManager::赛季奖励, "adReward");
  EXPECT_EQ(AdSdkManager::购买商品, "adReward");
  EXPECT_EQ(AdSdkManager::宝箱加速, "adReward");
}

TEST_F(SdkTest, ANativeFailureWhileDispatchingIsOneErrorLineForTheSender) {
  RecordLock();
  Video()(*this);
  native->failing.insert("adSdkManager.initVideo");
  Msg(1)(*this);
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("adSdkManager.initVideo"), std::string::npos) << errors[0];
  EXPECT_TRUE(sdk().adSdk()->isInit());
}

}  // namespace
}  // namespace hs::testing
