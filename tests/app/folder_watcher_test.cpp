// The watcher behind `hotshell run --watch`: which changes it reports, and that a burst is one
// report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/live_reload.h"
#include "support/files.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(IsLuaAsset, TheAssemblyExtensionAndLuaSourcesOnly) {
  struct Case {
    const char* path;
    bool lua;
  };
  const Case cases[] = {
      {"Resources/App.bytes", true},           {"Resources/app.BYTES", true},
      {"Resources/Game/Ui.lua", true},         {"root/assets/resources/app_1a2b3c4d.bytes", true},
      {"Resources/AssetsConfig.json", false},  {"Resources/Greeting.txt", false},
      {"Resources/.App.bytes.swp", false},     {"Resources/App.bytes~", false},
      {"Resources/.#App.bytes", false},        {"Resources/#App.bytes#", false},
      {"root/app_1a2b3c4d.bytes.temp", false}, {"Resources/4913", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLuaAsset(c.path), c.lua) << c.path;
}

class FolderWatcherTest : public ::testing::Test {
 protected:
  FolderWatcherTest() {
    dir_ = fs::temp_directory_path() /
           ("hs-watch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Resources");
  }
  ~FolderWatcherTest() override {
    watcher_.reset();
    fs::remove_all(dir_);
  }
  // A long quiet time, so that a loaded machine cannot split one burst in two.
  void Watch(std::chrono::milliseconds quiet = 150ms) {
    FolderWatcher::Options o;
    o.folders = {dir_ / "Resources"};
    o.quiet = quiet;
    o.longest = quiet * 4;
    watcher_ = std::make_unique<FolderWatcher>(std::move(o), [this](std::vector<fs::path> b) {
      std::lock_guard lock(m_);
      bursts_.push_back(std::move(b));
      cv_.notify_all();
    });
  }
  // The bursts once `count` have come (at most 5 s), and `settle` has passed without another.
  std::vector<std::vector<fs::path>> Bursts(size_t count,
                                            std::chrono::milliseconds settle = 400ms) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 5s, [&] { return bursts_.size() >= count; });
    cv_.wait_for(lock, settle, [&] { return bursts_.size() > count; });
    return bursts_;
  }

  fs::path dir_;
  std::unique_ptr<FolderWatcher> watcher_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::vector<fs::path>> bursts_;
};

// An editor's save: a backup by rename, the new file written in pieces, a chmod, a swap file.
TEST_F(FolderWatcherTest, AnEditorsSaveIsOneBurstNamingTheFile) {
  const fs::path app = dir_ / "Resources/App.bytes";
  testing::WriteFile(app, "v1");
  Watch();
  fs::rename(app, dir_ / "Resources/App.bytes~");
  testing::WriteFile(dir_ / "Resources/.App.bytes.swp", "swap");
  {
    std::ofstream out(app);
    for (int i = 0; i < 5; ++i) out << "piece " << i << "\n" << std::flush;
  }
  fs::permissions(app, fs::perms::owner_all, fs::perm_options::replace);
  auto bursts = Bursts(1);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_EQ(bursts[0], std::vector<fs::path>{app});
}

// A folder made after the watch started is watched too, and a file already written into it (before
// its watch could be set) counts; changes to other files report nothing.
TEST_F(FolderWatcherTest, FoldersMadeLaterAreWatchedAndOtherFilesAreNot) {
  Watch(50ms);
  EXPECT_EQ(watcher_->watchCount(), 1u);
  testing::WriteFile(dir_ / "Resources/Greeting.txt", "hello");
  fs::create_directories(dir_ / "Resources/Game/Ui");
  testing::WriteFile(dir_ / "Resources/Game/Ui/Login.lua", "return 1");
  auto bursts = Bursts(1);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_EQ(bursts[0], std::vector<fs::path>{dir_ / "Resources/Game/Ui/Login.lua"});
  EXPECT_EQ(watcher_->watchCount(), 3u);

  testing::WriteFile(dir_ / "Resources/Game/Ui/Login.lua", "return 2");
  bursts = Bursts(2);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_EQ(bursts[1], std::vector<fs::path>{dir_ / "Resources/Game/Ui/Login.lua"});

  // A removed folder stops being watched.
  fs::remove_all(dir_ / "Resources/Game");
  Bursts(3, 300ms);
  EXPECT_EQ(watcher_->watchCount(), 1u);
}

TEST_F(FolderWatcherTest, TheFolderBoundIsKeptAndNoBurstComesAfterTheWatcherEnds) {
  for (int i = 0; i < 5; ++i)
    fs::create_directories(dir_ / "Resources" / ("f" + std::to_string(i)));
  FolderWatcher::Options o;
  o.folders = {dir_ / "Resources", dir_ / "missing"};
  o.maxWatches = 3;
  watcher_ = std::make_unique<FolderWatcher>(std::move(o), [this](std::vector<fs::path> b) {
    std::lock_guard lock(m_);
    bursts_.push_back(std::move(b));
  });
  EXPECT_EQ(watcher_->watchCount(), 3u);
  testing::WriteFile(dir_ / "Resources/App.bytes", "x");
  watcher_.reset();  // before the quiet time is over
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(m_);
  EXPECT_TRUE(bursts_.empty());
}

}  // namespace
}  // namespace hs
