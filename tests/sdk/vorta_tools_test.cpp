/*
 * Checks that the tools pass their arguments to the native side and hand back its answers or
 * errors, using canned answers and the fixture's list of recorded calls.
 */
#include "sdk/vorta_tools.h"

#include <gtest/gtest.h>

#include "sdk/sdk_fixture.h"

namespace hs::testing {
namespace {

TEST_F(SdkTest, ToolsForwardToTheNativeSideAndReturnItsAnswers) {
  auto tools = sdk().vortaTools();
  native->bools["vortaTools.isCN"] = true;
  native->bools["vortaTools.joinQQGroup"] = true;
  native->texts["vortaTools.getMetaDataValue"] = "channel-7";
  native->texts["vortaTools.getSha1"] = "AB:CD";
  EXPECT_TRUE(tools->IsCN());
  EXPECT_TRUE(tools->JoinQQGroup("group-key"));
  EXPECT_EQ(tools->GetDataValueByKey("CHANNEL"), "channel-7");
  EXPECT_EQ(tools->GetSha1(), "AB:CD");
  tools->ShowMsg("你好");
  // The answer changes between two calls, so a cached first result would fail here.
  native->bools["vortaTools.isCN"] = false;
  EXPECT_FALSE(tools->IsCN());
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "native vortaTools.isCN()", "native vortaTools.joinQQGroup(group-key)",
                "native vortaTools.getMetaDataValue(CHANNEL)", "native vortaTools.getSha1()",
                "native vortaTools.showToast(你好)", "native vortaTools.isCN()"}));
}

TEST_F(SdkTest, TheServerSwitchAnswersIsCNWithoutTheNativeSide) {
  struct Case {
    bool useServerIpCN;
    std::optional<bool> serverIpCN;  // none: the initial value
    bool nativeAnswer;
    bool expected;
    bool asksNative;
  };
  // In the first two rows the native answer is the opposite of the expected one, so a result taken
  // from the wrong source shows. The second row leaves serverIpCN alone and so pins its initial
  // value to true.
  const Case cases[] = {
      {true, false, true, false, false},
      {true, std::nullopt, false, true, false},
      {false, false, true, true, true},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that a serverIpCN set by an earlier row cannot pass for the
    // initial value.
    Vorta::VortaTools tools;
    tools.useServerIpCN = c.useServerIpCN;
    if (c.serverIpCN) tools.serverIpCN = *c.serverIpCN;
    native->bools["vortaTools.isCN"] = c.nativeAnswer;
    events().clear();
    EXPECT_EQ(tools.IsCN(), c.expected);
    EXPECT_EQ(events().size(), c.asksNative ? 1u : 0u);
  }
}

TEST_F(SdkTest, ANativeErrorReachesTheCaller) {
  native->failing.insert("vortaTools.getSha1");
  try {
    sdk().vortaTools()->GetSha1();
    ADD_FAILURE() << "no error";
  } catch (const NativeError& e) {
    // The error has to name the native method that failed.
    EXPECT_NE(std::string(e.what()).find("getSha1"), std::string::npos);
  }
}

}  // namespace
}  // namespace hs::testing
