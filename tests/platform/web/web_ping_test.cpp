/*
 * Pings loopback addresses and checks how a ping reports an answer, silence, a bad address and a
 * system that forbids echo sockets. The tests poll for completion with a time limit. Those that
 * need control over echo replies run in a private network and are skipped where none can be made.
 */
#include "platform/web/ping.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_server.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

// Polls for up to `limit`; returns the time the ping reports.
int PollPing(Ping& p, std::chrono::milliseconds limit) {
  // Uses the steady clock, so a change of the system time cannot stretch or cut the wait.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!p.isDone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return p.time();
}

TEST(Ping, AddressesThatAreNotIpLiteralsFinishAtOnceUnanswered) {
  // A host name is refused without a lookup; the others are an empty string, an octet above 255
  // and a non-hexadecimal digit.
  for (const char* address : {"localhost", "", "127.0.0.256", "::g"}) {
    Ping p(address);
    EXPECT_TRUE(p.isDone()) << address;
    EXPECT_EQ(p.time(), Ping::kUnfinished);
    EXPECT_NE(p.error().find("not an IP address"), std::string::npos) << p.error();
  }
}

TEST(Ping, LoopbackAnswersOrTheRefusalIsReportedClearly) {
  Ping p("127.0.0.1");
  int t = PollPing(p, 5s);
  if (p.error().empty()) {
    EXPECT_TRUE(p.isDone());
    EXPECT_GE(t, 0);
  } else {
    // This system allows the process no ICMP echo sockets.
    EXPECT_TRUE(p.isDone());
    EXPECT_EQ(t, Ping::kUnfinished);
    EXPECT_NE(p.error().find("ping_group_range"), std::string::npos) << p.error();
  }
}

TEST(Ping, EchoInAPrivateNetwork) {
  auto out = test::RunInPrivateNetwork([] {
    std::string r;
    for (const char* address : {"127.0.0.1", "::1"}) {
      Ping p(address);
      int t = PollPing(p, 5s);
      // The outcome is folded into one string, which is checked after the function has returned
      // from the private network.
      r += std::string(p.isDone() ? "done" : "open") + " " + (t >= 0 ? "answered" : "silent") +
           " [" + p.error() + "];";
    }
    return r;
  });
  if (!out) GTEST_SKIP() << "no private network namespace here";
  EXPECT_EQ(*out, "done answered [];done answered [];");
}

TEST(Ping, SilentHostLeavesThePingUnfinished) {
  auto out = test::RunInPrivateNetwork(
      [] {
        Ping p("127.0.0.1");
        int t = PollPing(p, 300ms);
        return std::string(p.isDone() ? "done" : "open") + " " + std::to_string(t) + " [" +
               p.error() + "]";
      },
      /*ignoreEcho=*/true);
  if (!out) GTEST_SKIP() << "no private network namespace here";
  // No reply within 300 ms is not an error: the ping stays open with time -1 and an empty message.
  EXPECT_EQ(*out, "open -1 []");
}

}  // namespace
}  // namespace hs
