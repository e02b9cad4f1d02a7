// The ping facility: one ICMP echo to an IP address over an unprivileged datagram ICMP socket.
// Polled from the main thread; nothing blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hs {

class Ping {
 public:
  // The value of time() while no answer has arrived, and for a ping that cannot finish.
  static constexpr int kUnfinished = -1;

  // Sends the echo at once. An address that is not an IPv4 or IPv6 literal, or a system that
  // allows this process no ICMP (Linux: net.ipv4.ping_group_range), makes a ping that is done at
  // once with time() -1 and error() telling why.
  explicit Ping(std::string address);
  ~Ping();
  Ping(const Ping&) = delete;
  Ping& operator=(const Ping&) = delete;

  // Reads the answer if it has come; true once answered or once it is known it never can be.
  bool isDone();
  // Round-trip time in milliseconds, or -1 (reads an answer that has come, as isDone does).
  int time() {
    isDone();
    return time_;
  }
  const std::string& ip() const { return ip_; }
  // Why the ping cannot finish; empty otherwise.
  const std::string& error() const { return error_; }

 private:
  void Fail(std::string why);

  std::string ip_;
  int fd_ = -1;
  bool v6_ = false;
  bool done_ = false;
  int time_ = kUnfinished;
  uint16_t sequence_ = 0;
  std::string error_;
  std::chrono::steady_clock::time_point sentAt_;
};

}  // namespace hs
