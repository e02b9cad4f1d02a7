#include "support/test_server.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/web/reachability.h"

namespace hs::test {

namespace {

// Turns a failed OpenSSL step into an exception, so a test stops at the step that broke rather
// than at a later handshake.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// An absent parameter gives `fallback`; one that is present but does not start with a number makes
// std::stoi throw.
int IntParam(const httplib::Request& req, const char* name, int fallback) {
  if (!req.has_param(name)) return fallback;
  return std::stoi(req.get_param_value(name));
}

}  // namespace

// ---- SelfSignedCertificate --------------------------------------------------------------------

SelfSignedCertificate::SelfSignedCertificate(const std::string& commonName) {
  // Builds the certificate in memory: key, fields, subjectAltName, signature, then the DER copy.
  // The signature covers the fields as they are when it is made, so a new field must be set before
  // X509_sign.
  key_ = EVP_EC_gen("P-256");
  Require(key_ != nullptr, "key generation failed");
  cert_ = X509_new();
  Require(cert_ != nullptr, "X509_new failed");
  // The version field counts from zero, so 2 means X.509 v3, the version that allows the extension
  // added below.
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
  // Validity runs from one hour ago to 24 hours ahead; the hour back tolerates a small clock
  // difference.
  X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 3600L * 24);
  X509_set_pubkey(cert_, key_);
  // The name belongs to the certificate and is edited in place, so it is not freed here. Using it
  // as issuer as well is what makes the certificate self-signed.
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert_, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
  // url() addresses the server by IP, and host name checks match an IP address against IP entries,
  // not DNS ones, so both kinds are listed.
  std::string san = "DNS:" + commonName + ",IP:127.0.0.1";
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
  Require(ext != nullptr, "subjectAltName");
  X509_add_ext(cert_, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
  Require(X509_sign(cert_, key_, EVP_sha256()) > 0, "signing failed");
  // DER encoding takes two calls: with a null target it only reports the length, then it writes
  // into the sized buffer. The second call moves the pointer it is given past the end, hence the
  // separate `out`.
  int len = i2d_X509(cert_, nullptr);
  Require(len > 0, "DER encoding failed");
  der_.resize(static_cast<size_t>(len));
  unsigned char* out = der_.data();
  i2d_X509(cert_, &out);
}

SelfSignedCertificate::~SelfSignedCertificate() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

std::string SelfSignedCertificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert_);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so the text must be copied before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// ---- RecordedRequest --------------------------------------------------------------------------

std::string RecordedRequest::Header(const std::string& name) const {
  // A missing header and one with an empty value both come back as an empty string.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// ---- TestServer -------------------------------------------------------------------------------

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()) {}

TestServer::TestServer(const SelfSignedCertificate& cert)
    : https_(true), server_(std::make_unique<httplib::SSLServer>(cert.cert(), cert.key())) {
  // httplib reports a rejected certificate or key only through is_valid(), so it is checked here
  // rather than left to fail in Start.
  if (!server_->is_valid()) throw std::runtime_error("test server: invalid TLS set-up");
}

TestServer::~TestServer() {
  Stop();
}

TestServer& TestServer::Get(const std::string& pattern, httplib::Server::Handler handler) {
  server_->Get(pattern, std::move(handler));
  return *this;
}
TestServer& TestServer::Post(const std::string& pattern, httplib::Server::Handler handler) {
  server_->Post(pattern, std::move(handler));
  return *this;
}
TestServer& TestServer::Put(const std::string& pattern, httplib::Server::Handler handler) {
  server_->Put(pattern, std::move(handler));
  return *this;
}
TestServer& TestServer::Delete(const std::string& pattern, httplib::Server::Handler handler) {
  server_->Delete(pattern, std::move(handler));
  return *this;
}

// Waits up to `d` and returns true when the whole time passed, false when the server began
// stopping. The predicate also covers a stop that came before the wait, which then returns at
// once.
bool TestServer::Sleep(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void TestServer::AddStandardRoutes() {
  Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  Get("/notfound", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
  Get("/html500", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html><body>server error</body></html>", "text/html");
  });
  // Promises 1000 bytes, sends 5, then goes silent: the client has a status, headers and some
  // data, but no end. httplib calls the provider again with offset 5, and that call does the
  // waiting.
  Get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
    int seconds = IntParam(req, "seconds", 3600);
    res.set_content_provider(1000, "application/octet-stream",
                             [this, seconds](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 sink.write("12345", 5);
                                 return true;
                               }
                               Sleep(std::chrono::seconds(seconds));
                               return false;  // closes the connection short of its length
                             });
  });
  // Unlike /stall, this waits before the handler returns, so the client does not even get a status
  // line until the delay ends.
  Get("/hang", [this](const httplib::Request& req, httplib::Response& res) {
    Sleep(std::chrono::seconds(IntParam(req, "seconds", 3600)));
    res.set_content("late", "text/plain");
  });
  // Sends `chunks` pieces of `size` bytes with a pause before each. By default that is 10 pieces
  // of 100 bytes, 50 ms apart: 1000 bytes in no less than half a second. The declared length is
  // the exact product, so whole pieces fill it.
  Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
    int chunks = IntParam(req, "chunks", 10);
    int size = IntParam(req, "size", 100);
    int ms = IntParam(req, "ms", 50);
    res.set_content_provider(static_cast<size_t>(chunks) * static_cast<size_t>(size),
                             "application/octet-stream",
                             [this, size, ms](size_t, size_t, httplib::DataSink& sink) {
                               if (!Sleep(std::chrono::milliseconds(ms))) return false;
                               std::string piece(static_cast<size_t>(size), 'x');
                               return sink.write(piece.data(), piece.size());
                             });
  });
  Get("/endless", [this](const httplib::Request& req, httplib::Response& res) {
    // Streaming happens after this handler has returned, so the provider shares ownership of the
    // block instead of referring to a local.
    auto piece =
        std::make_shared<std::string>(static_cast<size_t>(IntParam(req, "size", 65536)), 'x');
    // Counted up here and down in the release callback, which httplib runs when it is done with
    // the response, whether the stream succeeded or not. streamed_ grows only after a write that
    // succeeded.
    openStreams_.fetch_add(1);
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, piece](size_t, httplib::DataSink& sink) {
          if (stopping() || !sink.write(piece->data(), piece->size())) return false;
          streamed_.fetch_add(piece->size());
          return true;
        },
        [this](bool) { openStreams_.fetch_sub(1); });
  });
  Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
    uint64_t size = req.has_param("size") ? std::stoull(req.get_param_value("size")) : 1024;
    ServeBytes(req, res, size);
  });
  // Fails the first `fail` requests, then recovers. `seen` is the count before this request, so
  // with fail=2 the values 0 and 1 give status 500 and 2 gives "recovered". The count is kept per
  // path without the query, so GET and POST share it, and it lasts until ClearRecords.
  auto flaky = [this](const httplib::Request& req, httplib::Response& res) {
    int fail = IntParam(req, "fail", 1);
    int seen;
    {
      std::lock_guard lock(mutex_);
      seen = flakyCounts_[req.path]++;
    }
    if (seen < fail) {
      res.status = 500;
      res.set_content("try again", "text/plain");
    } else {
      res.set_content("recovered", "text/plain");
    }
  };
  Get("/flaky", flaky);
  Post("/flaky", flaky);
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json j;
    j["method"] = req.method;
    j["path"] = req.path;
    j["target"] = req.target;
    j["query"] = nlohmann::json::object();
    for (const auto& [k, v] : req.params) j["query"][k] = v;
    j["headers"] = nlohmann::json::object();
    for (const auto& [k, v] : req.headers) {
      // Names are lowered so a test can look them up without knowing how the client spelled them.
      // When a header is repeated, the last one visited stays.
      std::string lower = k;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      j["headers"][lower] = v;
    }
    j["body"] = req.body;
    // The byte count is taken from the raw body, so it stays exact even when the text in "body" is
    // altered by the replacement below.
    j["bodySize"] = req.body.size();
    j["files"] = nlohmann::json::array();
    for (const auto& [key, file] : req.files) {
      j["files"].push_back({{"name", file.name},
                            {"filename", file.filename},
                            {"contentType", file.content_type},
                            {"content", file.content}});
    }
    // JSON text must be UTF-8, and dump() throws on other bytes by default; the replace handler
    // substitutes them, so a binary body still gets an answer.
    res.set_content(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
  };
  Get("/echo", echo);
  Post("/echo", echo);
  Put("/echo", echo);
  Delete("/echo", echo);
}

// Copies from a table that repeats every `period` bytes, as if it went on forever. Each round
// starts at the offset's place within one period, so the table must hold at least one period, and
// a longer one means fewer copies. With period 251, offset 1000 starts at table index 247.
void TestServer::FillRepeating(std::string_view table, size_t period, uint64_t offset, char* out,
                               size_t n) {
  while (n > 0) {
    size_t at = static_cast<size_t>(offset % period);
    size_t take = std::min(n, table.size() - at);
    std::memcpy(out, table.data() + at, take);
    out += take;
    offset += take;
    n -= take;
  }
}

void TestServer::FillPattern(uint64_t offset, char* out, size_t n) {
  // Built once, on first use, and shared by later calls; initialization of a local static is
  // thread-safe. It holds 1024 periods, so a copy can cover about 256 KB at a time.
  static const std::string table = [] {
    std::string p(251 * 1024, '\0');
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(ByteAt(i));
    return p;
  }();
  FillRepeating(table, 251, offset, out, n);
}

// Answers with `size` generated bytes, or with the single range asked for. For size 100,
// "bytes=10-19" gives 10 bytes, "bytes=-5" gives 95 to 99, and "bytes=50-500" is cut to 50 to 99.
// A header listing several ranges is ignored and the whole body is sent.
void TestServer::ServeBytes(const httplib::Request& req, httplib::Response& res, uint64_t size,
                            Filler fill, const std::string& contentType) {
  uint64_t first = 0, last = size ? size - 1 : 0;
  bool ranged = false;
  std::string range = req.get_header_value("Range");
  if (range.rfind("bytes=", 0) == 0 && range.find(',') == std::string::npos) {
    std::string spec = range.substr(6);
    auto dash = spec.find('-');
    if (dash != std::string::npos) {
      std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
      try {
        if (a.empty() && !b.empty()) {  // the last n bytes
          uint64_t n = std::stoull(b);
          first = n >= size ? 0 : size - n;
          ranged = true;
        } else if (!a.empty()) {
          first = std::stoull(a);
          if (!b.empty()) last = std::min<uint64_t>(std::stoull(b), last);
          ranged = true;
        }
      } catch (const std::exception&) {
        ranged = false;
      }
    }
  }
  // Catches a start at or past the end, a reversed range such as 5-3, "bytes=-0", and a range on
  // an empty body. It must come before the length is computed, as last - first + 1 would wrap
  // around in unsigned arithmetic.
  if (ranged && (first >= size || first > last)) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  uint64_t length = ranged ? last - first + 1 : size;
  if (ranged) {
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                        "/" + std::to_string(size));
  }
  res.set_content_provider(static_cast<size_t>(length), contentType,
                           [first, fill](size_t offset, size_t n, httplib::DataSink& sink) {
                             // The buffer is reused by each serving thread, and a call produces at
                             // most 1 MiB, so large bodies never sit in memory whole. httplib
                             // keeps calling with a higher offset until the length is reached.
                             static thread_local std::vector<char> chunk;
                             size_t take = std::min<size_t>(n, 1u << 20);
                             chunk.resize(take);
                             fill(first + offset, chunk.data(), take);
                             return sink.write(chunk.data(), take);
                           });
}

void TestServer::Start() {
  // Headers and body go out in separate writes; without this the second waits for a delayed ACK.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_timeout(1);
  server_->set_read_timeout(readTimeout_);
  // Runs before routing, so requests for unknown paths are recorded too, and a route that hangs
  // already counts as a hit while it waits.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    // Routes serve ranges themselves (ServeBytes); httplib would apply them a second time. The
    // request object is not const; only the handler's view of it is.
    const_cast<httplib::Request&>(req).ranges.clear();
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.headers = req.headers;
    r.at = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(r));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Binding happens before the thread starts, so the system-chosen port is known, and url()
  // usable, once Start returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // httplib's stop() does nothing before the listen loop runs, so a test that ends at once would
  // leave the loop waiting in accept forever: wait for it to run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running())
    throw std::runtime_error("test server: the listen loop did not start");
  StartResetListener();
}

// The first call does the work and later ones return at once, so a test may stop the server itself
// before the destructor does. Nothing here clears stopping_, so a stopped server is not started
// again.
void TestServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the mutex that Sleep holds while testing it; otherwise a sleeper could
    // check, miss the notification and wait out its full delay.
    if (stopping_.exchange(true)) return;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // The reset thread polls resetFd_, so the descriptor is closed only after the join. The loop
  // notices stopping_ within one 50 ms poll.
  if (resetThread_.joinable()) resetThread_.join();
  if (resetFd_ >= 0) close(resetFd_);
  resetFd_ = -1;
}

std::string TestServer::url(std::string_view path) const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

// Plain http even for an HTTPS server, because ResetLoop works on raw sockets without TLS.
std::string TestServer::resetUrl() const {
  return "http://127.0.0.1:" + std::to_string(resetPort_) + "/reset";
}

// Returns a copy made under the lock, so the caller can walk it while new requests arrive.
std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// Matches the path exactly, without the query; requests to the reset listener are found under
// "/reset".
std::vector<RecordedRequest> TestServer::Requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : records_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

int TestServer::Hits(const std::string& path) const {
  return static_cast<int>(Requests(path).size());
}

int TestServer::TotalHits() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(records_.size());
}

// Also restarts the /flaky countdown, but leaves the stream and reset counters as they are.
void TestServer::ClearRecords() {
  std::lock_guard lock(mutex_);
  records_.clear();
  flakyCounts_.clear();
}

void TestServer::StartResetListener() {
  resetFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (resetFd_ < 0) throw std::runtime_error("test server: cannot open the reset listener");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below reads back which it was.
  addr.sin_port = 0;
  if (bind(resetFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(resetFd_, 16) != 0) {
    throw std::runtime_error("test server: cannot bind the reset listener");
  }
  socklen_t len = sizeof addr;
  getsockname(resetFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  resetPort_ = ntohs(addr.sin_port);
  resetThread_ = std::thread([this] { ResetLoop(); });
}

// Serves one connection at a time. The short polls here and in the inner loop keep it checking
// stopping_, and a client that never finishes its head is given up after two seconds.
void TestServer::ResetLoop() {
  while (!stopping_.load()) {
    pollfd p{resetFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept4(resetFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Read the request head (bounded), then close with a zero linger: the peer sees a reset.
    std::string head;
    char buf[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (head.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !stopping_.load()) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      RecordedRequest r;
      // "GET /reset HTTP/1.1" yields "GET"; when nothing arrived, the method is empty. The path is
      // fixed whatever the client asked for, and headers are not filled in.
      r.method = head.substr(0, head.find(' '));
      r.path = "/reset";
      r.target = "/reset";
      r.at = std::chrono::steady_clock::now();
      std::lock_guard lock(mutex_);
      // Recorded before the close, so a client that has seen the reset already finds its request
      // here. resets_ goes up only after the close.
      records_.push_back(std::move(r));
    }
    linger l{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(c);
    resets_.fetch_add(1);
  }
}

// ---- RunInPrivateNetwork ----------------------------------------------------------------------

namespace {

bool WriteProc(const char* path, const char* value) {
  std::ofstream out(path);
  out << value;
  // The stream buffers the value, and the kernel can refuse it only when it is really written, so
  // flush before looking at the state.
  out.flush();
  return static_cast<bool>(out);
}

bool LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  return ok;
}

// write() may take only part of the data on a pipe, so it repeats from where it stopped and gives
// up on an error.
void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

// Runs `body` in a forked child with a network of its own and returns its text through a pipe. No
// value means that the pipe, the fork or the private network could not be set up, so a caller can
// skip the test. An exception comes back as "exception: ..." and an overrun as "timed out".
// Changes `body` makes to memory stay in the child.
std::optional<std::string> RunInPrivateNetwork(const std::function<std::string()>& body,
                                               bool ignoreEcho, std::chrono::seconds limit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    // unshare must come first: the two settings belong to a network namespace, and the short
    // circuit keeps them from touching the machine's own when it fails. The group range lets
    // ordinary users open ICMP sockets; the echo setting leaves pings unanswered.
    if (unshare(CLONE_NEWNET) != 0 || !LoopbackUp() ||
        !WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 2147483647") ||
        (ignoreEcho && !WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))) {
      out = "\x01skip";
    } else {
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what();
      }
    }
    WriteAll(fds[1], out);
    close(fds[1]);
    // _exit skips the exit handlers and stream buffers inherited from the test process, which
    // would otherwise run or be written twice.
    _exit(0);
  }
  // While the parent held a write end, read() would never report the end of the data after the
  // child exits.
  close(fds[1]);
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      // Replaces whatever partial text had arrived, so an overrun is not mistaken for a result.
      out = "timed out";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child on both paths, finished or killed, so no zombie process remains.
  waitpid(pid, &status, 0);
  if (out == "\x01skip") return std::nullopt;
  return out;
}

// ---- Runtime and frames -----------------------------------------------------------------------

std::unique_ptr<Runtime> MakeNetworkRuntime() {
  RuntimeOptions o;
  o.clock = ClockMode::Manual;
  o.captureLog = true;
  o.workerThreads = 2;
  auto rt = std::make_unique<Runtime>(std::move(o));
  // Set by hand so that tests do not depend on the network state of the machine they run on.
  rt->settings().reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  return rt;
}

// Steps the current Runtime's frames until `done` holds. `limit` is real time while `dt` is the
// time each frame gets on the manual clock, so the two run independently. A condition that already
// holds costs no frame, and false means the limit passed first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, float dt) {
  auto& player = Runtime::Current().player();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    player.Step(dt);
    if (done()) return true;
    // Let the transfer thread make progress instead of spinning frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace hs::test
