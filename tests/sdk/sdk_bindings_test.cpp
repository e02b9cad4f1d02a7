/*
 * Drives the SDK objects from Lua and checks both sides of the boundary. The fixture builds a
 * script domain with the platform and SDK bindings; callbacks and lock changes are noted in a Lua
 * list, while the C++ list of the base fixture receives the native calls. Tests alternate between
 * running script text and delivering native answers, then compare the lists. The last test stores
 * records through the database bindings and reads them back.
 */
#include "sdk/sdk_bindings.h"

#include <gtest/gtest.h>

#include "platform/platform_bindings.h"
#include "platform/prefs/player_prefs.h"
#include "platform/script/bind.h"
#include "sdk/sdk_fixture.h"
#include "services/data_base_bindings.h"
#include "support/lua_prelude.h"

namespace hs::testing {
namespace {

// The script's side of the flows: callbacks append to the global list `events`.
constexpr std::string_view kSetUp = R"lua(
events = {}
function note(s) events[#events + 1] = s end
function joined() return table.concat(events, "|") end
sdk = Vorta.SdkManager.Instance
sdk:SetUILock(function(v) note("open(" .. v .. ")") end, function() note("close") end)
)lua";

class SdkScriptTest : public SdkTest {
 public:
  // The order matters: the callback types and bindings must exist before kSetUp uses
  // Vorta.SdkManager and hands it script functions. The base constructor has already installed the
  // recording bridge by then.
  SdkScriptTest() {
    script::ScriptDomainOptions o;
    o.checkStackBalance = true;
    domain = std::make_unique<script::ScriptDomain>(o);
    // What the delegate table gives every domain of the shell.
    domain->RegisterProcedure<bool>();
    // The lock's open callback takes a float and the video callback a bool, so script functions
    // are needed in both forms.
    domain->RegisterProcedure<float>();
    RegisterPlatformBindings(*domain);
    RegisterSdkBindings(*domain);
    domain->LoadAssembly(kLuaPrelude, "prelude");
    Run(kSetUp);
  }
  // The count must be read while the domain exists. The domain is then released before the base
  // class is destroyed.
  ~SdkScriptTest() override {
    EXPECT_EQ(domain->stackViolations(), 0);
    domain.reset();
  }
  // A script error becomes a non-fatal test failure, so the C++ checks after it still run and
  // report.
  void Run(std::string_view code) {
    try {
      domain->LoadAssembly(code, "test");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  std::string Joined() { return domain->Global("joined").Call<std::string>(); }

  std::unique_ptr<script::ScriptDomain> domain;
};

TEST_F(SdkScriptTest, NamesAndConstants) {
  // Pairs such as {sdk.userSdk, sdk.userSdk} check that two reads give the same script object.
  // With useServerIpCN set, IsCN answers from serverIpCN.
  Run(R"lua(
    cases {
      {Vorta.SdkEvent.UserEvent, 1}, {Vorta.SdkEvent.PayEvent, 2}, {Vorta.SdkEvent.AdEvent, 3},
      {Vorta.LoginType.None, 0}, {Vorta.LoginType.QQLogin, 1}, {Vorta.LoginType.WeChat, 2},
      {Vorta.UserEvent.LogoutSucc, 11}, {Vorta.UserEvent.LoginGameCenterFail, 102},
      {Vorta.PayEvent.PaySucc, 0}, {Vorta.PayEvent.PayFail, 1},
      {Vorta.AdEvent.InitBannerSucc, 21}, {Vorta.AdEvent.VideoClose, 101},
      {Vorta.AdSdkManager["赛季奖励"], "adReward"}, {Vorta.AdSdkManager["购买商品"], "adReward"},
      {Vorta.AdSdkManager["宝箱加速"], "adReward"},
      {Vorta.SdkManager.MonoSingletionName, "SdkManager"},
      {sdk, Vorta.SdkManager.Instance}, {sdk.userSdk, sdk.userSdk}, {sdk.adSdk, sdk.adSdk},
      {sdk.gameObject.name, "SdkManager"},
      {sdk.userSdk.logined, false}, {sdk.userSdk:IsCurrentPlatformSupported(), false},
      {sdk.vortaTools.useServerIpCN, false}, {sdk.vortaTools.serverIpCN, true},
    }
    local ret = Vorta.LoginRet.new()
    ret.name = "n"; ret.loginType = 2
    ret:Clear()
    cases { {ret.name, nil}, {ret.loginType, 0} }
    sdk.vortaTools.useServerIpCN = true
    sdk.vortaTools.serverIpCN = false
    cases { {sdk.vortaTools:IsCN(), false} }
  )lua");
  EXPECT_TRUE(events().empty());  // IsCN did not ask the native side
}

TEST_F(SdkScriptTest, LoginAndLogoutFromTheScript) {
  Run(R"lua(
    user = sdk.userSdk
    user:Login(Vorta.LoginType.WeChat, function(ret)
      note("login " .. ret.name .. " " .. ret.accessToken .. " " .. tostring(user.logined))
      firstRet = ret
    end, 5, function() note("timeout") end)
  )lua");
  Event(1, 1, R"({"loginType":2,"name":"ann","openId":"o","accessToken":"tk"})");
  Run(R"lua(
    cases { {user.logined, true}, {firstRet.openId, "o"}, {firstRet.loginType, 2} }
    user:Logout(function() note("logout " .. tostring(user.logined)) end)
  )lua");
  // Logout clears the very record that the login callback received: firstRet still refers to it,
  // and its name turns nil.
  Event(1, 11);
  Run("cases { {firstRet.name, nil}, {user.logined, false} }");
  // The login callback sees logined as false because the state changes only after it returns; the
  // logout callback runs when it is already false. Logging out opens no lock. Lua prints the float
  // 0 as 0.0, unlike the C++ fixture's open(0).
  EXPECT_EQ(Joined(), "open(0.0)|login ann tk false|close|logout false");
  EXPECT_EQ(events(), (std::vector<std::string>{"native userSdkManager.login(2)",
                                                "native userSdkManager.logout()"}));
}

TEST_F(SdkScriptTest, PaymentHandsBackTheScriptsOwnRecord) {
  Run(R"lua(
    product = Vorta.ProductInfo.new()
    product.productId = "gem60"; product.transNo = "T"; product.accessKey = "K"
    product.productPrice = "6"; product.payType = 3
    sdk.paySdk:PayByProduct(product, function(got)
      note("paid " .. got.productId .. " " .. tostring(rawequal(got, product)))
    end, 5, nil)
  )lua");
  // The payload is not JSON, which does no harm here: a success hands back the stored product.
  Event(2, 0, "ignored");
  EXPECT_EQ(Joined(), "open(0.0)|paid gem60 true|close");
  EXPECT_EQ(
      events(),
      std::vector<std::string>{
          R"(native paySdkManager.payByProduct({"productId":"gem60","productName":"","productDes":"","transNo":"T","accessKey":"K","productPrice":"6","payType":3}))"});
}

TEST_F(SdkScriptTest, AdvertAndTimeoutCallbacks) {
  Run(R"lua(
    sdk.adSdk:ShowVideo(Vorta.AdSdkManager["宝箱加速"], "u1", "x",
                        function(ok) note("ad " .. tostring(ok)) end, 2,
                        function() note("timeout") end)
  )lua");
  Event(3, 1);
  Event(3, 11);
  Event(3, 101);
  Run(R"lua(
    sdk:ShowUILock(0, function() note("lock timeout") end)
  )lua");
  Frame(0.1f);
  EXPECT_EQ(Joined(), "open(0.0)|close|ad true|open(0.0)|close|lock timeout");
  // The request sends init and flag 1 sends initVideo, so the show triggered by flag 11 is at
  // index 2.
  ASSERT_EQ(events().size(), 3u);
  EXPECT_EQ(events()[2], "native adSdkManager.showVideo(adReward, u1, x)");
}

TEST_F(SdkScriptTest, FailuresAndScriptErrorsInCallbacks) {
  Run(R"lua(
    sdk:SetFailEventCallBack(function(f)
      note("fail " .. f.eventType .. " " .. f.code .. " " .. f.message)
      error("boom in the script")
    end)
  )lua");
  Send("OnFailEventMsg", R"({"eventType":2,"eventFlag":1,"code":-3,"message":"declined"})");
  // The line is noted before the script raises, and the error ends as one log line instead of
  // reaching the sender.
  EXPECT_EQ(Joined(), "fail 2 -3 declined");
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom in the script"), std::string::npos) << errors[0];
}

TEST_F(SdkScriptTest, WrongArgumentsAreScriptErrors) {
  Run(R"lua(
    fails("no product", function() sdk.paySdk:PayByProduct(nil, nil, 5, nil) end)
    fails("function", function() sdk.userSdk:Login(1, "not a function", 5, nil) end)
  )lua");
  // Lock changes go to the Lua list in this fixture, so this check covers native calls only.
  EXPECT_TRUE(events().empty());
}

TEST_F(SdkScriptTest, RecordsPersistInTheKeyValueStore) {
  RegisterDataBaseBindings(*domain);
  Run(R"lua(
    local ret = Vorta.LoginRet.new()
    ret.loginType = Vorta.LoginType.WeChat
    ret.name = "Ann"
    ret.openId = "o-1"
    DataBase.Set("login", ret)
    local product = Vorta.ProductInfo.new()
    product.productId = "gem60"
    product.payType = 3
    DataBase.PushList("bought", product)
    local back = DataBase.Get(Vorta.LoginRet, "login")
    local bought = DataBase.GetList(Vorta.ProductInfo, "bought", 1)
    cases {
      {getmetatable(back) == getmetatable(ret), true},
      {back.loginType, Vorta.LoginType.WeChat}, {back.name, "Ann"}, {back.openId, "o-1"},
      {back.accessToken, nil},
      {bought.productId, "gem60"}, {bought.payType, 3}, {bought.productName, ""},
    }
    back:Clear()
    cases {{back.name, nil}}
  )lua");
  // An unset token is stored as null and reads back as nil, not as an empty text.
  EXPECT_EQ(PlayerPrefs::GetString("login"),
            R"({"loginType":2,"name":"Ann","openId":"o-1","accessToken":null})");
}

}  // namespace
}  // namespace hs::testing
