/*
 * Drives the Lua side of the network and JSON bindings against a local test server. A test's first
 * script chunk starts a request and hands its task to finish, which stores the completed task in a
 * script global; the test then pumps frames until that global is set, and a second chunk checks
 * the result. Script checks that fail surface as script errors, which Run turns into test
 * failures. Server hit counts and recorded requests are checked from C++, since they show what was
 * really sent. The HTTPS tests reuse the same path with a second server and a self-signed
 * certificate.
 */
#include "net/net_bindings.h"

#include <gtest/gtest.h>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/script/bind.h"
#include "platform/script/script_domain.h"
#include "platform/web/reachability.h"
#include "support/test_server.h"
#include "util/util_bindings.h"

#include "support/lua_prelude.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

// Beside the shared prelude: a wait for a task whose result lands in a global.
constexpr std::string_view kExtraPrelude = R"lua(
function finish(name, task)
  task:ContinueWith(function(t) _G[name] = t end)
end
)lua";

class NetBindingsTest : public ::testing::Test {
 protected:
  // The server starts before its address is read, because the last chunk bakes that address into
  // the script global URL. The bindings are registered before any chunk loads.
  NetBindingsTest() {
    server.AddStandardRoutes();
    server.Start();
    rt = test::MakeNetworkRuntime();
    domain = std::make_unique<script::ScriptDomain>();
    domain->SetCheckStackBalance(true);
    RegisterJsonBindings(*domain);
    RegisterNetBindings(*domain);
    domain->LoadAssembly(testing::kLuaPrelude, "prelude");
    domain->LoadAssembly(kExtraPrelude, "prelude");
    domain->LoadAssembly("URL = '" + server.url("") + "'", "url");
  }
  // By the time this runs for a derived fixture, the derived members are already destroyed, so a
  // fixture with its own server must call TearDownDomain in its own destructor.
  ~NetBindingsTest() override { TearDownDomain(); }
  // Safe to call twice: the second call finds domain null and returns. The domain goes before the
  // runtime, and the stack check must come first because it reads the domain.
  void TearDownDomain() {
    if (!domain) return;
    EXPECT_EQ(domain->stackViolations(), 0);
    domain.reset();
    rt.reset();  // closes curl's connections before the servers stop
  }

  void Run(std::string_view code) {
    try {
      domain->LoadAssembly(code, "test");
    } catch (const script::ScriptError& e) {
      // A non-fatal failure, so the test goes on after a broken chunk; a WaitFor that depended on
      // it then runs to its timeout.
      ADD_FAILURE() << e.what();
    }
  }
  // Pumps frames until the script global `name` is set.
  void WaitFor(std::string_view name) {
    // finish stores the task itself, not its result, so a faulted task also ends the wait. After
    // 20 seconds the expectation fails with the global's name.
    EXPECT_TRUE(test::PumpUntil([&] { return !domain->Global(name).IsNil(); }, 20s)) << name;
  }

  test::TestServer server;
  std::unique_ptr<Runtime> rt;
  std::unique_ptr<script::ScriptDomain> domain;
};

// Covers defaults, conversions and refusals without sending anything. A numeric header value reads
// back as text (1 becomes "1"), while a boolean is refused. HttpResult.new takes either an error
// flag first or a text first, and "d\0" shows that a zero byte in data survives.
TEST_F(NetBindingsTest, RecordsAndConstants) {
  Run(R"lua(
    local req = HttpRequest.new()
    cases {
      {req.url, ""}, {req.timeout, 15}, {req.trytimes, 1}, {req.loopDelay, 0},
      {req.headers, nil}, {req.parameters, nil}, {req.form, nil}, {req.handler, nil},
      {req.certificateCallback, nil},
      {Http.UnConnectNetwork, "网络未连接!"},
    }
    req.timeout = 3; req.trytimes = 4; req.loopDelay = 0.5
    req.headers = { ["X-B"] = "2", ["X-A"] = 1 }
    cases { {req.timeout, 3}, {req.trytimes, 4}, {req.loopDelay, 0.5},
            {req.headers["X-A"], "1"}, {req.headers["X-B"], "2"} }
    req.headers = nil
    cases { {req.headers, nil} }
    fails("not text", function() req.headers = { X = true } end)
    fails("not a {key, value} pair", function() req.headers = { "a", "b" } end)
    fails("table expected", function() req.parameters = "a=1" end)

    local ok = HttpResult.new()
    local failed = HttpResult.new(true, "boom", 503)
    local body = HttpResult.new("t", "d\0")
    cases {
      {ok.isNetworkError, false}, {ok.error, nil}, {ok.responseCode, 0}, {ok.text, nil},
      {ok.data, nil}, {ok:IsOk(), true},
      {failed.isNetworkError, true}, {failed.error, "boom"}, {failed.responseCode, 503},
      {failed:IsOk(), false},
      {body.text, "t"}, {body.data, "d\0"}, {body:IsOk(), true},
    }
  )lua");
}

// A Lua table has no dependable key order, so the sorted query a=1, b=x, c=true is what makes the
// target predictable. A successful result is expected to carry response code 0.
TEST_F(NetBindingsTest, GetWithMapParametersWritesSortedKeys) {
  Run(R"lua(
    local req = HttpRequest.new()
    req.url = URL .. "/echo"
    req.parameters = { b = "x", a = 1, c = true }
    req.headers = { ["X-Test"] = "yes" }
    finish("done", Http.Get(req))
  )lua");
  WaitFor("done");
  Run(R"lua(
    local r = done.Result
    cases { {r.isNetworkError, false}, {r.responseCode, 0}, {r:IsOk(), true} }
    if not r.text:find('"target":"/echo?a=1&b=x&c=true"', 1, true) then error(r.text) end
    if not r.text:find('"x-test":"yes"', 1, true) then error(r.text) end
    cases { {r.data, r.text} }
  )lua");
}

// Pairs given as an array are sent as listed, b before a, where the map form would have sorted
// them.
TEST_F(NetBindingsTest, PairArraysKeepTheCallersOrder) {
  Run(R"lua(
    local req = HttpRequest.new()
    req.url = URL .. "/echo"
    req.parameters = { {"b", "x"}, {"a", 1} }
    finish("done", Http.Get(req))
  )lua");
  WaitFor("done");
  Run(R"lua(
    local text = done.Result.text
    if not text:find('"target":"/echo?b=x&a=1"', 1, true) then error(text) end
  )lua");
}

// A Lua table drops the nil, leaving a pair with a name but no value. That faults the task, unlike
// an HTTP failure, which completes it with an error result.
TEST_F(NetBindingsTest, AbsentParameterValueFailsTheTask) {
  Run(R"lua(
    local req = HttpRequest.new()
    req.url = URL .. "/echo"
    req.trytimes = 3
    req.parameters = { {"a", nil} }
    finish("done", Http.Get(req))
  )lua");
  WaitFor("done");
  Run(R"lua(
    cases { {done.IsFaulted, true} }
    if not done.Exception:find('"a" has no value', 1, true) then error(done.Exception) end
  )lua");
  // The parameters are refused before anything is sent, so even three allowed tries produce no
  // request.
  EXPECT_EQ(server.TotalHits(), 0);
}

TEST_F(NetBindingsTest, PostWritesAJsonObjectAndFailuresAreResults) {
  Run(R"lua(
    local req = HttpRequest.new()
    req.url = URL .. "/echo"
    req.parameters = { name = "中文", list = {1, 2, 3}, nested = { z = 1, y = false } }
    finish("posted", Http.Post(req))
    local missing = HttpRequest.new()
    missing.url = URL .. "/notfound"
    missing.trytimes = 2
    finish("failed", Http.Get(missing))
  )lua");
  // Both requests are in flight together and may finish in either order, so each global is waited
  // for.
  WaitFor("posted");
  WaitFor("failed");
  Run(R"lua(
    local text = posted.Result.text
    -- The echo carries the body as a JSON string, so its quotes arrive escaped.
    local want = ('{"list":[1,2,3],"name":"中文","nested":{"y":false,"z":1}}'):gsub('"', '\\"')
    if not text:find(want, 1, true) then error(text) end
    local f = failed.Result
    cases {
      {f.isNetworkError, true}, {f:IsOk(), false}, {f.responseCode, 404},
      {f.error, "HTTP/1.1 404 Not Found: " .. URL .. "/notfound"}, {f.text, nil}, {f.data, nil},
    }
  )lua");
  // trytimes counts the attempts in total: 2 means two requests, not a first one plus two retries.
  // The 404 is retried like this too.
  EXPECT_EQ(server.Hits("/notfound"), 2);
}

TEST_F(NetBindingsTest, UploadsAForm) {
  Run(R"lua(
    local form = WebForm.new()
    form:AddField("user", "42")
    form:AddBinaryData("file", "\1\2\3", "a.bin", "application/x-test")
    local req = HttpRequest.new()
    req.url = URL .. "/echo"
    req.form = form
    cases { {req.form, form}, {form.count, 2} }
    finish("done", Http.Upload(req))
  )lua");
  WaitFor("done");
  Run(R"lua(
    local text = done.Result.text
    if not text:find('"filename":"a.bin"', 1, true) then error(text) end
    if not text:find('"contentType":"application/x-test"', 1, true) then error(text) end
  )lua");
}

// The expected speeds follow size * 1000 / time: 2048 * 1000 / 500 = 4096, while -5 gives 10000,
// as a time of 1 would. The size text falls back to 1536 / 1024 = 1.5 KB when no Utility global
// exists.
TEST_F(NetBindingsTest, ProbesAndReachability) {
  Run(R"lua(
    cases {
      {Http.NormalizedNetSpeed(500, 2048), 4096}, {Http.NormalizedNetSpeed(-5, 10), 10000},
      {Http.GetFormatSize(1536, " "), Utility and Utility.GetFormatSize(1536, " ") or "1.5 KB"},
      {Http.ConnectNetwork(), true}, {Http.ConnectWifiOrCable(), true},
      {Http.ConnectDataNetwork(), false},
      {NetworkReachability.ReachableViaCarrierDataNetwork, 1},
    }
    finish("pinged", Http.NetSpeedPing("not-an-ip", 1))
  )lua");
  WaitFor("pinged");
  // An address that cannot be parsed completes the task with -1 instead of faulting it.
  Run("cases { {pinged.Result, -1} }");
  // From here on Get must complete at once: the script reads IsCompleted in the same chunk, with
  // no frame pumped in between.
  rt->settings().reachability = NetworkReachability::NotReachable;
  Run(R"lua(
    cases { {Http.ConnectNetwork(), false} }
    local req = HttpRequest.new()
    req.url = URL .. "/ok"
    req.trytimes = 5
    local t = Http.Get(req)
    cases { {t.IsCompleted, true}, {t.Result.error, Http.UnConnectNetwork},
            {t.Result.responseCode, 0} }
  )lua");
  EXPECT_EQ(server.TotalHits(), 0);
}

// req is a global on purpose, because the polling chunk and the later checks run as separate
// chunks and could not see a local.
TEST_F(NetBindingsTest, WebRequestsFromScripts) {
  Run(R"lua(
    req = WebRequest.Get(URL .. "/ok")
    req:SetRequestHeader("X-One", "1")
    fails("header injection", req.SetRequestHeader, req, "X-Bad", "a\r\nX-Evil: 1")
    cases { {req:GetRequestHeader("x-one"), "1"}, {req.method, "GET"}, {req.timeout, 0} }
    req.timeout = 5
    req:Send()
    fails("sent once", req.Send, req)
  )lua");
  EXPECT_TRUE(test::PumpUntil([&] {
    // A false isDone becomes nil through "or nil"; a plain false would count as set and end the
    // wait too early.
    domain->LoadAssembly("doneFlag = req.isDone or nil", "poll");
    return !domain->Global("doneFlag").IsNil();
  }));
  // ReadFrom takes a zero-based offset, so 2 into "hello" leaves "llo". The handler must be read
  // before Release, after which it is nil.
  Run(R"lua(
    cases {
      {req.result, WebRequestResult.Success}, {req.responseCode, 200}, {req.error, ""},
      {req.downloadedBytes, 5}, {req.downloadHandler.text, "hello"},
      {req.downloadHandler:ReadFrom(2), "llo"}, {req:GetResponseHeader("Content-Type"), "text/plain"},
    }
    req:Release()
    cases { {req.downloadHandler, nil} }
    local s = DownloadHandlerStream.new(1024)
    local r2 = WebRequest.new("POST", URL .. "/echo")
    r2.downloadHandler = s
    cases { {r2.downloadHandler, s}, {s.pending, 0}, {s.data, nil} }
    fails("capacity must be positive", DownloadHandlerStream.new, 0)
  )lua");
  EXPECT_EQ(server.Requests("/ok").at(0).Header("X-One"), "1");
}

// The callback's answer is the verdict: "abc" has three bytes and passes, "ab" does not. With no
// callback the answer is false, for DontCheckCertificateHandler as well.
TEST_F(NetBindingsTest, CertificateHandlerClasses) {
  Run(R"lua(
    local seen
    local h = HttpsWebRequestCert.new(function(der) seen = der; return #der == 3 end)
    cases {
      {h:ValidateCertificate("abc"), true}, {seen, "abc"}, {h:ValidateCertificate("ab"), false},
      {HttpsWebRequestCert.new():ValidateCertificate("abc"), false},
      {DontCheckCertificateHandler.new():ValidateCertificate("abc"), false},
      {CertificateHandler.new():ValidateCertificate("abc"), false},
    }
    h.certificateCb = nil
    cases { {h:ValidateCertificate("abc"), false} }
  )lua");
}

class NetBindingsHttpsTest : public NetBindingsTest {
 protected:
  // tls is built from cert, so cert must stay declared before it. The base constructor has already
  // made the domain, which lets TLS be added here.
  NetBindingsHttpsTest() : tls(cert) {
    tls.AddStandardRoutes();
    tls.Start();
    domain->LoadAssembly("TLS = '" + tls.url("") + "'", "tls");
  }
  // Closes the runtime's connections while tls is still alive; waiting for the base destructor
  // would be too late.
  ~NetBindingsHttpsTest() override { TearDownDomain(); }
  test::SelfSignedCertificate cert;
  test::TestServer tls;
};

// Both requests reach the same self-signed server, so the callback alone makes the difference
// between "hello" and a network error.
TEST_F(NetBindingsHttpsTest, ScriptCertificateCallbackDecides) {
  Run(R"lua(
    local req = HttpRequest.new()
    req.url = TLS .. "/ok"
    req.certificateCallback = function(der) derSize = #der; return true end
    finish("accepted", Http.Get(req))
    local plain = HttpRequest.new()
    plain.url = TLS .. "/ok"
    finish("refused", Http.Get(plain))
  )lua");
  WaitFor("accepted");
  WaitFor("refused");
  Run(R"lua(
    cases { {accepted.Result.text, "hello"}, {refused.Result.isNetworkError, true} }
  )lua");
  // Matching sizes show that the callback got the whole certificate, zero bytes included.
  auto size = domain->Global("derSize").As<int64_t>();
  EXPECT_EQ(static_cast<size_t>(size), cert.der().size());
}

}  // namespace
}  // namespace hs
