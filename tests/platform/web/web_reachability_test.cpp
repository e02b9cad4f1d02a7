/*
 * Checks how the kind of internet connection is worked out: from a list of network interfaces,
 * from a Runtime setting that takes precedence over the system, and from command line words. The
 * interface cases use made-up lists, so their results do not depend on the machine.
 */
#include "platform/web/reachability.h"

#include <gtest/gtest.h>

#include "platform/core/runtime.h"

namespace hs {
namespace {

using R = NetworkReachability;

TEST(Reachability, ClassifiesInterfaces) {
  struct Case {
    const char* name;
    std::vector<NetworkInterfaceInfo> interfaces;
    R expected;
  };
  // The three flags are, in order, whether the interface is up, whether it is loopback and whether
  // it has a usable address.
  NetworkInterfaceInfo lo{"lo", true, true, true};
  NetworkInterfaceInfo eth{"eth0", true, false, true};
  NetworkInterfaceInfo wlan{"wlan0", true, false, true};
  // Its flags equal those of the cable, so the name alone marks it as a carrier connection.
  NetworkInterfaceInfo modem{"rmnet_data0", true, false, true};
  NetworkInterfaceInfo ethDown{"eth0", false, false, true};
  NetworkInterfaceInfo ethNoAddress{"eth0", true, false, false};
  // A local network wins over a modem when both are usable, whatever the order in the list.
  const Case cases[] = {
      {"nothing", {}, R::NotReachable},
      {"loopback only", {lo}, R::NotReachable},
      {"cable", {lo, eth}, R::ReachableViaLocalAreaNetwork},
      {"wifi", {wlan}, R::ReachableViaLocalAreaNetwork},
      {"modem", {lo, modem}, R::ReachableViaCarrierDataNetwork},
      {"modem and wifi", {modem, wlan}, R::ReachableViaLocalAreaNetwork},
      {"interface down", {ethDown}, R::NotReachable},
      {"no usable address", {ethNoAddress}, R::NotReachable},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyReachability(c.interfaces), c.expected) << c.name;
}

TEST(Reachability, RuntimeSettingOverridesTheSystem) {
  RuntimeOptions o;
  o.captureLog = true;
  o.workerThreads = 2;
  Runtime rt(std::move(o));
  // Without a setting the answer is whatever the system reports, so two calls are compared instead
  // of expecting a fixed value.
  EXPECT_EQ(InternetReachability(), SystemReachability());
  for (R r :
       {R::NotReachable, R::ReachableViaCarrierDataNetwork, R::ReachableViaLocalAreaNetwork}) {
    rt.settings().reachability = r;
    EXPECT_EQ(InternetReachability(), r);
  }
  // Clearing the setting returns control to the system; NotReachable would still be an override.
  rt.settings().reachability.reset();
  EXPECT_EQ(InternetReachability(), SystemReachability());
}

TEST(Reachability, ParsesTheCommandLineWords) {
  for (R r :
       {R::NotReachable, R::ReachableViaCarrierDataNetwork, R::ReachableViaLocalAreaNetwork}) {
    // Names and parser must agree in both directions, so each value has to survive the round trip.
    EXPECT_EQ(ParseReachability(ReachabilityName(r)), r);
  }
  EXPECT_EQ(ParseReachability("none"), R::NotReachable);
  EXPECT_EQ(ParseReachability("carrier"), R::ReachableViaCarrierDataNetwork);
  EXPECT_EQ(ParseReachability("lan"), R::ReachableViaLocalAreaNetwork);
  // The words name kinds of reachability, not devices. An unknown or empty word gives no value
  // rather than a default.
  EXPECT_EQ(ParseReachability("wifi"), std::nullopt);
  EXPECT_EQ(ParseReachability(""), std::nullopt);
}

}  // namespace
}  // namespace hs
