// A fresh Runtime per test: manual clock, temporary persistent data folder, captured log.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace hs::testing {

class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() {
    RuntimeOptions o;
    o.clock = ClockMode::Manual;
    o.captureLog = true;
    o.workerThreads = 2;
    rt = std::make_unique<Runtime>(std::move(o));
  }
  Player& player() { return rt->player(); }
  Log& log() { return rt->log(); }
  std::vector<std::string> Errors() { return log().Captured(LogLevel::Error); }
  // Steps `n` frames of `dt` seconds each on the manual clock.
  void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) player().Step(dt);
  }

  std::unique_ptr<Runtime> rt;
};

}  // namespace hs::testing
