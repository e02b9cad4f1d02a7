/*
 * Checks the indexes Loader builds from the JSON list in AssetsConfig, and loads of packaged
 * assets through them, without downloaded bundles. A test registers its texts, sets the list, runs
 * Init or InitAsync, and then asks by short name, by URL or by source path. Queries are
 * lower-cased while index keys keep the case of the list, so an entry with upper-case letters
 * cannot be reached by name. The last two tests need no index and cover versioned file names and
 * the download folder.
 */
#include "assets/loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;

// Another asset type, to check that loads of the wrong type give none.
struct OtherAsset : Object {
  using Object::Object;
};

class LoaderTest : public RuntimeTest {
 protected:
  // The path is the one inside assets/resources without an extension: "cfg/main" serves the listed
  // path assets/resources/cfg/main.json.
  void Add(const std::string& path, const std::string& text) {
    rt->resources().Add(path, TextAsset::FromText(path, text));
  }
  // The list is itself a text asset. Setting it again replaces the former one, but the indexes
  // change only with the next Init.
  void SetList(const std::string& json) { Add("AssetsConfig", json); }
};

TEST_F(LoaderTest, IndexesNamesAndUrlsFromTheResourceList) {
  SetList(R"(["assets/resources/ui/login.png", "assets/resources/App.lua.txt",
              "assets/other/readme.txt"])");
  Loader::Init();
  // The name index covers every listed path by its file name, while the URL index takes only paths
  // under assets/resources, so readme appears in the first alone.
  const auto& names = Loader::resourceNameMap();
  const auto& urls = Loader::resourceUrlMap();
  EXPECT_EQ(names.at("login"), "assets/resources/ui/login.png");
  EXPECT_EQ(names.at("App.lua"), "assets/resources/App.lua.txt");  // only the last extension goes
  EXPECT_EQ(urls.at("ui/login"), "assets/resources/ui/login.png");
  EXPECT_EQ(names.at("readme"), "assets/other/readme.txt");
  EXPECT_EQ(urls.size(), 2u);  // no URL entry outside assets/resources

  EXPECT_TRUE(Loader::HasResource("LOGIN"));
  EXPECT_TRUE(Loader::HasResourceByUrl("UI/Login"));
  EXPECT_FALSE(Loader::HasResource("app.lua"));  // the key kept its upper case: unreachable
  // A URL includes the folder, so the key is "ui/login" and the bare name does not match.
  EXPECT_FALSE(Loader::HasResourceByUrl("login"));
}

// Queries are lower-cased letter by letter through all of Unicode, not only A-Z.
TEST_F(LoaderTest, QueriesInAnyCaseOfAnyScriptFindLowerCaseEntries) {
  SetList(R"(["assets/resources/obst/äpfel.txt", "assets/resources/σοφία.txt",
              "assets/resources/straße.txt"])");
  Add("obst/äpfel", "apples");
  Add("σοφία", "wisdom");
  Add("straße", "street");
  Loader::Init();
  struct Case {
    const char* name;  // queried by name
    const char* url;   // queried by resource URL
    const char* text;
  };
  // The first two rows differ only in case and must reach the same entry. The ß in the last row is
  // already lower-case and stays as it is.
  const Case cases[] = {
      {"ÄPFEL", "OBST/ÄPFEL", "apples"},
      {"Äpfel", "Obst/Äpfel", "apples"},
      {"ΣΟΦΊΑ", "ΣΟΦΊΑ", "wisdom"},
      {"STRAßE", "StraßE", "street"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Loader::HasResource(c.name));
    EXPECT_TRUE(Loader::HasResourceByUrl(c.url));
    auto byName = Loader::LoadAsset<TextAsset>(c.name);
    auto byUrl = Loader::LoadAssetByUrl<TextAsset>(c.url);
    ASSERT_TRUE(byName);
    ASSERT_TRUE(byUrl);
    EXPECT_EQ(byName->text(), c.text);
    EXPECT_EQ(byUrl->text(), c.text);
    auto async = Loader::LoadAssetAsync<TextAsset>(c.name);
    auto asyncUrl = Loader::LoadAssetByUrlAsync<TextAsset>(c.url);
    ASSERT_TRUE(player().RunUntil([&] { return async.IsCompleted() && asyncUrl.IsCompleted(); }));
    // The results are read again below, so Result() must not use up its value.
    ASSERT_TRUE(async.Result());
    ASSERT_TRUE(asyncUrl.Result());
    EXPECT_EQ(async.Result()->text(), c.text);
    EXPECT_EQ(asyncUrl.Result()->text(), c.text);
  }
  // Case mapping is not folding: "SS" is no upper-case form of "ß".
  EXPECT_FALSE(Loader::HasResource("STRASSE"));
}

// Both paths have the short name "icon", and the later one overwrites the earlier.
TEST_F(LoaderTest, LaterListedPathWinsATie) {
  SetList(R"(["assets/resources/a/icon.png", "assets/resources/b/icon.png"])");
  // The texts are added in the opposite order to the list, so the outcome can only follow the
  // list.
  Add("b/icon", "from b");
  Add("a/icon", "from a");
  Loader::Init();
  auto icon = Loader::LoadAsset<TextAsset>("icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->text(), "from b");
}

TEST_F(LoaderTest, LoadsByNameUrlAndSourcePath) {
  SetList(R"(["assets/resources/app.txt", "assets/resources/cfg/main.json"])");
  Add("App", "script");
  // The list spells this name "app" and the resource is registered as "App", so the loads below
  // also need the two to match regardless of case.
  Add("cfg/main", "{}");
  Loader::Init();
  ASSERT_TRUE(Loader::LoadAsset<TextAsset>("App"));
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("App")->text(), "script");
  // Packaged resources are addressed without an extension, so asking for another one still gives
  // the same asset.
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("App", std::string(".bytes"))->text(), "script");
  EXPECT_EQ(Loader::LoadAssetByUrl<TextAsset>("cfg/main")->text(), "{}");
  EXPECT_EQ(Loader::LoadBySourcePath<TextAsset>("assets/resources/cfg/main.json")->text(), "{}");
  EXPECT_FALSE(Loader::LoadAsset<TextAsset>("missing"));
  EXPECT_FALSE(Loader::LoadAsset<OtherAsset>("App"));  // another type gives none
}

// The cut of 17 characters is the length of "assets/resources/", and "assets/otherdirs/" is just
// as long, which leaves "x/item". "assets/short" has only 12 characters, so cutting 17 is out of
// range and throws.
TEST_F(LoaderTest, PathOutsideResourcesStripsSeventeenCharacters) {
  SetList(R"(["assets/otherdirs/x/item.txt"])");  // 17 characters go, "x/item" is left
  Add("x/item", "found");
  Loader::Init();
  auto item = Loader::LoadAsset<TextAsset>("item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text(), "found");
  EXPECT_THROW(Loader::LoadBySourcePath<TextAsset>("assets/short"), std::out_of_range);
}

// The three lists fail in different ways: no JSON, an object instead of an array, and an array
// holding a number. The entry from the first Init must survive each of them, so a failed Init may
// not clear the indexes.
TEST_F(LoaderTest, BadResourceListFailsAndKeepsTheIndexes) {
  SetList(R"(["assets/resources/a.txt"])");
  Loader::Init();
  for (const char* bad : {"not json", R"({"a": 1})", R"(["ok", 3])"}) {
    SCOPED_TRACE(bad);
    SetList(bad);
    EXPECT_THROW(Loader::Init(), std::runtime_error);
    EXPECT_TRUE(Loader::HasResource("a"));
  }
  // An absent list is an error too, unlike an empty one, which is valid.
  rt->resources().Remove("AssetsConfig");
  EXPECT_THROW(Loader::Init(), std::runtime_error);
}

TEST_F(LoaderTest, AsyncFormsMatchTheSynchronousOnes) {
  SetList(R"(["assets/resources/app.txt"])");
  Add("app", "script");
  auto init = Loader::InitAsync();
  ASSERT_TRUE(player().RunUntil([&] { return init.IsCompleted(); }));
  // Throws if the asynchronous set-up failed, so the test stops here instead of at a later lookup.
  init.Result();
  auto load = Loader::LoadAssetAsync<TextAsset>("App");
  auto missing = Loader::LoadAssetAsync<TextAsset>("nope");
  auto byUrl = Loader::LoadAssetByUrlAsync<TextAsset>("app");
  ASSERT_TRUE(player().RunUntil([&] { return load.IsCompleted() && byUrl.IsCompleted(); }));
  EXPECT_EQ(load.Result()->text(), "script");
  EXPECT_EQ(byUrl.Result()->text(), "script");
  EXPECT_FALSE(missing.Result());
}

// No list was set, so the set-up has to fail. The call itself does not throw; the error stays in
// the task until Result() is read.
TEST_F(LoaderTest, AsyncInitFailsWithTheError) {
  auto init = Loader::InitAsync();
  ASSERT_TRUE(player().RunUntil([&] { return init.IsCompleted(); }));
  EXPECT_THROW(init.Result(), std::runtime_error);
}

// The folder is dropped, whether separated by a slash or a backslash, and the version goes in
// front of the last extension: "dir\file.tar.gz" with "7" gives "file.tar-7.gz". Without an
// extension it goes at the end, and an empty version still leaves the dash.
TEST_F(LoaderTest, VersionedFileName) {
  struct Case {
    const char* path;
    const char* version;
    const char* expected;
  };
  const Case cases[] = {
      {"Update.json", "3", "Update-3.json"},      {"a/b/MD5.txt", "1.0.2", "MD5-1.0.2.txt"},
      {"dir\\file.tar.gz", "7", "file.tar-7.gz"}, {"noext", "2", "noext-2"},
      {"Update.json", "", "Update-.json"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Loader::GetUpdateAssetsVersion(c.path, c.version), c.expected) << c.path;
}

// Each call must make sure the folder exists, not only the first. The trailing slash is part of
// the result, since relative paths are appended directly.
TEST_F(LoaderTest, RootPathIsRecreatedWhenDeleted) {
  std::string root = Loader::rootPath();
  EXPECT_EQ(root, rt->persistentDataPath().string() + "/HotfixResources/");
  EXPECT_TRUE(std::filesystem::is_directory(root));
  std::filesystem::remove_all(root);
  EXPECT_EQ(Loader::rootPath(), root);
  EXPECT_TRUE(std::filesystem::is_directory(root));
}

}  // namespace
}  // namespace hs
