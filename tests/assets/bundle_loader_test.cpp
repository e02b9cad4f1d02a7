/*
 * Tests how the loader maps downloaded bundle files over packaged assets and loads from them,
 * synchronously and through tasks. A test writes prefixed bundle files under the loader's root,
 * lists them in the stored update manifest, adds a dependency graph, and only then runs the
 * set-up, which turns each listed name into a source path. Loads go through that index, so a file
 * changed after the set-up is still found under its old mapping. Both the loaded bundles and the
 * in-flight marks are state shared by all loads, so tests check that they are empty again after
 * success and after failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "assets/loader.h"
#include "assets/update_manifest.h"
#include "io/file.h"
#include "platform/content/asset_bundle.h"
#include "platform/content/text_asset.h"
#include "platform/core/frame_loop.h"
#include "platform/data/json_mapper.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
// One dash and 16 digits. The set-up cuts this many characters before the extension, so
// "a-0123456789abcdef.txt" becomes the source path "a.txt".
constexpr const char* kSuffix = "-0123456789abcdef";  // 17 characters

std::vector<uint8_t> B(std::string_view s) {
  return {s.begin(), s.end()};
}

// Call order matters: SetList, AddBundle and AddManifest prepare what Loader::Init reads, so they
// come before it. A graph is needed even when nothing has dependencies, since a bundle load
// without one throws; AddManifest({}) serves for that.
class BundleLoaderTest : public testing::RuntimeTest {
 protected:
  BundleLoaderTest() {
    rt->resources().Add("AssetsVersions/Android/AssetsVersion", TextAsset::FromText("v", "1.0"));
  }

  // The list holds full source paths with extension, while AddPackaged takes the path below
  // assets/resources without one: "assets/resources/ui/login.txt" is added as "ui/login".
  void SetList(const std::string& json) {
    rt->resources().Add("AssetsConfig", TextAsset::FromText("AssetsConfig", json));
  }
  void AddPackaged(const std::string& path, const std::string& text) {
    rt->resources().Add(path, TextAsset::FromText(path, text));
  }

  // Writes a downloaded file: a prefix of as many bytes as its relative path has characters,
  // then the bundle data; lists it in the stored manifest.
  void WriteFile(const std::string& rel, const std::vector<uint8_t>& data,
                 std::optional<int32_t> prefix = std::nullopt) {
    std::string full = Loader::rootPath() + rel;
    fs::create_directories(fs::path(full).parent_path());
    // Truncating lets a test replace a good file with a damaged one under the same name, after the
    // set-up has mapped it.
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    // "a-0123456789abcdef.txt" has 1 + 17 + 4 = 22 characters, so its data starts at byte 22.
    // Passing `prefix` breaks that agreement on purpose.
    std::string pad(static_cast<size_t>(prefix.value_or(Loader::BundlePrefixLength(rel))), '#');
    out << pad;
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  // Only records the name: the file need not exist, and the loader notices nothing until its next
  // set-up. The whole manifest is rewritten from `config` each time, so the entries keep the order
  // of the calls.
  void List(const std::string& rel) {
    DownAssetsInfo info(rel);
    config.files.push_back(info);
    std::string full = UpdateManifest::GetUpdateJsonFullName();
    // The temporary stream closes at the end of this statement, so the manifest is complete on
    // disk before a following set-up reads it.
    std::ofstream(full, std::ios::trunc) << ToJson(config);
  }
  // A text-asset bundle serving `source` from file `stem`+suffix+`ext` under `folder`.
  std::string AddBundle(const std::string& folder, const std::string& stem, const std::string& ext,
                        const std::string& source, const std::string& text) {
    // `source` has to equal this name without the suffix, because the index derives the source
    // path from the file name and not from the bundle's content.
    std::string rel = folder + stem + kSuffix + ext;
    WriteFile(rel, AssetBundle::Build(source, {{source, BundleObjectType::TextAsset, B(text)}}));
    List(rel);
    return rel;
  }
  // The graph travels as an ordinary listed bundle whose name has no extension; its keys and
  // values are source paths without the suffix.
  void AddManifest(const AssetBundleManifest::Graph& g) {
    std::string rel = std::string("android") + kSuffix;
    WriteFile(rel, AssetBundle::Build(
                       "android", {{"AssetBundleManifest", BundleObjectType::Manifest,
                                    AssetBundleManifest("AssetBundleManifest", g).Serialize()}}));
    List(rel);
  }

  // Steps the player until the task ends, then returns its value or rethrows its error. The task
  // is taken by reference, so callers keep it in a named variable.
  template <class T>
  T Run(Task<T>& task) {
    EXPECT_TRUE(player().RunUntil([&] { return task.IsCompleted(); }, 2000));
    return task.Result();
  }

  // The entries of the stored manifest so far. It outlives a replaced runtime, so a test that
  // starts a new one has to clear it.
  UpdateConfig config;
};

// A downloaded file wins only if it is on disk: app is served from its bundle, while login, listed
// but absent, falls back to the packaged text.
TEST_F(BundleLoaderTest, DownloadedFileShadowsThePackagedAsset) {
  SetList(R"(["assets/resources/app.bytes", "assets/resources/ui/login.txt"])");
  AddPackaged("app", "packaged app");
  AddPackaged("ui/login", "packaged login");
  std::string rel = AddBundle("assets/resources/", "app", ".bytes", "assets/resources/app.bytes",
                              "downloaded app");
  List("assets/resources/ui/login-0123456789abcdef.txt");  // listed but not on disk
  AddManifest({});
  Loader::Init();

  EXPECT_EQ(Loader::assetBundleMap().at("assets/resources/app.bytes"), Loader::rootPath() + rel);
  EXPECT_FALSE(Loader::assetBundleMap().contains("assets/resources/ui/login.txt"));
  // The capital A is deliberate: short names are found whatever their case.
  auto app = Loader::LoadAsset<TextAsset>("App");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->text(), "downloaded app");
  EXPECT_EQ(Loader::LoadAssetByUrl<TextAsset>("app")->text(), "downloaded app");
  // The packaged asset is still there; only the index points elsewhere.
  EXPECT_EQ(rt->resources().Load<TextAsset>("app")->text(), "packaged app");
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("login")->text(), "packaged login");
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty()) << "bundles are released at once";
}

TEST_F(BundleLoaderTest, MapsSourcePathsAndStripsAnySuffix) {
  SetList(R"(["assets/resources/ui/login.png"])");
  AddPackaged("ui/login", "packaged");
  // Two of the 17 characters, § and °, take two bytes each, so the suffix is 19 bytes long.
  // Cutting 17 bytes would leave "ui/icon§.txt" instead of "ui/icon.txt".
  std::string odd = "ui/icon§$%&()=?!^°*+~#'@.txt";  // 17 characters, not bytes, of suffix
  std::string src = "assets/resources/ui/login.png";
  std::string rel = "assets/resources/ui/login" + std::string(kSuffix) + ".png";
  WriteFile(rel, AssetBundle::Build(src, {{src, BundleObjectType::TextAsset, B("bundle")}}));
  List(rel);
  // Holds no objects, since only the mapping of its name is checked and it is never loaded.
  WriteFile(odd, AssetBundle::Build("assets/resources/ui/icon.txt", {}));
  List(odd);
  AddManifest({});
  Loader::Init();
  EXPECT_EQ(Loader::assetBundleMap().at(src), Loader::rootPath() + rel);
  EXPECT_EQ(Loader::resourceUrlMap().at("ui/login"), src);
  // The packaged list does not name the icon, so this entry can only come from the downloaded
  // file's name.
  EXPECT_EQ(Loader::resourceNameMap().at("icon"), "ui/icon.txt");
  EXPECT_EQ(Loader::LoadAssetByUrl<TextAsset>("UI/Login")->text(), "bundle");
  EXPECT_EQ(Loader::LoadBySourcePath<TextAsset>(src)->text(), "bundle");
}

// Entries are mapped in list order, and a name too short to hold the suffix throws at its turn.
// What came before stays mapped and what follows is not reached.
TEST_F(BundleLoaderTest, ShortNameFailsAfterEarlierEntriesAreMapped) {
  SetList("[]");
  AddBundle("", "first", ".txt", "first.txt", "1");
  // The file is put on disk so that its name, not its absence, is what stops the mapping.
  WriteFile("short.txt", {});
  List("short.txt");
  AddBundle("", "later", ".txt", "later.txt", "2");
  EXPECT_THROW(Loader::LoadAssetBundles(), std::runtime_error);
  EXPECT_TRUE(Loader::assetBundleMap().contains("first.txt"));
  EXPECT_FALSE(Loader::assetBundleMap().contains("later.txt"));
}

TEST_F(BundleLoaderTest, DependenciesAreReadAndReleasedAndMissingOnesSkipped) {
  SetList("[]");
  AddBundle("", "a", ".txt", "a.txt", "A");
  AddBundle("", "b", ".txt", "b.txt", "B");
  // Two kinds of absence: missing.txt is in no list at all, and c.txt, which b needs, is listed
  // below without a file. Neither may fail the load of a.
  AddManifest({{"a.txt", {"b.txt", "missing.txt"}}, {"b.txt", {"c.txt"}}});
  List(std::string("c") + kSuffix + ".txt");  // listed, not on disk: skipped without a message
  Loader::Init();
  ASSERT_TRUE(Loader::assetBundleManifest());
  for (bool async : {false, true}) {
    Ref<TextAsset> a;
    if (async) {
      auto t = Loader::LoadAssetAsync<TextAsset>("a");
      a = Run(t);
    } else {
      a = Loader::LoadAsset<TextAsset>("a");
    }
    ASSERT_TRUE(a) << async;
    EXPECT_EQ(a->text(), "A");
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  }
  EXPECT_TRUE(Errors().empty());

  // Proof that b is read: a b whose file is too short for its prefix fails the load, and the
  // bundles read so far are released.
  std::string bRel = std::string("b") + kSuffix + ".txt";
  // An empty file where 22 prefix bytes are expected. The index still maps b from the earlier
  // set-up, so the loader does try to read it.
  WriteFile(bRel, {}, 0);
  EXPECT_ANY_THROW(Loader::LoadAsset<TextAsset>("a"));
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  auto t = Loader::LoadAssetAsync<TextAsset>("a");
  EXPECT_ANY_THROW(Run(t));
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  // A mark left behind by the failed load would block later loads of the same file.
  EXPECT_TRUE(Loader::loadingAssetBundle().empty());
}

// The bundle is mapped, so the name resolves, but the load throws for want of a dependency graph
// instead of going on without dependencies.
TEST_F(BundleLoaderTest, WithoutManifestABundleLoadFails) {
  SetList("[]");
  AddBundle("", "a", ".txt", "a.txt", "A");
  Loader::Init();
  EXPECT_FALSE(Loader::assetBundleManifest());
  EXPECT_THROW(Loader::LoadAsset<TextAsset>("a"), std::runtime_error);
  auto t = Loader::LoadAssetAsync<TextAsset>("a");
  EXPECT_THROW(Run(t), std::runtime_error);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_TRUE(Loader::loadingAssetBundle().empty());
}

TEST_F(BundleLoaderTest, TwoAsyncLoadsShareADependencyInOneFrame) {
  SetList("[]");
  AddBundle("", "a", ".txt", "a.txt", "A");
  AddBundle("", "b", ".txt", "b.txt", "B");
  std::string shared = AddBundle("", "shared", ".txt", "shared.txt", "S");
  AddManifest({{"a.txt", {"shared.txt"}}, {"b.txt", {"shared.txt"}}});
  Loader::Init();
  auto ta = Loader::LoadAssetAsync<TextAsset>("a");
  // Started before any frame runs, so that neither load can finish before the other begins.
  auto tb = Loader::LoadAssetAsync<TextAsset>("b");
  // Both are reading their own file now, each marked in flight.
  EXPECT_EQ(Loader::loadingAssetBundle().size(), 2u);
  bool sawSharedMarked = false;
  size_t mostMarksOfOneFile = 0;
  // The condition doubles as a probe: it looks at the in-flight list each time it is evaluated,
  // because the marks are gone once both loads have ended.
  player().RunUntil([&] {
    const auto& list = Loader::loadingAssetBundle();
    for (auto& f : list) {
      // Counts how often the same file stands in the list. Two loads reading shared.txt at once
      // would show up as 2.
      mostMarksOfOneFile = std::max(mostMarksOfOneFile,
                                    static_cast<size_t>(std::count(list.begin(), list.end(), f)));
      if (f == Loader::rootPath() + shared) sawSharedMarked = true;
    }
    return ta.IsCompleted() && tb.IsCompleted();
  });
  EXPECT_TRUE(sawSharedMarked);
  EXPECT_EQ(mostMarksOfOneFile, 1u) << "two loads never read the same file at once";
  EXPECT_EQ(ta.Result()->text(), "A");
  EXPECT_EQ(tb.Result()->text(), "B");
  EXPECT_TRUE(Loader::loadingAssetBundle().empty());
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// With a fixed frame time a load that waits for another's in-flight mark polls once a frame, so
// both complete in frames that do not depend on the machine's speed.
TEST_F(BundleLoaderTest, LoadWaitingOnAMarkEndsInAFixedFrameWithAFixedFrameTime) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int run = 0; run < 3; ++run) {
    // The old runtime ends before the next is built, so two never exist together. The first pass
    // drops the fixture's own.
    rt.reset();
    RuntimeOptions o;
    o.clock = ClockMode::FixedFrameTime;
    o.frameTime = 1.0 / 64;
    o.captureLog = true;
    // Two workers, so the files of both loads can be read side by side.
    o.workerThreads = 2;
    rt = std::make_unique<Runtime>(std::move(o));
    // Registered again because the one made by the fixture's constructor went with the old
    // runtime.
    rt->resources().Add("AssetsVersions/Android/AssetsVersion", TextAsset::FromText("v", "1.0"));
    // Without this each run would list the files of the runs before it a second time.
    config = {};
    SetList("[]");
    AddBundle("", "a", ".txt", "a.txt", "A");
    AddBundle("", "b", ".txt", "b.txt", "B");
    AddBundle("", "shared", ".txt", "shared.txt", "S");
    AddManifest({{"a.txt", {"shared.txt"}}, {"b.txt", {"shared.txt"}}});
    Loader::Init();
    auto ta = Loader::LoadAssetAsync<TextAsset>("a");
    auto tb = Loader::LoadAssetAsync<TextAsset>("b");
    int64_t doneA = -1, doneB = -1;
    ASSERT_TRUE(player().RunUntil(
        [&] {
          const int64_t frame = player().time().frameCount;
          // Keeps the first frame in which the task is seen complete; -1 stands for not yet.
          if (ta.IsCompleted() && doneA < 0) doneA = frame;
          if (tb.IsCompleted() && doneB < 0) doneB = frame;
          return doneA >= 0 && doneB >= 0;
        },
        1000));
    EXPECT_EQ(ta.Result()->text(), "A");
    EXPECT_EQ(tb.Result()->text(), "B");
    runs.emplace_back(doneA, doneB);
  }
  for (const auto& r : runs) {
    EXPECT_EQ(r, runs.front());
    // The waiting load is at most a frame behind: not 16 ms of real time, many fast frames.
    EXPECT_LE(std::max(r.first, r.second) - std::min(r.first, r.second), 1);
  }
}

TEST_F(BundleLoaderTest, InFlightMarkIsReleasedWhenReadingFails) {
  SetList("[]");
  std::string rel = AddBundle("", "a", ".txt", "a.txt", "A");
  AddManifest({});
  Loader::Init();
  // Damaged only after the set-up, so that the mapping is in place and the failure comes from the
  // read: 3 bytes where the prefix alone needs 22.
  WriteFile(rel, {}, 3);  // shorter than its prefix: the read fails
  auto failing = Loader::LoadAssetAsync<TextAsset>("a");
  EXPECT_ANY_THROW(Run(failing));
  EXPECT_TRUE(Loader::loadingAssetBundle().empty());
  // This lists the file a second time too, which has no effect here since no set-up follows. The
  // next load uses the old mapping and finds the new content.
  AddBundle("", "a", ".txt", "a.txt", "A again");
  auto next = Loader::LoadAssetAsync<TextAsset>("a");
  // Had the failed load kept its mark, this one would wait on it and never complete.
  EXPECT_EQ(Run(next)->text(), "A again");
}

// A template that does not build is an error naming it, in both forms, and its bundle and the
// dependency bundles are released all the same.
TEST_F(BundleLoaderTest, TemplateThatDoesNotBuildFailsAndReleasesItsBundles) {
  SetList("[]");
  std::string src = "assets/resources/ui/card.prefab";
  std::string dep = "assets/resources/ui/dep.txt";
  std::string rel = "assets/resources/ui/card" + std::string(kSuffix) + ".prefab";
  // `children` is a number here, so the bundle itself reads well and the failure comes only when
  // the object is built from it.
  WriteFile(rel, AssetBundle::Build(src, {{src, BundleObjectType::SceneTemplate,
                                           B(R"({"template": 1, "root": {"children": 1}})")}}));
  List(rel);
  AddBundle("assets/resources/ui/", "dep", ".txt", dep, "dependency");
  AddManifest({{src, {dep}}});
  Loader::Init();

  // Caught by hand because the message matters as well as the type: it has to name both the
  // template and the faulty field.
  try {
    Loader::LoadAssetByUrl<GameObject>("ui/card");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("template 'card': root.children"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

  auto task = Loader::LoadAssetByUrlAsync<GameObject>("ui/card");
  // Asserted here instead of going through Run, so that the test stops before asking an unfinished
  // task for its result.
  ASSERT_TRUE(player().RunUntil([&] { return task.IsCompleted(); }, 2000));
  EXPECT_THROW(task.Result(), std::runtime_error);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleLoaderTest, PrefixLengthCountsCharacters) {
  // Nine characters, but 13 bytes, as each of the two Chinese characters takes three bytes in
  // UTF-8.
  EXPECT_EQ(Loader::BundlePrefixLength("ui/登录.txt"), 9);
  EXPECT_EQ(Loader::BundlePrefixLength("ui/ab.txt"), 9);
  SetList("[]");
  // Equal sizes, paths of different length: the prefixes differ and both load.
  AddBundle("", "x", ".txt", "x.txt", "same");
  AddBundle("deep/er/", "登录", ".txt", "deep/er/登录.txt", "same");
  AddManifest({});
  Loader::Init();
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("x")->text(), "same");
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("登录")->text(), "same");
  // A prefix counted in bytes instead is not read as a bundle.
  std::string rel = std::string("deep/er/登录") + kSuffix + ".txt";
  auto data = AssetBundle::Build("deep/er/登录.txt",
                                 {{"deep/er/登录.txt", BundleObjectType::TextAsset, B("same")}});
  // The path has 31 characters and 35 bytes, so four filler bytes are left in front of the data
  // when the loader skips 31. Unlike a file shorter than its prefix, this gives no asset instead
  // of an error.
  WriteFile(rel, data, static_cast<int32_t>(rel.size()));
  EXPECT_FALSE(Loader::LoadAsset<TextAsset>("登录"));
}

TEST_F(BundleLoaderTest, ChangedExtensionSelectsASiblingFile) {
  SetList("[]");
  AddBundle("", "a", ".txt", "a.txt", "A");
  // Written but never listed: the loader reaches it by swapping the extension on the mapped path
  // of a.txt. The differing text proves which file was read.
  WriteFile(std::string("a") + kSuffix + ".bin",
            AssetBundle::Build("a.txt", {{"a.txt", BundleObjectType::TextAsset, B("sibling")}}));
  AddManifest({});
  Loader::Init();
  EXPECT_EQ(Loader::LoadBySourcePath<TextAsset>("a.txt", ".bin")->text(), "sibling");
  // The extension may be given with or without its dot.
  EXPECT_EQ(Loader::LoadBySourcePath<TextAsset>("a.txt", "bin")->text(), "sibling");
  EXPECT_FALSE(Loader::LoadBySourcePath<TextAsset>("a.txt", ".nope"));
  // A damaged bundle gives none, never a crash.
  WriteFile(std::string("a") + kSuffix + ".bin", B("not a bundle"));
  EXPECT_FALSE(Loader::LoadBySourcePath<TextAsset>("a.txt", ".bin"));
}

TEST_F(BundleLoaderTest, ManifestNeedsTheNameIndexAndTheFile) {
  SetList("[]");
  // Neither a.txt nor b.txt exists; the graph is read without checking the files it names.
  AddManifest({{"a.txt", {"b.txt"}}});
  Loader::Init();
  auto first = Loader::assetBundleManifest();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetAllDependencies("a.txt"), std::vector<std::string>{"b.txt"});
  // The file gone: the set-up keeps the previous manifest.
  fs::remove(Loader::rootPath() + "android" + kSuffix);
  Loader::Init();
  // Compares the pointers, so an equal graph read anew would not pass.
  EXPECT_EQ(Loader::assetBundleManifest().get(), first.get());
  // The stored list still names the file, but a listed name without a file gets no entry.
  EXPECT_FALSE(Loader::resourceNameMap().contains("android"));
}

TEST_F(BundleLoaderTest, StoredManifestThatDoesNotMapIsSetAsideAndThePackagedAssetsServe) {
  SetList(R"(["assets/resources/greeting.txt"])");
  AddPackaged("greeting", "packaged");
  std::string full = UpdateManifest::GetUpdateJsonFullName();
  // The size is a string where a number is expected, so the text is valid JSON that fails only
  // when it is mapped to the config type.
  const std::string bad = R"({"files":[{"path":"greeting-0123456789abcdef.txt","size":"5"}]})";
  std::ofstream(full, std::ios::trunc) << bad;
  EXPECT_NO_THROW(Loader::Init());
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("does not map"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("$.files[0].size"), std::string::npos) << errors[0];
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("greeting")->text(), "packaged");
  // Absent from now on, so the next catalog update fetches the manifest again; kept for a look.
  EXPECT_FALSE(UpdateManifest::GetUpdateJsonMD5());
  EXPECT_FALSE(UpdateManifest::GetUpdateConfig());
  std::ifstream aside(full + ".bad");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bad);
}

// The set-up learns which listed files are on disk from the folders' listings: what counts as
// there is what File::Exists says of it (links are followed, a folder is no file).
TEST_F(BundleLoaderTest, ListedFilesAreMappedOnlyWhenThereAsFiles) {
  SetList("[]");
  const std::string root = Loader::rootPath();
  // The root path ends in a separator: the first parent_path() drops only that, the second goes up
  // a level. The link targets thus lie beside the root, not in it.
  const fs::path outside = fs::path(root).parent_path().parent_path() / "outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "file.txt") << "x";
  struct Case {
    std::string rel;
    std::function<void(const std::string& full)> make;
    bool mapped;
  };
  // `make` gets the full path with the suffix. The double-slash and dot cases write under the
  // plain spelling but are listed under the odd one, so matching against a folder listing has to
  // cope with both.
  const std::vector<Case> cases = {
      {"d/plain",
       [this](const std::string&) { WriteFile("d/plain" + std::string(kSuffix), B("p")); }, true},
      {"d/link", [&](const std::string& full) { fs::create_symlink(outside / "file.txt", full); },
       true},
      {"d/folderlink",
       [&](const std::string& full) { fs::create_directory_symlink(outside / "folder", full); },
       false},
      {"d/dangling", [&](const std::string& full) { fs::create_symlink(outside / "gone", full); },
       false},
      {"d/folder", [](const std::string& full) { fs::create_directories(full); }, false},
      {"d/missing", [](const std::string&) {}, false},
      {"top", [this](const std::string&) { WriteFile("top" + std::string(kSuffix), B("t")); },
       true},
      {"d//double",
       [this](const std::string&) { WriteFile("d/double" + std::string(kSuffix), B("p")); }, true},
      {"./dot", [this](const std::string&) { WriteFile("dot" + std::string(kSuffix), B("p")); },
       true},
      {"nofolder/x", [](const std::string&) {}, false},
      {"d/plain" + std::string(kSuffix) + "/under-a-file", [](const std::string&) {}, false},
  };
  // Creating a link does not create its folder, so this has to exist before the cases run.
  fs::create_directories(root + "d");
  for (const auto& c : cases) {
    // The last case uses the first case's file as if it were a folder. Its path already holds the
    // suffix in the middle, so none is added at the end.
    std::string rel = c.rel + (c.rel.ends_with("under-a-file") ? "" : kSuffix);
    c.make(root + rel);
    List(rel);
  }
  // Called directly, since only the mapping is under test and no dependency graph was written.
  Loader::LoadAssetBundles();
  for (const auto& c : cases) {
    std::string rel = c.rel + (c.rel.ends_with("under-a-file") ? "" : kSuffix);
    EXPECT_EQ(File::Exists(root + rel), c.mapped) << c.rel;
    // Searched by value, which spares working out the key for odd spellings. It also shows that
    // the mapped path keeps the spelling of the list, such as "d//double".
    bool found = std::any_of(Loader::assetBundleMap().begin(), Loader::assetBundleMap().end(),
                             [&](const auto& kv) { return kv.second == root + rel; });
    EXPECT_EQ(found, c.mapped) << c.rel;
  }
}

}  // namespace
}  // namespace hs
