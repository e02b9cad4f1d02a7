// The stored manifest as the loader, the download list and the clean-ups share it: mapped once,
// and mapped again whenever the file is another one.
#include "downloader_support.h"

namespace hs::testing {
namespace {

// The plain form is read by its own reader; every text must map to what the mapper makes of it,
// or fail as the mapper fails.
TEST(UpdateManifestTest, EveryTextMapsAsTheMapperMapsIt) {
  const char* texts[] = {
      R"({"files":[{"path":"a/b.txt","size":3,"md5":"00ff"}],"zips":[{"path":"p.zip","size":9,
          "md5":"ab","files":["a/b.txt","c"]}]})",
      R"({"zips":[],"files":[]})",
      R"({})",
      R"({"files":[{"size":-2,"path":"x\u00e9\"y\\z\/w"}]})",
      // Members the record does not list, of every kind and nesting.
      R"({"version":3,"note":null,"deep":{"a":[[{"b":[1,2.5,true,"s"]}]],"files":[1]},
          "files":[{"path":"a","extra":{"x":[null]},"size":1}],"zips":[{"path":"z","more":[]}]})",
      // What the mapper reads in its own way.
      R"({"files":[{"path":"a","size":1,"md5":null}]})",
      R"({"files":[{"path":null,"size":null}],"zips":null})",
      R"({"files":[{"path":"a","size":2.0}]})",
      R"({"files":[{"path":"a","size":18446744073709551615}]})",
      R"({"files":[{"path":"a","size":1}],"files":[{"path":"b","size":2}]})",
      R"({"files":[{"path":"a","path":"b","size":1}]})",
      "\xEF\xBB\xBF{\"files\":[{\"path\":\"bom\",\"size\":1}]}",
      // Patches, read by the plain reader too.
      R"({"files":[],"patches":[{"path":"a-0123456789abcdef.b","oldMd5":"ff","oldSize":7,
          "patch":"a-0123456789abcdef.b.ff.patch","patchSize":3,"md5":"00","more":[1]},
          {"patch":"p2","path":"b"},{"path":"../up","patch":"x"},{"path":"c","patch":"c"},
          {"path":"n","patch":"m","patchSize":-1}]})",
      R"({"patches":[{"path":"a","patch":"b","md5":null}]})",
      R"({"patches":[{"path":"a","patch":"b","patch":"c"}]})",
      R"({"patches":[{"path":"a","patch":"b","oldSize":1.5}]})",
      R"({"patches":[{"path":"a","patch":"b","oldSize":"1"}]})",
      R"({"patches":{"path":"a"}})",
      // Failures: wrong kinds, text that does not parse, a NUL byte, nesting past the limit.
      R"({"files":[{"path":"a","size":"big"}]})",
      R"({"files":{"path":"a"}})",
      R"({"zips":[{"path":"p","files":[1]}]})",
      R"([1,2])",
      R"({"files":[{"path":"a","size":1}]} trailing)",
      R"({"files":[{"path":"a","size":1})",
      "{\"files\":[{\"path\":\"a\0\",\"size\":1}]}",
      "\"\xff\"",
  };
  std::string deep = "{\"x\":" + std::string(600, '[') + std::string(600, ']') + ",\"files\":[]}";
  std::string deepButFine =
      "{\"x\":" + std::string(100, '[') + std::string(100, ']') + ",\"files\":[{\"path\":\"d\"}]}";
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  all.push_back(std::string("{\"files\":[{\"path\":\"a\0\",\"size\":1}]}", 34));
  all.push_back(deep);
  all.push_back(deepButFine);
  for (const std::string& text : all) {
    SCOPED_TRACE(text.substr(0, 80));
    std::optional<UpdateConfig> mapped;
    std::string mapperError;
    try {
      mapped = FromJson<UpdateConfig>(text);
    } catch (const JsonError& e) {
      mapperError = e.what();
    }
    if (!mapped) {
      try {
        (void)UpdateManifest::Parse(text);
        ADD_FAILURE() << "mapped a text the mapper refuses: " << mapperError;
      } catch (const JsonError& e) {
        EXPECT_EQ(std::string(e.what()), mapperError);
      }
      continue;
    }
    // With the paths that leave the root folder dropped, as reading a manifest drops them.
    auto unsafe = [](const auto& p) { return !UpdateManifest::IsSafePath(p); };
    std::erase_if(mapped->files, [&](const DownAssetsInfo& f) { return unsafe(f.path); });
    std::erase_if(mapped->zips, [&](const ZipConfig& z) { return unsafe(z.path); });
    for (auto& z : mapped->zips) std::erase_if(z.files, unsafe);
    std::erase_if(mapped->patches, [&](const PatchInfo& p) {
      return unsafe(p.path) || unsafe(p.patch) || p.patch == p.path || p.patchSize < 0 ||
             p.oldSize < 0;
    });
    EXPECT_EQ(ToJson(UpdateManifest::Parse(text)), ToJson(*mapped));
  }
}

class StoredManifestTest : public DownloaderTest {
 protected:
  std::string Manifest() { return Root() + "Update-v1.json"; }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    if (auto config = Downloader::GetUpdateConfig())
      for (const auto& f : config->files) out.push_back(f.path);
    return out;
  }
};

TEST_F(StoredManifestTest, MappedOnceAndAgainWheneverTheFileIsAnotherOne) {
  EXPECT_EQ(UpdateManifest::Stored(), nullptr);
  WriteFile(Manifest(), R"({"files":[{"path":"a","size":1}]})");
  auto first = UpdateManifest::Stored();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(UpdateManifest::Stored(), first) << "an unchanged file is not mapped again";

  // Rewritten in place with text of the same length, at once: the change time tells.
  WriteFile(Manifest(), R"({"files":[{"path":"b","size":1}]})");
  EXPECT_EQ(Paths(), std::vector<std::string>{"b"});
  // Replaced by another file, as the catalog update does.
  WriteFile(Manifest() + ".new", R"({"files":[{"path":"c","size":1}]})");
  fs::rename(Manifest() + ".new", Manifest());
  EXPECT_EQ(Paths(), std::vector<std::string>{"c"});
  // A copy that no longer maps is not served from memory either.
  WriteFile(Manifest(), R"({"files":[{"path":"c","size":"x"}]})");
  EXPECT_THROW(UpdateManifest::Stored(), JsonError);
  fs::remove(Manifest());
  EXPECT_EQ(UpdateManifest::Stored(), nullptr);
  EXPECT_FALSE(Downloader::GetUpdateConfig());
}

TEST_F(StoredManifestTest, CallersGetRecordsOfTheirOwn) {
  WriteFile(Manifest(), R"({"files":[{"path":"a","size":1}]})");
  auto config = Downloader::GetUpdateConfig();
  ASSERT_TRUE(config);
  config->files.clear();
  EXPECT_EQ(Paths(), std::vector<std::string>{"a"});
  EXPECT_EQ(UpdateManifest::Stored()->files.size(), 1u);
}

TEST_F(StoredManifestTest, CleanUpsFollowAReplacedManifest) {
  WriteFile(Manifest(), R"({"files":[{"path":"d/x.bin","size":1},{"path":"top.bin","size":1}]})");
  WriteFile(Root() + "d/x.bin", "x");
  WriteFile(Root() + "top.bin", "t");
  EXPECT_EQ(Downloader::DeleteStaleAssets(), 0);
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 0);
  WriteFile(Manifest() + ".new", R"({"files":[{"path":"d/y.bin","size":1}]})");
  fs::rename(Manifest() + ".new", Manifest());
  EXPECT_EQ(Downloader::DeleteAllInvalidAssets(true), 1) << "top.bin";
  EXPECT_EQ(Downloader::DeleteStaleAssets(), 1) << "d/x.bin";
  EXPECT_FALSE(fs::exists(Root() + "d"));
  EXPECT_TRUE(fs::exists(Manifest()));
}

TEST_F(StoredManifestTest, CatalogUpdateStoresWhatItMapped) {
  Publish({{"a_12345678901234567.txt", "A"}});
  StartServer();
  HttpResult catalog = Await(Catalogs());
  ASSERT_FALSE(catalog.isNetworkError) << catalog.error.value_or("");
  auto stored = UpdateManifest::Stored();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->files.size(), 1u);
  EXPECT_EQ(stored->files[0].path, "a_12345678901234567.txt");
  EXPECT_EQ(UpdateManifest::Stored(), stored) << "the stored copy is the one it mapped";
}

}  // namespace
}  // namespace hs::testing
