// Shared fixture of the io tests: a fresh Runtime (temporary data folder, manual clock, captured
// log) and helpers for files and tasks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/task.h"
#include "support/files.h"

namespace hs::testing_io {

namespace fs = std::filesystem;

class IoTest : public ::testing::Test {
 protected:
  IoTest() : rt_(Options()) {
    root_ = rt_.persistentDataPath() / "work";
    fs::create_directories(root_);
  }

  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.captureLog = true;
    o.workerThreads = 2;
    return o;
  }

  std::string P(const std::string& rel = "") const { return (root_ / rel).string(); }

  void Write(const std::string& rel, const std::string& content) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) const { return ReadPath(root_ / rel); }
  static std::string ReadPath(const fs::path& p) { return hs::testing::ReadFile(p); }
  // Every file and folder under `dir`, relative and sorted, folders with a trailing "/".
  static std::vector<std::string> Tree(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      auto rel = fs::relative(e.path(), dir).string();
      out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Steps frames until the task completes. Bounded in real time rather than in frames: a worker
  // may take a while (fsync) while frames of the manual clock cost nothing.
  template <class T>
  static void Settle(Runtime& rt, Task<T>& t) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!t.IsCompleted() && std::chrono::steady_clock::now() < deadline) {
      rt.dispatcher().WaitAndRun(rt.dispatcher().Now() + std::chrono::milliseconds(2));
      if (!t.IsCompleted()) rt.player().Step();
    }
  }
  template <class T>
  void Settle(Task<T>& t) {
    Settle(rt_, t);
  }
  template <class T>
  T Await(Task<T>& t) {
    Settle(t);
    EXPECT_TRUE(t.IsCompleted());
    if constexpr (std::is_void_v<T>)
      t.Result();
    else
      return std::move(t.Result());
  }
  template <class T>
  T Await(Task<T>&& t) {
    return Await(t);
  }

  std::vector<std::string> Errors() { return rt_.log().Captured(LogLevel::Error); }

  Runtime rt_;
  fs::path root_;
};

}  // namespace hs::testing_io
