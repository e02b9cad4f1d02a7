/*
 * Tests the path from a published manifest to the list of files to fetch: parsing, the server
 * address, the catalog update and the download status. An update asks for the digest file,
 * compares it with the stored digest, and fetches and stores the manifest only when they differ; a
 * digest given by the caller skips the first request. The fixture publishes into a server folder
 * and counts requests, so a test can tell what was fetched as well as what was stored. The failure
 * tests first store a good catalog, then publish something else and check that the stored copy and
 * UpdateMD5 stay as they were.
 */
#include "downloader_support.h"

#include "platform/content/resources.h"
#include "platform/content/text_asset.h"

namespace hs::testing {
namespace {

TEST(UpdateManifestTest, ParsesEntriesAndDropsUnsafePaths) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<std::string> files;
    std::vector<std::string> zips;
  };
  // `files` and `zips` hold the paths that must survive. An unsafe package path drops the whole
  // package, while an unsafe member is dropped from a package that stays. Only a ".." that is a
  // whole segment counts, so "a..b/c.txt" passes, and "./ok.txt" is kept as written.
  const Case cases[] = {
      {"no zips member",
       R"({"files":[{"path":"a/b_12345678901234567.txt","size":3}]})",
       {"a/b_12345678901234567.txt"},
       {}},
      {"parent segment and absolute paths dropped",
       R"({"files":[{"path":"../x","size":1},{"path":"/etc/passwd","size":1},
                    {"path":"a/../../y","size":1},{"path":"ok.txt","size":1}],
           "zips":[{"path":"../p.zip","size":1,"files":[]},{"path":"p.zip","size":1,
                    "files":["ok.txt","../x"]}]})",
       {"ok.txt"},
       {"p.zip"}},
      {"NUL and folder names dropped",
       R"({"files":[{"path":"a\u0000b","size":1},{"path":"d/","size":1},{"path":"d/.","size":1},
                    {"path":"./ok.txt","size":1}],
           "zips":[{"path":"p/","size":1,"files":[]},{"path":"q.zip","size":1,
                    "files":["d/","ok\u0000"]}]})",
       {"./ok.txt"},
       {"q.zip"}},
      {"dots inside names are fine",
       R"({"files":[{"path":"a..b/c.txt","size":1}]})",
       {"a..b/c.txt"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateConfig config = UpdateManifest::Parse(c.json);
    std::vector<std::string> files, zips;
    for (const auto& f : config.files) files.push_back(f.path);
    for (const auto& z : config.zips) {
      zips.push_back(z.path);
      // Members are checked by the path rule alone; the expected lists do not cover them.
      for (const auto& m : z.files) EXPECT_TRUE(UpdateManifest::IsSafePath(m)) << m;
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(zips, c.zips);
  }
}

TEST(UpdateManifestTest, OptionalHashAndWrongKinds) {
  // 5000000000 is above the 32-bit range, and an absent md5 must stay distinguishable from an
  // empty one.
  auto config = UpdateManifest::Parse(
      R"({"files":[{"path":"a","size":5000000000,"md5":"00ff"},{"path":"b","size":1}]})");
  ASSERT_EQ(config.files.size(), 2u);
  EXPECT_EQ(config.files[0].size, 5000000000LL);
  EXPECT_EQ(config.files[0].md5, "00ff");
  EXPECT_FALSE(config.files[1].md5.has_value());
  // A member of the wrong type and text that is not JSON fail with the same exception type, so a
  // caller needs one handler.
  EXPECT_THROW(UpdateManifest::Parse(R"({"files":[{"path":"a","size":"big"}]})"), JsonError);
  EXPECT_THROW(UpdateManifest::Parse("not json"), JsonError);
}

TEST(DownloadStatusTest, ComputedProperties) {
  // 100 recorded and 50 temporary bytes make 150, and 150 / 400 is 0.375. Precent is the share of
  // files: 1 / 4 is 0.25.
  DownloadStatus s;
  s.TotalBytes = 400;
  s.RecordDownloadedBytes = 100;
  s.TempDownloadedBytes = 50;
  s.TotalFiles = 4;
  s.DownloadedFiles = 1;
  EXPECT_EQ(s.DownloadedBytes(), 150);
  EXPECT_DOUBLE_EQ(s.Progress(), 0.375);
  EXPECT_DOUBLE_EQ(s.Precent(), 0.25);
  DownloadStatus empty;
  // With no bytes in total the division is 0 / 0, so code that shows the progress has to expect
  // NaN.
  EXPECT_TRUE(std::isnan(empty.Progress()));
}

TEST_F(DownloaderTest, ServerAddressForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h:1/cdn", "http://h:1/cdn/Android/"},
      {"http://h:1/cdn/", "http://h:1/cdn/Android/"},
      // FormatDir removes one slash only.
      {"http://h:1/cdn//", "http://h:1/cdn//Android/"},
  };
  for (const auto& [url, expected] : cases) {
    Downloader::SetDownloadAssetsUrl(url);
    EXPECT_EQ(Downloader::serverAndPlatformUrl(), expected) << url;
  }
}

TEST_F(DownloaderTest, DebugModeUsesTheLocalFolderAndLogsOncePerCall) {
  rt->settings().assetMode = LoadAssetType::Debug;
  // Cleared so that the count below covers only the call that follows.
  rt->log().ClearCapture();
  // The address given is not used in this mode; the local folder takes its place.
  Downloader::SetDownloadAssetsUrl("http://ignored.example/");
  std::string local = "file:///" + FileHelper::DataPath("HotfixResourcesRemote");
  EXPECT_EQ(Downloader::serverAndPlatformUrl(), FileHelper::FormatDir(local) + "/Android/");
  auto infos = rt->log().Captured(LogLevel::Info);
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "已切换至本地目录模拟下载:" + local), 1);

  // Editor mode turns to the local folder in the same way as Debug.
  rt->settings().assetMode = LoadAssetType::Editor;
  Downloader::SetDownloadAssetsUrl("http://other/");
  EXPECT_EQ(Downloader::serverAndPlatformUrl(), FileHelper::FormatDir(local) + "/Android/");
}

TEST_F(DownloaderTest, CatalogUpdateDownloadsOnlyWhenTheDigestChanges) {
  std::string digest = Publish({{"a_12345678901234567.txt", "alpha"}});
  StartServer();

  // Empty client: digest file, then the manifest, stored byte for byte.
  HttpResult first = Await(Catalogs());
  EXPECT_FALSE(first.isNetworkError);
  EXPECT_EQ(server.Hits("/Android/MD5-v1.txt"), 1);
  EXPECT_EQ(server.Hits("/Android/Update-v1.json"), 1);
  // Compared as bytes, so a manifest that was parsed and written out again would fail here.
  EXPECT_EQ(ReadFile(Root() + "Update-v1.json"), ReadFile(serverDir / "Android/Update-v1.json"));
  EXPECT_EQ(Downloader::UpdateMD5(), digest);
  // The manifest is staged under this name first; a leftover would mean that the staged copy was
  // not moved into place.
  EXPECT_FALSE(fs::exists(Root() + "Update-v1.json.new"));

  // Up to date: one request, completing with the digest file's result.
  server.ClearRecords();
  HttpResult second = Await(Catalogs());
  EXPECT_EQ(server.TotalHits(), 1);
  EXPECT_EQ(second.text, digest);

  // A known digest equal to the stored one: no request at all.
  server.ClearRecords();
  HttpResult third = Await(Catalogs(digest));
  EXPECT_EQ(server.TotalHits(), 0);
  EXPECT_FALSE(third.isNetworkError);
  // No response was received, so the text is absent and not empty. Callers must check it before
  // use.
  EXPECT_FALSE(third.text.has_value());

  // A different known digest skips the digest file; UpdateMD5 follows the text received.
  server.ClearRecords();
  Await(Catalogs("0000000000000000"));
  EXPECT_EQ(server.Hits("/Android/MD5-v1.txt"), 0);
  EXPECT_EQ(server.Hits("/Android/Update-v1.json"), 1);
  // The stored digest comes from the manifest text received, not from the digest passed in.
  EXPECT_EQ(Downloader::UpdateMD5(), digest);
}

TEST_F(DownloaderTest, DigestWithLineEndDoesNotMatchAndFailuresChangeNothing) {
  std::string digest = Publish({{"a_12345678901234567.txt", "alpha"}});
  StartServer();
  Await(Catalogs());
  // The digest file is compared exactly, line end included, so the manifest is fetched again
  // although its content is the same.
  WriteFile(serverDir / "Android/MD5-v1.txt", digest + "\n");
  server.ClearRecords();
  Await(Catalogs());
  EXPECT_EQ(server.Hits("/Android/Update-v1.json"), 1);

  std::string before = ReadFile(Root() + "Update-v1.json");
  SetFault("Update-v1.json", Fault::NotFound);
  // A digest unlike the stored one is needed to make the client ask for the manifest, which now
  // answers 404.
  WriteFile(serverDir / "Android/MD5-v1.txt", "ffffffffffffffff");
  HttpResult failed = Await(Catalogs());
  EXPECT_TRUE(failed.isNetworkError);
  EXPECT_EQ(failed.responseCode, 404);
  EXPECT_EQ(failed.error, "HTTP/1.1 404 Not Found: " + server.url("/Android/Update-v1.json"));
  // The failed update leaves both the file and the digest of the last good one.
  EXPECT_EQ(ReadFile(Root() + "Update-v1.json"), before);
  EXPECT_EQ(Downloader::UpdateMD5(), digest);
}

TEST_F(DownloaderTest, CreateRequestCallbackSeesFilledRequests) {
  Publish({{"a_12345678901234567.txt", "alpha"}});
  StartServer();
  std::vector<std::string> seen;
  auto cb = [&](HttpRequest& r) {
    // Records the values the callback finds, which shows that the URL, the 15 s time-out and the 3
    // tries are filled in before it runs and can be overridden there.
    seen.push_back(r.url + " " + std::to_string(r.timeout) + " " + std::to_string(r.trytimes));
    r.headers = HttpHeaders{{"X-Test", "1"}};
  };
  auto task = Downloader::UpdateCatalogs(cb, std::nullopt);
  Await(std::move(task));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], server.url("/Android/MD5-v1.txt") + " 15 3");
  EXPECT_EQ(seen[1], server.url("/Android/Update-v1.json") + " 15 3");
  // Headers set in the callback reach the server on both requests.
  for (const auto& r : server.Requests()) EXPECT_EQ(r.Header("X-Test"), "1");
}

// A digest file or manifest past the catalog's body limit fails the update with a clear error,
// after the usual attempts, and changes nothing.
TEST_F(DownloaderTest, CatalogUpdateWithoutAServerAddressSaysWhatIsMissing) {
  // Both ways in: by the digest file, and straight to the manifest with a version given.
  for (std::optional<std::string> version :
       {std::optional<std::string>(), std::optional<std::string>("other")}) {
    // The callback may supply the address, so it still runs before the missing one is reported. A
    // count of 1 shows that this error is not tried again.
    int requests = 0;
    HttpResult failed =
        Await(Downloader::UpdateCatalogs([&](HttpRequest&) { ++requests; }, version));
    EXPECT_TRUE(failed.isNetworkError);
    EXPECT_EQ(failed.responseCode, 0);
    EXPECT_EQ(failed.error,
              "no content server address: call Downloader.SetDownloadAssetsUrl(url) before "
              "UpdateCatalogs");
    EXPECT_EQ(requests, 1);
  }
  // A callback that gives the request its own address is obeyed.
  Publish({{"a_12345678901234567.txt", "alpha"}});
  // Leaves the downloader without an address while the server itself runs.
  StartServer(/*setAddress=*/false);
  // With no address set, `r.url` arrives as the bare file name, such as "MD5-v1.txt", which the
  // callback completes.
  HttpResult ok = Await(Downloader::UpdateCatalogs(
      [&](HttpRequest& r) { r.url = server.url("/Android/" + r.url); }, std::nullopt));
  EXPECT_FALSE(ok.isNetworkError) << ok.error.value_or("");
}

TEST_F(DownloaderTest, CatalogFilePastTheBodyLimitFailsTheUpdate) {
  // 1 << 20 is 1048576, the number expected in the error text below.
  constexpr uint64_t kLimit = uint64_t{1} << 20;
  enum class Answer { Normal, Endless, Announced };
  struct Answers {
    std::mutex mutex;
    std::map<std::string, Answer> of;
  };
  auto answers = std::make_shared<Answers>();  // the server's threads may outlive the test body
  for (std::string name : {"MD5-v1.txt", "Update-v1.json"}) {
    // These routes must be added before StartServer. They answer from the published folder unless
    // a case asks for something else.
    server.Get(
        "/Android/" + name, [this, answers, name](const httplib::Request&, httplib::Response& res) {
          Answer a;
          {
            // Held only for the lookup, not for the answer. The lookup needs the lock because
            // operator[] inserts a missing name, with Normal as its value since that is the first
            // enumerator.
            std::lock_guard lock(answers->mutex);
            a = answers->of[name];
          }
          if (a == Answer::Normal) {
            res.set_content(ReadFile(serverDir / "Android" / name), "text/plain");
          } else if (a == Answer::Endless) {  // no length, pieces until the client closes
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
              std::string piece(64 * 1024, 'x');
              // Returning false ends the answer: when the server stops, or when the write fails
              // because the client has closed.
              return !server.stopping() && sink.write(piece.data(), piece.size());
            });
          } else {  // a length past the limit
            res.set_content_provider(
                kLimit + 1, "text/plain", [this](size_t, size_t n, httplib::DataSink& sink) {
                  // `n` is what remains of the announced length; it is sent in pieces of at most
                  // 64 KiB.
                  std::string piece(std::min<size_t>(n, 64 * 1024), 'x');
                  return !server.stopping() && sink.write(piece.data(), piece.size());
                });
          }
        });
  }
  // Both files answer normally at this point, so the client gets a good catalog to fall back on.
  std::string first = Publish({{"a_12345678901234567.txt", "alpha"}});
  StartServer();
  Await(Catalogs());
  std::string stored = ReadFile(Root() + "Update-v1.json");
  // The second catalog changes the digest. Without it the client would count itself up to date and
  // never ask for the manifest.
  Publish({{"a_12345678901234567.txt", "alpha"}, {"b_12345678901234567.txt", "beta"}});
  // Lowered only after the good update, so just the cases below run against it.
  rt->settings().catalogBodyLimit = kLimit;

  struct Case {
    const char* name;
    std::string file;
    Answer answer;
  };
  const Case cases[] = {
      {"digest file without end", "MD5-v1.txt", Answer::Endless},
      {"manifest without end", "Update-v1.json", Answer::Endless},
      {"manifest announced past the limit", "Update-v1.json", Answer::Announced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(answers->mutex);
      // Clearing puts the other file back to Normal; in the manifest cases the digest file must
      // succeed for the manifest to be requested at all.
      answers->of.clear();
      answers->of[c.file] = c.answer;
    }
    server.ClearRecords();
    // A time-out of its own, so that a transfer the limit does not stop fails soon.
    auto task = Downloader::UpdateCatalogs([](HttpRequest& r) { r.timeout = 5; }, std::nullopt);
    HttpResult r = Await(std::move(task));
    EXPECT_TRUE(r.isNetworkError);
    EXPECT_NE(r.error.value_or("").find("response body larger than 1048576 bytes"),
              std::string::npos)
        << r.error.value_or("");
    // Going past the limit counts as a failed attempt, so the file is requested the usual three
    // times.
    EXPECT_EQ(server.Hits("/Android/" + c.file), 3);
    EXPECT_EQ(ReadFile(Root() + "Update-v1.json"), stored);
    EXPECT_EQ(Downloader::UpdateMD5(), first);
  }
}

TEST_F(DownloaderTest, DownloadListPrefersPackagesInManifestOrder) {
  // Members m1, m2 in p1; m2, m3 in p2; s single; m4 present on disk in p3 only.
  std::map<std::string, std::string> files = {
      {"m1", "1"}, {"m2", "22"}, {"m3", "333"}, {"m4", "4444"}, {"s", "55555"}};
  // m1 and m2 are missing, so p1 is wanted; m3 is missing, so p2 is wanted too, even though p1
  // already brings m2. No package holds s, so it is listed by itself.
  Publish(files,
          {{"p1.zip", "zip1", {"m1", "m2"}},
           {"p2.zip", "zip22", {"m2", "m3"}},
           {"p3.zip", "zip333", {"m4"}}},
          false, {"m1", "m2", "m3", "m4", "s"});
  StartServer();
  Await(Catalogs());
  // The only member of p3 is now on disk, which keeps that package out of the list.
  WriteFile(Root() + "m4", "4444");
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  std::vector<std::string> paths;
  for (const auto& e : status->DownloadList) paths.push_back(e.path);
  // The packages come first, in manifest order, and their members are not listed again as single
  // files.
  EXPECT_EQ(paths, (std::vector<std::string>{"p1.zip", "p2.zip", "s"}));
  EXPECT_EQ(status->TotalFiles, 3);
  // The sizes of "zip1", "zip22" and "55555": 14 bytes in all. Packages count with their own size,
  // not that of their members.
  EXPECT_EQ(status->TotalBytes, 4 + 5 + 5);

  rt->settings().assetMode = LoadAssetType::Editor;
  // Editor mode gives no status at all, so callers must test the result before using it.
  EXPECT_FALSE(Downloader::GetDownloadStatus());
}

TEST_F(DownloaderTest, DuplicatePathInManifestFails) {
  // Written straight into the client's folder, so no server or update takes part. The repeated
  // path is an error even though both entries agree on the size.
  WriteFile(Root() + "Update-v1.json",
            R"({"files":[{"path":"a","size":1},{"path":"a","size":1}]})");
  EXPECT_THROW(Downloader::GetDownloadStatus(), std::runtime_error);
}

}  // namespace
}  // namespace hs::testing

namespace hs::testing {
namespace {

TEST_F(DownloaderTest, FailedManifestWriteKeepsTheStoredCopyReadable) {
  std::string first = Publish({{"a_12345678901234567.txt", "alpha"}});
  StartServer();
  Await(Catalogs());
  std::string stored = ReadFile(Root() + "Update-v1.json");

  // A new digest makes the client fetch the manifest and try to store it.
  Publish({{"a_12345678901234567.txt", "alpha"}, {"b_12345678901234567.txt", "beta"}});
  // The staged copy cannot be written (a folder is in its way): the update fails with the error.
  fs::create_directories(Root() + "Update-v1.json.new");
  auto task = Catalogs();
  // Only the completion is awaited here, because the task ends with an exception.
  EXPECT_TRUE(test::PumpUntil([&] { return task.IsCompleted(); }));
  // A failed write is rethrown by Result, unlike a failed request, which comes back as an
  // HttpResult with isNetworkError set.
  EXPECT_THROW(task.Result(), std::exception);
  EXPECT_EQ(ReadFile(Root() + "Update-v1.json"), stored);
  EXPECT_EQ(Downloader::UpdateMD5(), first);
  auto config = Downloader::GetUpdateConfig();
  ASSERT_TRUE(config);
  // One entry means the first catalog; the one that could not be written has two.
  EXPECT_EQ(config->files.size(), 1u);
}

}  // namespace
}  // namespace hs::testing

namespace hs::testing {
namespace {

TEST_F(DownloaderTest, ManifestThatDoesNotMapIsRefusedAndTheStoredCopyKept) {
  std::string good = Publish({{"a_12345678901234567.txt", "alpha"}});
  StartServer();
  Await(Catalogs());
  const std::string stored = ReadFile(Root() + "Update-v1.json");
  // The good text is taken before the loop overwrites the file, as the "truncated" case cuts it in
  // half.
  const std::string published = ReadFile(serverDir / "Android/Update-v1.json");

  rt->resources().Add("AssetsConfig", TextAsset::FromText("AssetsConfig", "[]"));
  struct Case {
    const char* name;
    std::string body;
    Fault fault = Fault::None;
  };
  // The first three are valid JSON of the wrong shape at different depths, the fourth has the
  // wrong top level, and the last two are incomplete or empty bodies.
  const Case cases[] = {
      {"size is a string", R"({"files":[{"path":"a_12345678901234567.txt","size":"5"}]})"},
      {"files is an object", R"({"files":{"path":"a"}})"},
      {"member list is not strings", R"({"zips":[{"path":"p.zip","size":1,"files":[1]}]})"},
      {"top level is an array", "[]"},
      {"truncated", published.substr(0, published.size() / 2)},
      {"empty body", "", Fault::Empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(serverDir / "Android/Update-v1.json", c.body);
    // The digest is made from the bad body itself, so it differs from the stored one and the
    // manifest is requested, and it agrees with what is served: the refusal has to come from the
    // mapping.
    WriteFile(serverDir / "Android/MD5-v1.txt", LowerMd5_16(c.body));
    // Set in every round, so a fault from one case does not carry over into the next.
    SetFault("Update-v1.json", c.fault);
    HttpResult result = Await(Catalogs());
    // A manifest that does not map is reported through the result like a failed request, and no
    // exception leaves the task.
    EXPECT_TRUE(result.isNetworkError);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find("Update-v1.json does not map"), std::string::npos)
        << *result.error;
    EXPECT_EQ(ReadFile(Root() + "Update-v1.json"), stored);
    // The digest must stay with the stored copy; if it followed the refused text, the client would
    // take the old manifest for the new one.
    EXPECT_EQ(Downloader::UpdateMD5(), good);
    // The next launch still reads the good copy.
    EXPECT_NO_THROW(Loader::Init());
    // Read back through the parser, which shows that the stored copy can still be used and not
    // only that its bytes are unchanged.
    auto config = Downloader::GetUpdateConfig();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->files.size(), 1u);
    EXPECT_EQ(config->files[0].path, "a_12345678901234567.txt");
  }
}

}  // namespace
}  // namespace hs::testing
