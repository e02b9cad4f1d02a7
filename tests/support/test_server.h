// A fault-injecting HTTP(S) server on 127.0.0.1 for tests (cpp-httplib), started and stopped by the
// test that owns it, and a self-signed certificate made at test time.
//
//   hs::test::TestServer server;               // or TestServer(cert) for HTTPS
//   server.AddStandardRoutes();                // and/or server.Get("/x", handler)
//   server.Start();                            // a free port on 127.0.0.1
//   Http::Get(server.url("/ok")) ...
//   EXPECT_EQ(server.Hits("/ok"), 1);
//
// Standard routes (all bounded in time; every wait ends when the server stops):
//   GET  /ok                  200 "hello" (text/plain)
//   GET  /notfound            404 "not found" (text/plain)
//   GET  /html500             500 "<html><body>server error</body></html>"
//   GET  /stall               200 with a Content-Length, 5 bytes of body, then nothing for
//                             ?seconds= (default: until the server stops), then the connection
//                             closes
//   GET  /hang                no answer at all for ?seconds= (default: until the server stops)
//   GET  /slow                ?chunks=N (10) pieces of ?size=S (100) bytes, ?ms=M (50) apart
//   GET  /bytes               ?size=N bytes of the pattern ByteAt(i), with Content-Length and one
//                             byte range honoured as RFC 9110 says (ServeBytes)
//   GET, POST /flaky              500 for the first ?fail=K (1) requests to it, then 200
//   "recovered" any  /echo                200 JSON: method, path, query, headers (lower-case
//   names), body,
//                             bodySize, files (multipart parts: name, filename, contentType,
//                             content)
//   GET  /endless             ?size=S (65536) bytes at a time without end and without a
//                             Content-Length, until the client closes or the server stops;
//                             StreamedBytes() counts what it wrote
//   resetUrl()                a raw listener that reads the request and resets the connection
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hs {
class Runtime;
}

namespace hs::test {

// A self-signed certificate (EC P-256) for "localhost" and 127.0.0.1, and its key.
class SelfSignedCertificate {
 public:
  explicit SelfSignedCertificate(const std::string& commonName = "localhost");
  ~SelfSignedCertificate();
  SelfSignedCertificate(const SelfSignedCertificate&) = delete;
  SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }
  // The certificate as the server sends it.
  const std::vector<uint8_t>& der() const { return der_; }
  std::string pem() const;

 private:
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::vector<uint8_t> der_;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  httplib::Headers headers;
  std::chrono::steady_clock::time_point at;
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

class TestServer {
 public:
  TestServer();                                            // HTTP
  explicit TestServer(const SelfSignedCertificate& cert);  // HTTPS
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Routes; add them before Start.
  TestServer& Get(const std::string& pattern, httplib::Server::Handler handler);
  TestServer& Post(const std::string& pattern, httplib::Server::Handler handler);
  TestServer& Put(const std::string& pattern, httplib::Server::Handler handler);
  TestServer& Delete(const std::string& pattern, httplib::Server::Handler handler);
  void AddStandardRoutes();
  httplib::Server& server() { return *server_; }

  // How long a connection may wait for the client's next bytes (the TLS handshake included) before
  // the server drops it; 5 s unless set before Start.
  void SetReadTimeout(std::chrono::seconds timeout) { readTimeout_ = timeout; }
  // Binds a free port on 127.0.0.1 and serves on a thread of its own until Stop (or destruction).
  void Start();
  void Stop();

  bool https() const { return https_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https:// for an HTTPS server).
  std::string url(std::string_view path) const;
  std::string resetUrl() const;

  // Requests as they arrived (before their handler ran), and counts of them.
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(const std::string& path) const;
  int Hits(const std::string& path) const;
  int TotalHits() const;
  int Resets() const { return resets_.load(); }
  // Bytes written by /endless so far, and how many of its answers are still being written.
  uint64_t StreamedBytes() const { return streamed_.load(); }
  int OpenStreams() const { return openStreams_.load(); }
  void ClearRecords();

  // Waits up to `d`, or less when the server stops; for handlers that must not outlive the test.
  // Returns false when the server is stopping.
  bool Sleep(std::chrono::milliseconds d);
  bool stopping() const { return stopping_.load(); }

  // The byte at offset i of /bytes.
  static uint8_t ByteAt(uint64_t i) { return static_cast<uint8_t>((i * 31 + 7) % 251); }
  // Fills `out` with the pattern from `offset` on (fast: it repeats every 251 bytes).
  static void FillPattern(uint64_t offset, char* out, size_t n);
  // Fills `out` with the bytes from `offset` on of a sequence that repeats every `period` bytes;
  // `table` holds many periods of it from its start, so a fill is a few copies.
  static void FillRepeating(std::string_view table, size_t period, uint64_t offset, char* out,
                            size_t n);

  // Answers with `size` bytes made by `fill(offset, out, n)`: 200 with a Content-Length, or for one
  // "Range: bytes=a-b", "bytes=a-" or "bytes=-n" a 206 with that part (an end past the last byte
  // reaches the end), or 416 when the start is past the end. The server leaves ranges to routes:
  // cpp-httplib 0.11's own range handling does not clamp an end past the last byte.
  using Filler = std::function<void(uint64_t offset, char* out, size_t n)>;
  static void ServeBytes(const httplib::Request& req, httplib::Response& res, uint64_t size,
                         Filler fill = FillPattern,
                         const std::string& contentType = "application/octet-stream");

 private:
  void StartResetListener();
  void ResetLoop();

  bool https_ = false;
  std::chrono::seconds readTimeout_{5};
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedRequest> records_;
  std::map<std::string, int> flakyCounts_;
  std::atomic<uint64_t> streamed_{0};
  std::atomic<int> openStreams_{0};

  int resetFd_ = -1;
  int resetPort_ = 0;
  std::thread resetThread_;
  std::atomic<int> resets_{0};
};

// Runs `body` in a forked child inside a network namespace of its own (loopback up, ICMP echo
// sockets allowed for every group, and ICMP echo answers switched off when `ignoreEcho`), and
// returns the text it produced. None when the system allows no private namespace (the caller
// skips). The child never reaches any network but its own loopback.
std::optional<std::string> RunInPrivateNetwork(
    const std::function<std::string()>& body, bool ignoreEcho = false,
    std::chrono::seconds limit = std::chrono::seconds(30));

// A Runtime for tests against a test server: manual clock, captured log, two workers, and a local
// area network whatever the machine's interfaces say.
std::unique_ptr<Runtime> MakeNetworkRuntime();

// Steps the current Runtime's frame loop (manual clock, `dt` per frame) until `done` holds or the
// real-time `limit` passes; returns whether `done` holds.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20), float dt = 1.0f / 60);

}  // namespace hs::test
