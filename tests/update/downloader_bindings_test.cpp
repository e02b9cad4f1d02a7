/*
 * Drives the downloader from Lua through its script bindings and checks the outcome from both
 * sides, Lua values and the requests and files seen in C++. The chunks of a test run in one script
 * domain, so globals such as `catalog`, `status` and `routine` carry over from one Run to the
 * next. Lua starts the catalog update and creates the download routine, while C++ pumps frames
 * until the task completes and starts the routine as a coroutine. The catalog has to be complete
 * before a script asks for the download status.
 */
#include "downloader_support.h"
#include "net/net_bindings.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/script_domain.h"
#include "platform/web/web_request.h"
#include "support/lua_prelude.h"
#include "update/update_bindings.h"

namespace hs::testing {
namespace {

class DownloaderBindingsTest : public DownloaderTest {
 protected:
  DownloaderBindingsTest() {
    domain = std::make_unique<script::ScriptDomain>();
    // Turns on the count that the destructor checks, before any binding is registered or script
    // loaded.
    domain->SetCheckStackBalance(true);
    RegisterPlatformBindings(*domain);
    RegisterNetBindings(*domain);
    RegisterUpdateBindings(*domain);
    domain->LoadAssembly(kLuaPrelude, "prelude");
  }
  ~DownloaderBindingsTest() override {
    if (domain) {
      // Read while the domain still exists. A binding that leaves the script stack unbalanced
      // fails the test here even if the scripts' own checks passed.
      EXPECT_EQ(domain->stackViolations(), 0);
    }
    domain.reset();
  }
  // A script error becomes a non-fatal failure carrying its message, so the rest of the C++ test
  // still runs.
  void Run(std::string_view code) {
    try {
      domain->LoadAssembly(code, "test");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  std::unique_ptr<script::ScriptDomain> domain;
};

TEST_F(DownloaderBindingsTest, RecordsAndConstants) {
  // The size 5000000000 does not fit in 32 bits, so it shows that sizes cross the binding
  // unshortened. Of 200 bytes 50 + 50 are there, so Progress is 0.5, while Precent counts files, 1
  // of 4, and is 0.25. The Downloader queries run without a catalog and give nil or empty results.
  Run(R"lua(
    local info = DownAssetsInfo.new("a/b.txt")
    info.size = 5000000000
    local zip = ZipConfig.new("p.zip")
    zip.files = {"a/b.txt"}
    local s = DownloadStatus.new()
    s.TotalBytes = 200; s.RecordDownloadedBytes = 50; s.TempDownloadedBytes = 50
    s.TotalFiles = 4; s.DownloadedFiles = 1
    cases({
      {info.path, "a/b.txt"}, {info.size, 5000000000}, {info.md5, nil},
      {zip.path, "p.zip"}, {#zip.files, 1}, {zip.size, 0},
      {#s.DownloadList, 0}, {s.DownloadedBytes, 100}, {s.Progress, 0.5}, {s.Precent, 0.25},
      {Downloader.UpdateJsonName, "Update.json"}, {Downloader.MD5TxtName, "MD5.txt"},
      {Downloader.HotfixResourcesRemote, "HotfixResourcesRemote"},
      {Downloader.UpdateMD5, nil}, {Downloader.GetUpdateConfig(), nil},
      {Downloader.GetDownloadStatus(), nil}, {#Downloader.GetZipConfigs(), 0},
      {Downloader.DeleteAllInvalidAssets(true), 0},
      {Downloader.GetFormatSize(1024, " "), Downloader.GetFormatSize(1024, " ")},
    })
  )lua");
}

TEST_F(DownloaderBindingsTest, ScriptDrivesCatalogAndDownload) {
  std::map<std::string, std::string> files = {{"x/a_12345678901234567.bin", Pattern(70000, 5)}};
  std::string digest = Publish(files);
  StartServer();
  // The port is known only once the server runs, so the address is handed to Lua as a global
  // afterwards.
  Run("URL = '" + server.url("") + "'");
  Run(R"lua(
    Downloader.SetDownloadAssetsUrl(URL)
    seen = {}
    catalog = Downloader.UpdateCatalogs(function(req)
      seen[#seen + 1] = req.url
      req.timeout = 7
    end, nil)
  )lua");
  // The task that Lua holds is read back as its C++ type; it completes only while frames are
  // pumped.
  ASSERT_TRUE(test::PumpUntil(
      [&] { return domain->Global("catalog").As<Task<HttpResult>>().IsCompleted(); }));
  // The raw string is closed and reopened to place the digest inside a Lua string literal. Two
  // URLs were seen: the digest file, then the manifest.
  Run(R"lua(
    cases({{catalog.IsCompleted, true}, {catalog.Result.isNetworkError, false},
           {#seen, 2}, {Downloader.UpdateMD5, ")lua" +
      digest + R"lua("}})
    status = Downloader.GetDownloadStatus()
    cases({{status.TotalFiles, 1}, {status.TotalBytes, 70000},
           {status.DownloadList[1].path, "x/a_12345678901234567.bin"}})
    routine = Downloader.DownloadAssets(status, function(req)
      req:SetRequestHeader("X-From", "lua")
    end)
  )lua");
  // Lua only made the routine; the host's coroutine steps it.
  auto routine = domain->Global("routine").As<std::shared_ptr<IEnumerator>>();
  auto c = host->StartCoroutine(routine);
  ASSERT_TRUE(test::PumpUntil([&] { return c->done(); }));
  // `status` is still the object given to DownloadAssets, which updates it in place.
  Run(R"lua(
    cases({{status.IsDone, true}, {status.IsNetworkError, false}, {status.DownloadedFiles, 1},
           {status.Progress, 1.0}})
  )lua");
  auto requests = server.Requests("/Android/x/a_12345678901234567.bin");
  ASSERT_EQ(requests.size(), 1u);
  // The header shows that the Lua callback changed the request that was really sent.
  EXPECT_EQ(requests[0].Header("X-From"), "lua");
  // Compared inside EXPECT_TRUE, so a mismatch does not print 70000 bytes.
  EXPECT_TRUE(ReadFile(Root() + "x/a_12345678901234567.bin") == files.begin()->second);
}

TEST_F(DownloaderBindingsTest, ScriptSwapsInTheConcurrentBatch) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 5; ++i) files["x/f" + std::to_string(i) + ".bin"] = Pattern(30000, 70 + i);
  Publish(files);
  StartServer();
  Run("URL = '" + server.url("") + "'");
  Run(R"lua(
    Downloader.SetDownloadAssetsUrl(URL)
    catalog = Downloader.UpdateCatalogs(nil, nil)
  )lua");
  ASSERT_TRUE(test::PumpUntil(
      [&] { return domain->Global("catalog").As<Task<HttpResult>>().IsCompleted(); }));
  // The callback checks that the handler is already set, with nothing received and a path ending
  // in ".bin.temp" (9 characters), before the transfer begins. A nil limit is accepted, while 65,
  // one past the highest allowed, is refused at the call itself and not when the routine runs. The
  // find is a plain one, so its text is not taken as a pattern.
  Run(R"lua(
    status = Downloader.GetDownloadStatus()
    seen = 0
    handlers = 0
    routine = Downloader.DownloadAssetsConcurrently(status, function(req)
      seen = seen + 1
      req:SetRequestHeader("X-From", "lua")
      local h = req.downloadHandler
      if h.received == 0 and h.path:sub(-9) == ".bin.temp" then handlers = handlers + 1 end
    end, nil)
    local ok, err = pcall(Downloader.DownloadAssetsConcurrently, status, nil, 65)
    cases({{ok, false}, {tostring(err):find("maxTransfers must be 1 to 64, not 65", 1, true) ~= nil, true}})
  )lua");
  auto routine = domain->Global("routine").As<std::shared_ptr<IEnumerator>>();
  auto c = host->StartCoroutine(routine);
  ASSERT_TRUE(test::PumpUntil([&] { return c->done(); }));
  // Five callbacks for five files: the refused call added none.
  Run(R"lua(
    cases({{status.IsDone, true}, {status.IsNetworkError, false}, {status.DownloadedFiles, 5},
           {status.Progress, 1.0}, {seen, 5}, {handlers, 5}})
  )lua");
  for (const auto& [p, content] : files) {
    auto requests = server.Requests("/Android/" + p);
    // One request per file, so the concurrent transfers neither repeat nor share a file.
    ASSERT_EQ(requests.size(), 1u) << p;
    EXPECT_EQ(requests[0].Header("X-From"), "lua");
    EXPECT_TRUE(ReadFile(Root() + p) == content) << p;
  }
}

}  // namespace
}  // namespace hs::testing
