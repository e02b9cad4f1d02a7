// Shared set-up of the downloader tests: a Runtime whose packaged assets version is "v1", a content
// folder laid out as `hotshell pack` writes it, and a fault-injecting server that serves it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assets/load_asset_type.h"
#include "assets/loader.h"
#include "io/file_helper.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/data/json_mapper.h"
#include "support/files.h"
#include "support/test_server.h"
#include "update/downloader.h"
#include "update/packer.h"
#include "util/string_extension.h"

namespace hs::testing {

namespace fs = std::filesystem;

// Repeatable content for a given seed: with seed 1 the bytes run 17, 148, 28. The sequence repeats
// every 251 bytes, which divides no power of two, so a block written at the wrong block offset
// shows up in a comparison.
inline std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 17) % 251);
  return s;
}
inline std::string LowerMd5_16(const std::string& text) {
  std::string d = StringExtension::GetMD5_16(text);
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (auto& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return d;
}

// What the faulty server does with one file.
enum class Fault {
  None,
  NotFound,
  ServerError,  // 500
  IgnoreRange,
  ResetHalfway,  // the whole file (200, whatever the range), closed half-way
  StallHalfway,  // the same, silent half-way
  // The range asked for, closed (or silent until the server stops) after `after` bytes of it.
  CutAfter,
  StallAfter,
  Refuse416,
  Slow,
  Empty
};

class DownloaderTest : public ::testing::Test {
 protected:
  // A loaded machine (a sanitizer build, parallel tests) pauses transfers for seconds; only a test
  // of the stall watchdog sets a short limit. Within RunBatch's bound.
  static constexpr double kStallSeconds = 20;

  DownloaderTest() {
    base = fs::temp_directory_path() /
           ("hs-downloader-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(base);
    WriteFile(base / "Resources/AssetsVersions/Android/AssetsVersion.txt", "v1");
    serverDir = base / "server";
    fs::create_directories(serverDir / "Android");
    RuntimeOptions o;
    o.clock = ClockMode::Manual;
    o.captureLog = true;
    o.workerThreads = 2;
    o.resourcesPath = base / "Resources";
    o.persistentDataPath = base / "data";
    rt = std::make_unique<Runtime>(std::move(o));
    rt->settings().webStallSeconds = kStallSeconds;
    host = GameObject::Create("host")->AddComponent<Component>();
  }
  ~DownloaderTest() override {
    server.Stop();
    rt.reset();
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  // Writes files (path -> content) and packages into the content folder with their manifest and
  // digest file; `withMd5` adds the optional hash member.
  struct Zip {
    std::string path;
    std::string bytes;
    std::vector<std::string> files;
  };
  std::string Publish(const std::map<std::string, std::string>& files,
                      const std::vector<Zip>& zips = {}, bool withMd5 = false,
                      std::vector<std::string> order = {}) {
    // Without an order the manifest follows the map, sorted by path. With one, only the paths it
    // names are written and listed, and a path that is not in files makes at() throw.
    if (order.empty())
      for (const auto& [p, _] : files) order.push_back(p);
    Json manifest = Json::object();
    manifest["files"] = Json::array();
    for (const auto& p : order) {
      const std::string& content = files.at(p);
      WriteFile(serverDir / "Android" / p, content);
      Json f = {{"path", p}, {"size", content.size()}};
      if (withMd5) f["md5"] = Md5Hex(content);
      manifest["files"].push_back(f);
    }
    manifest["zips"] = Json::array();
    for (const auto& z : zips) {
      WriteFile(serverDir / "Android" / z.path, z.bytes);
      manifest["zips"].push_back({{"path", z.path}, {"size", z.bytes.size()}, {"files", z.files}});
    }
    std::string text = DumpJson(manifest, true);
    WriteFile(serverDir / "Android/Update-v1.json", text);
    // The digest covers exactly the text written to the manifest file, so a client that hashes the
    // file it received gets the same value.
    std::string digest = LowerMd5_16(text);
    WriteFile(serverDir / "Android/MD5-v1.txt", digest);
    return digest;
  }
  static std::string Md5Hex(const std::string& content) {
    std::string d = StringExtension::GetMD5_32(content);
    for (auto& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return d;
  }

  void StartServer(bool setAddress = true) {
    server.Get(R"(/Android/(.*))",
               [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    server.Start();
    if (setAddress) Downloader::SetDownloadAssetsUrl(server.url("/"));
  }
  // The fault hits the next `times` requests for the file (all of them when negative).
  void SetFault(const std::string& path, Fault f, int times = -1, size_t after = 0) {
    std::lock_guard lock(mutex_);
    faults_[path] = {f, times, after};
  }

  // Runs a batch to its end (or until the routine stops with an error).
  std::shared_ptr<Coroutine> RunBatch(std::shared_ptr<DownloadStatus> status,
                                      Downloader::CreateWebRequest cb = nullptr) {
    // A finished coroutine does not mean a successful batch: callers look at IsNetworkError in the
    // status they passed in.
    auto c = host->StartCoroutine(Downloader::DownloadAssets(std::move(status), std::move(cb)));
    EXPECT_TRUE(test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(30)));
    return c;
  }

  Task<HttpResult> Catalogs(std::optional<std::string> version = std::nullopt) {
    return Downloader::UpdateCatalogs(nullptr, std::move(version));
  }
  HttpResult Await(Task<HttpResult> task) {
    EXPECT_TRUE(test::PumpUntil([&] { return task.IsCompleted(); }, std::chrono::seconds(30)));
    return task.Result();
  }

  // Packs content whose names an address must encode, runs the update from the server that
  // SetDownloadAssetsUrl names, and compares every downloaded file with the server's.
  void FetchPackedNamesThatNeedEncoding() {
    // Unescaped, "#" and "?" would end the path and "%" would start an escape; "+" must not turn
    // into a space, and spaces and non-ASCII letters are not allowed in an address as they are.
    const std::vector<std::string> names = {
        "assets/resources/with space.txt", "assets/resources/a#b.txt",
        "assets/resources/100%.txt",       "assets/resources/what?.txt",
        "assets/resources/c++.txt",        "assets/resources/grüße/中文 ü.txt"};
    // Length and seed both change with the index (1000, 1001, ...), so two files delivered under
    // each other's names cannot compare equal.
    for (size_t i = 0; i < names.size(); ++i)
      WriteFile(base / "content" / fs::u8path(names[i]), Pattern(1000 + i, static_cast<int>(i)));
    PackOptions options;
    options.contentDir = base / "content";
    options.outDir = serverDir;
    options.version = "v1";
    Pack(options);

    HttpResult catalog = Await(Catalogs());
    ASSERT_FALSE(catalog.isNetworkError) << catalog.error.value_or("");
    auto config = Downloader::GetUpdateConfig();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->files.size(), names.size() + 1);  // and the dependency manifest
    auto status = Downloader::GetDownloadStatus();
    ASSERT_TRUE(status);
    RunBatch(status);
    ASSERT_FALSE(status->IsNetworkError) << status->Error;
    EXPECT_EQ(status->DownloadedFiles, status->TotalFiles);
    for (const auto& f : config->files) {
      std::string served = ReadFile(serverDir / "Android" / fs::u8path(f.path));
      // Two empty reads would compare equal below, so an empty one is ruled out first.
      ASSERT_FALSE(served.empty()) << f.path;
      EXPECT_TRUE(ReadFile(fs::u8path(Root() + f.path)) == served) << f.path;
    }
  }

  // A fresh client in lockstep (a fixed frame time) whose content comes from the local folder
  // (file://, tracked work), with the published content copied there and the catalog updated.
  void UseLocalContentInLockstep() {
    host = nullptr;
    rt.reset();
    std::error_code ec;
    fs::remove_all(base / "data", ec);
    RuntimeOptions o;
    o.clock = ClockMode::FixedFrameTime;
    o.frameTime = 1.0 / 64;
    o.workerThreads = 2;
    o.captureLog = true;
    o.resourcesPath = base / "Resources";
    o.persistentDataPath = base / "data";
    rt = std::make_unique<Runtime>(std::move(o));
    rt->settings().lockstepWaitSeconds = 20;
    rt->settings().assetMode = LoadAssetType::Debug;
    host = GameObject::Create("host")->AddComponent<Component>();
    fs::create_directories(FileHelper::DataPath("HotfixResourcesRemote"));
    fs::copy(serverDir / "Android", FileHelper::DataPath("HotfixResourcesRemote") + "Android",
             fs::copy_options::recursive);
    Downloader::SetDownloadAssetsUrl("http://unused/");
    HttpResult catalog = Await(Catalogs());
    EXPECT_FALSE(catalog.isNetworkError) << catalog.error.value_or("");
  }

  std::string Root() { return Loader::rootPath(); }
  Player& player() { return rt->player(); }

  fs::path base;
  fs::path serverDir;
  std::unique_ptr<Runtime> rt;
  Component* host = nullptr;
  test::TestServer server;

 private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::string rel = req.path.substr(std::string("/Android/").size());
    fs::path file = serverDir / "Android" / rel;
    Fault fault = Fault::None;
    size_t after = 0;
    {
      std::lock_guard lock(mutex_);
      if (auto it = faults_.find(rel); it != faults_.end() && it->second.times != 0) {
        fault = it->second.fault;
        after = it->second.after;
        if (it->second.times > 0) --it->second.times;
      }
    }
    if (fault == Fault::NotFound || !fs::is_regular_file(file)) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (fault == Fault::ServerError) {
      res.status = 500;
      res.set_content("server error", "text/plain");
      return;
    }
    auto content = std::make_shared<std::string>(ReadFile(file));
    auto fill = [content](uint64_t offset, char* out, size_t n) {
      std::copy_n(content->data() + offset, n, out);
    };
    if (fault == Fault::Refuse416 && req.has_header("Range") &&
        req.get_header_value("Range") != "bytes=0-" + std::to_string(content->size())) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(content->size()));
      return;
    }
    if (fault == Fault::Empty) {
      res.set_content("", "application/octet-stream");
      return;
    }
    if (fault == Fault::IgnoreRange) {
      res.set_content(*content, "application/octet-stream");
      return;
    }
    if (fault == Fault::ResetHalfway || fault == Fault::StallHalfway) {
      size_t half = content->size() / 2;
      res.set_content_provider(
          content->size(), "application/octet-stream",
          [this, content, half, fault](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < half) return sink.write(content->data() + offset, half - offset);
            if (fault == Fault::StallHalfway) server.Sleep(std::chrono::seconds(20));
            return false;
          });
      return;
    }
    // From the range's start to the end of the file.
    uint64_t first = 0;
    if (fault == Fault::Slow || fault == Fault::CutAfter || fault == Fault::StallAfter) {
      std::string range = req.get_header_value("Range");
      if (range.rfind("bytes=", 0) == 0) first = std::stoull(range.substr(6));
      if (first > 0) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(content->size() - 1) + "/" +
                                            std::to_string(content->size()));
      }
    }
    if (fault == Fault::CutAfter || fault == Fault::StallAfter) {
      const uint64_t end = std::min<uint64_t>(content->size(), first + after);
      res.set_content_provider(
          content->size() - first, "application/octet-stream",
          [this, content, first, end, fault](size_t offset, size_t n, httplib::DataSink& sink) {
            if (first + offset < end)
              return sink.write(content->data() + first + offset,
                                std::min<size_t>(n, end - first - offset));
            if (fault == Fault::StallAfter) server.Sleep(std::chrono::seconds(20));
            return false;
          });
      return;
    }
    if (fault == Fault::Slow) {
      // 64 KiB pieces 10 ms apart from the range's start: long enough to be cut off mid-way.
      res.set_content_provider(
          content->size() - first, "application/octet-stream",
          [this, content, first](size_t offset, size_t n, httplib::DataSink& sink) {
            if (!server.Sleep(std::chrono::milliseconds(10))) return false;
            return sink.write(content->data() + first + offset, std::min<size_t>(n, 64 * 1024));
          });
      return;
    }
    test::TestServer::ServeBytes(req, res, content->size(), fill);
  }

  struct Rule {
    Fault fault = Fault::None;
    int times = -1;
    size_t after = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Rule> faults_;
  static inline std::atomic<int> counter_{0};
};

}  // namespace hs::testing
