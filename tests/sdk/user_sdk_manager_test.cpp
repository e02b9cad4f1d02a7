/*
 * Checks the login bridge by playing scripted sequences and comparing the complete list of events.
 * The helpers build steps, which are functions run later on the fixture: they start a login or
 * logout, deliver a native message, advance frames or write down the bridge's state. Lock changes,
 * native calls, callbacks and states go into one list, so the tables fix their order as well as
 * their presence. Single tests at the end cover what a list cannot show, such as log contents and
 * exceptions.
 */
#include "sdk/user_sdk_manager.h"

#include <gtest/gtest.h>

#include "sdk/sdk_fixture.h"

namespace hs::testing {
namespace {

using Vorta::LoginRet;
using Vorta::LoginType;

std::string Opt(const std::optional<std::string>& s) {
  return s ? *s : "none";
}

// Builds the step without running it. The arguments are captured by value because the tables are
// filled long before a test calls the step.
Step Login(LoginType type, float interval = 5) {
  return [=](SdkTest& t) {
    auto user = t.sdk().userSdk();
    user->Login(
        type,
        // Not the shared pointer: the bridge stores this callback.
        [&t, user = user.get()](std::shared_ptr<LoginRet> r) {
          // Reads the login state inside the callback. The expected "logined=false" shows that the
          // bridge calls back before it marks the user as logged in.
          t.events().push_back("login(" + std::to_string(r->loginType) + "," + Opt(r->name) + "," +
                               Opt(r->openId) + "," + Opt(r->accessToken) +
                               ",logined=" + (user->logined() ? "true" : "false") + ")");
        },
        interval, t.Note("timeout"));
  };
}
Step Logout() {
  return [](SdkTest& t) { t.sdk().userSdk()->Logout(t.Note("logout")); };
}
// Sends event type 1, the one the login bridge answers. In the tables flag 1 is a success, 2 and 3
// end an attempt without one, and 11 is a logout.
Step Msg(int flag, std::string extend = "") {
  return [=](SdkTest& t) { t.Event(1, flag, extend); };
}
Step Frames(int n, float dt) {
  return [=](SdkTest& t) {
    for (int i = 0; i < n; ++i) t.Frame(dt);
  };
}
// The bridge's state as an event: "logined=true", and the record's fields when there is one.
Step State() {
  return [](SdkTest& t) {
    auto user = t.sdk().userSdk();
    std::string s = std::string("logined=") + (user->logined() ? "true" : "false");
    // Tells a missing record from a cleared one: before any login this prints "ret=none", after a
    // logout "ret=0,none,none,none".
    if (auto& r = user->loginRet())
      s += " ret=" + std::to_string(r->loginType) + "," + Opt(r->name) + "," + Opt(r->openId) +
           "," + Opt(r->accessToken);
    else
      s += " ret=none";
    t.events().push_back(s);
  };
}

// Has to stay above the table that uses it, since objects in one file are initialized in the order
// of their definitions.
const std::string kAlice = R"({"loginType":1,"name":"alice","openId":"o1","accessToken":"t1"})";
// Leaves out the name on purpose, to show whether an absent key keeps the old value.
const std::string kNoName = R"({"loginType":2,"openId":"o2","accessToken":"t2"})";

struct LoginCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};
void PrintTo(const LoginCase& c, std::ostream* os) {
  *os << c.name;
}

class UserSdkSequences : public SdkTest, public ::testing::WithParamInterface<LoginCase> {};

// RecordLock comes first, otherwise the lock events expected by the table would be absent.
TEST_P(UserSdkSequences, NativeCallsCallbacksAndLock) {
  RecordLock();
  for (auto& step : GetParam().steps) step(*this);
  EXPECT_EQ(events(), GetParam().expected);
}

// A successful login gives: lock opened, native call, callback, lock closed. Refused calls give a
// toast and no lock. Records merge, so a second login without a name keeps "alice", but a logout
// clears the record and the name is then none. In the time-out case three frames of 0.4 make 1.2,
// past the interval of 1, and the late success still logs in. After a failed start the success
// closes the lock again but finds no callback. Undecodable data closes the lock and leaves the
// record alone.
const LoginCase kLoginCases[] = {
    {"SuccessSeesLoginedFalseThenLogsIn",
     {Login(LoginType::QQLogin), Msg(1, kAlice), State()},
     {"open(0)", "native userSdkManager.login(1)", "login(1,alice,o1,t1,logined=false)", "close",
      "logined=true ret=1,alice,o1,t1"}},
    {"FailureAndCancelCloseTheLockAndKeepTheCallback",
     {Login(LoginType::WeChat), Msg(2), State(), Login(LoginType::WeChat), Msg(3), Msg(1, kAlice),
      State()},
     {"open(0)", "native userSdkManager.login(2)", "close", "logined=false ret=none", "open(0)",
      "native userSdkManager.login(2)", "close", "login(1,alice,o1,t1,logined=false)", "close",
      "logined=true ret=1,alice,o1,t1"}},
    {"LoginWhileLoggedInIsRefusedWithAToast",
     {Login(LoginType::QQLogin), Msg(1, kAlice), Login(LoginType::WeChat)},
     {"open(0)", "native userSdkManager.login(1)", "login(1,alice,o1,t1,logined=false)", "close",
      "native vortaTools.showToast(已登录!)"}},
    {"LogoutWhileLoggedOutIsRefusedWithAToast",
     {Logout(), State()},
     {"native vortaTools.showToast(未登录!)", "logined=false ret=none"}},
    {"LogoutClearsTheRecordThenCallsBack",
     {Login(LoginType::QQLogin), Msg(1, kAlice), Logout(), Msg(11), State(), Msg(11)},
     {"open(0)", "native userSdkManager.login(1)", "login(1,alice,o1,t1,logined=false)", "close",
      "native userSdkManager.logout()", "logout", "logined=false ret=0,none,none,none"}},
    {"AbsentKeysKeepThePreviousLoginAndNoneAfterLogout",
     {Login(LoginType::QQLogin), Msg(1, kAlice), Msg(11), Login(LoginType::QQLogin),
      Msg(1, kNoName)},
     {"open(0)", "native userSdkManager.login(1)", "login(1,alice,o1,t1,logined=false)", "close",
      "open(0)", "native userSdkManager.login(1)", "login(2,none,o2,t2,logined=false)", "close"}},
    {"SecondLoginWithoutNameKeepsTheName",
     {Login(LoginType::QQLogin), Msg(1, kAlice), Msg(1, kNoName), State()},
     {"open(0)", "native userSdkManager.login(1)", "login(1,alice,o1,t1,logined=false)", "close",
      "close", "logined=true ret=2,alice,o2,t2"}},
    {"SuccessAfterTimeoutStillLogsIn",
     {Login(LoginType::QQLogin, 1), Frames(3, 0.4f), State(), Msg(1, kAlice), State()},
     {"open(0)", "native userSdkManager.login(1)", "close", "timeout", "logined=false ret=none",
      "login(1,alice,o1,t1,logined=false)", "close", "logined=true ret=1,alice,o1,t1"}},
    {"AFailedStartForgetsTheCallback",
     {Failing("userSdkManager.login", Login(LoginType::QQLogin)), Msg(1, kAlice), State()},
     {"open(0)", "native userSdkManager.login(1)", "close", "close",
      "logined=true ret=1,alice,o1,t1"}},
    {"UnsolicitedLogoutBeforeAnyLoginLeavesNoRecord",
     {Msg(11), State()},
     {"logined=false ret=none"}},
    {"CodesWithoutHandlerDoNothing",
     {Login(LoginType::QQLogin), Msg(12), Msg(101), Msg(102), Msg(7), State()},
     {"open(0)", "native userSdkManager.login(1)", "logined=false ret=none"}},
    {"UndecodableAccountDataFailsTheLoginAndChangesNothing",
     {Login(LoginType::QQLogin), Msg(1, kAlice), Msg(11), Login(LoginType::QQLogin),
      Msg(1, R"({"name":5})"), Msg(1, "not json"), Msg(1, "[1]"), Msg(1), State()},
     {"open(0)", "native userSdkManager.login(1)", "login(1,alice,o1,t1,logined=false)", "close",
      "open(0)", "native userSdkManager.login(1)", "close", "close", "close", "close",
      "logined=false ret=0,none,none,none"}},
};

INSTANTIATE_TEST_SUITE_P(Login, UserSdkSequences, ::testing::ValuesIn(kLoginCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The token is a number where text is expected, so decoding fails on the very value that must stay
// out of the log. The loop looks through the captured entries of other levels too, not just the
// error.
TEST_F(SdkTest, UndecodableAccountDataIsOneErrorLineWithoutTheToken) {
  Login(LoginType::QQLogin)(*this);
  Msg(1, R"({"name":"n","accessToken":12345678})")(*this);
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("UserSdkManager.OnEventMsg"), std::string::npos) << errors[0];
  for (const auto& e : log().Captured()) EXPECT_EQ(e.message.find("12345678"), std::string::npos);
}

// The bridge drops the callback before or despite the throw, so the second success does not run it
// again. The exception becomes one error line, and both the login and the closing of the lock
// still happen.
TEST_F(SdkTest, TheCallbackRunsOnceAndAnErrorInItStillLogsIn) {
  RecordLock();
  auto user = sdk().userSdk();
  int calls = 0;
  user->Login(
      LoginType::QQLogin,
      [&](std::shared_ptr<LoginRet>) {
        ++calls;
        throw std::runtime_error("script error");
      },
      5, nullptr);
  Event(1, 1, kAlice);
  Event(1, 1, kAlice);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(user->logined());
  EXPECT_FALSE(sdk().isTimeout());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("script error"), std::string::npos);
}

// The lock opens before the native call, so the failure path has to close it before the error goes
// on to the caller.
TEST_F(SdkTest, ALoginThatCannotReachTheNativeSideClosesTheLockAndRaises) {
  RecordLock();
  native->failing.insert("userSdkManager.login");
  EXPECT_THROW(Login(LoginType::QQLogin)(*this), NativeError);
  EXPECT_FALSE(sdk().isTimeout());
  EXPECT_EQ(events(),
            (std::vector<std::string>{"open(0)", "native userSdkManager.login(1)", "close"}));
  // 600 frames of 1/60 are 10 seconds, twice the login's interval of 5. A wait left running would
  // have added "timeout" by then.
  for (int i = 0; i < 600; ++i) Frame(1.0f / 60);
  EXPECT_EQ(events().back(), "close");  // no time-out callback for it
}

// The Apple entry points return without calling back and without a native call: the event list
// holds nothing but the exit.
TEST_F(SdkTest, AppleSignInIsNotOffered) {
  auto user = sdk().userSdk();
  bool called = false;
  user->LoginSignInWithAppleID([&](bool, std::string) { called = true; });
  user->UpdateSignInWithAppleID();
  EXPECT_FALSE(user->IsCurrentPlatformSupported());
  EXPECT_FALSE(called);
  user->Exit();
  EXPECT_EQ(events(), std::vector<std::string>{"native userSdkManager.exit()"});
}

}  // namespace
}  // namespace hs::testing
