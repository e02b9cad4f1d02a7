// A loaded hotfix domain with every bridge registered, for tests that drive it from Lua.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hotfix/hotfix_runtime_manager.h"
#include "platform/script/bind.h"
#include "support/script_test.h"

namespace hs::testing {

class BridgeTest : public ScriptTest {
 protected:
  void SetUp() override {
    HotfixRuntimeManager::Load(std::vector<uint8_t>{});
    domain = HotfixRuntimeManager::appdomain();
    domain->SetCheckStackBalance(true);
  }
  template <class T>
  T Get(std::string_view path) {
    return domain->Global(path).As<T>();
  }
  // The value of a Lua expression.
  template <class T>
  T Eval(std::string_view expression) {
    Run("Evaluated = " + std::string(expression));
    return Get<T>("Evaluated");
  }
  std::vector<std::string> Info() { return log().Captured(LogLevel::Info); }
};

}  // namespace hs::testing
