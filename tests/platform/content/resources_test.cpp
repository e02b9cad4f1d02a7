/*
 * Tests finding and loading assets from a resources folder. Each test gets a temporary folder with
 * a few files and a runtime that points at it; a query is normalised, matched against an index of
 * the files, and a loader chosen by extension turns the bytes into an object. The index is built
 * at the first lookup and then kept, so files written later need Refresh. Loaded objects are
 * cached per file and held through references that read as none once the object is destroyed.
 * Asynchronous loads finish only while the player is being stepped.
 */
#include "platform/content/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

// A made-up asset type that the ".blob" loader produces.
class Blob : public Object {
 public:
  Blob(std::string name, size_t n) : Object(std::move(name)), size(n) {}
  // The number of bytes the loader received; the content itself is not kept.
  size_t size;
};

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random number keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("hs-resources-test-" + std::to_string(rd()));
    fs::create_directories(root_);
    Write("AssetsConfig.json", R"(["assets/resources/app.bytes"])");
    Write("ui/health.json", R"({"name":"Health"})");
    Write("App.bytes", "print('hi')");
    // Two dots, to show that just the last part counts as the extension: the file is found as
    // "a.b".
    Write("a.b.txt", "dotted");
    Write("noext", "no extension");
    // Starts with the UTF-8 byte order mark, three bytes that must not show up in the text.
    Write("bom.txt", "\xEF\xBB\xBFwith bom");
    // Names starting with a dot, for a file here and a folder next, must stay out of the index.
    Write(".hidden.txt", "hidden");
    Write(".git/config.txt", "hidden folder");
    Write("pic.blob", "12345");
    MakeRuntime(root_);
  }
  void TearDown() override {
    // The runtime goes before its folder. The error code form of remove_all does not throw, so a
    // failed clean-up cannot turn into a test failure.
    rt_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void MakeRuntime(const fs::path& resources) {
    // make_unique builds the new runtime before the assignment drops the old one, so without this
    // reset both would be alive for a moment.
    rt_.reset();
    RuntimeOptions options;
    options.resourcesPath = resources;
    options.captureLog = true;
    rt_ = std::make_unique<Runtime>(options);
    // Registered in capitals while the files end in ".blob": extensions are matched without regard
    // to case. Loaders belong to a runtime, so a new one needs this again.
    res().RegisterLoader(".BLOB", [](const std::string& name, std::vector<uint8_t> bytes) {
      return std::make_shared<Blob>(name, bytes.size());
    });
  }

  void Write(const std::string& rel, std::string_view content) {
    auto p = root_ / rel;
    // Creates the folders on the way, so tests can name nested files directly.
    fs::create_directories(p.parent_path());
    // Binary mode writes the bytes as given, with no translation of line ends.
    std::ofstream(p, std::ios::binary) << content;
  }

  // Asks the current runtime each time, because MakeRuntime may have replaced it.
  Resources& res() { return rt_->resources(); }

  fs::path root_;
  std::unique_ptr<Runtime> rt_;
};

TEST_F(ResourcesTest, LookupIgnoresCaseAndExtensionButNotFolders) {
  struct Case {
    const char* query;
    const char* text;  // null: nothing found
  };
  // Slashes of both kinds, doubled or at the ends, and "." parts are normalised away. A ".." part
  // finds nothing, even where the path would lead back inside the folder, as "UI/../AssetsConfig"
  // does.
  const Case cases[] = {
      {"UI/Health", R"({"name":"Health"})"},
      {"ui/HEALTH", R"({"name":"Health"})"},
      {"UI\\Health", R"({"name":"Health"})"},
      {"/UI//Health/", R"({"name":"Health"})"},
      {"./UI/./Health", R"({"name":"Health"})"},
      {"AssetsConfig", R"(["assets/resources/app.bytes"])"},
      {"assetsconfig", R"(["assets/resources/app.bytes"])"},
      {"app", "print('hi')"},
      {"a.b", "dotted"},
      {"NoExt", "no extension"},
      {"UI/Health.json", nullptr},  // lookups name files without their extension
      {"Health", nullptr},          // nor without their folder
      {"ui", nullptr},              // a folder is no asset
      {"UI/../AssetsConfig", nullptr},
      {"../AssetsConfig", nullptr},
      {"", nullptr},
      {".hidden", nullptr},
      {".git/config", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto asset = res().Load<TextAsset>(c.query);
    if (!c.text) {
      EXPECT_FALSE(asset);
      // Exists has to agree with Load for each query, found or not.
      EXPECT_FALSE(res().Exists(c.query));
      continue;
    }
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->text(), c.text);
    EXPECT_TRUE(res().Exists(c.query));
  }
}

// File names and queries meet in one lower case over all of Unicode; bytes that are not UTF-8
// match only themselves.
TEST_F(ResourcesTest, LookupIgnoresTheCaseOfEveryLetter) {
  // Written after the runtime was made and still found without Refresh, since no lookup has built
  // the index yet.
  Write("Obst/ÄPFEL.txt", "apples");
  Write("Ωμέγα.txt", "omega");
  Write("bad\xFF\xC3Name.txt", "raw bytes");
  struct Case {
    const char* query;
    const char* text;  // null: nothing found
  };
  // 0xE3 is 0xC3 + 0x20, the distance between capital and small letters in Latin-1, so folding
  // single bytes would wrongly match the last query.
  const Case cases[] = {
      {"obst/äpfel", "apples"},     {"OBST/Äpfel", "apples"},         {"ωμέγα", "omega"},
      {"ΩΜΈΓΑ", "omega"},           {"BAD\xFF\xC3name", "raw bytes"}, {"bad\xFE\xC3name", nullptr},
      {"bad\xFF\xE3name", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto asset = res().Load<TextAsset>(c.query);
    EXPECT_EQ(res().Exists(c.query), c.text != nullptr);
    if (!c.text) {
      EXPECT_FALSE(asset);
      continue;
    }
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->text(), c.text);
  }
}

TEST_F(ResourcesTest, TextAssetKeepsFileNameAndRawBytes) {
  auto config = res().Load<TextAsset>("assetsconfig");
  ASSERT_TRUE(config);
  // The name is spelled as on disk, not as in the query.
  EXPECT_EQ(config->name(), "AssetsConfig");

  auto bom = res().Load<TextAsset>("bom");
  ASSERT_TRUE(bom);
  EXPECT_EQ(bom->text(), "with bom");
  ASSERT_TRUE(bom->bytes());
  EXPECT_EQ(bom->bytes()->size(), 3u + 8u);  // the mark stays in the raw bytes
}

TEST_F(ResourcesTest, AmbiguousPathsResolveInByteOrderAndByType) {
  Write("dup.txt", "lower txt");
  Write("Dup.json", "capital json");
  Write("DUP.blob", "123");
  MakeRuntime(root_);

  // In byte order capitals come before small letters: "DUP" precedes "Dup" because 'U' is 0x55 and
  // 'u' 0x75.
  EXPECT_EQ(res().Files("dup"), (std::vector<std::string>{"DUP.blob", "Dup.json", "dup.txt"}));
  // Untyped: the first file; typed: the first file of that type.
  auto any = res().Load("dup");
  ASSERT_TRUE(any);
  EXPECT_NE(dynamic_cast<Blob*>(any.get()), nullptr);
  auto text = res().Load<TextAsset>("DUP");
  ASSERT_TRUE(text);
  // The blob comes first but is no text, so the typed search goes on to the next file.
  EXPECT_EQ(text->text(), "capital json");

  auto warnings = rt_->log().Captured(LogLevel::Warning);
  // The path is looked up three times above but reported once.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("DUP.blob, Dup.json, dup.txt"), std::string::npos) << warnings[0];
}

TEST_F(ResourcesTest, TypeMismatchGivesNone) {
  // The file exists, but its loader makes a Blob, so asking for text gives none instead of an
  // error.
  EXPECT_FALSE(res().Load<TextAsset>("pic"));
  auto blob = res().Load<Blob>("pic");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->size, 5u);
  EXPECT_EQ(blob->name(), "pic");
  EXPECT_FALSE(res().Load<Blob>("UI/Health"));
  // A base type accepts what derives from it, and Object is the base of all these assets.
  EXPECT_TRUE(res().Load("UI/Health", AssetType::Of<Object>()));
}

TEST_F(ResourcesTest, LoadedAssetsAreCachedPerFileUntilDestroyedOrUnloaded) {
  auto first = res().Load<TextAsset>("UI/Health");
  auto again = res().Load<TextAsset>("ui/health");
  ASSERT_TRUE(first);
  // Two spellings of one path lead to the same file and so to the same object.
  EXPECT_EQ(first.get(), again.get());

  // Saved now, since the reference gives no object after Destroy. The new id proves that the file
  // was loaded again and the dead object not handed out.
  int id = first->GetInstanceID();
  Destroy(first.get());
  EXPECT_FALSE(first);
  auto fresh = res().Load<TextAsset>("UI/Health");
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->GetInstanceID(), id);

  // A strong pointer keeps the memory but not the asset: after UnloadAll it holds an object that
  // is no longer alive.
  auto held = fresh.lock();  // even a strong holder sees the unload
  res().UnloadAll();
  EXPECT_FALSE(fresh);
  EXPECT_FALSE(held->alive());
}

TEST_F(ResourcesTest, RefreshSeesNewFilesAndDropsVanishedOnes) {
  // This first lookup builds the index, which is why the file written next stays unseen until
  // Refresh.
  auto app = res().Load<TextAsset>("App");
  ASSERT_TRUE(app);
  Write("Later.txt", "late");
  EXPECT_FALSE(res().Load<TextAsset>("Later"));  // the index is read once

  fs::remove(root_ / "App.bytes");
  res().Refresh();
  EXPECT_TRUE(res().Load<TextAsset>("Later"));
  // Refresh also destroys the loaded asset of a file that has vanished.
  EXPECT_FALSE(app);
  EXPECT_FALSE(res().Load<TextAsset>("App"));
}

TEST_F(ResourcesTest, InMemoryAssetsComeBeforeFiles) {
  // An asset without content still counts as found: bytes() is empty, text() is "", and App.bytes
  // on disk is hidden.
  res().Add("App", std::make_shared<TextAsset>("App", std::nullopt));
  auto app = res().Load<TextAsset>("app");
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->bytes());
  EXPECT_EQ(app->text(), "");

  // Of another type, the in-memory asset does not hide the file.
  res().Add("pic", TextAsset::FromText("pic", "text"));
  EXPECT_TRUE(res().Load<Blob>("pic"));

  EXPECT_TRUE(res().Remove("APP"));
  // The first call already removed it, and the result says whether there was anything to remove.
  EXPECT_FALSE(res().Remove("APP"));
  ASSERT_TRUE(res().Load<TextAsset>("App"));
  EXPECT_EQ(res().Load<TextAsset>("App")->text(), "print('hi')");

  // Load answers a path leading out of the folder with none, but adding under such a path is an
  // error.
  EXPECT_THROW(res().Add("../outside", TextAsset::FromText("x", "")), std::invalid_argument);
}

TEST_F(ResourcesTest, NoResourcesFolderMeansNothingFound) {
  // An empty path and a folder that does not exist behave alike: lookups find nothing and do not
  // throw.
  for (fs::path p : {fs::path(), root_ / "does-not-exist"}) {
    MakeRuntime(p);
    EXPECT_FALSE(res().Load("AssetsConfig"));
    EXPECT_FALSE(res().Exists("AssetsConfig"));
  }
}

TEST_F(ResourcesTest, LoaderOutcomesReachTheCaller) {
  // A loader has two ways to fail. Returning null reads as nothing found, while an exception goes
  // to whoever called Load.
  res().RegisterLoader(
      ".none", [](const std::string&, std::vector<uint8_t>) { return std::shared_ptr<Object>(); });
  res().RegisterLoader(
      ".bad", [](const std::string& name, std::vector<uint8_t>) -> std::shared_ptr<Object> {
        throw std::runtime_error("damaged " + name);
      });
  Write("empty.none", "x");
  Write("broken.bad", "x");
  res().Refresh();
  EXPECT_FALSE(res().Load("empty"));
  try {
    (void)res().Load("broken");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The loader was given the name without its extension, and its message arrives unchanged.
    EXPECT_STREQ(e.what(), "damaged broken");
  }
}

// ---- asynchronous loads ----

template <class T>
Task<void> LoadOn(Resources& r, std::string path, Ref<T>& out, std::thread::id& where) {
  // The path is taken by value, so the coroutine keeps its own copy while suspended. The
  // references are written after resumption, so the caller's variables must live until the task is
  // done. The thread noted next is the one it resumed on.
  out = co_await r.LoadAsync<T>(std::move(path));
  where = std::this_thread::get_id();
}

TEST_F(ResourcesTest, AsyncLoadReadsOnWorkersAndResumesOnTheMainThread) {
  Ref<TextAsset> asset;
  std::thread::id where;
  auto task = LoadOn(res(), "UI/Health", asset, where);
  EXPECT_FALSE(task.IsCompleted());  // the file is read on the worker pool
  // Stepping the player is what resumes the coroutine, here on the test's own thread.
  ASSERT_TRUE(rt_->player().RunUntil([&] { return task.IsCompleted(); }));
  task.Result();
  EXPECT_EQ(where, std::this_thread::get_id());
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->text(), R"({"name":"Health"})");
  // The asynchronous load fills the same cache that Load reads.
  EXPECT_EQ(asset.get(), res().Load<TextAsset>("UI/Health").get());
}

TEST_F(ResourcesTest, AsyncLoadOutcomes) {
  struct Case {
    const char* path;
    bool found;
  };
  // "pic" exists but is no text, and "../App" leaves the folder; both complete with none, as the
  // synchronous Load does.
  const Case cases[] = {{"App", true}, {"Missing", false}, {"pic", false}, {"../App", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Ref<TextAsset> asset;
    std::thread::id where;
    auto task = LoadOn(res(), c.path, asset, where);
    ASSERT_TRUE(rt_->player().RunUntil([&] { return task.IsCompleted(); }));
    task.Result();
    EXPECT_EQ(static_cast<bool>(asset), c.found);
  }
}

TEST_F(ResourcesTest, ConcurrentAsyncLoadsOfOneFileShareTheObject) {
  // Both loads start before either has finished, so the second cannot simply find the first one's
  // object in the cache.
  auto a = res().LoadAsync<TextAsset>("App");
  auto b = res().LoadAsync<TextAsset>("app");
  ASSERT_TRUE(rt_->player().RunUntil([&] { return a.IsCompleted() && b.IsCompleted(); }));
  ASSERT_TRUE(a.Result());
  EXPECT_EQ(a.Result().get(), b.Result().get());
}

TEST_F(ResourcesTest, AsyncLoaderErrorCompletesTheTask) {
  res().RegisterLoader(".bad",
                       [](const std::string&, std::vector<uint8_t>) -> std::shared_ptr<Object> {
                         throw std::runtime_error("damaged");
                       });
  Write("broken.bad", "x");
  res().Refresh();
  auto task = res().LoadAsync("broken");
  ASSERT_TRUE(rt_->player().RunUntil([&] { return task.IsCompleted(); }));
  // The loader's exception is kept in the task, which counts as completed, and is thrown when the
  // result is asked for.
  EXPECT_THROW(task.Result(), std::runtime_error);
}

TEST_F(ResourcesTest, InMemoryAssetsLoadAsynchronouslyToo) {
  res().Add("Generated/Thing", TextAsset::FromText("Thing", "made"));
  // There is no such file; the asset comes from memory but is delivered through a task like the
  // others.
  auto task = res().LoadAsync<TextAsset>("generated/thing");
  ASSERT_TRUE(rt_->player().RunUntil([&] { return task.IsCompleted(); }));
  ASSERT_TRUE(task.Result());
  EXPECT_EQ(task.Result()->text(), "made");
}

}  // namespace
}  // namespace hs
