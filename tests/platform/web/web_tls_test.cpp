/*
 * Sends HTTPS requests to a local server whose certificate is self-signed, and checks who decides
 * whether that certificate is accepted: the standard checks, or a handler set on the request. A
 * handler's question is answered on the main thread while frames are pumped, so a test must keep
 * pumping for such a request to go on, or let the stall time end it. The handler records what it
 * was asked, and the server counts the hits on its routes; together they show whether a check ran
 * and whether a refused request got through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/web/web_request.h"
#include "support/test_server.h"

namespace hs {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;
using test::SelfSignedCertificate;
using test::TestServer;

// Stores what it saw before it calls fn_, so the records are there even when fn_ throws. The
// fields have no lock: the tests read them on the thread that also runs the callback.
class CallbackHandler : public CertificateHandler {
 public:
  explicit CallbackHandler(std::function<bool(const std::vector<uint8_t>&)> fn)
      : fn_(std::move(fn)) {}
  bool ValidateCertificate(const std::vector<uint8_t>& der) override {
    ++calls;
    seen = der;
    thread = std::this_thread::get_id();
    sawPlatformVerdict = platformAccepts();
    return fn_(der);
  }
  int calls = 0;
  std::vector<uint8_t> seen;
  std::thread::id thread;
  // Starts as true, so a test that expects false passes only if the callback ran and stored the
  // platform's refusal.
  bool sawPlatformVerdict = true;

 private:
  std::function<bool(const std::vector<uint8_t>&)> fn_;
};

// gtest builds a new fixture for each test, so hit counts and the captured log start empty.
class WebTlsTest : public ::testing::Test {
 protected:
  WebTlsTest() : server(cert) {
    server.AddStandardRoutes();
    server.Start();
    rt = test::MakeNetworkRuntime();
  }
  ~WebTlsTest() override { rt.reset(); }

  // Returns a request that has ended, ready for its result to be read. A null handler leaves the
  // standard checks in charge.
  std::unique_ptr<WebRequest> Fetch(std::shared_ptr<CertificateHandler> handler) {
    auto r = WebRequest::Get(server.url("/ok"));
    if (handler) r->SetCertificateHandler(std::move(handler));
    r->Send();
    // EXPECT, not ASSERT: a fatal assertion needs a function returning void.
    EXPECT_TRUE(PumpUntil([&] { return r->isDone(); }));
    return r;
  }

  // Declared before server, which is constructed from it; members are initialised in declaration
  // order.
  SelfSignedCertificate cert;
  TestServer server;
  std::unique_ptr<Runtime> rt;
};

TEST_F(WebTlsTest, DefaultValidationRejectsASelfSignedCertificate) {
  auto r = Fetch(nullptr);
  EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
  EXPECT_NE(r->error().find("certificate"), std::string::npos) << r->error();
  EXPECT_FALSE(r->connectionLost());  // asking again meets the same certificate
  // The handshake fails before any HTTP request is sent, so the route is never reached.
  EXPECT_EQ(server.Hits("/ok"), 0);
}

TEST_F(WebTlsTest, AcceptingHandlerSeesTheServersDerBytesOnTheMainThread) {
  auto handler = std::make_shared<CallbackHandler>([](const auto&) { return true; });
  auto r = Fetch(handler);
  EXPECT_EQ(r->result(), WebRequestResult::Success) << r->error();
  EXPECT_EQ(r->downloadHandler()->text(), "hello");
  EXPECT_EQ(handler->calls, 1);
  EXPECT_EQ(handler->seen, cert.der());
  EXPECT_EQ(handler->thread, std::this_thread::get_id());
  EXPECT_FALSE(handler->sawPlatformVerdict);  // self-signed: the standard checks refuse it
}

TEST_F(WebTlsTest, RefusingHandlerFailsTheRequestEvenAfterAnAcceptedOne) {
  // The second request must not ride on the first one's connection or TLS session.
  auto yes = std::make_shared<CallbackHandler>([](const auto&) { return true; });
  auto no = std::make_shared<CallbackHandler>([](const auto&) { return false; });
  EXPECT_EQ(Fetch(yes)->result(), WebRequestResult::Success);
  auto refused = Fetch(no);
  EXPECT_EQ(refused->result(), WebRequestResult::ConnectionError);
  EXPECT_NE(refused->error(), "");
  EXPECT_EQ(no->calls, 1);
  EXPECT_EQ(Fetch(yes)->result(), WebRequestResult::Success);
  // One call per accepted fetch: the first yes is not remembered for the second.
  EXPECT_EQ(yes->calls, 2);
  // Three fetches but two hits, as the refused one never reached the route.
  EXPECT_EQ(server.Hits("/ok"), 2);
}

TEST_F(WebTlsTest, BaseHandlerAndThrowingHandlerRefuse) {
  EXPECT_EQ(Fetch(std::make_shared<CertificateHandler>())->result(),
            WebRequestResult::ConnectionError);
  // The lambda names its return type because a body that only throws would deduce void, which does
  // not fit the bool callback.
  auto throwing = std::make_shared<CallbackHandler>(
      [](const auto&) -> bool { throw std::runtime_error("callback broke"); });
  EXPECT_EQ(Fetch(throwing)->result(), WebRequestResult::ConnectionError);
  auto errors = rt->log().Captured(LogLevel::Error);
  // Exactly one error for both fetches: the base handler's refusal logs none, the exception does.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("callback broke"), std::string::npos);
}

TEST_F(WebTlsTest, ASlowCertificateCheckHoldsOnlyItsOwnRequest) {
  rt->settings().webStallSeconds = 60;  // the check may take its time
  // And the server waits for the handshake as long as the check may hold it (on a loaded machine
  // the other requests take seconds).
  TestServer patient(cert);
  patient.SetReadTimeout(30s);
  patient.AddStandardRoutes();
  patient.Start();
  TestServer plain;
  plain.AddStandardRoutes();
  plain.Start();
  std::vector<std::unique_ptr<WebRequest>> others;
  std::vector<std::string> events;
  // While the check runs on the main thread, requests to another server are sent and must end.
  auto handler = std::make_shared<CallbackHandler>([&](const auto&) {
    events.push_back("check begins");
    for (const char* path : {"/ok", "/notfound"}) {
      others.push_back(WebRequest::Get(plain.url(path)));
      others.back()->Send();
    }
    // The limits are nested: this wait gives up after 10 s, within the server's 30 s read timeout
    // and the 60 s stall time.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    auto allDone = [&] {
      return std::all_of(others.begin(), others.end(), [](auto& o) { return o->isDone(); });
    };
    // No frames are pumped here, since the main thread is inside the callback; the other requests
    // have to end without it.
    while (!allDone() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    events.push_back(allDone() ? "others done" : "others still running");
    return true;
  });
  auto checked = WebRequest::Get(patient.url("/ok"));
  checked->SetCertificateHandler(handler);
  checked->Send();
  ASSERT_TRUE(PumpUntil([&] { return checked->isDone(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"check begins", "others done"}));
  EXPECT_EQ(checked->result(), WebRequestResult::Success) << checked->error();
  EXPECT_EQ(checked->downloadHandler()->text(), "hello");
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0]->result(), WebRequestResult::Success);
  EXPECT_EQ(others[0]->downloadHandler()->text(), "hello");
  // The server did answer this one, so it ends as a protocol error and not a connection error.
  EXPECT_EQ(others[1]->result(), WebRequestResult::ProtocolError);

  // Later requests, checked or not, are served as before.
  EXPECT_EQ(Fetch(std::make_shared<CallbackHandler>([](const auto&) { return true; }))->result(),
            WebRequestResult::Success);
  auto again = WebRequest::Get(plain.url("/ok"));
  again->Send();
  ASSERT_TRUE(PumpUntil([&] { return again->isDone(); }));
  EXPECT_EQ(again->result(), WebRequestResult::Success);
  EXPECT_EQ(handler->calls, 1);
}

TEST_F(WebTlsTest, UnansweredHandlerIsBoundedByTheStallTime) {
  // A main thread that never serves its queue must not hold the transfer thread forever.
  rt->settings().webStallSeconds = 0.3;
  auto handler = std::make_shared<CallbackHandler>([](const auto&) { return true; });
  auto r = WebRequest::Get(server.url("/ok"));
  r->SetCertificateHandler(handler);
  r->Send();
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Sleeps instead of using PumpUntil, which would run frames and so answer the question. The 10 s
  // limit leaves ample room over the 0.3 s stall time.
  while (!r->isDone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);  // no frames: the question is never answered
  }
  ASSERT_TRUE(r->isDone());
  // The handler would have said yes, but no answer in time counts as a refusal.
  EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
  rt->player().Step();  // the late question finds the transfer gone
  // The queued question still reaches the handler once, after the request has already failed.
  EXPECT_EQ(handler->calls, 1);
}

}  // namespace
}  // namespace hs
