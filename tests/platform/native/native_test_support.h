// A scene object that records the messages it receives, for the tests of the native bridge.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/scene.h"

namespace hs::testing {

struct MessageRecorder : Component {
  std::vector<std::pair<std::string, std::string>> got;
  bool OnMessage(std::string_view method, const std::string& value) override {
    got.emplace_back(std::string(method), value);
    return true;
  }
};

}  // namespace hs::testing
