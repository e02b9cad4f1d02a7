// A loaded hotfix domain with every bridge registered, for tests that drive it from Lua.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hotfix/hotfix_runtime_manager.h"
#include "platform/script/bind.h"
#include "support/runtime_fixture.h"

namespace hs::testing {

class BridgeTest : public RuntimeTest {
 protected:
  void SetUp() override {
    HotfixRuntimeManager::Load(std::vector<uint8_t>{});
    domain = HotfixRuntimeManager::appdomain();
    domain->SetCheckStackBalance(true);
  }
  void TearDown() override {
    if (!domain) return;
    EXPECT_EQ(domain->stackViolations(), 0);
    EXPECT_EQ(lua_gettop(domain->state()), 0);
  }

  void Run(std::string_view code) { domain->LoadAssembly(code, "test"); }
  // The message of the error that running `code` raises.
  std::string ErrorOf(std::string_view code) {
    try {
      Run(code);
    } catch (const std::exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error from: " << code;
    return {};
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

  std::shared_ptr<script::ScriptDomain> domain;
};

}  // namespace hs::testing
