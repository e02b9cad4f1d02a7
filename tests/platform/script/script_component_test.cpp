/*
 * Checks that a message sent to a named game object reaches the Lua tables attached to it as well
 * as its host components. The fixture builds a domain with the platform bindings for each test and
 * attaches one Lua table to an object called SdkManager. Tests then send to that object from Lua,
 * from C++ and through the native bridge. Delivery is read back from sdk.got, which the Lua
 * handler appends to, and from the list the host component keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/native/native_bridge.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/script_component.h"
#include "support/script_test.h"

namespace hs {
namespace {

// Notes every message it receives.
struct Noting : Component {
  std::vector<std::string> got;
  bool OnMessage(std::string_view method, const std::string& value) override {
    got.push_back(std::string(method) + "=" + value);
    return true;
  }
};

class ScriptComponentTest : public testing::ScriptTest {
 protected:
  ScriptComponentTest() {
    domain = std::make_shared<script::ScriptDomain>();
    RegisterPlatformBindings(*domain);
    Run(R"(
      Base = {}
      Base.__index = Base
      function Base:OnEventMsg(value) self.got = (self.got or "") .. "[" .. value .. "]" end
      Handler = setmetatable({}, Base)  -- the method is inherited
      Handler.__index = Handler
      function Handler:Two(a, b) self.two = true end  -- takes two: not a message handler
      sdk = setmetatable({}, Handler)
      go = GameObject.new("SdkManager")
      component = go:AddScriptComponent(sdk)
    )");
  }
  // A nil sdk.got converts to an empty optional, so "" means that no message has arrived yet.
  std::string Got() {
    return domain->Global("sdk.got").As<std::optional<std::string>>().value_or("");
  }
};

TEST_F(ScriptComponentTest, SendMessageFromLuaReachesScriptAndHostComponents) {
  auto* host = GameObject::Find("SdkManager")->AddComponent<Noting>();
  Run(R"(ran = go:SendMessage("OnEventMsg", "a"))");
  EXPECT_EQ(Got(), "[a]");
  EXPECT_EQ(host->got, std::vector<std::string>{"OnEventMsg=a"});
  EXPECT_TRUE(domain->Global("ran").As<bool>());
  Run(R"(assert(component.instance == sdk and component.gameObject == go))");
}

TEST_F(ScriptComponentTest, AMethodNoComponentTakesIsDroppedWithAWarning) {
  // Missing exists nowhere on the metatable chain, while Two exists but wants two values besides
  // self. Both must end alike: false for the sender and one warning that names the method.
  for (const char* method : {"Missing", "Two"}) {
    log().ClearCapture();
    Run(std::string("ran = go:SendMessage('") + method + "', 'v')");
    EXPECT_FALSE(domain->Global("ran").As<bool>()) << method;
    auto warnings = log().Captured(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u) << method;
    EXPECT_NE(warnings[0].find(method), std::string::npos);
  }
  Run("assert(sdk.two == nil)");
  EXPECT_EQ(Got(), "");
}

TEST_F(ScriptComponentTest, AnErrorInTheScriptMethodReachesTheSender) {
  Run(R"(function Handler:Boom(v) error("boom " .. v) end)");
  // pcall needs the function and its self apart, so this is go:SendMessage("Boom", "x") run under
  // protection.
  Run(R"(ok, err = pcall(go.SendMessage, go, "Boom", "x"))");
  EXPECT_FALSE(domain->Global("ok").As<bool>());
  EXPECT_NE(domain->Global("err").As<std::string>().find("boom x"), std::string::npos);
  EXPECT_THROW(GameObject::Find("SdkManager")->SendMessage("Boom", "y"), script::ScriptError);
}

TEST_F(ScriptComponentTest, NativeMessagesReachTheScriptInTheNextFrame) {
  NativeBridge::Install(nullptr);
  ASSERT_TRUE(NativeBridge::PostMessage("SdkManager", "OnEventMsg", "{}"));
  // Posting only queues the message; the script sees nothing until Step runs a frame.
  EXPECT_EQ(Got(), "");
  player().Step();
  EXPECT_EQ(Got(), "[{}]");
}

TEST_F(ScriptComponentTest, OnlyTablesBecomeScriptComponents) {
  EXPECT_NE(ErrorOf("go:AddScriptComponent(42)").find("must be a table"), std::string::npos);
}

TEST_F(ScriptComponentTest, AfterTheScriptIsGoneItsComponentTakesNoMessage) {
  auto* go = GameObject::Find("SdkManager");
  // The game object outlives the domain, so its component is still found but has no script behind
  // it. The send must return false, not throw.
  domain.reset();
  EXPECT_FALSE(go->SendMessage("OnEventMsg", "late"));
}

}  // namespace
}  // namespace hs
