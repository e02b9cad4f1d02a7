/*
 * Checks the order in which the ad manager calls the native side, opens and closes the UI lock and
 * calls back, for videos and banners. A table row is a list of steps run in turn on one fixture;
 * what they cause lands in one event list, which is compared whole, so an extra event fails a row
 * just as a missing one does. Smaller tests pin the digested user id, the scene names and a native
 * failure during dispatch. The last part uses the development bridge instead of the recording one
 * and counts native calls from the log, for login and payment as well as ads.
 */
#include "sdk/ad_sdk_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/native/dev_bridge.h"
#include "sdk/pay_sdk_manager.h"
#include "sdk/sdk_fixture.h"
#include "sdk/user_sdk_manager.h"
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
// Built from kAdId, so it must stay below it: constants of one file are initialised in the order
// they are defined.
const std::string kInit = "native adSdkManager.init(" + kAdId + ")";
const std::string kShow = "native adSdkManager.showVideo(adReward, u1, x)";

// The returned step makes the request only when a test runs it, so one row can hold several
// independent requests. The arguments "u1" and "x" are the ones spelled out in kShow.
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
// Ad answers carry event type 3. In the rows below, flag 1 leads from init to initVideo or
// initBanner, 11 and 21 to the first show, and 14 after 13 to one more show of the video. Flags 2,
// 12 and 16 close the lock, 101 closes it and hands true to a waiting callback, and 15, 17 and 18
// leave no event.
Step Msg(int flag) {
  return [=](SdkTest& t) { t.Event(3, flag); };
}
// Lets time pass for the timeout row: three frames of 0.5 add up to 1.5, beyond the interval of 1
// given to Video there.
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
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const AdCase& c, std::ostream* os) {
  *os << c.name;
}

class AdSdkSequences : public SdkTest, public ::testing::WithParamInterface<AdCase> {};

TEST_P(AdSdkSequences, NativeCallsCallbacksAndLock) {
  // Has to come before the steps, or the opens and closes they cause would be missing from the
  // list.
  RecordLock();
  for (auto& step : GetParam().steps) step(*this);
  EXPECT_EQ(events(), GetParam().expected);
}

// To trace FailuresCloseTheLockAndKeepTheCallback: flag 2 ends the first request, so the second
// sends init again. Flag 1 then succeeds, so after flag 12 the third request starts at initVideo.
// Flag 16 closes the lock without a callback, and 101 closes it once more and still gives
// ad(true).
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
    // A native side that repeats its answers: each step goes on once per request.
    {"RepeatedAnswersGoOnWithTheVideoOnce",
     {Video(), Msg(1), Msg(1), Msg(11), Msg(11), Msg(13), Msg(14), Msg(13), Msg(14), Msg(101),
      Msg(101)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, kShow, "close", "ad(true)",
      "close"}},
    {"RepeatedAnswersGoOnWithTheBannerOnce",
     {Banner(), Msg(1), Msg(1), Msg(21), Msg(21)},
     {kInit, "native adSdkManager.initBanner()", "native adSdkManager.showBanner(bannerScene)"}},
    {"ANewRequestIsShownAgainOnItsOwnLoad",
     {Video(), Msg(1), Msg(11), Msg(13), Msg(14), Msg(101), Video(), Msg(13), Msg(14), Msg(13),
      Msg(14)},
     {"open(0)", kInit, "native adSdkManager.initVideo()", kShow, kShow, "close", "ad(true)",
      "open(0)", kShow, kShow}},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ad, AdSdkSequences, ::testing::ValuesIn(kAdCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AdSdkManagerId, IsSixteenLowerCaseHexDigits) {
  const std::string id = AdSdkManager::AdUserId("u1");
  EXPECT_EQ(id, kAdId);
  EXPECT_EQ(id.size(), 16u);
  // An empty string would pass this check too, which is why the length is checked as well.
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
  // Only this exact call fails; the init sent by the request above has already gone through.
  native->failing.insert("adSdkManager.initVideo");
  Msg(1)(*this);
  auto errors = Errors();
  // An assertion that stops the test, since errors[0] is read next.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("adSdkManager.initVideo"), std::string::npos) << errors[0];
  // The init answer still counts although the call that followed it failed.
  EXPECT_TRUE(sdk().adSdk()->isInit());
}

// The development component answering every call ten times, as a faulty native side may: each
// request must still make each of its native calls once and call back once. An answer that went on
// with its request on every duplicate would start a call answered ten times again, and so on.
class DuplicatingNativeSide;
// The request takes the fixture by reference while the fixture's base class takes this struct as
// its parameter; the forward declaration above breaks that circle.
struct DuplicateCase {
  const char* name;
  std::function<void(DuplicatingNativeSide&)> request;
  // Compared as a whole map, so a call missing from the row fails the test even if it happens
  // once.
  std::map<std::string, int> calls;  // native calls by name ("adSdkManager.showVideo")
  int callbacks;
};
void PrintTo(const DuplicateCase& c, std::ostream* os) {
  *os << c.name;
}

// Derives from RuntimeTest, not SdkTest, whose constructor would install the recording bridge.
class DuplicatingNativeSide : public RuntimeTest,
                              public ::testing::WithParamInterface<DuplicateCase> {
 public:
  DuplicatingNativeSide() {
    std::string ops;
    // Joins entries such as "init": {"times": 10} with commas, leaving none before the first, as
    // JSON demands.
    for (const char* op :
         {"login", "payByProduct", "init", "initVideo", "showVideo", "initBanner", "showBanner"})
      ops += std::string(ops.empty() ? "" : ",") + "\"" + op + "\": {\"times\": 10}";
    NativeBridge::Install(
        MakeDevNativeBridge(SdkScenario::Parse(R"({"delayMs": 0, "operations": {)" + ops + "}}")));
  }
  Vorta::SdkManager& sdk() { return *Vorta::SdkManager::Instance(); }
  int callbacks = 0;
};

TEST_P(DuplicatingNativeSide, EachRequestCallsTheNativeSideOnceAndCallsBackOnce) {
  GetParam().request(*this);
  Frames(40, 0.01f);
  std::map<std::string, int> calls;
  int answers = 0;
  for (auto& line : log().Captured(LogLevel::Info)) {
    // The answer prefix is tested first because such lines also start with "native ". For a call,
    // the name runs from index 7 to the bracket: in "native adSdkManager.init(" the bracket is at
    // 24, which leaves 17 characters, "adSdkManager.init".
    if (line.rfind("native answer ", 0) == 0)
      ++answers;
    else if (line.rfind("native ", 0) == 0)
      ++calls[line.substr(7, line.find('(') - 7)];
  }
  EXPECT_EQ(calls, GetParam().calls);
  EXPECT_EQ(callbacks, GetParam().callbacks);
  // Ten answers of at most three messages to each call.
  EXPECT_LE(answers, 3 * 10 * 4);
  // Duplicates must be dropped quietly, without an error line.
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// The video row expects two showVideo calls, as in ALoadedVideoIsShownAgainOnce: one after
// initVideo and one after the load. With init and initVideo that makes four calls, the 4 in the
// bound on answers. ShowBanner is given no callback, hence the 0 in its row.
const DuplicateCase kDuplicateCases[] = {
    {"Video",
     [](DuplicatingNativeSide& t) {
       t.sdk().adSdk()->ShowVideo(
           "adReward", "u1", "", [&t](bool) { ++t.callbacks; }, 5, nullptr);
     },
     {{"adSdkManager.init", 1}, {"adSdkManager.initVideo", 1}, {"adSdkManager.showVideo", 2}},
     1},
    {"Banner",
     [](DuplicatingNativeSide& t) { t.sdk().adSdk()->ShowBanner("b", "u1"); },
     {{"adSdkManager.init", 1}, {"adSdkManager.initBanner", 1}, {"adSdkManager.showBanner", 1}},
     0},
    {"Login",
     [](DuplicatingNativeSide& t) {
       t.sdk().userSdk()->Login(
           Vorta::LoginType::QQLogin, [&t](auto) { ++t.callbacks; }, 5, nullptr);
     },
     {{"userSdkManager.login", 1}},
     1},
    {"Payment",
     [](DuplicatingNativeSide& t) {
       // An empty record will do, as only calls are counted, but a null one would be refused with
       // an exception.
       t.sdk().paySdk()->PayByProduct(
           std::make_shared<Vorta::ProductInfo>(), [&t](auto) { ++t.callbacks; }, 5, nullptr);
     },
     {{"paySdkManager.payByProduct", 1}},
     1},
};

INSTANTIATE_TEST_SUITE_P(Sdk, DuplicatingNativeSide, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace hs::testing
