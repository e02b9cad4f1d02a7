// The JNI backend over a real Java VM, with the stand-in SDK component. A process has one VM: the
// suite starts it once and every test installs the same bridge into its own runtime.
#include <gtest/gtest.h>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/native/jni_bridge.h"
#include "platform/native/native_test_support.h"
#include "support/files.h"
#include "support/runtime_fixture.h"

// The leak checker's tracer cannot stop the Java VM's threads at exit (it crashes on them), so
// this executable, the only one that starts a VM, goes without it.
extern "C" const char* __lsan_default_options() {
  return "detect_leaks=0";
}

namespace hs {
namespace {

using Json = nlohmann::json;
using Seq = std::vector<std::string>;

#ifdef HS_JAVA_CLASS_PATH
constexpr const char* kClassPath = HS_JAVA_CLASS_PATH;
#else
// An empty path makes SetUpTestSuite return early, so the tests are skipped instead of failing to
// find their Java classes.
constexpr const char* kClassPath = "";
#endif

// Notes the thread each message ran on, besides the message.
struct ThreadNoting : testing::MessageRecorder {
  // Grows in step with got: entry i is the thread that ran message i. Forget clears both lists to
  // keep them paired.
  std::vector<std::thread::id> threads;
  bool OnMessage(std::string_view method, const std::string& value) override {
    threads.push_back(std::this_thread::get_id());
    return MessageRecorder::OnMessage(method, value);
  }
};

// Shares one bridge between the tests but gives each its own SdkManager object. A test writes a
// scenario, calls an SDK object obtained from Field, and steps frames until the answers reach sdk.
// Messages pile up in sdk->got until Forget, so the counts passed to Receive and WaitFor are
// totals, not numbers of new messages.
class JniBridgeTest : public testing::RuntimeTest {
 protected:
  // The process id keeps test processes running at the same time from overwriting each other's
  // scenario. The path must come out the same on each call, since the bridge gets it once at its
  // start.
  static std::filesystem::path ScenarioFile() {
    return std::filesystem::temp_directory_path() /
           ("hotshell-jni-scenario-" + std::to_string(::getpid()) + ".json");
  }

  static void SetUpTestSuite() {
    if (!JniBackendBuilt() || !FindJdk() || !*kClassPath) return;
    testing::WriteFile(ScenarioFile(), "{}");
    bridge_ = StartJniBridge({kClassPath, {"hotshell.sdk.scenario=" + ScenarioFile().string()}});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code form does not throw when the file is missing, as when the suite found no JDK
    // and never wrote it.
    std::filesystem::remove(ScenarioFile(), ec);
  }

  void SetUp() override {
    if (!bridge_) GTEST_SKIP() << "no JDK installed (or this build has no JNI backend)";
    NativeBridge::Install(bridge_);
    sdk = GameObject::Create("SdkManager")->AddComponent<ThreadNoting>();
  }

  // The stand-in reads the file again at each operation.
  void Scenario(const Json& s) {
    // Works on a copy; Scenario({}) passes a null value, which the next assignment turns into an
    // object. A delayMs from the caller is replaced by 5, so answers come quickly.
    Json all = s;
    all["delayMs"] = 5;
    testing::WriteFile(ScenarioFile(), all.dump());
  }
  std::shared_ptr<NativeObject> Field(const char* name) {
    return NativeBridge::Current().GetStaticObject("com.vorta.sdks.SdkManager", name);
  }
  // Steps frames until `count` messages have come (at most 10 s): "<method>:<type>/<flag>" each.
  Seq Receive(std::size_t count) {
    // On a timeout the messages so far are returned, so the caller's comparison fails and shows
    // them. More than count can come back when a single frame delivers several.
    WaitFor(count);
    Seq out;
    for (auto& [method, value] : sdk->got) {
      auto j = Json::parse(value);
      out.push_back(method + ":" + std::to_string(j["eventType"].get<int>()) + "/" +
                    std::to_string(j["eventFlag"].get<int>()));
    }
    return out;
  }
  void WaitFor(std::size_t count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sdk->got.size() < count && std::chrono::steady_clock::now() < until) {
      // Messages are delivered in frames, so waiting without Step would never see one; the short
      // sleep leaves the VM time to answer.
      player().Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Forget() {
    sdk->got.clear();
    sdk->threads.clear();
  }

  static inline std::shared_ptr<NativeBridge> bridge_;
  ThreadNoting* sdk = nullptr;
};

TEST_F(JniBridgeTest, LoginSuccessArrivesOnTheMainThreadWithTheFourValues) {
  Scenario({{"login", {{"name", "Ann 安"}, {"openId", "o-1"}, {"accessToken", "tok"}}}});
  Field("userSdkManager")->CallVoid("login", std::vector<NativeArg>{2});
  ASSERT_EQ(Receive(1), Seq{"OnEventMsg:1/1"});
  EXPECT_EQ(sdk->threads[0], std::this_thread::get_id());
  // extend is a string that itself holds JSON, so it takes two parses to reach the four values.
  auto extend = Json::parse(Json::parse(sdk->got[0].second)["extend"].get<std::string>());
  EXPECT_EQ(
      extend,
      (Json{{"loginType", 2}, {"name", "Ann 安"}, {"openId", "o-1"}, {"accessToken", "tok"}}));
}

TEST_F(JniBridgeTest, OperationsAnswerAsTheScenarioChooses) {
  struct Case {
    const char* field;
    const char* method;
    std::vector<NativeArg> args;
    Json answer;
    Seq expected;
  };
  // An empty answer stands for the default. A failed payment gives two messages, OnEventMsg and
  // then OnFailEventMsg, and a times of 2 gives the same answer twice.
  const std::vector<Case> cases = {
      {"userSdkManager", "login", {1}, {{"answer", "cancel"}}, {"OnEventMsg:1/3"}},
      {"userSdkManager", "logout", {}, {}, {"OnEventMsg:1/11"}},
      {"paySdkManager",
       "payByProduct",
       {std::string(R"({"productId":"p"})")},
       {},
       {"OnEventMsg:2/0"}},
      {"paySdkManager",
       "payByProduct",
       {std::string("{}")},
       {{"answer", "failure"}, {"code", 9}, {"message", "declined"}},
       {"OnEventMsg:2/1", "OnFailEventMsg:2/1"}},
      {"userSdkManager", "login", {1}, {{"times", 2}}, {"OnEventMsg:1/1", "OnEventMsg:1/1"}},
      {"adSdkManager",
       "showBanner",
       {std::string("s")},
       {},
       {"OnEventMsg:3/23", "OnEventMsg:3/24", "OnEventMsg:3/25"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.answer.dump());
    Forget();
    // A braced {} in the table makes a null Json, so it is swapped for an empty object: logout
    // becomes {"operations": {"logout": {}}}.
    Scenario({{"operations", {{c.method, c.answer.is_null() ? Json::object() : c.answer}}}});
    Field(c.field)->CallVoid(c.method, c.args);
    EXPECT_EQ(Receive(c.expected.size()), c.expected);
  }
  // Receive keeps just type and flag, so the failure runs again to compare the whole body of the
  // second message, code and text included.
  Forget();
  Scenario({{"operations",
             {{"payByProduct", {{"answer", "failure"}, {"code", 9}, {"message", "declined"}}}}}});
  Field("paySdkManager")->CallVoid("payByProduct", std::vector<NativeArg>{std::string("{}")});
  Receive(2);
  EXPECT_EQ(Json::parse(sdk->got.at(1).second),
            (Json{{"eventType", 2}, {"eventFlag", 1}, {"code", 9}, {"message", "declined"}}));
}

TEST_F(JniBridgeTest, ASilencedOperationAnswersNothing) {
  Scenario({{"operations", {{"login", {{"answer", "silence"}}}}}});
  Field("userSdkManager")->CallVoid("login", std::vector<NativeArg>{1});
  Scenario({});
  // The answers leave in the order they were asked for: the logout's comes after any login's.
  Field("userSdkManager")->CallVoid("logout", {});
  // A login answer sent by mistake would come first as OnEventMsg:1/1 and break the comparison, so
  // no fixed wait is needed to show the silence.
  EXPECT_EQ(Receive(1), Seq{"OnEventMsg:1/11"});
}

TEST_F(JniBridgeTest, TheAdvertSequenceRunsFromInitThroughVideoClose) {
  Scenario({});
  auto ad = Field("adSdkManager");
  std::vector<NativeArg> video{std::string("adReward"), std::string("u"), std::string("")};
  ad->CallVoid("init", std::vector<NativeArg>{std::string("0123456789abcdef")});
  EXPECT_EQ(Receive(1), Seq{"OnEventMsg:3/1"});
  ad->CallVoid("initVideo", {});
  EXPECT_EQ(Receive(2).back(), "OnEventMsg:3/11");
  ad->CallVoid("showVideo", video);
  // Nothing is forgotten between the calls, so the counts are totals: 1 after init, 2 after
  // initVideo, 4 after the first showVideo and 7 after the second. Waiting here keeps the second
  // call from starting before the first has given its two messages.
  Receive(4);
  ad->CallVoid("showVideo", video);
  EXPECT_EQ(Receive(7),
            (Seq{"OnEventMsg:3/1", "OnEventMsg:3/11", "OnEventMsg:3/13", "OnEventMsg:3/14",
                 "OnEventMsg:3/15", "OnEventMsg:3/17", "OnEventMsg:3/101"}));
}

TEST_F(JniBridgeTest, ToolsReturnTheirResultsAtOnce) {
  Scenario({{"tools", {{"isCN", false}, {"sha1", "AB:CD"}, {"metaData", {{"渠道", "值 😀"}}}}}});
  auto tools = Field("vortaTools");
  tools->CallVoid("showToast", std::vector<NativeArg>{std::string("hello")});
  Field("adSdkManager")->CallVoid("initBanner", {});  // an answering call reads the file again
  // Waiting for this answer makes sure that the new tools values are loaded before the calls below
  // read them.
  EXPECT_EQ(Receive(1), Seq{"OnEventMsg:3/21"});
  EXPECT_FALSE(tools->CallBool("isCN", {}));
  EXPECT_TRUE(tools->CallBool("joinQQGroup", std::vector<NativeArg>{std::string("k")}));
  EXPECT_EQ(tools->CallString("getSha1", {}), "AB:CD");
  EXPECT_EQ(tools->CallString("getMetaDataValue", std::vector<NativeArg>{std::string("渠道")}),
            "值 😀");
}

TEST_F(JniBridgeTest, JavaExceptionsAndMissingNamesBecomeNativeErrorsNamingClassAndMethod) {
  auto& bridge = NativeBridge::Current();
  auto faults = bridge.GetStaticObject("com.hotshell.test.Faults", "instance");
  struct Case {
    std::function<void()> call;
    std::vector<std::string> named;
  };
  // The signature in an error follows from the arguments and the call used: an int with CallVoid
  // is looked up as (I)V, a string with CallBool as (Ljava/lang/String;)Z. echo is there with a
  // String result, so asking for a bool misses it.
  const std::vector<Case> cases = {
      {[&] { faults->CallVoid("fail", std::vector<NativeArg>{std::string("broken")}); },
       {"com.hotshell.test.Faults.instance.fail", "IllegalStateException: broken"}},
      {[&] { faults->CallVoid("fail", std::vector<NativeArg>{3}); }, {"fail(I)V"}},
      {[&] { faults->CallBool("echo", std::vector<NativeArg>{std::string()}); },
       {"echo(Ljava/lang/String;)Z"}},
      {[&] { bridge.GetStaticObject("com.hotshell.test.Nothing", "x"); },
       {"com.hotshell.test.Nothing"}},
      {[&] { bridge.GetStaticObject("com.hotshell.test.Faults", "none"); },
       {"com.hotshell.test.Faults.none"}},
      {[&] { bridge.GetStaticObject("com.hotshell.test.Faults", "missing"); },
       {"com.hotshell.test.Faults.missing", "null"}},
      {[&] { bridge.GetStaticObject("com.hotshell.test.Faults", "notStatic"); },
       {"com.hotshell.test.Faults.notStatic"}},
      {[&] {
         faults->CallString("longText",
                            std::vector<NativeArg>{int(NativeBridge::kMaxValueBytes + 1)});
       },
       {"longText", "longer than"}},
  };
  for (auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.named[0];
    } catch (const NativeError& e) {
      for (auto& n : c.named)
        EXPECT_NE(std::string(e.what()).find(n), std::string::npos) << e.what();
    }
  }
  // The VM is still good afterwards.
  EXPECT_EQ(faults->CallString("echo", std::vector<NativeArg>{std::string("a\0b", 3)}),
            std::string("a\0b", 3));
  EXPECT_EQ(faults->CallString("nothing", {}), "");
}

TEST_F(JniBridgeTest, TheShellDefinesItsMessageClassForAClassPathWithoutIt) {
  std::string_view entries = kClassPath;
  while (!entries.empty()) {
    auto colon = entries.find(':');
    auto entry = std::filesystem::path(std::string(entries.substr(0, colon)));
    // Guards what the test rests on: with the class file already in one of these folders, the
    // calls below would prove nothing about the shell's own class.
    EXPECT_FALSE(std::filesystem::exists(entry / "com/hotshell/engine/NativeMessages.class"))
        << entry;
    entries = colon == std::string_view::npos ? std::string_view() : entries.substr(colon + 1);
  }
  // The class path's classes link to the shell's class, defined by the loader they come from.
  auto faults = NativeBridge::Current().GetStaticObject("com.hotshell.test.Faults", "instance");
  EXPECT_EQ(faults->CallString("messagesOrigin", {}), "system:none");
  EXPECT_TRUE(faults->CallBool(
      "send", std::vector<NativeArg>{std::string("SdkManager"), std::string("OnEventMsg"),
                                     std::string("{}"), 1}));
  player().Step();
  EXPECT_EQ(sdk->got.size(), 1u);
}

TEST_F(JniBridgeTest, StringsCrossInBothDirectionsWhateverTheirCharacters) {
  auto faults = NativeBridge::Current().GetStaticObject("com.hotshell.test.Faults", "instance");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain", "plain"},
      {"中文 и ё 😀", "中文 и ё 😀"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      // Malformed UTF-8 becomes replacement characters, one per bad byte.
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (auto& [in, out] : cases)
    EXPECT_EQ(faults->CallString("echo", std::vector<NativeArg>{in}), out) << in;
  // A null string is Java's null; the empty text is not.
  EXPECT_EQ(faults->CallString("kindOf", std::vector<NativeArg>{NullString{}}), "null");
  EXPECT_EQ(faults->CallString("kindOf", std::vector<NativeArg>{std::string()}), "text:");
  EXPECT_EQ(faults->CallString("kindOf", std::vector<NativeArg>{std::string("null")}), "text:null");
}

TEST_F(JniBridgeTest, MessagesFromJavaThreadsAllArriveAndBadOnesAreRefused) {
  auto faults = NativeBridge::Current().GetStaticObject("com.hotshell.test.Faults", "instance");
  EXPECT_TRUE(faults->CallBool("sendFromThreads", std::vector<NativeArg>{4, 50}));
  WaitFor(200);
  EXPECT_EQ(sdk->got.size(), 200u);
  for (auto& t : sdk->threads) EXPECT_EQ(t, std::this_thread::get_id());
  Forget();

  struct Case {
    std::string object, method, value;
    int repeat;
    bool taken;
  };
  // The value is sent repeat times over, which puts one case a byte past the limit and one exactly
  // on it. Three cases are taken, so got ends with three entries and the null value is the last,
  // at index 2.
  const std::vector<Case> cases = {
      {"SdkManager", "OnEventMsg", "{}", 1, true},
      {"null", "OnEventMsg", "{}", 1, false},
      {"SdkManager", "null", "{}", 1, false},
      {"SdkManager", "OnEventMsg", "x", int(NativeBridge::kMaxValueBytes) + 1, false},
      {"SdkManager", "OnEventMsg", "x", int(NativeBridge::kMaxValueBytes), true},
      {"SdkManager", "OnEventMsg", "null", 1, true},  // a null value reads as empty
  };
  for (auto& c : cases)
    EXPECT_EQ(
        faults->CallBool("send", std::vector<NativeArg>{c.object, c.method, c.value, c.repeat}),
        c.taken)
        << c.object << " " << c.method << " " << c.repeat;
  player().Step();
  ASSERT_EQ(sdk->got.size(), 3u);
  EXPECT_EQ(sdk->got[2].second, "");
  // The null object and null method are refused without an error line; the one error belongs to
  // the value past the limit.
  EXPECT_EQ(Errors().size(), 1u) << "the too long value is reported once";
}

}  // namespace
}  // namespace hs
