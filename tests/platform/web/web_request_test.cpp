/*
 * Runs web requests against a local HTTP server and checks what the caller sees: result, status,
 * error text, headers, body and the moment each becomes known. A test makes a request, may give it
 * a download handler, sends it and steps frames until it is done, as the outcome reaches the main
 * thread through frames. The server has routes that stall, reset, stream without end or cut
 * characters apart, which drive the time-outs, the size limits and the UTF-8 check. Further tests
 * compare that check with the decoder directly, without a network. Settings of the Runtime are
 * changed before the request is sent.
 */
#include "platform/web/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <thread>

#include "platform/core/frame_loop.h"
#include "platform/core/large_buffer.h"
#include "platform/core/runtime.h"
#include "support/test_server.h"

namespace hs {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;
using test::TestServer;

// The marker keeps a missing body apart from an empty one in comparisons.
std::string Text(const std::optional<std::vector<uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// Turns pairs of digits into bytes, so "e4b8ad" gives three. A last digit without a partner is
// dropped.
std::string HexDecode(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Owns the server and the Runtime whose frames carry the requests forward.
class WebRequestTest : public ::testing::Test {
 protected:
  WebRequestTest() {
    server.AddStandardRoutes();
    // Five bytes: FF, FE, the letter A, and E4 B8, the start of a three-byte sequence that is
    // never finished. The literal is split because A is a hexadecimal digit and would be read as
    // part of the escape before it.
    server.Get("/utf8-bad", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\xFF\xFE"
                                  "A\xE4\xB8",
                                  5),
                      "text/plain");
    });
    server.Get("/utf8-split", [this](const httplib::Request& req, httplib::Response& res) {
      // One byte per write, so multi-byte sequences arrive cut across pieces; "bad" ends the body
      // with the first byte of a sequence.
      static const std::string good =
          "a\xE4\xB8\xAD\xE6\x96\x87"
          "b\xF0\x9F\x98\x80";
      // Both bodies are static because the content provider runs after this handler has returned
      // and refers to them.
      static const std::string bad = good + "\xE4";
      const std::string& body = req.has_param("bad") ? bad : good;
      res.set_content_provider(body.size(), "text/plain",
                               [this, &body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The pause gives each byte time to leave on its own instead of
                                 // being joined with the next.
                                 server.Sleep(std::chrono::milliseconds(3));
                                 return sink.write(body.data() + offset, 1);
                               });
    });
    server.Get("/large-text", [](const httplib::Request& req, httplib::Response& res) {
      // ASCII with the bytes of "put" written at "at" (hexadecimal), for bodies that are large
      // enough to be checked beside the transfer.
      auto size = std::stoull(req.get_param_value("size"));
      // The byte at a position depends on that position alone, so the body is the same however it
      // is sliced. With at=5 and put=ff, byte 5 is FF and its neighbours are letters.
      auto at = std::stoull(req.get_param_value("at"));
      std::string put = HexDecode(req.get_param_value("put"));
      TestServer::ServeBytes(req, res, size, [=](uint64_t offset, char* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
          uint64_t pos = offset + i;
          out[i] = pos >= at && pos < at + put.size() ? put[pos - at]
                                                      : static_cast<char>('a' + pos % 26);
        }
      });
    });
    server.Get("/chunked-text", [](const httplib::Request& req, httplib::Response& res) {
      // ASCII without a Content-Length, with a 0xFF byte at "bad" when given.
      const uint64_t size = std::stoull(req.get_param_value("size"));
      // Without the parameter the position equals the size, which no byte has, so the text stays
      // valid.
      const uint64_t bad = req.has_param("bad") ? std::stoull(req.get_param_value("bad")) : size;
      res.set_chunked_content_provider(
          "text/plain", [size, bad](size_t offset, httplib::DataSink& sink) {
            // At most 256 KiB per call; the last piece is whatever remains.
            std::string piece(std::min<uint64_t>(size - offset, 256 * 1024), 'x');
            if (bad >= offset && bad < offset + piece.size()) piece[bad - offset] = '\xFF';
            // A failed write means that the client has gone, and returning false ends the stream.
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
            // A chunked body has no length, so its end has to be signalled.
            if (offset + piece.size() == size) sink.done();
            return true;
          });
    });
    // Started after the routes are in place, as server threads read them from here on.
    server.Start();
    rt = test::MakeNetworkRuntime();
  }
  ~WebRequestTest() override { rt.reset(); }  // closes curl's connections before the server stops

  // Sends and pumps frames until done (bounded, so a fault fails instead of hanging).
  void Run(WebRequest& r, std::chrono::milliseconds limit = 20s) {
    r.Send();
    ASSERT_TRUE(PumpUntil([&] { return r.isDone(); }, limit)) << r.url();
  }
  // Gives null when the request's handler is of another kind.
  std::shared_ptr<DownloadHandlerBuffer> Buffer(WebRequest& r) {
    return std::dynamic_pointer_cast<DownloadHandlerBuffer>(r.downloadHandler());
  }

  // Declared before the Runtime and so destroyed after it, in the order that the destructor above
  // asks for.
  TestServer server;
  std::unique_ptr<Runtime> rt;
};

TEST_F(WebRequestTest, GetKeepsTheBodyInMemory) {
  WebRequest r("GET", server.url("/ok"));
  Run(r);
  EXPECT_EQ(r.result(), WebRequestResult::Success);
  EXPECT_EQ(r.responseCode(), 200);
  EXPECT_EQ(r.error(), "");
  EXPECT_EQ(r.downloadedBytes(), 5u);
  EXPECT_EQ(Text(r.downloadHandler()->data()), "hello");
  EXPECT_EQ(r.downloadHandler()->text(), "hello");
  // The server's header is found under a name in lower case: names are compared without regard to
  // case.
  EXPECT_EQ(r.GetResponseHeader("content-type"), "text/plain");
  EXPECT_EQ(server.Hits("/ok"), 1);
}

// An empty errorContains matches any text, so for those rows only the check that some error is
// given counts.
struct OutcomeCase {
  const char* name;
  // A function, since the server's address is known only while the test runs.
  std::string (*url)(const TestServer&);
  WebRequestResult result;
  int64_t code;
  const char* errorContains;
  bool connectionLost;  // another attempt may get through
};

TEST_F(WebRequestTest, OutcomesOfFailingServers) {
  // A status of 404 or 500 is a complete answer, so the connection does not count as lost. Reset
  // and refused connections do count, as a new attempt could succeed. An unknown scheme is a
  // connection error too, but trying again would not help.
  const OutcomeCase cases[] = {
      {"404", [](const TestServer& s) { return s.url("/notfound"); },
       WebRequestResult::ProtocolError, 404, "HTTP/1.1 404 Not Found", false},
      {"500", [](const TestServer& s) { return s.url("/html500"); },
       WebRequestResult::ProtocolError, 500, "HTTP/1.1 500 Internal Server Error", false},
      {"reset", [](const TestServer& s) { return s.resetUrl(); }, WebRequestResult::ConnectionError,
       0, "", true},
      {"refused", [](const TestServer&) { return std::string("http://127.0.0.1:1/"); },
       WebRequestResult::ConnectionError, 0, "connect", true},
      {"unknown scheme", [](const TestServer&) { return std::string("gopher://127.0.0.1/"); },
       WebRequestResult::ConnectionError, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebRequest r("GET", c.url(server));
    Run(r);
    EXPECT_EQ(r.result(), c.result);
    EXPECT_EQ(r.responseCode(), c.code);
    EXPECT_NE(r.error(), "");
    EXPECT_NE(r.error().find(c.errorContains), std::string::npos) << r.error();
    EXPECT_EQ(r.connectionLost(), c.connectionLost) << r.error();
  }
  // One reset for one request: the failed transfer was not silently repeated.
  EXPECT_EQ(server.Resets(), 1);
}

TEST_F(WebRequestTest, ErrorStatusBodiesAreKept) {
  WebRequest r("GET", server.url("/html500"));
  Run(r);
  // The error status does not discard the page that came with it.
  EXPECT_EQ(r.downloadHandler()->text(), "<html><body>server error</body></html>");
}

TEST_F(WebRequestTest, StallWatchdogEndsTransfersThatReceiveNothing) {
  // Short, so that both paths end quickly; the message has to quote the value.
  rt->settings().webStallSeconds = 0.4;
  for (const char* path : {"/stall", "/hang"}) {
    SCOPED_TRACE(path);
    WebRequest r("GET", server.url(path));
    Run(r);
    EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
    EXPECT_NE(r.error().find("stalled"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("0.4 seconds"), std::string::npos) << r.error();
    EXPECT_TRUE(r.connectionLost());
  }
}

TEST_F(WebRequestTest, DataKeepsTheWatchdogQuietAndZeroTimeoutMeansNone) {
  // 6 pieces 250 ms apart: longer than the stall time in total, never silent for that long.
  rt->settings().webStallSeconds = 0.8;
  WebRequest r("GET", server.url("/slow?chunks=6&size=10&ms=250"));
  // Zero switches off the bound on the whole transfer. With six pieces 250 ms apart it takes about
  // 1.5 seconds, almost twice the stall time.
  r.set_timeout(0);
  Run(r);
  EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
  EXPECT_EQ(r.downloadedBytes(), 60u);
}

TEST_F(WebRequestTest, TimeoutBoundsTheWholeTransfer) {
  // Forty pieces 100 ms apart need about four seconds, four times the time-out set below. Data
  // keeps arriving, so silence is not what ends the transfer.
  WebRequest r("GET", server.url("/slow?chunks=40&size=10&ms=100"));
  r.set_timeout(1);
  Run(r);
  EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
  EXPECT_NE(r.error().find("Timeout"), std::string::npos) << r.error();
  // All forty pieces would make 400 bytes; fewer show that it was cut off midway.
  EXPECT_LT(r.downloadedBytes(), 400u);
  EXPECT_TRUE(r.connectionLost());
}

// A listener whose queue is full drops the SYNs of a new connection, as a network that lost its
// way to the server does: the connect time-out ends the wait, long before the stall time.
TEST_F(WebRequestTest, ConnectTimeoutEndsAConnectionThatIsNeverMade) {
  rt->settings().webStallSeconds = 20;
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The port stays zero, so the system picks a free one, and getsockname reads it back for the
  // URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The smallest queue. Linux still lets a connection or so in, which is why several are opened
  // below.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  // Connections that are never accepted fill the queue.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, as connecting to a full queue would otherwise hold up the test itself. The
    // result of the connect is of no interest.
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(f);
  }
  WebRequest r("GET", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  // Far below the stall time of 20 seconds, so the error text can tell which of the two ended the
  // wait.
  r.set_connectTimeout(0.3);
  Run(r);
  EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
  // The connect time-out ended it, not the stall watchdog. curl words it by the phase the
  // connection was in ("Failed to connect ... Timeout was reached", "Connection timeout after").
  EXPECT_EQ(r.error().find("stalled"), std::string::npos) << r.error();
  EXPECT_TRUE(std::regex_search(r.error(), std::regex("[Tt]imeout.* after [0-9]+ ms")))
      << r.error();
  EXPECT_TRUE(r.connectionLost());
  for (int f : fillers) ::close(f);
  ::close(listener);
}

TEST_F(WebRequestTest, StatusCodeIsKnownAsSoonAsHeadersArrive) {
  // The body stalls until the server stops and the watchdog is far off: the request cannot end
  // while the test looks, however slowly it runs.
  rt->settings().webStallSeconds = 600;
  WebRequest r("GET", server.url("/stall"));
  r.Send();
  // The code is 0 until the headers have arrived.
  ASSERT_TRUE(PumpUntil([&] { return r.responseCode() != 0; }, 10s));
  EXPECT_EQ(r.responseCode(), 200);
  EXPECT_FALSE(r.isDone());
  // The first bytes may come a moment after the headers.
  ASSERT_TRUE(PumpUntil([&] { return Buffer(r)->ReadFrom(0).size() == 5; }, 10s));
  EXPECT_FALSE(r.isDone());
  EXPECT_EQ(Buffer(r)->ReadFrom(0), std::vector<uint8_t>({'1', '2', '3', '4', '5'}));
  // ReadFrom skips the given number of bytes and does not consume: the same body is read from 0
  // and then from 3. An offset past the end gives nothing rather than an error.
  EXPECT_EQ(Buffer(r)->ReadFrom(3), std::vector<uint8_t>({'4', '5'}));
  EXPECT_TRUE(Buffer(r)->ReadFrom(9).empty());
}

TEST_F(WebRequestTest, EchoesMethodHeadersAndBody) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::optional<std::string> contentType;
    int64_t bodySize;
    // Empty means that the server must see no such header.
    const char* expectedType;
  };
  // A body without a type is sent as application/octet-stream, and a type set by the caller wins.
  // Without a body no type is sent, not even for POST.
  const Case cases[] = {
      {"POST", std::nullopt, std::nullopt, 0, ""},
      {"POST", std::string("{\"a\":1}"), std::string("application/json"), 7, "application/json"},
      {"POST", std::string("raw"), std::nullopt, 3, "application/octet-stream"},
      {"PUT", std::string("put-body"), std::nullopt, 8, "application/octet-stream"},
      {"DELETE", std::nullopt, std::nullopt, 0, ""},
      {"GET", std::nullopt, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body.value_or("<no body>"));
    WebRequest r(c.method, server.url("/echo"));
    r.SetRequestHeader("X-One", "1");
    // Replaces the header set above, as names differing only in case are the same header. Sending
    // both would give the server two values.
    r.SetRequestHeader("x-one", "replaced");
    if (c.contentType) r.SetRequestHeader("Content-Type", *c.contentType);
    if (c.body) r.SetRawBody(*c.body);
    Run(r);
    ASSERT_EQ(r.result(), WebRequestResult::Success) << r.error();
    auto echo = nlohmann::json::parse(*r.downloadHandler()->text());
    EXPECT_EQ(echo["method"], c.method);
    EXPECT_EQ(echo["headers"]["x-one"], "replaced");
    EXPECT_EQ(echo["bodySize"], c.bodySize);
    EXPECT_EQ(echo["body"], c.body.value_or(""));
    EXPECT_EQ(echo["headers"].value("content-type", ""), c.expectedType);
    // curl can add an Expect header to uploads on its own and then wait for the server's go-ahead;
    // it must not appear here.
    EXPECT_FALSE(echo["headers"].contains("expect"));
  }
}

TEST_F(WebRequestTest, RefusesUnsafeHeaders) {
  struct Case {
    std::string name, value;
  };
  // A line break in a value would start a new header line, and a space or colon would break the
  // name. The length in the third row keeps the text after the zero byte. The last two headers
  // describe how the body is framed, which is the transfer's business.
  const Case cases[] = {
      {"X-Bad", "a\r\nInjected: 1"},
      {"X-Bad", "line\nbreak"},
      {"X-Bad", std::string("nul\0x", 5)},
      {"Bad Name", "v"},
      {"Bad:Name", "v"},
      {"", "v"},
      {"Content-Length", "5"},
      {"transfer-encoding", "chunked"},
  };
  WebRequest r("GET", server.url("/echo"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(r.SetRequestHeader(c.name, c.value), std::invalid_argument);
  }
  // A refused header leaves nothing behind on the request.
  EXPECT_TRUE(r.requestHeaders().empty());
  // The method is checked on construction; a space in it would split the request line.
  EXPECT_THROW(WebRequest("GE T", server.url("/ok")), std::invalid_argument);
}

// Neither the constructor nor Send throws for these. The failure arrives as a finished request, so
// callers have one place to handle it. The last address has a port above 65535.
TEST_F(WebRequestTest, BadUrlsFailAsTransfers) {
  for (std::string url : {"http://exa mple.com/", "http://[::1/", "", "ftp://127.0.0.1/x",
                          "gopher://127.0.0.1/", "http://127.0.0.1:99999/"}) {
    SCOPED_TRACE(url);
    WebRequest r("GET", url);
    Run(r, 10s);
    EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
    EXPECT_NE(r.error(), "");
  }
}

TEST_F(WebRequestTest, RedirectsToOtherSchemesAreNotFollowed) {
  auto file = rt->persistentDataPath() / "secret.txt";
  std::ofstream(file) << "secret";
  // A second server, whose only route points at a local file with known content.
  TestServer redirector;
  std::string target = "file://" + file.string();
  redirector.Get(
      "/go", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
  redirector.Start();
  WebRequest r("GET", redirector.url("/go"));
  Run(r);
  EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
  // Had the redirect been followed, the file's text would be the body.
  EXPECT_NE(Text(r.downloadHandler()->data()), "secret");
}

TEST_F(WebRequestTest, RangeHeaderAppliesToFileAndHttpUrls) {
  auto path = rt->persistentDataPath() / "range.bin";
  {
    std::ofstream out(path, std::ios::binary);
    // The same byte pattern that the server's /bytes route gives, so one expected tail serves both
    // kinds of URL.
    for (int i = 0; i < 1000; ++i) out.put(static_cast<char>(TestServer::ByteAt(i)));
  }
  std::vector<uint8_t> tail;
  for (int i = 300; i < 1000; ++i) tail.push_back(TestServer::ByteAt(i));

  for (std::string url : {"file://" + path.string(), server.url("/bytes?size=1000")}) {
    // The last byte is number 999, so the first range ends one past it. Both forms must give the
    // 700 bytes from 300 on.
    for (const char* range : {"bytes=300-1000", "bytes=300-"}) {
      SCOPED_TRACE(url + " " + range);
      WebRequest r("GET", url);
      r.SetRequestHeader("Range", range);
      EXPECT_EQ(r.GetRequestHeader("range"), range);
      Run(r);
      ASSERT_EQ(r.result(), WebRequestResult::Success) << r.error();
      EXPECT_EQ(r.downloadHandler()->data(), tail);
    }
  }
  WebRequest beyond("GET", server.url("/bytes?size=1000"));
  // Starts exactly at the size, where no byte is left to give, so the server answers 416.
  beyond.SetRequestHeader("Range", "bytes=1000-1000");
  Run(beyond);
  EXPECT_EQ(beyond.result(), WebRequestResult::ProtocolError);
  EXPECT_EQ(beyond.responseCode(), 416);

  // The next request may run on a handle these used: it asks for the whole body.
  WebRequest whole("GET", server.url("/bytes?size=1000"));
  Run(whole);
  ASSERT_EQ(whole.result(), WebRequestResult::Success) << whole.error();
  EXPECT_EQ(whole.downloadHandler()->data()->size(), 1000u);

  // Four requests reached the server: two ranges, the one past the end and the whole body. The two
  // for the file URL did not go there.
  auto seen = server.Requests("/bytes");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].Header("Range"), "bytes=300-1000");
  EXPECT_EQ(seen[1].Header("Range"), "bytes=300-");
  // The range of an earlier request must not stick to a reused handle.
  EXPECT_EQ(seen[3].Header("Range"), "");
}

TEST_F(WebRequestTest, FileUrlsReadFilesAndReportMissingOnes) {
  auto path = rt->persistentDataPath() / "whole.txt";
  std::ofstream(path) << "file body";
  WebRequest ok("GET", "file://" + path.string());
  Run(ok);
  EXPECT_EQ(ok.result(), WebRequestResult::Success);
  // A file has no HTTP status, so the code stays 0 even on success.
  EXPECT_EQ(ok.responseCode(), 0);
  EXPECT_EQ(ok.downloadHandler()->text(), "file body");

  WebRequest missing("GET", "file://" + (rt->persistentDataPath() / "absent").string());
  Run(missing);
  EXPECT_EQ(missing.result(), WebRequestResult::ConnectionError);
  EXPECT_FALSE(missing.connectionLost());  // a local file does not come back by asking again
}

TEST_F(WebRequestTest, TextReadOfInvalidUtf8ReplacesBadSequences) {
  WebRequest r("GET", server.url("/utf8-bad"));
  Run(r);
  ASSERT_EQ(r.result(), WebRequestResult::Success);
  // The raw bytes stay as they came; replacement happens in the text alone.
  EXPECT_EQ(r.downloadHandler()->data()->size(), 5u);
  // FF and FE give one mark each, A is kept, and the two bytes of the unfinished sequence share
  // one mark.
  EXPECT_EQ(r.downloadHandler()->text(), "\uFFFD\uFFFDA\uFFFD");
}

TEST_F(WebRequestTest, BodyCheckedAsItArrivesIsItsOwnTextWhenValid) {
  struct Case {
    const char* path;
    std::string text;
    size_t size;
    // Whether the text uses the body's own memory. It can only do so when nothing had to be
    // replaced.
    bool shared;
  };
  // The valid body has 1 + 3 + 3 + 1 + 4 = 12 bytes. The other has one more, the first byte of a
  // sequence that the end cuts off.
  const Case cases[] = {
      {"/utf8-split", "a中文b\xF0\x9F\x98\x80", 12, true},
      {"/utf8-split?bad=1", "a中文b\xF0\x9F\x98\x80\uFFFD", 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto handler = std::make_shared<DownloadHandlerBuffer>();
    WebRequest r("GET", server.url(c.path));
    r.SetDownloadHandler(handler);
    Run(r);
    ASSERT_EQ(r.result(), WebRequestResult::Success);
    EXPECT_EQ(handler->text(), c.text);
    // Moves the body out, which leaves the handler empty, as the last check shows.
    auto body = handler->TakeBody();
    EXPECT_EQ(body.text, c.text);
    EXPECT_EQ(body.data.size(), c.size);
    EXPECT_EQ(body.text.SharesWith(body.data), c.shared);
    EXPECT_EQ(handler->size(), 0u);
  }
}

TEST_F(WebRequestTest, LargeBodiesLiveInHugePageMemoryAndTheirTextIsMadeWhenRead) {
  constexpr uint64_t kSize = uint64_t{24} << 20;
  const std::string size = std::to_string(kSize);
  struct Case {
    std::string path;
    bool valid;
  };
  // The second case turns bad ten bytes before the end, after nearly the whole body has passed as
  // valid. The third announces its length and is bad from its sixth byte on.
  const Case cases[] = {
      {"/chunked-text?size=" + size, true},  // no length announced: the buffer grows
      {"/chunked-text?size=" + size + "&bad=" + std::to_string(kSize - 10), false},
      {"/large-text?size=" + size + "&at=5&put=ff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto handler = std::make_shared<DownloadHandlerBuffer>();
    WebRequest r("GET", server.url(c.path));
    r.SetDownloadHandler(handler);
    Run(r);
    ASSERT_EQ(r.result(), WebRequestResult::Success) << r.error();
    auto body = handler->TakeBody();
    ASSERT_EQ(body.data.size(), kSize);
    EXPECT_TRUE(AdvisedForHugePages(body.data.data()));
    EXPECT_EQ(body.text.SharesWith(body.data), c.valid);
    // A valid body is its own text at once. A bad one needs a decoded copy, which is put off until
    // somebody reads it.
    EXPECT_EQ(body.text.pending(), !c.valid);
    // The comparison reads the text and so makes it. The pending check therefore has to come
    // before this line, and the next one after it.
    EXPECT_EQ(body.text, DecodeUtf8Text(body.data.view()));
    EXPECT_FALSE(body.text.pending());
  }
}

TEST_F(WebRequestTest, LargeBodiesAreCheckedBesideTheTransfer) {
  constexpr uint64_t kSize = uint64_t{40} << 20;
  struct Case {
    const char* put;  // bytes at `at`, in hexadecimal
    uint64_t at;
    bool valid;
  };
  // The first sequence starts on the last byte before 4 MiB and has its other two bytes beyond it.
  // A check that judged the steps separately would wrongly refuse it.
  const Case cases[] = {
      {"e4b8ad", (uint64_t{4} << 20) - 1, true},  // a sequence across the helper's steps
      {"ff", uint64_t{20} << 20, false},
      {"e4", kSize - 1, false},  // cut short by the end of the body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.put);
    auto handler = std::make_shared<DownloadHandlerBuffer>();
    WebRequest r("GET", server.url("/large-text?size=" + std::to_string(kSize) +
                                   "&at=" + std::to_string(c.at) + "&put=" + c.put));
    r.SetDownloadHandler(handler);
    Run(r);
    ASSERT_EQ(r.result(), WebRequestResult::Success) << r.error();
    auto body = handler->TakeBody();
    ASSERT_EQ(body.data.size(), kSize);
    EXPECT_EQ(body.text.SharesWith(body.data), c.valid);
    EXPECT_EQ(body.text, DecodeUtf8Text(body.data.view()));
  }
}

// The body check agrees with the decoder on every input, however the input is cut into pieces:
// a valid body is exactly one the decoder leaves unchanged.
TEST(DecodeUtf8Text, PiecewiseCheckAgreesWithTheDecoder) {
  // Bytes around every boundary of the encoding, so that random strings hit the edge cases.
  const unsigned char alphabet[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                    0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                    0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  // A fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 random(20261222);
  // Lengths run from 0 to 12, so the empty string is covered and several sequences can follow one
  // another.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1), length(0, 12);
  for (int n = 0; n < 20000; ++n) {
    std::string s(length(random), '\0');
    for (auto& c : s) c = static_cast<char>(alphabet[pick(random)]);
    bool whole = false;
    size_t prefix = ValidUtf8Prefix(s, true, whole);
    ASSERT_EQ(whole, DecodeUtf8Text(s) == s) << testing::PrintToString(s);
    // The prefix covers the string exactly when the string is valid.
    ASSERT_EQ(whole, prefix == s.size()) << testing::PrintToString(s);
    // Both ends are included: nothing has arrived yet, and everything has arrived before the final
    // call.
    for (size_t cut = 0; cut <= s.size(); ++cut) {
      // As the handler does: check what has arrived, then go on from where the check stopped.
      bool valid = true;
      size_t checked = ValidUtf8Prefix(std::string_view(s).substr(0, cut), false, valid);
      // Goes on from the checked position, not from the cut. With E4 B8 | AD the first call stops
      // at 0, so the second sees all three bytes. A string already found bad is not looked at
      // again, as the second call would overwrite the verdict.
      if (valid) checked += ValidUtf8Prefix(std::string_view(s).substr(checked), true, valid);
      ASSERT_EQ(valid, whole) << testing::PrintToString(s) << " cut at " << cut;
    }
  }
}

TEST(DecodeUtf8Text, ValidPrefixWaitsForACutSequenceUnlessFinal) {
  struct Case {
    std::string in;
    bool final;
    // The number of leading bytes known to be good; bytes held back or bad are not counted.
    size_t prefix;
    bool valid;
  };
  // ED A0 is refused without waiting for more, since no valid character starts that way. E4 B8 can
  // still become one, so its verdict depends on whether more may come. The row of forty letters
  // has to stop exactly before its bad byte.
  const Case cases[] = {
      {"ab\xE4\xB8", false, 2, true},   // the rest may come
      {"ab\xE4\xB8", true, 2, false},   // it will not
      {"ab\xE4\x41", false, 2, false},  // already ill-formed
      {"a中文", true, 7, true},          {std::string(40, 'x') + "\xFF", false, 40, false},
      {"\xED\xA0\x80", false, 0, false},  // surrogate
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if the function does not
    // set it.
    bool valid = !c.valid;
    EXPECT_EQ(ValidUtf8Prefix(c.in, c.final, valid), c.prefix) << c.in;
    EXPECT_EQ(valid, c.valid) << c.in;
  }
}

TEST(DecodeUtf8Text, PiecewiseDecodingStopsBeforeACutSequence) {
  std::string out;
  // Returns the bytes used up, here 2 of 4. The caller keeps the rest and passes it again with
  // what follows, as the next call does with the complete sequence.
  EXPECT_EQ(AppendUtf8Text("ab\xE4\xB8", out, false), 2u);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(AppendUtf8Text("\xE4\xB8\xAD", out, false), 3u);
  EXPECT_EQ(out, "ab中");
  // E4 cannot be continued by A, so it becomes a mark and A is kept; both bytes are used up.
  EXPECT_EQ(AppendUtf8Text("\xE4\x41", out, false), 2u);  // already invalid: not held back
  EXPECT_EQ(out, "ab中\uFFFDA");
  // Nothing more will come, so the two bytes of the cut sequence become a single mark and count as
  // used.
  EXPECT_EQ(AppendUtf8Text("\xF0\x9F", out, true), 2u);
  EXPECT_EQ(out, "ab中\uFFFDA\uFFFD");
}

TEST(DecodeUtf8Text, ReplacesEachMaximalBadSubpartOnce) {
  struct Case {
    std::string in, out;
  };
  // Bytes that could start a valid character share one mark; a byte that cannot continue one gets
  // its own. E4 B8 gives one mark, whereas ED A0 80 gives three, since A0 may not follow ED and
  // neither A0 nor 80 can start a character. A zero byte is valid text and is kept.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xC0\x80", "\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE4\xB8", "\uFFFD"},                  // truncated at the end
      {"\xE4\xB8"
       "x",
       "\uFFFDx"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8Text(c.in), c.out) << c.in;
}

TEST_F(WebRequestTest, StreamHandlerHandsDataOverAndHoldsTheTransfer) {
  constexpr size_t kSize = 8u << 20;
  constexpr size_t kCapacity = 64u << 10;
  // Half of the pause below, so a watchdog that counted the time in which the reader holds the
  // transfer would end it.
  rt->settings().webStallSeconds = 0.3;
  auto stream = std::make_shared<DownloadHandlerStream>(kCapacity);
  WebRequest r("GET", server.url("/bytes?size=" + std::to_string(kSize)));
  r.SetDownloadHandler(stream);
  r.Send();

  // Not taking anything for longer than the stall time: the transfer waits for us, bounded.
  ASSERT_TRUE(PumpUntil([&] { return stream->pending() > 0; }, 10s));
  std::this_thread::sleep_for(600ms);
  // A frame, so that an end reached during the pause would show in isDone.
  rt->player().Step();
  EXPECT_FALSE(r.isDone());
  const size_t maxPending = kCapacity + (512u << 10);  // plus one piece of curl's buffer
  EXPECT_LE(stream->pending(), maxPending);
  EXPECT_LE(r.downloadedBytes(), maxPending);

  std::vector<uint8_t> all;
  size_t largest = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Measured before taking, when the buffer is at its fullest.
        largest = std::max(largest, stream->pending());
        stream->Take(all);
        return r.isDone();
      },
      30s));
  // Data can arrive between the last Take in the loop and the end of the transfer, so the rest is
  // collected here.
  stream->Take(all);
  EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
  EXPECT_LE(largest, maxPending);
  ASSERT_EQ(all.size(), kSize);
  EXPECT_EQ(stream->received(), kSize);
  // Samples about two thousand places. The odd step drifts against blocks of 4096 bytes, so a
  // piece that is lost, repeated or out of place shows up.
  for (size_t i = 0; i < kSize; i += 4099) ASSERT_EQ(all[i], TestServer::ByteAt(i)) << i;
  // What was taken is gone; a stream handler has no whole body to offer.
  EXPECT_FALSE(stream->data().has_value());
}

// Takes pieces until their total passes 100 bytes, then refuses. The count includes the refused
// piece. Its error text must turn up in the request's error.
class RefusingHandler : public DownloadHandler {
 public:
  Receive ReceiveData(const uint8_t*, size_t size) override {
    seen += size;
    return seen > 100 ? Receive::Refused : Receive::Taken;
  }
  std::string error() const override { return "too much"; }
  size_t seen = 0;
};

TEST_F(WebRequestTest, RefusedBodyIsADataProcessingError) {
  WebRequest r("GET", server.url("/bytes?size=100000"));
  r.SetDownloadHandler(std::make_shared<RefusingHandler>());
  Run(r);
  EXPECT_EQ(r.result(), WebRequestResult::DataProcessingError);
  EXPECT_NE(r.error().find("too much"), std::string::npos) << r.error();
}

// Bodies past a handler's limit stop on the transfer thread: the handler never holds more than the
// limit, and a length announced past it stops the transfer before any byte is kept.
TEST_F(WebRequestTest, InMemoryBodyPastItsLimitIsRefused) {
  constexpr uint64_t kLimit = uint64_t{1} << 20;
  struct Case {
    const char* name;
    std::string path;
    // A limit on the handler goes before the setting.
    std::optional<uint64_t> handlerLimit;  // none: the Runtime's webBodyLimit
    WebRequestResult result;
    bool nothingKept;
  };
  // Without an announced length, bytes up to the limit may already be held when the refusal comes.
  // With one, nothing is kept. A body of exactly the limit passes and one byte more does not. The
  // error page is dropped for its size, yet the result stays a protocol error, so the status is
  // not hidden.
  const Case cases[] = {
      {"endless body", "/endless", kLimit, WebRequestResult::DataProcessingError, false},
      {"announced past the limit", "/bytes?size=" + std::to_string(4 * kLimit), kLimit,
       WebRequestResult::DataProcessingError, true},
      {"one byte past the setting", "/bytes?size=" + std::to_string(kLimit + 1), std::nullopt,
       WebRequestResult::DataProcessingError, true},
      {"exactly the setting", "/bytes?size=" + std::to_string(kLimit), std::nullopt,
       WebRequestResult::Success, false},
      {"error page past the limit keeps its status", "/notfound", 4,
       WebRequestResult::ProtocolError, true},
  };
  rt->settings().webBodyLimit = kLimit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto handler = std::make_shared<DownloadHandlerBuffer>();
    handler->set_maxBytes(c.handlerLimit);
    WebRequest r("GET", server.url(c.path));
    r.SetDownloadHandler(handler);
    Run(r);
    EXPECT_EQ(r.result(), c.result) << r.error();
    EXPECT_LE(handler->size(), kLimit);
    EXPECT_LE(r.downloadedBytes(), kLimit);
    if (c.nothingKept) {
      EXPECT_EQ(handler->size(), 0u);
      EXPECT_EQ(r.downloadedBytes(), 0u);
    }
    if (c.result == WebRequestResult::DataProcessingError) {
      // The message names the limit that applied: the handler's own, or else the setting.
      std::string limit = std::to_string(c.handlerLimit.value_or(kLimit));
      EXPECT_NE(r.error().find("response body larger than " + limit + " bytes"), std::string::npos)
          << r.error();
    } else if (c.result == WebRequestResult::ProtocolError) {
      EXPECT_EQ(r.responseCode(), 404);
    } else {
      // The one successful case is a body of exactly the limit.
      EXPECT_EQ(handler->size(), kLimit);
    }
  }
  // The endless answer ended when the client closed: the server wrote little past the limit
  // (what the sockets buffer), not an endless body.
  ASSERT_TRUE(PumpUntil([&] { return server.OpenStreams() == 0; }, 10s));
  EXPECT_LT(server.StreamedBytes(), kLimit + (uint64_t{64} << 20));
}

TEST_F(WebRequestTest, StreamHandlerStopsAtItsLimit) {
  auto file = rt->persistentDataPath() / "thousand.bin";
  std::ofstream(file, std::ios::binary) << std::string(1000, 'f');
  struct Case {
    const char* name;
    std::string url;
    const char* range;
    uint64_t maxBytes;
    // A separate bound for an answer that is the whole resource instead of the part asked for.
    // Without it, maxBytes applies.
    std::optional<uint64_t> wholeMaxBytes;
    bool ok;
    uint64_t received;  // when ok: exactly; otherwise at most
  };
  // Bytes 99000 to 99999 are 1000 bytes, just what the part may have. Starting at 98000 gives
  // 2000, which is refused although it is far below the whole limit: a partial answer is measured
  // against the part. The file range covers bytes 300 to 999, which makes 700.
  const Case cases[] = {
      {"announced past the limit", "/bytes?size=100000", nullptr, 1000, std::nullopt, false, 0},
      {"endless body", "/endless?size=4096", nullptr, 100000, std::nullopt, false, 100000},
      {"the range asked for", "/bytes?size=100000", "bytes=99000-100000", 1000, 100000, true, 1000},
      {"partial answer past the part", "/bytes?size=100000", "bytes=98000-100000", 1000, 100000,
       false, 0},
      {"whole answer within the whole limit", "/bytes?size=5000", nullptr, 1000, 5000, true, 5000},
      {"whole answer past it", "/bytes?size=5001", nullptr, 1000, 5000, false, 0},
      {"file range ending past the file", "file://" + file.string(), "bytes=300-1000", 700, 1000,
       true, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = std::make_shared<DownloadHandlerStream>();
    stream->SetMaxBytes(c.maxBytes, c.wholeMaxBytes);
    WebRequest r("GET", c.url.starts_with("file:") ? c.url : server.url(c.url));
    if (c.range) r.SetRequestHeader("Range", c.range);
    r.SetDownloadHandler(stream);
    std::vector<uint8_t> all;
    r.Send();
    // The data is taken on each frame, since a full stream buffer would hold the transfer and it
    // would not end.
    ASSERT_TRUE(PumpUntil([&] {
      stream->Take(all);
      return r.isDone();
    }));
    stream->Take(all);
    EXPECT_EQ(r.result(), c.ok ? WebRequestResult::Success : WebRequestResult::DataProcessingError)
        << r.error();
    EXPECT_EQ(stream->tooLarge(), !c.ok);
    if (c.ok) {
      EXPECT_EQ(stream->received(), c.received);
    } else {
      EXPECT_LE(stream->received(), c.received);
      EXPECT_NE(r.error().find("response body larger than"), std::string::npos) << r.error();
    }
    // What was handed over and what was counted agree, also after a refusal.
    EXPECT_EQ(all.size(), stream->received());
  }
}

TEST_F(WebRequestTest, HandlerServesOneRequestAtATimeAndStartsFreshEachTime) {
  rt->settings().webStallSeconds = 5;
  auto shared = std::make_shared<DownloadHandlerBuffer>();
  WebRequest first("GET", server.url("/slow?chunks=3&size=10&ms=100"));
  first.SetDownloadHandler(shared);
  first.Send();
  WebRequest second("GET", server.url("/ok"));
  second.SetDownloadHandler(shared);
  // The first request is still using the handler, and two transfers would mix their bytes in it.
  EXPECT_THROW(second.Send(), std::logic_error);
  ASSERT_TRUE(PumpUntil([&] { return first.isDone(); }));
  // Three pieces of ten bytes: the refused Send did not disturb the body being received.
  EXPECT_EQ(shared->size(), 30u);

  WebRequest third("GET", server.url("/ok"));
  third.SetDownloadHandler(shared);
  Run(third);
  // Only the new body is there; the 30 bytes of the first request were cleared.
  EXPECT_EQ(shared->text(), "hello");
}

TEST_F(WebRequestTest, RequestIsSentOnceAndFrozenAfterSend) {
  WebRequest r("GET", server.url("/ok"));
  Run(r);
  // A finished request cannot be used again, and its settings can no longer change.
  EXPECT_THROW(r.Send(), std::logic_error);
  EXPECT_THROW(r.SetRequestHeader("X", "y"), std::logic_error);
  EXPECT_THROW(r.set_timeout(3), std::logic_error);
  EXPECT_EQ(server.Hits("/ok"), 1);
}

TEST_F(WebRequestTest, ReleaseAbortsAndFreesTheHandler) {
  // Longer than the waits below, so the abort ends the request and not the watchdog.
  rt->settings().webStallSeconds = 30;
  auto r = std::make_unique<WebRequest>("GET", server.url("/stall"));
  // Watches the handler that the request made for itself, without keeping it alive.
  std::weak_ptr<DownloadHandler> handler = r->downloadHandler();
  r->Send();
  // Waits for the first five bytes, so the release hits a transfer that is under way.
  ASSERT_TRUE(PumpUntil([&] { return r->downloadedBytes() == 5; }));
  r->Release();
  EXPECT_EQ(r->downloadHandler(), nullptr);
  // Waited for rather than checked at once, as the transfer may still hold the handler for a
  // moment after the release.
  EXPECT_TRUE(PumpUntil([&] { return handler.expired(); }, 5s));
  EXPECT_TRUE(PumpUntil([&] { return r->isDone(); }, 5s));
  EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");
  // An abort was asked for, so it does not invite another attempt.
  EXPECT_FALSE(r->connectionLost());
  r.reset();
}

TEST_F(WebRequestTest, RuntimeTeardownEndsTransfersInFlight) {
  auto r = std::make_unique<WebRequest>("GET", server.url("/hang"));
  r->Send();
  // Makes sure that the request has reached the server before the Runtime goes.
  ASSERT_TRUE(PumpUntil([&] { return server.Hits("/hang") == 1; }));
  // The request outlives its Runtime and must still report an end. The fixture's own reset
  // afterwards finds nothing left to do.
  rt.reset();
  EXPECT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
  r.reset();
}

TEST_F(WebRequestTest, DoneResumesAwaitingTasks) {
  // The URL is taken by value, so the coroutine keeps its own copy across the wait; a reference to
  // the caller's temporary would dangle.
  auto fetch = [](std::string url) -> Task<std::string> {
    WebRequest r("GET", url);
    r.Send();
    co_await r.Done();
    co_return *r.downloadHandler()->text();
  };
  auto task = fetch(server.url("/ok"));
  ASSERT_TRUE(PumpUntil([&] { return task.IsCompleted(); }));
  EXPECT_EQ(task.Result(), "hello");

  // Awaiting a request that was never sent fails instead of waiting forever.
  auto unsent = []() -> Task<int> {
    WebRequest r("GET", "http://127.0.0.1:1/");
    co_await r.Done();
    co_return 1;
  }();
  // Complete without a single frame; the stored exception comes out when the result is asked for.
  ASSERT_TRUE(unsent.IsCompleted());
  EXPECT_THROW(unsent.Result(), std::logic_error);
}

TEST_F(WebRequestTest, FormsAreSentAsMultipart) {
  auto file = rt->persistentDataPath() / "up.txt";
  std::ofstream(file) << "from disk";
  auto form = std::make_shared<WebForm>();
  form->AddField("name", "value")
      .AddBinaryData("blob", {0x41, 0x42, 0x43})
      .AddBinaryData("pic", {1, 2}, "p.png", "image/png")
      .AddFile("doc", file);
  WebRequest r("POST", server.url("/echo"));
  r.SetForm(form);
  Run(r);
  ASSERT_EQ(r.result(), WebRequestResult::Success) << r.error();
  auto echo = nlohmann::json::parse(*r.downloadHandler()->text());
  EXPECT_EQ(echo["method"], "POST");
  // rfind from position 0 tests only the start of the value, as a boundary follows the type.
  EXPECT_EQ(echo["headers"]["content-type"].get<std::string>().rfind("multipart/form-data", 0), 0u);
  // Keyed by name, so the order in which the server lists the parts does not matter.
  std::map<std::string, nlohmann::json> parts;
  for (const auto& p : echo["files"]) parts[p["name"]] = p;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts["name"]["content"], "value");
  EXPECT_EQ(parts["name"]["filename"], "");
  EXPECT_EQ(parts["blob"]["content"], "ABC");
  // Bytes added without a file name or type get these defaults, while a file on disk brings the
  // last part of its path.
  EXPECT_EQ(parts["blob"]["filename"], "file.dat");
  EXPECT_EQ(parts["blob"]["contentType"], "application/octet-stream");
  EXPECT_EQ(parts["pic"]["filename"], "p.png");
  EXPECT_EQ(parts["pic"]["contentType"], "image/png");
  EXPECT_EQ(parts["doc"]["content"], "from disk");
  EXPECT_EQ(parts["doc"]["filename"], "up.txt");
}

// Names, file names and types go into a part's header lines, where a line break would begin
// another header. A value is part of the body and may contain one.
TEST(WebForm, RefusesLineBreaksInPartHeaders) {
  WebForm form;
  EXPECT_THROW(form.AddField("a\r\nb", "v"), std::invalid_argument);
  EXPECT_THROW(form.AddBinaryData("f", {}, "x\ny"), std::invalid_argument);
  EXPECT_THROW(form.AddBinaryData("f", {}, "x", "text/plain\r\nX: 1"), std::invalid_argument);
  EXPECT_NO_THROW(form.AddField("ok", "a\r\nvalue may hold line breaks"));
  // The refused calls added no part.
  EXPECT_EQ(form.parts().size(), 1u);
}

TEST_F(WebRequestTest, MissingFormFileFailsTheSend) {
  auto form = std::make_shared<WebForm>();
  // Naming an absent file is accepted here; it is Send that throws.
  form->AddFile("doc", rt->persistentDataPath() / "absent.txt");
  WebRequest r("POST", server.url("/echo"));
  r.SetForm(form);
  EXPECT_THROW(r.Send(), std::runtime_error);
  // The failed Send does not count as one.
  EXPECT_FALSE(r.sent());
}

TEST_F(WebRequestTest, ManyRequestsRunAtOnce) {
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < 24; ++i) {
    // Each size differs by one byte, so a body delivered to the wrong request shows in its count.
    requests.push_back(WebRequest::Get(server.url("/bytes?size=" + std::to_string(1000 + i))));
    requests.back()->Send();
  }
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
  }));
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(requests[i]->result(), WebRequestResult::Success);
    EXPECT_EQ(requests[i]->downloadedBytes(), static_cast<uint64_t>(1000 + i));
  }
}

}  // namespace
}  // namespace hs
