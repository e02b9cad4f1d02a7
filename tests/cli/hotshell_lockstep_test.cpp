// With a fixed frame time a run gives the same frames on every machine, however loaded: the launch,
// bundle loads, file reads, digests and local file transfers end in fixed frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/loader.h"
#include "assets/update_manifest.h"
#include "platform/content/asset_bundle.h"
#include "platform/core/runtime.h"
#include "platform/data/json_mapper.h"
#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using hs::testing::CliResult;
using hs::testing::WriteFile;

// Busy threads on every core for as long as it lives.
class CpuBurner {
 public:
  CpuBurner() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~CpuBurner() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Main prints its frame; a routine waits for a file read, a bundle load and a file:// transfer in
// turn, and an async method for a file read and a digest; each line carries the frame it ran in.
constexpr const char* kScript = R"(AppHotfix = {}
local function F() return Time.frameCount end
function AppHotfix.Main(isOpenGM)
  print("main " .. F())
  local path = Application.GetArgument("file")
  App.Instance:StartCoroutine(Coroutine(function()
    local started = F()
    local read = FileHelper.ReadAllTextAsync(path)
    coroutine.yield(read)
    print(("read %d %d %d"):format(started, F(), #read.Result))
    started = F()
    local bundle = Loader.LoadAssetAsync(TextAsset, "greeting", nil)
    coroutine.yield(bundle)
    print(("bundle %d %d %s"):format(started, F(), bundle.Result.text))
    local r = WebRequest.Get("file://" .. path)
    r:Send()
    started = F()
    while not r.isDone do coroutine.yield(nil) end
    print(("web %d %d %d"):format(started, F(), #r.downloadHandler.text))
    Application.Quit(0)
  end))
  async(function()
    local text = await(FileHelper.ReadAllTextAsync(path))
    print(("await %d %d"):format(F(), #text))
    print(("md5 %d %s"):format(F(), await(FileHelper.GetMD5Async(path))))
  end)
end
)";

class HotshellLockstep : public hs::testing::CliTest {
 protected:
  HotshellLockstep() {
    project_ = Project("p", kScript);
    WriteFile(project_ / "Resources/AssetsVersions/Android/AssetsVersion.txt", "1.0.0");
    file_ = tmp_ / "notes.txt";
    WriteFile(file_, std::string(3 << 20, 'n'));
    WriteDownloadedBundle(tmp_ / "data");
  }

  // The data folder of an update that delivered the "greeting" text asset in a bundle, with the
  // dependency manifest the loader needs for it.
  void WriteDownloadedBundle(const fs::path& data) {
    hs::RuntimeOptions o;
    o.persistentDataPath = data;
    o.resourcesPath = project_ / "Resources";
    o.captureLog = true;
    hs::Runtime rt(o);
    const std::string suffix = "-0123456789abcdef";
    const std::string source = "assets/resources/greeting.txt";
    const std::string text = "hello from the bundle";
    hs::UpdateConfig config;
    auto put = [&](const std::string& rel, const std::vector<uint8_t>& bytes) {
      const std::string pad(static_cast<size_t>(hs::Loader::BundlePrefixLength(rel)), '#');
      WriteFile(hs::Loader::rootPath() + rel, pad + std::string(bytes.begin(), bytes.end()));
      config.files.emplace_back(rel);
    };
    put("assets/resources/greeting" + suffix + ".txt",
        hs::AssetBundle::Build(source, {{source, hs::BundleObjectType::TextAsset,
                                         std::vector<uint8_t>(text.begin(), text.end())}}));
    put("android" + suffix,
        hs::AssetBundle::Build("android",
                               {{"AssetBundleManifest", hs::BundleObjectType::Manifest,
                                 hs::AssetBundleManifest("AssetBundleManifest", {}).Serialize()}}));
    WriteFile(hs::UpdateManifest::GetUpdateJsonFullName(), hs::ToJson(config));
  }

  CliResult Run(int i, const std::string& options) const {
    const fs::path data = tmp_ / ("data" + std::to_string(i));
    fs::copy(tmp_ / "data", data, fs::copy_options::recursive);
    return Hotshell("run " + project_.string() + " --data " + data.string() +
                        " --arg file=" + file_.string() + " " + options,
                    "", std::to_string(i));
  }

  fs::path project_, file_;
};

TEST_F(HotshellLockstep, RunsUnderLoadGiveTheSameFramesAndLines) {
  constexpr int kRuns = 20;
  std::vector<CliResult> results;
  {
    CpuBurner burner;
    std::vector<std::future<CliResult>> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(std::async(std::launch::async, [this, i] {
        return Run(i, "--frame-time 0.015625 --frames 100000 --audio none");
      }));
    for (auto& r : runs) results.push_back(r.get());
  }
  const CliResult& first = results.front();
  ASSERT_EQ(first.code, 0) << first.err;
  for (int i = 1; i < kRuns; ++i) {
    EXPECT_EQ(results[i].code, 0) << i;
    EXPECT_EQ(results[i].out, first.out) << "run " << i;
    EXPECT_EQ(results[i].err, first.err) << "run " << i;
  }
  // Each wait ends in the frame after the routine's step that started it: the step that yields
  // the task comes first, the continuations step of the next frame ends it, and the routine goes
  // on in that frame.
  std::istringstream lines(first.out);
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string& word = seen.emplace_back();
    words >> word;
    if (word != "read" && word != "bundle" && word != "web") continue;
    long long started = 0, ended = 0;
    words >> started >> ended;
    EXPECT_EQ(ended, started + 1) << line;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"main", "await", "md5", "read", "bundle", "web"}))
      << first.out;
  EXPECT_NE(first.out.find(" hello from the bundle\n"), std::string::npos) << first.out;
  // The read, the await and the transfer each saw the whole file.
  size_t whole = 0;
  for (size_t at = 0; (at = first.out.find(" 3145728\n", at)) != std::string::npos; ++at) ++whole;
  EXPECT_EQ(whole, 3u) << first.out;
}

// The launch takes no frames of its own: a run of a few frames reaches Main, and the lines that
// Main's work prints in its first frame.
TEST_F(HotshellLockstep, AShortRunReachesMain) {
  const CliResult r = Run(0, "--frame-time 0.25 --frames 1 --audio none");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("main 1\nawait 1 3145728\nmd5 1 ", 0), 0u) << r.out;
}

}  // namespace
