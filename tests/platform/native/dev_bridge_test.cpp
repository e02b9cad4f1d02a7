#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/native/dev_bridge.h"
#include "platform/native/native_test_support.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using Json = nlohmann::json;
using testing::MessageRecorder;

// Start has to run first: it installs the bridge that Field looks up and sets the recorder pointer
// that Received reads.
class DevBridgeTest : public testing::RuntimeTest {
 protected:
  void Start(const std::string& scenario = "{}") {
    NativeBridge::Install(MakeDevNativeBridge(SdkScenario::Parse(scenario)));
    sdk = GameObject::Create("SdkManager")->AddComponent<MessageRecorder>();
  }
  std::shared_ptr<NativeObject> Field(const char* name) {
    return NativeBridge::Current().GetStaticObject("com.vorta.sdks.SdkManager", name);
  }
  // "<method>:<eventType>/<eventFlag>" per message, in order, after `frames` frames.
  std::vector<std::string> Received(int frames = 30) {
    // Messages are delivered as frames advance; the default 30 frames of 0.01 s cover 0.3 s.
    Frames(frames, 0.01f);
    std::vector<std::string> out;
    for (auto& [method, value] : sdk->got) {
      auto j = Json::parse(value);
      out.push_back(method + ":" + std::to_string(j["eventType"].get<int>()) + "/" +
                    std::to_string(j["eventFlag"].get<int>()));
    }
    // Emptying the record makes the next call report just what arrived since this one.
    sdk->got.clear();
    return out;
  }
  MessageRecorder* sdk = nullptr;
};

using Seq = std::vector<std::string>;

TEST_F(DevBridgeTest, EachOperationAnswersWithItsMessagesAsTheScenarioChooses) {
  struct Case {
    const char* field;
    const char* method;
    std::vector<NativeArg> args;
    const char* answer;
    Seq expected;
  };
  // A failure is sent twice, as a general message and as OnFailEventMsg with the same flag, while
  // a cancel uses the general one alone. For a payment both carry flag 1, so the extra message is
  // what tells them apart. Silence, and a successful exit, send nothing.
  const std::vector<Case> cases = {
      {"userSdkManager", "login", {1}, "success", {"OnEventMsg:1/1"}},
      {"userSdkManager", "login", {1}, "failure", {"OnEventMsg:1/2", "OnFailEventMsg:1/2"}},
      {"userSdkManager", "login", {2}, "cancel", {"OnEventMsg:1/3"}},
      {"userSdkManager", "login", {1}, "silence", {}},
      {"userSdkManager", "logout", {}, "success", {"OnEventMsg:1/11"}},
      {"userSdkManager", "logout", {}, "failure", {"OnEventMsg:1/12", "OnFailEventMsg:1/12"}},
      {"paySdkManager", "payByProduct", {std::string("{}")}, "success", {"OnEventMsg:2/0"}},
      {"paySdkManager",
       "payByProduct",
       {std::string("{}")},
       "failure",
       {"OnEventMsg:2/1", "OnFailEventMsg:2/1"}},
      {"paySdkManager", "payByProduct", {std::string("{}")}, "cancel", {"OnEventMsg:2/1"}},
      {"adSdkManager", "init", {std::string("id")}, "success", {"OnEventMsg:3/1"}},
      {"adSdkManager",
       "init",
       {std::string("id")},
       "failure",
       {"OnEventMsg:3/2", "OnFailEventMsg:3/2"}},
      {"adSdkManager", "initVideo", {}, "success", {"OnEventMsg:3/11"}},
      {"adSdkManager", "initBanner", {}, "failure", {"OnEventMsg:3/22", "OnFailEventMsg:3/22"}},
      {"adSdkManager",
       "showVideo",
       {std::string("s"), std::string("u"), std::string("x")},
       "failure",
       {"OnEventMsg:3/16", "OnFailEventMsg:3/16"}},
      {"adSdkManager",
       "showVideo",
       {std::string("s"), std::string("u"), std::string("x")},
       "cancel",
       {"OnEventMsg:3/15", "OnEventMsg:3/18", "OnEventMsg:3/101"}},
      {"adSdkManager",
       "showBanner",
       {std::string("s")},
       "success",
       {"OnEventMsg:3/23", "OnEventMsg:3/24", "OnEventMsg:3/25"}},
      {"adSdkManager",
       "showBanner",
       {std::string("s")},
       "failure",
       {"OnEventMsg:3/26", "OnFailEventMsg:3/26"}},
      {"userSdkManager", "exit", {}, "success", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.answer);
    // Assigning alone would build the new runtime while the old one still exists, so the old one
    // is destroyed first. Start then sets the recorder pointer anew.
    rt.reset();
    rt = std::make_unique<Runtime>([] {
      RuntimeOptions o;
      o.captureLog = true;
      return o;
    }());
    // For a failing login this yields {"operations":{"login":{"answer":"failure","code":7}}}.
    Start(Json{{"operations", {{c.method, {{"answer", c.answer}, {"code", 7}}}}}}.dump());
    Field(c.field)->CallVoid(c.method, c.args);
    EXPECT_EQ(Received(), c.expected);
  }
}

TEST_F(DevBridgeTest, AVideoLoadsOnTheFirstShowAndPlaysThroughToCloseOnTheSecond) {
  Start();
  // The same object serves both shows, and the second result depends on the first: 13 and 14
  // report loading, then 15, 17 and 101 the playback. A cancelled playback has 18 in place of 17,
  // as in the table above.
  auto ad = Field("adSdkManager");
  std::vector<NativeArg> args{std::string("adReward"), std::string("u1"), std::string("")};
  ad->CallVoid("showVideo", args);
  EXPECT_EQ(Received(), (Seq{"OnEventMsg:3/13", "OnEventMsg:3/14"}));
  ad->CallVoid("showVideo", args);
  EXPECT_EQ(Received(), (Seq{"OnEventMsg:3/15", "OnEventMsg:3/17", "OnEventMsg:3/101"}));
}

TEST_F(DevBridgeTest, ALoginSuccessCarriesTheFourValuesInExtend) {
  Start(R"({"login": {"name": "Ann", "openId": "o-1", "accessToken": "tok-9"}})");
  Field("userSdkManager")->CallVoid("login", std::vector<NativeArg>{2});
  // Steps frame by frame until the message arrives, at most 30 times. Received would not do here,
  // because it keeps the type and flag and discards the payload.
  for (int i = 0; i < 30 && sdk->got.empty(); ++i) player().Step(0.01f);
  ASSERT_EQ(sdk->got.size(), 1u);
  // The extend member is itself JSON text inside a string, so it takes a second parse.
  auto extend = Json::parse(Json::parse(sdk->got[0].second)["extend"].get<std::string>());
  EXPECT_EQ(extend,
            (Json{{"loginType", 2}, {"name", "Ann"}, {"openId", "o-1"}, {"accessToken", "tok-9"}}));
}

TEST_F(DevBridgeTest, TheAnswerComesAfterItsDelayAndDuplicatesAsAsked) {
  Start(R"({"operations": {"logout": {"delayMs": 500, "times": 2}}})");
  Field("userSdkManager")->CallVoid("logout", {});
  // 40 frames make 0.4 s, short of the 500 ms delay; the 20 after them reach 0.6 s, by which time
  // both copies are due.
  EXPECT_EQ(Received(40), Seq{}) << "0.4 s is before the delay";
  EXPECT_EQ(Received(20), (Seq{"OnEventMsg:1/11", "OnEventMsg:1/11"}));
}

TEST(DevBridgeLockstepTest, WithAFixedFrameTimeTheDelayIsCountedInFrames) {
  RuntimeOptions o;
  o.clock = ClockMode::FixedFrameTime;
  o.frameTime = 0.01;
  o.captureLog = true;
  Runtime rt(std::move(o));
  NativeBridge::Install(MakeDevNativeBridge(
      SdkScenario::Parse(R"({"operations": {"logout": {"delayMs": 500, "times": 2}}})")));
  auto* sdk = GameObject::Create("SdkManager")->AddComponent<MessageRecorder>();
  rt.player().Step();
  NativeBridge::Current()
      .GetStaticObject("com.vorta.sdks.SdkManager", "userSdkManager")
      ->CallVoid("logout", {});
  // Frames run as fast as they can, far faster than real time: the answer still waits 50 frames.
  for (int i = 0; i < 49; ++i) rt.player().Step();
  EXPECT_TRUE(sdk->got.empty()) << "answered before 0.5 s of frame time";
  for (int i = 0; i < 2; ++i) rt.player().Step();
  EXPECT_EQ(sdk->got.size(), 2u);
}

TEST_F(DevBridgeTest, FailureMessagesCarryTheScenariosCodeAndMessage) {
  Start(R"({"operations": {"payByProduct": {"answer": "failure", "code": 42, "message": "no"}}})");
  Field("paySdkManager")->CallVoid("payByProduct", std::vector<NativeArg>{std::string("{}")});
  for (int i = 0; i < 30 && sdk->got.size() < 2; ++i) player().Step(0.01f);
  ASSERT_EQ(sdk->got.size(), 2u);
  // Index 1 is the OnFailEventMsg copy, which follows the general message. Comparing whole objects
  // also rules out extra keys.
  EXPECT_EQ(Json::parse(sdk->got[1].second),
            (Json{{"eventType", 2}, {"eventFlag", 1}, {"code", 42}, {"message", "no"}}));
}

TEST_F(DevBridgeTest, ToolsAnswerAtOnceFromTheScenario) {
  Start(R"({"tools": {"isCN": false, "joinQQGroup": false, "sha1": "AB:CD",
            "metaData": {"channel": "dev"}}})");
  auto tools = Field("vortaTools");
  EXPECT_FALSE(tools->CallBool("isCN", {}));
  EXPECT_FALSE(tools->CallBool("joinQQGroup", std::vector<NativeArg>{std::string("k")}));
  EXPECT_EQ(tools->CallString("getSha1", {}), "AB:CD");
  EXPECT_EQ(tools->CallString("getMetaDataValue", std::vector<NativeArg>{std::string("channel")}),
            "dev");
  // A key missing from the scenario's metaData gives an empty string, not an error.
  EXPECT_EQ(tools->CallString("getMetaDataValue", std::vector<NativeArg>{std::string("none")}), "");
  tools->CallVoid("showToast", std::vector<NativeArg>{std::string("hello")});
  // None of the tool calls, the toast included, may send a message to the recorder.
  EXPECT_EQ(Received(), Seq{});
}

// A null string takes a string's place in the signature and is logged as null, not as "".
TEST_F(DevBridgeTest, ANullStringIsAStringArgumentToldFromTheEmptyText) {
  Start(R"({"tools": {"metaData": {"null": "not for a null key"}}})");
  auto ad = Field("adSdkManager");
  ad->CallVoid("showVideo", std::vector<NativeArg>{NullString{}, std::string("u1"), std::string()});
  EXPECT_EQ(log().Captured(LogLevel::Info).back(),
            R"(native adSdkManager.showVideo(null, "u1", ""))");
  EXPECT_EQ(Received(), (Seq{"OnEventMsg:3/13", "OnEventMsg:3/14"}));
  auto tools = Field("vortaTools");
  EXPECT_EQ(tools->CallString("getMetaDataValue", std::vector<NativeArg>{NullString{}}), "");
  tools->CallVoid("showToast", std::vector<NativeArg>{NullString{}});
  EXPECT_EQ(log().Captured(LogLevel::Info).back(), "toast: null");
}

TEST_F(DevBridgeTest, EveryCallIsOneInfoLineWithSecretsMasked) {
  Start();
  Field("userSdkManager")->CallVoid("login", std::vector<NativeArg>{1});
  Field("paySdkManager")
      ->CallVoid("payByProduct",
                 std::vector<NativeArg>{std::string(R"({"productId":"p1","transNo":"T-123",)"
                                                    R"("accessKey":"K-456","payType":3})")});
  auto info = log().Captured(LogLevel::Info);
  // Stops the test here if lines are missing, since the checks below index the first two.
  ASSERT_GE(info.size(), 2u);
  EXPECT_EQ(info[0], "native userSdkManager.login(1)");
  EXPECT_NE(info[1].find("native paySdkManager.payByProduct("), std::string::npos);
  EXPECT_NE(info[1].find("\"productId\":\"p1\""), std::string::npos);
  // Running the frames delivers the answers, so the log is captured again afterwards and searched
  // as a whole. The product id stays readable above, while these values must appear nowhere.
  Received();  // the answers' lines too
  for (auto& line : log().Captured(LogLevel::Info)) {
    EXPECT_EQ(line.find("T-123"), std::string::npos) << line;
    EXPECT_EQ(line.find("K-456"), std::string::npos) << line;
    EXPECT_EQ(line.find("test-access-token"), std::string::npos) << line;
  }
}

TEST_F(DevBridgeTest, UnknownClassesFieldsAndSignaturesAreErrorsNamingThem) {
  Start();
  struct Case {
    std::function<void()> call;
    const char* named;
  };
  // Signatures use the JNI notation: login()V takes nothing and returns void, login(I)Z takes an
  // int and returns a boolean. A known method called with the wrong arguments or return type
  // therefore counts as unknown. The lambdas delay each call until the loop can catch its error.
  const std::vector<Case> cases = {
      {[] { NativeBridge::Current().GetStaticObject("com.other.Sdk", "x"); }, "com.other.Sdk"},
      {[this] { Field("nope"); }, "nope"},
      {[this] { Field("userSdkManager")->CallVoid("login", {}); }, "login()V"},
      {[this] { Field("userSdkManager")->CallBool("login", std::vector<NativeArg>{1}); },
       "login(I)Z"},
      {[this] { Field("vortaTools")->CallString("isCN", {}); }, "isCN"},
      {[this] { Field("adSdkManager")->CallVoid("fly", {}); }, "fly"},
  };
  for (auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.named;
    } catch (const NativeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // A rejected call must not leave an answer queued for a later frame.
  EXPECT_EQ(Received(), Seq{});
}

}  // namespace
}  // namespace hs
