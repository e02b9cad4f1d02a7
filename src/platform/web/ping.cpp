/*
 * Sends one ICMP echo from the constructor and looks for its reply whenever the caller polls. The
 * constructor parses the address, opens a non-blocking socket and sends; a failure on the way goes
 * through Fail, which ends the ping with no socket. isDone reads waiting datagrams until one
 * matches this ping, then stores the time and closes the socket. An open fd_ therefore belongs to
 * a ping still waiting, which is what the destructor has to close.
 */
#include "platform/web/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace hs {

namespace {

constexpr uint8_t kEchoRequestV4 = 8, kEchoReplyV4 = 0;
constexpr uint8_t kEchoRequestV6 = 128, kEchoReplyV6 = 129;
constexpr char kPayload[] = "hotshell-ping";

// Shared by the pings of this process so that each can tell its own reply; wraps from 65535 to 0.
std::atomic<uint16_t> gSequence{1};

}  // namespace

Ping::Ping(std::string address) : ip_(std::move(address)) {
  sockaddr_storage to{};
  socklen_t toLen = 0;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, ip_.c_str(), &v4) == 1) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&to);
    sa->sin_family = AF_INET;
    sa->sin_addr = v4;
    toLen = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, ip_.c_str(), &v6) == 1) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&to);
    sa->sin6_family = AF_INET6;
    sa->sin6_addr = v6;
    toLen = sizeof(sockaddr_in6);
    v6_ = true;
  } else {
    Fail("\"" + ip_ + "\" is not an IP address");
    return;
  }

  const int family = v6_ ? AF_INET6 : AF_INET;
  const int protocol = v6_ ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  fd_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd_ < 0) {
    int err = errno;
    if (err == EACCES || err == EPERM || err == EPROTONOSUPPORT || err == EAFNOSUPPORT) {
      Fail(std::string("ICMP echo is not permitted for this process (") + std::strerror(err) +
           "; see net.ipv4.ping_group_range)");
    } else {
      Fail(std::string("cannot open an ICMP socket: ") + std::strerror(err));
    }
    return;
  }

  // The kernel fills in the identifier and the checksum of a datagram ICMP socket.
  sequence_ = gSequence.fetch_add(1);
  // An 8-byte header plus 14 payload bytes, the terminating NUL included. The sequence goes in
  // high byte first: 258 is stored as 1, 2.
  unsigned char packet[8 + sizeof(kPayload)] = {};
  packet[0] = v6_ ? kEchoRequestV6 : kEchoRequestV4;
  packet[6] = static_cast<unsigned char>(sequence_ >> 8);
  packet[7] = static_cast<unsigned char>(sequence_ & 0xFF);
  std::memcpy(packet + 8, kPayload, sizeof(kPayload));
  sentAt_ = std::chrono::steady_clock::now();
  if (sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), toLen) < 0) {
    Fail(std::string("cannot send the ICMP echo: ") + std::strerror(errno));
  }
}

Ping::~Ping() {
  if (fd_ >= 0) close(fd_);
}

void Ping::Fail(std::string why) {
  error_ = std::move(why);
  done_ = true;
  time_ = kUnfinished;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool Ping::isDone() {
  if (done_) return true;
  unsigned char buffer[512];
  for (;;) {
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) break;  // nothing (more) has arrived
    // Too short to hold the sequence bytes read below.
    if (n < 8) continue;
    uint8_t type = buffer[0];
    uint16_t seq = static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
    if (type != (v6_ ? kEchoReplyV6 : kEchoReplyV4) || seq != sequence_) continue;
    // Measured when the reply is read, so the time includes any wait until this poll.
    auto rtt =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sentAt_);
    time_ = static_cast<int>(std::lround(rtt.count()));
    done_ = true;
    close(fd_);
    fd_ = -1;
    break;
  }
  return done_;
}

}  // namespace hs
