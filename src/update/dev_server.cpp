#include "update/dev_server.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace hs {

namespace fs = std::filesystem;

namespace {

struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n"; none for anything else (served whole, as RFC 9110
// allows). `unsatisfiable` is set for a start at or past the end.
std::optional<ByteRange> ParseRange(const std::string& header, uint64_t size, bool& unsatisfiable) {
  unsatisfiable = false;
  if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return std::nullopt;
  std::string spec = header.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto number = [](const std::string& s) -> std::optional<uint64_t> {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 19)
      return std::nullopt;
    return std::stoull(s);
  };
  ByteRange r;
  if (a.empty()) {
    auto n = number(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    if (!last || *last < *first) return std::nullopt;
  }
  if (*first >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  r.first = *first;
  r.last = last ? std::min(*last, size - 1) : size - 1;
  return r;
}

// The file under `root` that a request path names; none when it leaves the folder or is not a
// regular file.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& requestPath) {
  fs::path rel = fs::path(requestPath).relative_path();
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  fs::path full = root / rel;
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  fs::path canonical = fs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  auto mismatch = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
  if (mismatch.first != root.end()) return std::nullopt;
  return canonical;
}

// Content paths hold no control characters (a decoded NUL would cut the name short) and no
// backslashes.
bool IsAcceptablePath(const std::string& path) {
  return std::none_of(path.begin(), path.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '\\';
  });
}

// The caching rules of docs/serving/content-cache.conf: the catalog keeps its name from one
// version to the next and must be asked for again; a name with a digest of its content never
// changes. Other files get no rule.
std::optional<std::string> CacheControl(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  if ((name.starts_with("MD5-") && name.ends_with(".txt")) ||
      (name.starts_with("Update-") && name.ends_with(".json")))
    return "no-cache";
  // "-" and 16 hex digits, then the end of the name or a "." that starts its extension.
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (size_t i = name.find('-'); i != name.npos; i = name.find('-', i + 1)) {
    if (name.size() - i < 17 || !std::all_of(name.begin() + i + 1, name.begin() + i + 17, hex))
      continue;
    if (name.size() == i + 17 || name[i + 17] == '.') return "public, max-age=31536000, immutable";
  }
  return std::nullopt;
}

void Serve(const fs::path& root, const httplib::Request& req, httplib::Response& res) {
  auto file = Resolve(root, req.path);
  if (!file) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  std::error_code ec;
  uint64_t size = fs::file_size(*file, ec);
  if (ec) {
    res.status = 404;
    return;
  }
  bool unsatisfiable = false;
  auto range = req.has_header("Range")
                   ? ParseRange(req.get_header_value("Range"), size, unsatisfiable)
                   : std::nullopt;
  res.set_header("Accept-Ranges", "bytes");
  if (auto cache = CacheControl(req.path)) res.set_header("Cache-Control", *cache);
  if (unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  uint64_t first = range ? range->first : 0;
  uint64_t length = range ? range->last - range->first + 1 : size;
  if (range) {
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                        std::to_string(range->last) + "/" + std::to_string(size));
  }
  auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
  // The chunk lives with the response, not with the connection thread: there can be many threads.
  auto chunk = std::make_shared<std::vector<char>>();
  res.set_content_provider(
      static_cast<size_t>(length), "application/octet-stream",
      [stream, chunk, first](size_t offset, size_t n, httplib::DataSink& sink) {
        chunk->resize(std::min<size_t>(n, size_t{1} << 20));
        stream->seekg(static_cast<std::streamoff>(first + offset));
        stream->read(chunk->data(), static_cast<std::streamsize>(chunk->size()));
        auto got = static_cast<size_t>(stream->gcount());
        if (got == 0) return false;
        return sink.write(chunk->data(), got);
      });
}

using Clock = std::chrono::steady_clock;

// A client has this long to send a whole request once it has begun, however it trickles the bytes.
constexpr auto kRequestTimeout = std::chrono::seconds(5);
constexpr auto kKeepAliveTimeout = std::chrono::seconds(2);
constexpr auto kIoTimeout = std::chrono::seconds(5);  // for each read or write to make progress
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr size_t kMaxConnectionThreads = 128;

// Milliseconds until `deadline`, at least 0, for poll.
int MillisUntil(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60 * 60 * 1000));
}

bool WaitFor(int sock, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{sock, events, 0};
    int n = ::poll(&p, 1, MillisUntil(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

void NumericAddress(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
  char host[NI_MAXHOST] = "";
  char serv[NI_MAXSERV] = "";
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

// One accepted connection. While a request is being read (from BeginRequest to the first byte of
// the answer) the reads also end at the request's deadline and after kMaxRequestBytes, so that a
// client that trickles its request cannot hold a thread.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(int sock) : sock_(sock) {}

  // Waits up to `timeout` for the next request to begin; false when none comes or `stopping`.
  template <class Stopping>
  bool AwaitRequest(Clock::duration timeout, const Stopping& stopping) {
    auto deadline = Clock::now() + timeout;
    while (begin_ == end_) {
      if (stopping() || Clock::now() >= deadline) return false;
      // Short slices, so that a stopping server does not wait for idle connections.
      auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
      if (WaitFor(sock_, POLLIN, slice)) return Fill(Clock::now() + kIoTimeout) > 0;
    }
    return true;
  }
  void BeginRequest() {
    requestDeadline_ = Clock::now() + kRequestTimeout;
    requestBytes_ = 0;
    readingRequest_ = true;
  }
  bool cutOff() const { return cutOff_; }

  bool is_readable() const override {
    return begin_ != end_ || WaitFor(sock_, POLLIN, ReadDeadline());
  }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, Clock::now() + kIoTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_ && Fill(ReadDeadline()) <= 0) return -1;
    size_t n = std::min(size, end_ - begin_);
    std::copy_n(buffer_ + begin_, n, ptr);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    readingRequest_ = false;
    if (!WaitFor(sock_, POLLOUT, Clock::now() + kIoTimeout)) return -1;
    for (;;) {
      ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      NumericAddress(addr, len, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      NumericAddress(addr, len, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  Clock::time_point ReadDeadline() const {
    auto io = Clock::now() + kIoTimeout;
    return readingRequest_ ? std::min(io, requestDeadline_) : io;
  }

  // Reads what the socket has into the empty buffer; 0 or less at the end, on an error or when the
  // request is past its deadline or its size.
  ssize_t Fill(Clock::time_point deadline) {
    begin_ = end_ = 0;
    size_t room = sizeof buffer_;
    if (readingRequest_) {
      if (requestBytes_ >= kMaxRequestBytes) {
        cutOff_ = true;
        return -1;
      }
      room = std::min(room, kMaxRequestBytes - requestBytes_);
    }
    if (!WaitFor(sock_, POLLIN, deadline)) {
      cutOff_ = true;
      return -1;
    }
    ssize_t n;
    do {
      n = ::recv(sock_, buffer_, room, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      if (readingRequest_) requestBytes_ += end_;
    }
    return n;
  }

  int sock_;
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
  bool readingRequest_ = false;
  bool cutOff_ = false;  // a read timed out or the request grew too large
  size_t requestBytes_ = 0;
  Clock::time_point requestDeadline_{};
};

// httplib's server with its connections read through ConnectionStream.
class GuardedServer : public httplib::Server {
 public:
  // httplib listens with a backlog of 5: a burst of connections would wait for the client's
  // retransmission (a second or more) instead of being accepted.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnectionStream stream(sock);
    bool ok = true;
    auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    for (size_t left = keep_alive_max_count_; ok && left > 0; --left) {
      if (!stream.AwaitRequest(kKeepAliveTimeout, stopping)) break;
      stream.BeginRequest();
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (closed || stream.cutOff()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// Connection threads started as connections come, up to a maximum, so that a few slow clients
// cannot make the others queue; past the maximum, connections wait for a free thread.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t maximum) : maximum_(maximum) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
      if (jobs_.size() > idle_ && threads_.size() < maximum_)
        threads_.emplace_back([this] { Work(); });
    }
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, and nothing left
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const size_t maximum_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// When the request on this connection thread was first seen, for its access line.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

std::string AccessLine(const httplib::Request& req, const httplib::Response& res) {
  std::string range = req.get_header_value("Range");
  std::string bytes = res.get_header_value("Content-Length");
  if (bytes.empty()) bytes = std::to_string(res.body.size());
  char took[32] = "-";
  if (requestStart) {
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - *requestStart;
    std::snprintf(took, sizeof took, "%.1f ms", ms.count());
    requestStart.reset();
  }
  // Paths and ranges come from the client: control characters are shown, never written.
  auto shown = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", u);
        out += hex;
      } else {
        out += c;
      }
    }
    return out;
  };
  return shown(req.method) + " " + shown(req.path) + " " + (range.empty() ? "-" : shown(range)) +
         " " + std::to_string(res.status) + " " + bytes + " " + took;
}

}  // namespace

struct DevServer::Impl {
  fs::path root;
  GuardedServer server;
  std::thread thread;
  int port = 0;
  std::function<void(const std::string&)> log;
};

DevServer::DevServer(std::string dir) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  impl_->root = fs::weakly_canonical(fs::absolute(dir), ec);
  if (ec || !fs::is_directory(impl_->root))
    throw std::runtime_error("content folder not found: " + dir);
}

DevServer::~DevServer() {
  Stop();
}

int DevServer::Start(int port) {
  if (impl_->thread.joinable()) throw std::logic_error("the content server is already running");
  auto& server = impl_->server;
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxRequestBytes);
  server.new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    requestStart = std::chrono::steady_clock::now();
    // Before routing: the route's pattern does not match line breaks.
    if (!IsAcceptablePath(req.path)) {
      res.status = 400;
      res.set_content("bad path", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Ranges are served here, clamped as RFC 9110 says; httplib would apply them again.
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  fs::path root = impl_->root;
  auto handler = [root](const httplib::Request& req, httplib::Response& res) {
    Serve(root, req, res);
  };
  server.Get(R"(/.*)", handler);
  if (impl_->log)
    server.set_logger(
        [log = impl_->log](const httplib::Request& req, const httplib::Response& res) {
          log(AccessLine(req, res));
        });
  if (port == 0) {
    impl_->port = server.bind_to_any_port("127.0.0.1");
  } else {
    impl_->port = server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port <= 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  server.WidenBacklog();
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // httplib's stop() does nothing before the listen loop runs: a Stop right after Start would
  // leave the loop in accept forever, so Start returns once it runs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!impl_->server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return impl_->port;
}

void DevServer::Stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

void DevServer::SetAccessLog(std::function<void(const std::string& line)> log) {
  impl_->log = std::move(log);
}

std::string DevServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void ServeContent(const std::string& dir, int port, bool log) {
  DevServer server(dir);
  static std::mutex out;
  if (log)
    server.SetAccessLog([](const std::string& line) {
      std::lock_guard lock(out);
      std::cout << line << std::endl;
    });
  server.Start(port);
  std::cout << "Serving " << dir << " at " << server.url() << std::endl;
  // Until the process is ended (Ctrl+C, kill).
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace hs
