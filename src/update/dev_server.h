// The development content server: serves a folder on 127.0.0.1 with single byte ranges, the way a
// production web server does, so the hot update can be tried without one. A client has 5 s to send
// a request once it has begun (64 KiB at most), and up to 128 connections are served at once, so
// slow clients cannot hold the others up.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace hs {

class DevServer {
 public:
  explicit DevServer(std::string dir);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port) and serves on a thread of its own; returns the port.
  // Throws when the folder is missing or the port cannot be bound.
  int Start(int port = 0);
  // Called on a connection thread with one line for every request once it is answered: method,
  // path, range ("-" for none), status, body bytes, time taken. Before Start.
  void SetAccessLog(std::function<void(const std::string& line)> log);
  void Stop();
  // "http://127.0.0.1:PORT".
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `hotshell serve`: prints "Serving DIR at http://127.0.0.1:PORT" and serves until the process
// ends, with `log` an access line per request on standard output. Throws when it cannot start.
void ServeContent(const std::string& dir, int port, bool log = false);

}  // namespace hs
