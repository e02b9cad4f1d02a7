// The device's reachability status, read from the system's network interfaces unless the Runtime
// setting forces one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/runtime.h"

namespace hs {

enum class NetworkReachability : int {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// One network interface as the status reads it.
struct NetworkInterfaceInfo {
  std::string name;
  bool up = false;  // administratively up and running
  bool loopback = false;
  bool hasAddress = false;  // an IPv4 address, or an IPv6 address that is not link-local
};

// The current status: the Runtime's override when one is set, else the system's interfaces.
NetworkReachability InternetReachability();

// The status the system's interfaces give, ignoring any override.
NetworkReachability SystemReachability();

// The classification rule, apart from the system call so that it can be checked on any list: a
// running non-loopback interface with an address counts; cellular modem names count as carrier
// data, everything else as a local area network, which wins when both are present.
NetworkReachability ClassifyReachability(const std::vector<NetworkInterfaceInfo>& interfaces);

// Parses "none", "carrier" or "lan" (the command line's words); none for anything else.
std::optional<NetworkReachability> ParseReachability(std::string_view word);
std::string_view ReachabilityName(NetworkReachability r);

}  // namespace hs
