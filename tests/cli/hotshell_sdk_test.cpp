// The SDK bridges end to end: a hotfix script logs in, pays and watches an advert through
// `Vorta.SdkManager`, answered by the development backend and by the Java stand-in over JNI, as a
// scenario file says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using hs::testing::WriteFile;

// Each step starts in the callback of the one before; the lock's open and close are counted.
constexpr const char* kScript = R"lua(AppHotfix = {}
local opened, closed = 0, 0
local sdk
local function done()
  print(string.format("lock %d/%d", opened, closed))
  Application.Quit(0)
end
local function timeout(what)
  return function() print(what .. " timed out"); done() end
end
local function advert()
  sdk.adSdk:ShowVideo(Vorta.AdSdkManager["赛季奖励"], "player-1", "",
    function(watched) print("video closed " .. tostring(watched)); done() end, 5, timeout("video"))
end
local function pay()
  local product = Vorta.ProductInfo.new()
  product.productId = "gem60"; product.payType = 3; product.transNo = "T-1"
  sdk.paySdk:PayByProduct(product, function(p) print("bought " .. p.productId); advert() end, 5,
    timeout("payment"))
end
function AppHotfix.Main(isOpenGM)
  sdk = Vorta.SdkManager.Instance
  sdk:SetUILock(function(open) opened = opened + 1 end, function() closed = closed + 1 end)
  sdk:SetFailEventCallBack(function(fail)
    print("failure " .. fail.eventType .. " " .. fail.code .. " " .. fail.message)
    if fail.eventType == Vorta.SdkEvent.PayEvent then advert() end
  end)
  sdk.userSdk:Login(Vorta.LoginType.WeChat, function(ret)
    print("login " .. ret.name .. " " .. ret.openId .. " " .. tostring(sdk.userSdk.logined))
    pay()
  end, 5, timeout("login"))
end
)lua";

class HotshellSdk : public hs::testing::CliTest {
 protected:
  HotshellSdk() {
    Project("p", kScript);
    // The payment fails; login and advert succeed.
    WriteFile(tmp_ / "scenario.json", R"({"delayMs": 20, "operations": {
      "payByProduct": {"answer": "failure", "code": 7, "message": "card declined"}}})");
  }

  using Result = hs::testing::CliResult;
  // A run bounded to 10 s of frames.
  Result Run(const std::string& options, const std::string& environment = "") {
    return Hotshell("run " + (tmp_ / "p").string() + " --data " + (tmp_ / "data").string() +
                        " --fps 200 --frames 2000 --sdk-scenario " +
                        (tmp_ / "scenario.json").string() + " " + options,
                    environment);
  }
  // The script's own lines, in order, without the shell's log lines.
  static std::string ScriptLines(const std::string& out) {
    std::string lines;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      for (const char* prefix : {"login ", "bought ", "failure ", "video ", "lock "})
        if (line.rfind(prefix, 0) == 0) lines += line + "\n";
      at = end + 1;
    }
    return lines;
  }
};

constexpr const char* kExpected =
    "login Test Player test-open-id false\n"
    "failure 2 7 card declined\n"
    "video closed true\n"
    "lock 3/3\n";

TEST_F(HotshellSdk, TheDevelopmentBackendAnswersTheBridges) {
  Result r = Run("");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(ScriptLines(r.out), kExpected) << r.out;
  EXPECT_EQ(r.out.find("T-1"), std::string::npos) << "the order number is masked\n" << r.out;
  EXPECT_EQ(r.out.find("test-access-token"), std::string::npos) << r.out;
}

TEST_F(HotshellSdk, TheJavaStandInAnswersTheBridgesOverJni) {
  auto classes = fs::path(HS_BINARY_DIR) / "java/classes";
  if (!fs::exists(classes / "com/vorta/sdks/SdkManager.class"))
    GTEST_SKIP() << "no JDK installed: the Java stand-in was not built";
  // The leak checker of a sanitizer build cannot stop the VM's threads at exit.
  Result r = Run("--native-classpath " + classes.string(), "LSAN_OPTIONS=detect_leaks=0");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(ScriptLines(r.out), kExpected) << r.out;
}

}  // namespace
