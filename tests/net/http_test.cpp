#include "net/http.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/dont_check_certificate_handler.h"
#include "net/https_web_request_cert.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/web/reachability.h"
#include "platform/web/web_request.h"
#include "support/test_server.h"

namespace hs {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;
using test::SelfSignedCertificate;
using test::TestServer;

std::string Str(const std::optional<SharedBuffer>& b) {
  return b ? b->str() : std::string("<none>");
}

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() {
    server.AddStandardRoutes();
    server.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\xFF\xFE"
                                  "A",
                                  3),
                      "application/octet-stream");
    });
    server.Get("/body", [](const httplib::Request& req, httplib::Response& res) {
      // The bytes of "hex" (hexadecimal), as they are.
      std::string hex = req.get_param_value("hex"), body;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        body.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      res.set_content(body, "application/octet-stream");
    });
    server.Start();
    rt = test::MakeNetworkRuntime();
  }
  ~HttpTest() override { rt.reset(); }

  static std::shared_ptr<HttpRequest> Request(std::string url, int trytimes = 1) {
    auto r = std::make_shared<HttpRequest>();
    r->url = std::move(url);
    r->trytimes = trytimes;
    return r;
  }
  HttpResult Await(Task<HttpResult> task, std::chrono::milliseconds limit = 20s) {
    EXPECT_TRUE(PumpUntil([&] { return task.IsCompleted(); }, limit));
    if (!task.IsCompleted()) return HttpResult(true, "did not complete", -1);
    return task.Result();
  }
  // The error a faulted task ended with.
  std::string Fault(Task<HttpResult> task) {
    EXPECT_TRUE(PumpUntil([&] { return task.IsCompleted(); }));
    try {
      task.Result();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }
  nlohmann::json Echo(const HttpResult& r) { return nlohmann::json::parse(r.text.value_or("{}")); }

  TestServer server;
  std::unique_ptr<Runtime> rt;
};

TEST_F(HttpTest, SuccessfulGetFillsTextAndData) {
  auto r = Await(Http::Get(Request(server.url("/ok"), 3)));
  EXPECT_TRUE(r.IsOk());
  EXPECT_FALSE(r.isNetworkError);
  EXPECT_EQ(r.responseCode, 0);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.text, "hello");
  EXPECT_EQ(Str(r.data), "hello");
  // A valid UTF-8 body is its own text: the result keeps it once.
  ASSERT_TRUE(r.text && r.data);
  EXPECT_TRUE(r.text->SharesWith(*r.data));
  EXPECT_EQ(server.Hits("/ok"), 1);
}

TEST_F(HttpTest, FailuresBecomeResultsAfterEveryAttempt) {
  struct Case {
    const char* name;
    std::string url;
    int trytimes;
    int64_t code;
    std::string error;  // exact, or a part of it when `partial`
    bool partial;
    int hits;
  };
  // A failure names the address it was for, so a wrong server or version shows at once.
  const std::string notFound = "HTTP/1.1 404 Not Found: " + server.url("/notfound");
  const std::string tooLarge =
      "The response handler refused the data: response body larger than 1048576 bytes: ";
  const Case cases[] = {
      {"404 plain text", server.url("/notfound"), 1, 404, notFound, false, 1},
      {"500 html body", server.url("/html500"), 1, 0, "<html><body>server error</body></html>",
       false, 1},
      {"three attempts", server.url("/notfound"), 3, 404, notFound, false, 3},
      {"trytimes 0", server.url("/notfound"), 0, 404, notFound, false, 1},
      {"trytimes -4", server.url("/notfound"), -4, 404, notFound, false, 1},
      {"query kept", server.url("/notfound?v=1.0"), 1, 404,
       "HTTP/1.1 404 Not Found: " + server.url("/notfound?v=1.0"), false, 1},
      {"reset", server.resetUrl(), 2, 0, ": " + server.resetUrl(), true, 2},
      {"endless body", server.url("/endless"), 2, 200, tooLarge + server.url("/endless"), false, 2},
      {"announced body past the limit", server.url("/bytes?size=1048577"), 1, 200,
       tooLarge + server.url("/bytes?size=1048577"), false, 1},
  };
  rt->settings().webBodyLimit = 1 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRecords();
    auto r = Await(Http::Get(Request(c.url, c.trytimes)));
    EXPECT_TRUE(r.isNetworkError);
    EXPECT_FALSE(r.IsOk());
    EXPECT_EQ(r.responseCode, c.code);
    ASSERT_TRUE(r.error.has_value());
    if (c.partial)
      EXPECT_TRUE(r.error->ends_with(c.error) && r.error->size() > c.error.size()) << *r.error;
    else
      EXPECT_EQ(*r.error, c.error);
    EXPECT_EQ(r.text, std::nullopt);
    EXPECT_EQ(r.data, std::nullopt);
    EXPECT_EQ(server.TotalHits(), c.hits);
  }
}

TEST(HttpUrlForDisplay, DropsOnlyTheUserNameAndPassword) {
  struct Case {
    std::string_view url;
    std::string_view shown;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/Android/MD5-1.0.txt", "http://127.0.0.1:8080/Android/MD5-1.0.txt"},
      {"http://user:secret@host:81/a?b=c", "http://host:81/a?b=c"},
      {"https://user@host/a", "https://host/a"},
      {"http://us@r:p@ss@host/x", "http://host/x"},
      {"http://user:secret@host", "http://host"},
      {"http://host/path?mail=a@b.c#x@y", "http://host/path?mail=a@b.c#x@y"},
      {"http://host?to=a@b", "http://host?to=a@b"},
      {"user:secret@host/a", "host/a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Http::UrlForDisplay(c.url), c.shown) << c.url;
}

TEST_F(HttpTest, FailureLineNeverCarriesCredentials) {
  const std::string plain = server.url("/notfound");
  const std::string withUser = "http://hs:secret@" + plain.substr(std::string("http://").size());
  auto r = Await(Http::Get(Request(withUser)));
  EXPECT_EQ(r.responseCode, 404);
  EXPECT_EQ(r.error, "HTTP/1.1 404 Not Found: " + plain);
}

TEST_F(HttpTest, RequestsBodyLimitReplacesTheSetting) {
  rt->settings().webBodyLimit = 1000;
  struct Case {
    std::optional<uint64_t> maxBodyBytes;
    bool ok;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{2000, true}, Case{1999, false}}) {
    SCOPED_TRACE(c.maxBodyBytes.value_or(0));
    auto info = Request(server.url("/bytes?size=2000"));
    info->maxBodyBytes = c.maxBodyBytes;
    auto r = Await(Http::Get(info));
    EXPECT_EQ(r.IsOk(), c.ok) << r.error.value_or("");
    if (c.ok) {
      ASSERT_TRUE(r.data);
      EXPECT_EQ(r.data->size(), 2000u);
    } else {
      std::string limit = std::to_string(c.maxBodyBytes.value_or(1000));
      EXPECT_NE(r.error.value_or("").find("larger than " + limit + " bytes"), std::string::npos);
    }
  }
}

TEST_F(HttpTest, RetriesUntilAnAttemptSucceeds) {
  auto r = Await(Http::Get(Request(server.url("/flaky?fail=2"), 5)));
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(r.text, "recovered");
  EXPECT_EQ(server.Hits("/flaky"), 3);

  server.ClearRecords();
  auto last = Await(Http::Get(Request(server.url("/flaky?fail=2"), 2)));
  EXPECT_TRUE(last.isNetworkError);
  EXPECT_EQ(last.responseCode, 500);
  EXPECT_EQ(last.error, "HTTP/1.1 500 Internal Server Error: " + server.url("/flaky?fail=2"));
}

TEST_F(HttpTest, PausesRunOnScaledGameTimeBetweenAttemptsOnly) {
  auto info = Request(server.url("/notfound"), 3);
  info->loopDelay = 0.5f;
  rt->player().time().timeScale = 0;
  double start = rt->player().time().time;
  auto task = Http::Get(info);
  // No pause before the first attempt, and none runs while the time scale is 0.
  ASSERT_TRUE(PumpUntil([&] { return server.Hits("/notfound") == 1; }));
  for (int i = 0; i < 100; ++i) rt->player().Step();
  EXPECT_EQ(server.Hits("/notfound"), 1);
  EXPECT_FALSE(task.IsCompleted());

  rt->player().time().timeScale = 2;
  auto r = Await(std::move(task));
  EXPECT_EQ(r.responseCode, 404);
  EXPECT_EQ(server.Hits("/notfound"), 3);
  EXPECT_GE(rt->player().time().time - start, 2 * 0.5);
}

TEST_F(HttpTest, NoPauseWhenLoopDelayIsZeroOrNegative) {
  rt->player().time().timeScale = 0;  // any pause would never end
  for (float delay : {0.0f, -1.0f}) {
    server.ClearRecords();
    auto info = Request(server.url("/notfound"), 3);
    info->loopDelay = delay;
    auto r = Await(Http::Get(info));
    EXPECT_EQ(r.responseCode, 404);
    EXPECT_EQ(server.Hits("/notfound"), 3);
  }
}

TEST_F(HttpTest, RequestIsReadAgainOnEveryAttempt) {
  auto info = Request(server.url("/flaky?fail=1"), 2);
  info->loopDelay = 1;
  info->headers = HttpHeaders{{"X-Attempt", "first"}};
  auto task = Http::Get(info);
  ASSERT_TRUE(PumpUntil([&] { return server.Hits("/flaky") == 1; }));
  info->headers = HttpHeaders{{"X-Attempt", "second"}};
  info->url = server.url("/ok");  // the target was fixed at the start
  auto r = Await(std::move(task));
  EXPECT_EQ(r.text, "recovered");
  auto seen = server.Requests("/flaky");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("X-Attempt"), "first");
  EXPECT_EQ(seen[1].Header("X-Attempt"), "second");
}

TEST_F(HttpTest, TimeoutEndsAnAttemptAndZeroMeansNone) {
  auto info = Request(server.url("/hang?seconds=3"), 2);
  info->timeout = 1;
  auto r = Await(Http::Get(info));
  EXPECT_TRUE(r.isNetworkError);
  EXPECT_NE(r.error->find("Timeout"), std::string::npos) << *r.error;
  EXPECT_EQ(server.Hits("/hang"), 2);

  auto slow = Request(server.url("/slow?chunks=3&size=5&ms=400"));
  slow->timeout = 0;
  auto ok = Await(Http::Get(slow));
  EXPECT_TRUE(ok.IsOk()) << ok.error.value_or("");
  EXPECT_EQ(ok.text, std::string(15, 'x'));
}

TEST_F(HttpTest, StalledServerEndsTheAttemptWithoutATimeout) {
  rt->settings().webStallSeconds = 0.3;
  auto info = Request(server.url("/stall"), 2);
  info->timeout = 0;
  auto r = Await(Http::Get(info));
  EXPECT_TRUE(r.isNetworkError);
  EXPECT_NE(r.error->find("stalled"), std::string::npos) << *r.error;
  EXPECT_EQ(r.responseCode, 200);
  EXPECT_EQ(server.Hits("/stall"), 2);
}

TEST(HttpGetUrl, AppendsTheQueryAsWritten) {
  struct Case {
    std::string url;
    std::optional<HttpParameters> parameters;
    std::string expected;
  };
  const Case cases[] = {
      {"http://h/p", std::nullopt, "http://h/p"},
      {"http://h/p", HttpParameters{}, "http://h/p"},
      {"http://h/p", HttpParameters{{"a", 1}, {"b", "x"}}, "http://h/p?a=1&b=x"},
      {"http://h/p", HttpParameters{{"b", "x"}, {"a", 1}}, "http://h/p?b=x&a=1"},
      {"http://h/p?q=1", HttpParameters{{"a", 1}}, "http://h/p?q=1?a=1"},
      {"u", HttpParameters{{"t", true}, {"f", 1.5}, {"n", -3}}, "u?t=true&f=1.5&n=-3"},
      {"u", HttpParameters{{"s", "a b&c"}, {"", ""}}, "u?s=a b&c&="},
      {"u", HttpParameters{{"arr", Json::array({1, 2})}}, "u?arr=[1,2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Http::GetUrl(c.url, c.parameters), c.expected);
  EXPECT_THROW(Http::GetUrl("u", HttpParameters{{"a", 1}, {"gone", nullptr}}),
               std::invalid_argument);
}

TEST_F(HttpTest, GetSendsTheQueryAndHeadersInOrder) {
  auto info = Request(server.url("/echo"));
  info->parameters = HttpParameters{{"a", 1}, {"b", "x"}};
  info->headers = HttpHeaders{{"X-First", "1"}, {"X-Second", "2"}};
  auto r = Await(Http::Get(info));
  ASSERT_TRUE(r.IsOk());
  auto echo = Echo(r);
  EXPECT_EQ(echo["target"], "/echo?a=1&b=x");
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["headers"]["x-first"], "1");
  EXPECT_EQ(echo["headers"]["x-second"], "2");
}

TEST_F(HttpTest, PreparationErrorsFailTheTaskWithoutARequest) {
  auto absent = Request(server.url("/echo"), 3);
  absent->parameters = HttpParameters{{"a", nullptr}};
  EXPECT_NE(Fault(Http::Get(absent)).find("\"a\" has no value"), std::string::npos);

  auto injected = Request(server.url("/echo"), 3);
  injected->headers = HttpHeaders{{"X-Evil", "1\r\nX-Injected: yes"}};
  EXPECT_NE(Fault(Http::Get(injected)).find("header injection"), std::string::npos);

  auto badJson = Request(server.url("/echo"), 3);
  badJson->parameters = HttpParameters{{"s", std::string("\xFF\xFE")}};
  EXPECT_NE(Fault(Http::Post(badJson)), "<no error>");

  EXPECT_NE(Fault(Http::Get(std::shared_ptr<const HttpRequest>())), "<no error>");
  EXPECT_EQ(server.TotalHits(), 0);
}

TEST_F(HttpTest, PostSendsParametersAsOneJsonObject) {
  auto empty = Await(Http::Post(Request(server.url("/echo"))));
  ASSERT_TRUE(empty.IsOk());
  EXPECT_EQ(Echo(empty)["method"], "POST");
  EXPECT_EQ(Echo(empty)["bodySize"], 0);

  auto info = Request(server.url("/echo"));
  info->parameters = HttpParameters{
      {"b", "x"}, {"a", 1}, {"c", "中文"}, {"n", nullptr}, {"o", Json{{"k", false}}}};
  info->headers = HttpHeaders{{"Content-Type", "application/json"}};
  auto r = Await(Http::Post(info));
  ASSERT_TRUE(r.IsOk());
  auto echo = Echo(r);
  EXPECT_EQ(echo["body"], "{\"b\":\"x\",\"a\":1,\"c\":\"中文\",\"n\":null,\"o\":{\"k\":false}}");
  EXPECT_EQ(echo["headers"]["content-type"], "application/json");
  EXPECT_EQ(echo["target"], "/echo");  // no query for a Post
}

TEST_F(HttpTest, UploadSendsTheFormOnEveryAttempt) {
  auto form = std::make_shared<WebForm>();
  form->AddField("user", "42").AddBinaryData("file", {'a', 'b'}, "a.bin");
  auto info = Request(server.url("/echo"));
  info->form = form;
  info->parameters = HttpParameters{{"ignored", 1}};
  auto r = Await(Http::Upload(info));
  ASSERT_TRUE(r.IsOk());
  auto echo = Echo(r);
  EXPECT_EQ(echo["method"], "POST");
  ASSERT_EQ(echo["files"].size(), 2u);
  EXPECT_EQ(echo["target"], "/echo");

  server.ClearRecords();
  auto retry = Request(server.url("/flaky?fail=1"), 2);
  retry->form = form;
  auto again = Await(Http::Upload(retry));
  EXPECT_EQ(again.text, "recovered");
  auto seen = server.Requests("/flaky");
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& attempt : seen) {
    EXPECT_EQ(attempt.method, "POST");
    EXPECT_EQ(attempt.Header("Content-Type").rfind("multipart/form-data", 0), 0u);
    EXPECT_EQ(attempt.Header("Content-Length"), seen[0].Header("Content-Length"));
  }
}

TEST_F(HttpTest, NoNetworkGivesTheResultWithoutARequest) {
  rt->settings().reachability = NetworkReachability::NotReachable;
  using Op = Task<HttpResult> (*)(std::shared_ptr<const HttpRequest>);
  for (Op op : {Op{&Http::Get}, Op{&Http::Post}, Op{&Http::Upload}}) {
    auto info = Request(server.url("/ok"), 5);
    info->loopDelay = 1;
    auto task = op(std::shared_ptr<const HttpRequest>(info));
    ASSERT_TRUE(task.IsCompleted());  // at once, no frame needed
    auto r = task.Result();
    EXPECT_TRUE(r.isNetworkError);
    EXPECT_EQ(r.error, std::string(Http::UnConnectNetwork));
    EXPECT_EQ(r.error, "网络未连接!");
    EXPECT_EQ(r.responseCode, 0);
  }
  EXPECT_EQ(server.TotalHits(), 0);
}

TEST_F(HttpTest, GivenHandlerReplacesTheInMemoryOne) {
  auto mine = std::make_shared<DownloadHandlerBuffer>();
  auto info = Request(server.url("/flaky?fail=1"), 2);
  info->handler = mine;
  auto r = Await(Http::Get(info));
  // The handler starts fresh on the second attempt and keeps the body for its owner.
  EXPECT_EQ(r.text, "recovered");
  EXPECT_EQ(mine->text(), "recovered");

  auto stream = std::make_shared<DownloadHandlerStream>();
  auto streamed = Request(server.url("/bytes?size=300"));
  streamed->handler = stream;
  auto s = Await(Http::Get(streamed));
  EXPECT_TRUE(s.IsOk());
  EXPECT_EQ(s.data, std::nullopt);
  EXPECT_EQ(stream->Take().size(), 300u);
}

TEST_F(HttpTest, BodiesThatAreNotUtf8KeepTheirBytes) {
  auto r = Await(Http::Get(Request(server.url("/binary"))));
  ASSERT_TRUE(r.IsOk());
  EXPECT_EQ(Str(r.data), std::string("\xFF\xFE"
                                     "A",
                                     3));
  EXPECT_EQ(r.text, "\uFFFD\uFFFDA");
  EXPECT_FALSE(r.text->SharesWith(*r.data));
}

TEST_F(HttpTest, TextOfEveryBodyIsItsUtf8DecodingMadeOnlyWhenRead) {
  struct Case {
    const char* name;
    const char* hex;
    std::string data;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"UTF-8", "61e4b8ade69687", "a\xE4\xB8\xAD\xE6\x96\x87", "a中文", true},
      {"ill-formed", "fffe41",
       "\xFF\xFE"
       "A",
       "\uFFFD\uFFFDA", false},
      {"cut short at the end", "41e4b8", "A\xE4\xB8", "A\uFFFD", false},
      {"empty", "", "", "", true},
  };
  for (const auto& c : cases) {
    for (bool ownHandler : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ownHandler ? ", caller's handler" : ""));
      auto info = Request(server.url(std::string("/body?hex=") + c.hex));
      auto handler = std::make_shared<DownloadHandlerBuffer>();
      if (ownHandler) info->handler = handler;
      auto r = Await(Http::Get(info));
      ASSERT_TRUE(r.IsOk()) << r.error.value_or("");
      ASSERT_TRUE(r.text && r.data);
      EXPECT_EQ(Str(r.data), c.data);
      EXPECT_EQ(r.text->pending(), !c.valid);
      EXPECT_EQ(r.text->SharesWith(*r.data), c.valid);
      HttpResult copy = r;  // copies share the text, made once
      EXPECT_EQ(Str(copy.text), c.text);
      EXPECT_FALSE(r.text->pending());
      EXPECT_EQ(Str(r.text), c.text);
      if (ownHandler) {
        EXPECT_EQ(handler->text(), c.text);  // the caller's handler keeps its body
      }
    }
  }
}

TEST_F(HttpTest, UnparsableUrlIsATransportFailure) {
  auto r = Await(Http::Get(Request("http://exa mple.com/", 2)));
  EXPECT_TRUE(r.isNetworkError);
  EXPECT_NE(r.error.value_or(""), "");
}

TEST_F(HttpTest, ReachabilityChecks) {
  struct Case {
    NetworkReachability status;
    bool any, data, lan;
  };
  const Case cases[] = {
      {NetworkReachability::NotReachable, false, false, false},
      {NetworkReachability::ReachableViaCarrierDataNetwork, true, true, false},
      {NetworkReachability::ReachableViaLocalAreaNetwork, true, false, true},
  };
  for (const auto& c : cases) {
    rt->settings().reachability = c.status;
    EXPECT_EQ(Http::ConnectNetwork(), c.any);
    EXPECT_EQ(Http::ConnectDataNetwork(), c.data);
    EXPECT_EQ(Http::ConnectWifiOrCable(), c.lan);
  }
}

class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() : server(cert) {
    server.AddStandardRoutes();
    server.Start();
    rt = test::MakeNetworkRuntime();
  }
  ~HttpsTest() override { rt.reset(); }
  HttpResult Get(CertificateCallback cb) {
    auto info = std::make_shared<HttpRequest>();
    info->url = server.url("/ok");
    info->certificateCallback = std::move(cb);
    auto task = Http::Get(info);
    EXPECT_TRUE(PumpUntil([&] { return task.IsCompleted(); }));
    return task.Result();
  }

  SelfSignedCertificate cert;
  TestServer server;
  std::unique_ptr<Runtime> rt;
};

TEST_F(HttpsTest, CertificateCallbackDecides) {
  EXPECT_TRUE(Get(nullptr).isNetworkError);  // the platform does not trust a self-signed server

  std::vector<uint8_t> seen;
  auto accepted = Get([&](const std::vector<uint8_t>& der) {
    seen = der;
    return true;
  });
  EXPECT_TRUE(accepted.IsOk());
  EXPECT_EQ(accepted.text, "hello");
  EXPECT_EQ(seen, cert.der());

  auto refused = Get([](const std::vector<uint8_t>&) { return false; });
  EXPECT_TRUE(refused.isNetworkError);
  EXPECT_EQ(server.Hits("/ok"), 1);
}

TEST(CertificateHandlers, AnswersOfTheHandlerClasses) {
  const std::vector<uint8_t> der = {1, 2, 3};
  HttpsWebRequestCert empty;
  EXPECT_FALSE(empty.Decide(der, true));
  HttpsWebRequestCert yes([](const std::vector<uint8_t>& d) { return d.size() == 3; });
  EXPECT_TRUE(yes.Decide(der, false));
  DontCheckCertificateHandler platform;
  EXPECT_TRUE(platform.Decide(der, true));
  EXPECT_FALSE(platform.Decide(der, false));
}

TEST_F(HttpsTest, DontCheckHandlerDefersToTheStandardValidation) {
  auto r = WebRequest::Get(server.url("/ok"));
  r->SetCertificateHandler(std::make_shared<DontCheckCertificateHandler>());
  r->Send();
  ASSERT_TRUE(PumpUntil([&] { return r->isDone(); }));
  EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
}

}  // namespace
}  // namespace hs
