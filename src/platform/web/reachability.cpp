/*
 * Derives the reachability status from the system's interface list, unless the current Runtime's
 * settings carry an override. ReadInterfaces turns the getifaddrs list into plain records, and
 * ClassifyReachability reduces those to one status. The words used for the status are converted
 * both ways at the end.
 */
#include "platform/web/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <memory>

namespace hs {

namespace {

bool IsCellularName(std::string_view name) {
  // Kernel names of modem links on Android and Linux.
  static constexpr std::array<std::string_view, 8> prefixes = {
      "rmnet", "ccmni", "wwan", "wwp", "pdp", "ppp", "v4-rmnet", "seth_lte"};
  for (auto p : prefixes) {
    // A prefix match, so "rmnet_data0" counts as "rmnet"; substr shortens itself for names shorter
    // than the prefix.
    if (name.substr(0, p.size()) == p) return true;
  }
  return false;
}

struct IfaddrsDeleter {
  void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

std::vector<NetworkInterfaceInfo> ReadInterfaces() {
  ifaddrs* raw = nullptr;
  // A failed read gives an empty list, which classifies as NotReachable.
  if (getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  std::vector<NetworkInterfaceInfo> out;
  // getifaddrs lists an entry per address, so one interface can appear several times, and an entry
  // may have no address at all.
  for (ifaddrs* a = raw; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    NetworkInterfaceInfo info;
    info.name = a->ifa_name;
    info.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    info.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    if (a->ifa_addr) {
      if (a->ifa_addr->sa_family == AF_INET) {
        info.hasAddress = true;
      } else if (a->ifa_addr->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        // Copied out rather than cast, so alignment and aliasing do not matter.
        std::memcpy(&v6, a->ifa_addr, sizeof v6);
        info.hasAddress = !IN6_IS_ADDR_LINKLOCAL(&v6.sin6_addr);
      }
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

NetworkReachability ClassifyReachability(const std::vector<NetworkInterfaceInfo>& interfaces) {
  // Only remembered, since a later entry may still win: rmnet0 followed by wlan0 gives the local
  // area network.
  bool carrier = false;
  for (const auto& i : interfaces) {
    if (!i.up || i.loopback || !i.hasAddress) continue;
    if (!IsCellularName(i.name)) return NetworkReachability::ReachableViaLocalAreaNetwork;
    carrier = true;
  }
  return carrier ? NetworkReachability::ReachableViaCarrierDataNetwork
                 : NetworkReachability::NotReachable;
}

NetworkReachability SystemReachability() {
  return ClassifyReachability(ReadInterfaces());
}

NetworkReachability InternetReachability() {
  // Works without a Runtime too; the interfaces then decide.
  if (auto* rt = Runtime::TryCurrent(); rt && rt->settings().reachability) {
    return *rt->settings().reachability;
  }
  return SystemReachability();
}

std::optional<NetworkReachability> ParseReachability(std::string_view word) {
  if (word == "none") return NetworkReachability::NotReachable;
  if (word == "carrier") return NetworkReachability::ReachableViaCarrierDataNetwork;
  if (word == "lan") return NetworkReachability::ReachableViaLocalAreaNetwork;
  return std::nullopt;
}

std::string_view ReachabilityName(NetworkReachability r) {
  switch (r) {
    case NetworkReachability::NotReachable:
      return "none";
    case NetworkReachability::ReachableViaCarrierDataNetwork:
      return "carrier";
    case NetworkReachability::ReachableViaLocalAreaNetwork:
      return "lan";
  }
  return "none";
}

}  // namespace hs
