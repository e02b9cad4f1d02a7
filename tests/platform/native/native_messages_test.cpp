/*
 * Checks how messages posted by object and method name travel to components in the scene.
 * PostMessage decides at once whether to take a message and says so in its return value; a later
 * player().Step() hands the accepted ones to OnMessage, where a MessageRecorder stores them in
 * got. The tests therefore post, step a frame and then compare got, while Errors() and the
 * captured log show what was refused, dropped or thrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/native/native_bridge.h"
#include "platform/native/native_test_support.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::MessageRecorder;

class NativeMessagesTest : public testing::RuntimeTest {
 protected:
  NativeMessagesTest() {
    NativeBridge::Install(nullptr);
    target = GameObject::Create("SdkManager")->AddComponent<MessageRecorder>();
  }
  MessageRecorder* target;
};

TEST_F(NativeMessagesTest, PostedMessagesRunInTheNextFramesMessagePassInOrder) {
  EXPECT_TRUE(NativeBridge::PostMessage("SdkManager", "OnEventMsg", "a"));
  EXPECT_TRUE(NativeBridge::PostMessage("SdkManager", "OnFailEventMsg", "b"));
  EXPECT_TRUE(target->got.empty());  // nothing runs on the posting call
  player().Step();
  using Got = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(target->got, (Got{{"OnEventMsg", "a"}, {"OnFailEventMsg", "b"}}));
  // A second frame adds nothing, so a delivered message has left the queue.
  player().Step();
  EXPECT_EQ(target->got.size(), 2u);
}

TEST_F(NativeMessagesTest, MessagesFromOtherThreadsAllArriveOnTheMainThread) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Thread t posts the numbers t * 200 to t * 200 + 199, so the four ranges do not overlap and
      // together cover 0 to 799.
      for (int i = 0; i < kEach; ++i)
        NativeBridge::PostMessage("SdkManager", "M", std::to_string(t * kEach + i));
    });
  for (auto& t : threads) t.join();
  player().Step();
  ASSERT_EQ(target->got.size(), size_t{kThreads * kEach});
  std::vector<bool> seen(kThreads * kEach);
  // Arrival order between threads is not fixed, so numbers are marked instead of comparing a list.
  // 800 messages that set 800 different flags mean that none was lost or doubled.
  for (auto& [m, v] : target->got) seen[std::stoul(v)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach);
}

TEST_F(NativeMessagesTest, OutOfBoundsMessagesAreRefusedWithOneErrorEach) {
  struct Case {
    std::string object, method, value;
  };
  const std::vector<Case> cases = {
      {std::string(NativeBridge::kMaxNameBytes + 1, 'o'), "M", "v"},
      {"SdkManager", std::string(NativeBridge::kMaxNameBytes + 1, 'm'), "v"},
      {"SdkManager", "M", std::string(NativeBridge::kMaxValueBytes + 1, 'v')},
  };
  for (auto& c : cases) EXPECT_FALSE(NativeBridge::PostMessage(c.object, c.method, c.value));
  EXPECT_EQ(Errors().size(), cases.size());
  // The longest allowed value still passes.
  EXPECT_TRUE(
      NativeBridge::PostMessage("SdkManager", "M", std::string(NativeBridge::kMaxValueBytes, 'v')));
  player().Step();
  ASSERT_EQ(target->got.size(), 1u);
  EXPECT_EQ(target->got[0].second.size(), NativeBridge::kMaxValueBytes);
  for (auto& e : Errors()) EXPECT_LT(e.size(), 400u) << "the refusal line stays short";
}

TEST_F(NativeMessagesTest, AFullQueueRefusesAndKeepsWhatItHolds) {
  for (std::size_t i = 0; i < NativeBridge::kMaxQueuedMessages; ++i)
    ASSERT_TRUE(NativeBridge::PostMessage("SdkManager", "M", "v"));
  // The message that finds the queue full is refused and pushes nothing out: the next frame
  // delivers exactly kMaxQueuedMessages.
  EXPECT_FALSE(NativeBridge::PostMessage("SdkManager", "M", "late"));
  player().Step();
  EXPECT_EQ(target->got.size(), NativeBridge::kMaxQueuedMessages);
  EXPECT_TRUE(NativeBridge::PostMessage("SdkManager", "M", "again"));  // room once delivered
}

TEST_F(NativeMessagesTest, AMessageToAMissingObjectIsDroppedWithAWarning) {
  // Posting returns true although no object has this name; after the frame the loss shows as one
  // warning that names the object.
  EXPECT_TRUE(NativeBridge::PostMessage("Nobody", "OnEventMsg", "v"));
  player().Step();
  auto warnings = log().Captured(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'Nobody'"), std::string::npos);
  EXPECT_TRUE(target->got.empty());
}

// Throws on every message.
struct Throwing : Component {
  bool OnMessage(std::string_view, const std::string&) override {
    throw std::runtime_error("handler broke");
  }
};

TEST_F(NativeMessagesTest, AFailingHandlerIsLoggedAndTheNextMessagesStillArrive) {
  GameObject::Create("Broken")->AddComponent<Throwing>();
  // The failing message has to come first: the recorder's message then proves that delivery goes
  // on after the exception.
  NativeBridge::PostMessage("Broken", "M", "1");
  NativeBridge::PostMessage("SdkManager", "M", "2");
  player().Step();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("handler broke"), std::string::npos);
  EXPECT_EQ(target->got.size(), 1u);
}

// Uses no fixture, because the runtime has to end inside the test. The first message is still
// undelivered when rt is destroyed at the closing brace, and the same call then returns false.
TEST(NativeMessagesAfterTeardown, PostingOnceTheRuntimeIsGoneIsRefused) {
  {
    RuntimeOptions o;
    o.captureLog = true;
    Runtime rt(std::move(o));
    NativeBridge::Install(nullptr);
    EXPECT_TRUE(NativeBridge::PostMessage("SdkManager", "M", "v"));
  }
  EXPECT_FALSE(NativeBridge::PostMessage("SdkManager", "M", "v"));
}

}  // namespace
}  // namespace hs
