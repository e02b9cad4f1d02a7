/*
 * Drives the SDK manager from outside and judges it by an event list, its message records and the
 * captured log. A test makes the manager, then either advances frames, which run the UI lock's
 * time-out, or sends JSON messages, which update the records and go on to the login bridge or the
 * failure receiver. After RecordLock, lock openings and closings land in the same list as native
 * calls and callbacks, so one comparison also checks their order. Tables cover lock timing and
 * refused messages, and a seeded loop covers mutated ones.
 */
#include "sdk/sdk_manager.h"

#include <gtest/gtest.h>

#include <random>

#include "sdk/sdk_fixture.h"
#include "sdk/user_sdk_manager.h"

namespace hs::testing {
namespace {

using Vorta::FailInfo;
using Vorta::SdkManager;

// The holder has to outlive a scene change, so the second Instance() after LoadNewScene must
// return the same pointer and must not add a second component. The user and tools bridges are
// fetched twice, the pay and ad bridges once, yet the counts at the end are 1 for all four: a
// bridge is cached after its first use.
TEST_F(SdkTest, InstanceMakesOnePersistentHolderAndReusesIt) {
  SdkManager* first = SdkManager::Instance();
  GameObject* holder = GameObject::Find("SdkManager");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(first->gameObject(), holder);
  EXPECT_TRUE(holder->persistent());
  rt->scene().LoadNewScene();
  EXPECT_EQ(SdkManager::Instance(), first);
  EXPECT_EQ(holder->GetComponents<SdkManager>().size(), 1u);
  EXPECT_EQ(first->userSdk(), first->userSdk());
  EXPECT_EQ(first->vortaTools(), first->vortaTools());
  first->paySdk();
  first->adSdk();
  // Each bridge read its static field once.
  EXPECT_EQ(
      native->fieldReads,
      (std::map<std::string, int>{
          {"adSdkManager", 1}, {"paySdkManager", 1}, {"userSdkManager", 1}, {"vortaTools", 1}}));
}

// Instance() must look for a holder by name and take the component already on it; making its own
// would leave two managers under one name.
TEST_F(SdkTest, InstanceTakesAnExistingHolderAndItsComponent) {
  GameObject* holder = GameObject::Create("SdkManager");
  auto* existing = holder->AddComponent<SdkManager>();
  EXPECT_EQ(SdkManager::Instance(), existing);
  EXPECT_EQ(GameObject::Find("SdkManager"), holder);
}

// A failed creation must not be cached. The bridge fails first because no native side is
// installed, then because the static field is empty, and the third use succeeds on the same
// manager.
TEST_F(SdkTest, ABridgeWithoutNativeSideRaisesAndIsMadeOnTheNextUse) {
  NativeBridge::Install(nullptr);
  EXPECT_THROW(sdk().userSdk(), NativeError);
  NativeBridge::Install(std::make_shared<RecordingBridge>(native));
  native->emptyFields.insert("userSdkManager");
  EXPECT_THROW(sdk().userSdk(), NativeError);
  native->emptyFields.clear();
  EXPECT_NE(sdk().userSdk(), nullptr);
}

// ---- The UI lock ----

struct LockCase {
  const char* name;
  float interval;
  float timeScale;
  std::vector<float> frames;  // frame durations
  // The whole event list in order. "frame" is pushed after Frame() returns, so a time-out stands
  // before the "frame" of the frame that caused it.
  std::vector<std::string> expected;
};
// GoogleTest finds this overload by argument lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.name;
}

class UiLock : public SdkTest, public ::testing::WithParamInterface<LockCase> {};

// The waited time grows by frame duration times time scale. With an interval of 1 and frames of
// 0.3 it reads 0.3, 0.6, 0.9, 1.2, so the lock closes in the fourth frame. With interval and scale
// both 0.5 a frame adds 0.15, and 0.6 in the fourth frame is the first value past 0.5.
TEST_P(UiLock, TimesOutOnScaledTime) {
  RecordLock();
  player().SetTimeScale(GetParam().timeScale);
  sdk().ShowUILock(GetParam().interval, Note("timeout"));
  for (float dt : GetParam().frames) {
    Frame(dt);
    events().push_back("frame");
  }
  EXPECT_EQ(events(), GetParam().expected);
}

const LockCase kLockCases[] = {
    {"ZeroIntervalTimesOutInTheNextFrame",
     0,
     1,
     {0.01f, 0.01f},
     {"open(0)", "close", "timeout", "frame", "frame"}},
    {"TimesOutOnceTheIntervalHasPassed",
     1,
     1,
     {0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
     {"open(0)", "frame", "frame", "frame", "close", "timeout", "frame", "frame"}},
    {"HalfTimeScaleTakesTwiceTheFrames",
     0.5f,
     0.5f,
     {0.3f, 0.3f, 0.3f, 0.3f},
     {"open(0)", "frame", "frame", "frame", "close", "timeout", "frame"}},
    {"TimeScaleZeroNeverTimesOut", 0.5f, 0, std::vector<float>(20, 0.3f),
     [] {
       // Twenty frames of 0.3 are 6 seconds of real time against an interval of 0.5, but at scale
       // 0 nothing is added to the wait, so the list holds the opening and twenty plain frames.
       std::vector<std::string> e{"open(0)"};
       e.insert(e.end(), 20, "frame");
       return e;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Sdk, UiLock, ::testing::ValuesIn(kLockCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SdkTest, HideUILockWithoutALockStillCloses) {
  RecordLock();
  sdk().HideUILock();
  EXPECT_EQ(events(), std::vector<std::string>{"close"});
}

// Thirty frames of 0.1 run 3 seconds, far past the 0.1 interval, so a wait left running by
// HideUILock would show up as a second "close" and a "timeout".
TEST_F(SdkTest, HiddenLockNeverCallsItsTimeout) {
  RecordLock();
  sdk().ShowUILock(0.1f, Note("timeout"));
  sdk().HideUILock();
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  EXPECT_EQ(events(), (std::vector<std::string>{"open(0)", "close"}));
}

// The second call must also restart the wait. After it, two frames of 0.4 give 0.8, still under 1;
// had the earlier 0.4 been kept, the sum would be 1.2 and the lock would already be closed. The
// next frame reaches 1.2 and runs the second callback alone.
TEST_F(SdkTest, ShowingAgainReplacesTheIntervalAndTheTimeout) {
  RecordLock();
  sdk().ShowUILock(0.5f, Note("first"));
  Frame(0.4f);
  sdk().ShowUILock(1, Note("second"));
  Frame(0.4f);
  Frame(0.4f);
  // Despite its name, isTimeout() is true while a wait is running, not once it has expired.
  EXPECT_TRUE(sdk().isTimeout());
  Frame(0.4f);
  EXPECT_EQ(events(), (std::vector<std::string>{"open(0)", "open(0)", "close", "second"}));
}

// Resetting sets a new interval and zeroes the waited time but neither starts nor stops a wait.
// Without a lock, the 5-second frame therefore does nothing. With one, the wait restarts at 0
// against 0.5: 0.3 is too little, 0.6 closes it. Had the first 0.3 been kept, the lock would have
// closed one frame earlier.
TEST_F(SdkTest, ResetTimeoutIntervalRestartsTheWaitAndKeepsTheRunningState) {
  RecordLock();
  sdk().ResetTimeoutInterval(3);
  EXPECT_FALSE(sdk().isTimeout());
  Frame(5);
  EXPECT_TRUE(events().empty());
  sdk().ShowUILock(1, Note("timeout"));
  Frame(0.3f);
  sdk().ResetTimeoutInterval(0.5f);
  EXPECT_TRUE(sdk().isTimeout());
  EXPECT_EQ(sdk().waited(), 0);
  Frame(0.3f);
  EXPECT_EQ(events(), std::vector<std::string>{"open(0)"});
  Frame(0.3f);
  EXPECT_EQ(events(), (std::vector<std::string>{"open(0)", "close", "timeout"}));
}

// The manager has to let go of the old callback before it runs it. If it cleared the stored
// callback afterwards, it would wipe the one set from inside, and the second frame would bring
// "close" without "again".
TEST_F(SdkTest, ATimeoutCallbackThatShowsTheLockAgainKeepsItsNewCallback) {
  RecordLock();
  sdk().ShowUILock(0, [this] {
    events().push_back("timeout");
    sdk().ShowUILock(0, Note("again"));
  });
  Frame(0.01f);
  Frame(0.01f);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"open(0)", "close", "timeout", "open(0)", "close", "again"}));
}

// ---- Messages ----

TEST_F(SdkTest, AMessageWithoutExtendPassesThePreviousExtend) {
  // Called for its effect: the manager has to exist before a message can reach it.
  sdk();
  // Messages merge into the previous record key by key. The second one names just eventFlag, so
  // type 9 and the extend text stay.
  Send("OnEventMsg", R"({"eventType":9,"eventFlag":4,"extend":"kept"})");
  Send("OnEventMsg", R"({"eventFlag":5})");
  EXPECT_EQ(sdk().messageInfo()->eventType, 9);
  EXPECT_EQ(sdk().messageInfo()->eventFlag, 5);
  EXPECT_EQ(sdk().messageInfo()->extend, "kept");
  // And the bridge gets it: a login success whose message has no "extend" uses the last one.
  auto user = sdk().userSdk();
  std::vector<std::string> names;
  user->Login(
      Vorta::LoginType::QQLogin,
      [&](std::shared_ptr<Vorta::LoginRet> r) { names.push_back(r->name.value_or("")); }, 5,
      nullptr);
  // Parks the account data in the record under a type and flag that do not complete the login. The
  // next message reports the success without an "extend", so the name "bob" can only come from
  // here.
  Send("OnEventMsg", R"({"eventType":3,"eventFlag":77,"extend":"{\"name\":\"bob\"}"})");
  Send("OnEventMsg", R"({"eventType":1,"eventFlag":1})");
  EXPECT_EQ(names, std::vector<std::string>{"bob"});
  EXPECT_TRUE(user->logined());
}

// The first failure arrives before a receiver is set: it is stored but not delivered later, hence
// two entries and not three. Its values still show through, since the second message brings type 1
// and code 3 and inherits flag 1 and "no money". The equal pointers prove that one record is
// updated in place.
TEST_F(SdkTest, FailuresReachTheirReceiverInTheSameRecord) {
  std::vector<std::string> got;
  std::vector<const FailInfo*> records;
  sdk();
  Send("OnFailEventMsg", R"({"eventType":2,"eventFlag":1,"code":-7,"message":"no money"})");
  sdk().SetFailEventCallBack([&](std::shared_ptr<FailInfo> f) {
    records.push_back(f.get());
    got.push_back(std::to_string(f->eventType) + "," + std::to_string(f->eventFlag) + "," +
                  std::to_string(f->code) + "," + f->message.value_or("none"));
  });
  Send("OnFailEventMsg", R"({"eventType":1,"code":3})");
  Send("OnFailEventMsg", R"({"message":"again"})");
  EXPECT_EQ(got, (std::vector<std::string>{"1,1,3,no money", "1,1,3,again"}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(records[0], sdk().failInfo().get());
}

// A method name the manager does not handle ends in a single warning that names it.
TEST_F(SdkTest, OtherMethodsOfTheHolderAreNotTaken) {
  sdk();
  Send("OnSomethingElse", "{}");
  ASSERT_EQ(log().Captured(LogLevel::Warning).size(), 1u);
  EXPECT_NE(log().Captured(LogLevel::Warning)[0].find("OnSomethingElse"), std::string::npos);
}

struct BadMessage {
  const char* name;
  std::string method;
  std::string json;
  const char* reason;  // part of the error line
};
void PrintTo(const BadMessage& c, std::ostream* os) {
  *os << c.name;
}

class BadMessages : public SdkTest, public ::testing::WithParamInterface<BadMessage> {};

// Sets up known records and a login waiting for its answer, sends one bad message, then checks
// that records, callbacks, lock and login state are as before.
TEST_P(BadMessages, AreRefusedWithOneErrorLineAndChangeNothing) {
  RecordLock();
  int fails = 0;
  sdk().SetFailEventCallBack([&](std::shared_ptr<FailInfo>) { ++fails; });
  auto user = sdk().userSdk();
  int logins = 0;
  user->Login(
      Vorta::LoginType::QQLogin, [&](std::shared_ptr<Vorta::LoginRet>) { ++logins; }, 5, nullptr);
  // Neither seed message completes the login, but both put recognizable values in the records, so
  // a later partial write would show.
  Send("OnEventMsg", R"({"eventType":0,"eventFlag":0,"extend":"before"})");
  Send("OnFailEventMsg", R"({"eventType":2,"eventFlag":1,"code":4,"message":"before"})");
  ASSERT_EQ(fails, 1);
  // Drops the lock opening and the native login call made above, so the final emptiness check
  // covers the bad message alone.
  events().clear();
  // Copies rather than pointers: the failure record is updated in place, and a pointer would
  // compare it with itself.
  const Vorta::MessageInfo message = *sdk().messageInfo();
  const FailInfo fail = *sdk().failInfo();

  Send(GetParam().method, GetParam().json);

  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("SdkManager." + GetParam().method + ": refused"), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find(GetParam().reason), std::string::npos) << errors[0];
  // The "Huge" case sends over 70000 bytes, so this bound fails if the error line quotes the
  // message in full.
  EXPECT_LT(errors[0].size(), 600u);
  EXPECT_EQ(sdk().messageInfo()->eventType, message.eventType);
  EXPECT_EQ(sdk().messageInfo()->eventFlag, message.eventFlag);
  EXPECT_EQ(sdk().messageInfo()->extend, message.extend);
  EXPECT_EQ(sdk().failInfo()->code, fail.code);
  EXPECT_EQ(sdk().failInfo()->message, fail.message);
  EXPECT_EQ(fails, 1);
  // Several bad messages carry type 1 and flag 1, a login success. A decoder that applied good
  // keys before it met the bad one would complete the waiting login here.
  EXPECT_EQ(logins, 0);
  EXPECT_FALSE(user->logined());
  EXPECT_TRUE(events().empty());  // no native call, no lock change
}

// Each case aims at one check. The flag 4294967297 is 2^32 + 1, which would become 1, a login
// success, if cut to 32 bits. "NumberOverflow" has its bad number under a key the record does not
// use, and the message is still refused. "Huge" is 39 + 70000 + 2 = 70041 bytes, over the limit of
// 65536, while "TooDeep" is a mere 1200 bytes, so its 600 levels are what gets it refused.
const BadMessage kBadMessages[] = {
    {"NotJson", "OnEventMsg", "eventType=1", "invalid JSON"},
    {"Truncated", "OnEventMsg", R"({"eventType":1,"eventFlag":1,"extend":"{)", "invalid JSON"},
    {"NotAnObject", "OnEventMsg", "[1,1,\"x\"]", "expected an object"},
    {"TypeAsText", "OnEventMsg", R"({"eventType":"1","eventFlag":1,"extend":"{}"})",
     "$.eventType: expected an integer"},
    {"FlagNotWhole", "OnEventMsg", R"({"eventType":1,"eventFlag":1.5})",
     "$.eventFlag: expected an integer"},
    {"FlagOutOfRange", "OnEventMsg", R"({"eventType":1,"eventFlag":4294967297})",
     "$.eventFlag: expected an integer in range"},
    {"NumberOverflow", "OnEventMsg", R"({"eventType":1,"eventFlag":1,"extend":"x","n":-1e400})",
     "number overflow"},
    {"ExtendAsObject", "OnEventMsg", R"({"eventType":1,"eventFlag":1,"extend":{"name":"x"}})",
     "$.extend: expected a string"},
    {"GoodKeysThenABadOne", "OnEventMsg", R"({"eventType":1,"eventFlag":1,"extend":7})",
     "$.extend: expected a string"},
    {"Huge", "OnEventMsg",
     R"({"eventType":1,"eventFlag":1,"extend":")" + std::string(70000, 'x') + "\"}",
     "bytes (at most 65536)"},
    {"TooDeep", "OnEventMsg", std::string(600, '[') + std::string(600, ']'), "nesting deeper"},
    {"NotUtf8", "OnEventMsg", "{\"eventType\":1,\"extend\":\"\xff\xfe\"}", "invalid JSON"},
    {"FailCodeAsText", "OnFailEventMsg", R"({"eventType":2,"code":"x"})",
     "$.code: expected an integer"},
    {"FailNotJson", "OnFailEventMsg", "", "invalid JSON"},
};

INSTANTIATE_TEST_SUITE_P(Sdk, BadMessages, ::testing::ValuesIn(kBadMessages),
                         [](const auto& p) { return std::string(p.param.name); });

// Mutations of good messages: every one is either taken (an info line) or refused with exactly one
// error line that leaves the records as they were; nothing escapes to the sender.
TEST_F(SdkTest, FuzzedMessagesAreTakenOrRefusedCleanly) {
  const std::vector<std::string> seeds = {
      R"({"eventType":1,"eventFlag":1,"extend":"{\"loginType\":1,\"name\":\"a\",\"openId\":\"o\",\"accessToken\":\"t\"}"})",
      R"({"eventType":2,"eventFlag":0,"extend":"ok"})",
      R"({"eventType":3,"eventFlag":101})",
      R"({"eventType":1,"eventFlag":11})",
  };
  // Mostly characters with a meaning in JSON, so that edits often hit the structure. The last two
  // bytes are not valid UTF-8 on their own.
  const std::string alphabet = "{}[]\":,\\01-9.eEtrufalsn \x80\xff";
  // A fixed seed makes a failure repeatable. The standard fixes the output of mt19937 but not that
  // of the distributions, which is why the picks use the remainder operator.
  std::mt19937 rng(20240611);
  RecordLock();
  sdk().SetFailEventCallBack([](std::shared_ptr<FailInfo>) {});
  sdk().userSdk()->Login(
      Vorta::LoginType::QQLogin, [](std::shared_ptr<Vorta::LoginRet>) {}, 5, nullptr);
  int taken = 0;
  int refused = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string m = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    // An erase or a cut can empty the string, and a remainder by size 0 would be undefined, so the
    // edits stop there.
    for (int e = 0; e < edits && !m.empty(); ++e) {
      size_t at = rng() % m.size();
      switch (rng() % 4) {
        case 0:
          m[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          m.erase(at, 1 + rng() % 3);
          break;
        case 2:
          m.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          // Cuts the message at a random place, as a broken transfer would; position 0 leaves it
          // empty.
          m.resize(at);
          break;
      }
    }
    const std::string method = rng() % 4 == 0 ? "OnFailEventMsg" : "OnEventMsg";
    const Vorta::MessageInfo message = *sdk().messageInfo();
    const FailInfo fail = *sdk().failInfo();
    // Without this, lines from earlier rounds would be counted against the current message.
    log().ClearCapture();
    ASSERT_NO_THROW(Send(method, m)) << m;
    const auto errors = Errors();
    // An error line alone does not mean a refusal: a well-formed message whose account data cannot
    // be decoded is taken and logs an error from the bridge. The text of the line tells the two
    // apart.
    const bool refusedLine =
        !errors.empty() && errors[0].find(": refused a message") != std::string::npos;
    if (refusedLine) {
      ++refused;
      ASSERT_EQ(errors.size(), 1u) << m;
      EXPECT_EQ(sdk().messageInfo()->eventType, message.eventType) << m;
      EXPECT_EQ(sdk().messageInfo()->eventFlag, message.eventFlag) << m;
      EXPECT_EQ(sdk().messageInfo()->extend, message.extend) << m;
      EXPECT_EQ(sdk().failInfo()->code, fail.code) << m;
      EXPECT_EQ(sdk().failInfo()->message, fail.message) << m;
    } else {
      ++taken;
      ASSERT_FALSE(log().Captured(LogLevel::Info).empty()) << m;
    }
  }
  // The mutations reach both outcomes, so both branches above were checked.
  EXPECT_GT(taken, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace hs::testing
