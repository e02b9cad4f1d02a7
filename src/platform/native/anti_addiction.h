// The anti-addiction kit of the native SDK: the record its callback receives. A least type for
// now: the kit's bridge comes with a later subsystem.
#pragma once

#include <map>
#include <string>

namespace hs {

struct AntiAddictionRecord {
  int code = 0;
  std::map<std::string, std::string> extras;
};

}  // namespace hs
