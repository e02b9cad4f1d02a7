/*
 * Runs Lua scripts against the development native bridge and checks both directions of the
 * traffic. A script gets a native object through NativeClass and calls it; the answer comes back
 * over later frames as a message to a script component. Arguments that do not fit, and classes the
 * bridge does not know, must surface as Lua errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/native/dev_bridge.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "support/script_test.h"

namespace hs {
namespace {

class NativeBindingsTest : public testing::ScriptTest {
 protected:
  NativeBindingsTest() {
    NativeBridge::Install(MakeDevNativeBridge());
    domain = std::make_shared<script::ScriptDomain>();
    RegisterPlatformBindings(*domain);
  }
};

TEST_F(NativeBindingsTest, AScriptCallsTheNativeSideAndItsComponentGetsTheAnswer) {
  Run(R"(
    Sdk = {}
    Sdk.__index = Sdk
    function Sdk:OnEventMsg(json) self.last = json end
    sdk = setmetatable({}, Sdk)
    GameObject.new("SdkManager"):AddScriptComponent(sdk)
    local user = NativeClass.GetStatic("com.vorta.sdks.SdkManager", "userSdkManager")
    user:Call("login", {1})
    tools = NativeClass.GetStatic("com.vorta.sdks.SdkManager", "vortaTools")
    assert(tools:CallBool("isCN") == true)
    assert(tools:CallString("getMetaDataValue", {"none"}) == "")
  )");
  // The answer does not come within the call itself, so the test lets 30 frames of 0.01 pass
  // before it looks.
  Frames(30, 0.01f);
  auto last = domain->Global("sdk.last").As<std::optional<std::string>>();
  // Reading as an optional lets a missing answer fail here rather than throw on the conversion.
  ASSERT_TRUE(last);
  EXPECT_NE(last->find("\"eventFlag\":1"), std::string::npos) << *last;
  EXPECT_EQ(log().Captured(LogLevel::Info).at(0), "native userSdkManager.login(1)");
}

TEST_F(NativeBindingsTest, BadArgumentsAndNativeErrorsAreLuaErrors) {
  Run(R"(user = NativeClass.GetStatic("com.vorta.sdks.SdkManager", "userSdkManager"))");
  struct Case {
    const char* code;
    const char* error;
  };
  // 1.5 is no integer, 2^40 is whole but exceeds 32 bits, and a table is no native value. The
  // string '1' is accepted as an argument, but it selects a login that takes a String, so the
  // error names that signature.
  const Case cases[] = {
      {"user:Call('login', {1.5})", "native argument 1"},
      {"user:Call('login', {2^40})", "native argument 1"},
      {"user:Call('login', {{}})", "native argument 1"},
      {"user:Call('login', {'1'})", "login(Ljava/lang/String;)V"},
      {"NativeClass.GetStatic('com.other.Sdk', 'x')", "com.other.Sdk"},
  };
  for (auto& c : cases)
    EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos)
        << c.code << ": " << ErrorOf(c.code);
}

}  // namespace
}  // namespace hs
