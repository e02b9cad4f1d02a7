// A test that runs Lua chunks in its script domain and checks, at the end, that every binding
// left the Lua stack as it found it.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/script/script_domain.h"
#include "support/runtime_fixture.h"

namespace hs::testing {

class ScriptTest : public RuntimeTest {
 protected:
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

  std::shared_ptr<script::ScriptDomain> domain;
};

}  // namespace hs::testing
