#include "update/dev_server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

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
  res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                           [stream, first](size_t offset, size_t n, httplib::DataSink& sink) {
                             static thread_local std::vector<char> chunk;
                             chunk.resize(std::min<size_t>(n, size_t{1} << 20));
                             stream->seekg(static_cast<std::streamoff>(first + offset));
                             stream->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                             auto got = static_cast<size_t>(stream->gcount());
                             if (got == 0) return false;
                             return sink.write(chunk.data(), got);
                           });
}

}  // namespace

struct DevServer::Impl {
  fs::path root;
  httplib::Server server;
  std::thread thread;
  int port = 0;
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
  server.set_keep_alive_timeout(2);
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // Ranges are served here, clamped as RFC 9110 says; httplib would apply them again.
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  fs::path root = impl_->root;
  auto handler = [root](const httplib::Request& req, httplib::Response& res) {
    Serve(root, req, res);
  };
  server.Get(R"(/.*)", handler);
  if (port == 0) {
    impl_->port = server.bind_to_any_port("127.0.0.1");
  } else {
    impl_->port = server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port <= 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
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

std::string DevServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void ServeContent(const std::string& dir, int port) {
  DevServer server(dir);
  server.Start(port);
  std::cout << "Serving " << dir << " at " << server.url() << std::endl;
  // Until the process is ended (Ctrl+C, kill).
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace hs
