/*
 * Packs small content trees that are built on disk and checks the result from both ends: the files
 * a server would hold, and what the loader makes of them once they lie in its root folder. The
 * fixture writes a standard tree and hands out options for it; a test alters either, calls Pack,
 * and then reads the manifest back to find the versioned names of the stored files. LoadPacked
 * plays the part of the download by copying the output and then initialising the loader, in that
 * order. Further tests cover repeated runs, dropping old versions, patches against earlier ones,
 * and failures, which must not leave a manifest behind.
 */
#include "update/packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "assets/loader.h"
#include "assets/update_manifest.h"
#include "platform/animation/animator_controller.h"
#include "platform/archive/zip.h"
#include "platform/archive/zstd_patch.h"
#include "platform/audio/audio_fixture.h"
#include "platform/audio/audio_source.h"
#include "platform/content/asset_bundle.h"
#include "platform/core/component_kinds.h"
#include "platform/data/crypto.h"
#include "platform/render/image_conversion.h"
#include "support/files.h"
#include "support/runtime_fixture.h"
#include "update/signature.h"
#include "util/string_extension.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WriteFile;

// Maps each regular file's path, relative to dir and with forward slashes, to its bytes. Comparing
// two results compares whole outputs; empty folders do not show up in them.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = ReadFile(e.path());
  return out;
}

class PackerTest : public testing::RuntimeTest {
 protected:
  // Writes four files that get packed and a hidden one that must not be. The mixed case of
  // Icon.PNG is deliberate: the dependency file names it in lower case, as the packed names are.
  // The dependencies form a chain, app to login to icon, so that indirect ones can be checked too.
  PackerTest() {
    base = rt->persistentDataPath() / "pack";
    content = base / "content";
    WriteFile(content / "assets/resources/app.bytes", "AppHotfix = {}");
    WriteFile(content / "assets/resources/ui/login.txt", "login text");
    WriteFile(content / "assets/resources/ui/Icon.PNG",
              crypto::AsString(ImageConversion::EncodeToPNG(Texture2D(2, 2))));
    WriteFile(content / "data/deep/blob.bin", std::string(5000, 'x'));
    WriteFile(content / ".hidden", "skipped");
    WriteFile(base / "deps.json",
              R"({"assets/resources/app.bytes": ["assets/resources/ui/login.txt"],
                                  "assets/resources/ui/login.txt": ["assets/resources/ui/icon.png"]})");
  }
  // Returns fresh options on every call, so a test can change them freely. The glob puts login.txt
  // and Icon.PNG into one package and leaves the other files on their own.
  PackOptions Options(const fs::path& out) {
    PackOptions o;
    o.contentDir = content;
    o.outDir = out;
    o.version = "1.0";
    o.zipGlobs = {"assets/resources/ui/*"};
    o.depsFile = base / "deps.json";
    return o;
  }
  // A pack that must fail, naming `path`, and write nothing.
  void ExpectPackFailsNaming(const std::string& path) {
    try {
      Pack(Options(base / "bad"));
      ADD_FAILURE() << "packed";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // This folder must not exist beforehand; its absence shows that the pack failed before it
    // created any output.
    EXPECT_FALSE(fs::exists(base / "bad"));
  }
  // A pack's output as the client's downloaded content, with the loader set up on it.
  void LoadPacked(const fs::path& out, const std::string& assetsConfig = "[]") {
    // The version matches the one in Options, so the loader looks for the catalog that was just
    // packed.
    rt->resources().Add("AssetsVersions/Android/AssetsVersion", TextAsset::FromText("v", "1.0"));
    rt->resources().Add("AssetsConfig", TextAsset::FromText("AssetsConfig", assetsConfig));
    std::string root = Loader::rootPath();
    for (auto& [rel, bytes] : Tree(out / "Android")) WriteFile(fs::path(root) / rel, bytes);
    // Comes last, because the resources and the copied files have to be in place when the loader
    // sets itself up.
    Loader::Init();
  }
  // The file name is fixed to version 1.0, so this serves only packs made with the version that
  // Options sets.
  UpdateConfig Manifest(const fs::path& platformDir) {
    return UpdateManifest::Parse(ReadFile(platformDir / "Update-1.0.json"));
  }

  // Tests may point content at another tree before they call Options.
  fs::path base, content;
};

TEST_F(PackerTest, WritesTheServerFormats) {
  PackResult r = Pack(Options(base / "out"));
  fs::path dir = base / "out" / "Android";
  EXPECT_EQ(r.platformDir, dir);
  std::string manifestText = ReadFile(dir / "Update-1.0.json");
  std::string digest = ReadFile(dir / "MD5-1.0.txt");
  ASSERT_EQ(digest.size(), 16u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The digest file holds the short MD5 of the manifest text in lower case. The helper's result is
  // lowered before the comparison, so its own letter case does not matter.
  std::string expected = StringExtension::GetMD5_16(manifestText);
  for (auto& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(digest, expected);

  UpdateConfig m = Manifest(dir);
  ASSERT_EQ(m.files.size(), 5u);  // four sources and the dependency manifest
  std::map<std::string, std::string> served;
  for (auto& f : m.files) {
    std::string bytes = ReadFile(dir / f.path);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), f.size) << f.path;
    ASSERT_TRUE(f.md5);
    // This is the MD5 of the file as stored, prefix included, so a client can check a download
    // without unpacking it.
    EXPECT_EQ(*f.md5, crypto::ToHex(crypto::Md5Digest(bytes))) << f.path;
    // 17 characters in front of the extension, then the bundle behind the prefix.
    std::string name = fs::path(f.path).filename().string();
    auto dot = name.rfind('.');
    // The dependency manifest's file has no extension, in which case the whole name is the stem.
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    ASSERT_GT(stem.size(), 17u);
    // 17 is a dash plus 16 digits. In a stem such as "blob-0123456789abcdef", 21 characters long,
    // index 21 - 17 = 4 is the dash.
    EXPECT_EQ(stem[stem.size() - 17], '-');
    // The prefix length follows from the path alone, so the reader can work it out again and skip
    // those bytes; parsing from byte 0 would not find the bundle.
    size_t k = static_cast<size_t>(Loader::BundlePrefixLength(f.path));
    auto bundle = AssetBundle::Parse(crypto::AsBytes(std::string_view(bytes).substr(k)));
    ASSERT_TRUE(bundle) << f.path;
    served[bundle->name] = f.path;
    if (bundle->name == "android") {
      EXPECT_EQ(bundle->entries.at(0).name, "AssetBundleManifest");
    } else {
      EXPECT_EQ(bundle->entries.at(0).name, bundle->name);
      // Bundle names are lower case while the source on disk keeps its own spelling, so this one
      // has to be mapped back before it is read.
      std::string original = bundle->name == "assets/resources/ui/icon.png"
                                 ? "assets/resources/ui/Icon.PNG"
                                 : bundle->name;
      EXPECT_EQ(crypto::AsString(bundle->entries.at(0).data), ReadFile(content / original));
    }
  }
  EXPECT_TRUE(served.contains("assets/resources/ui/icon.png")) << "source paths are lower case";
  EXPECT_FALSE(served.contains(".hidden"));
  EXPECT_TRUE(served.contains("android"));
  EXPECT_EQ(served["android"].find('.'), std::string::npos) << "no extension";
  EXPECT_EQ(r.files, 5u);
}

TEST_F(PackerTest, ZipMembersAreNamedUnderTheRootFolderWithFoldersFirst) {
  Pack(Options(base / "out"));
  fs::path dir = base / "out" / "Android";
  UpdateConfig m = Manifest(dir);
  ASSERT_EQ(m.zips.size(), 1u);
  const ZipConfig& z = m.zips[0];
  // The size in the catalog is that of the archive file, not of its members.
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir / z.path)), z.size);
  ASSERT_EQ(z.files.size(), 2u);
  for (auto& f : z.files) EXPECT_TRUE(f.starts_with("assets/resources/ui/")) << f;

  zip::ZipReader reader(zip::OpenFileStream(dir / z.path), "");
  std::vector<std::string> names;
  std::set<std::string> seenFolders;
  // Entries come in archive order, which is what the test is about: something that unpacks while
  // it reads needs a folder before the files in it.
  while (auto e = reader.GetNextEntry()) {
    names.push_back(e->Name);
    if (e->IsDirectory()) {
      seenFolders.insert(e->Name);
      continue;
    }
    // Every folder of a file came before it.
    for (size_t s = e->Name.find('/'); s != std::string::npos; s = e->Name.find('/', s + 1))
      EXPECT_TRUE(seenFolders.contains(e->Name.substr(0, s + 1))) << e->Name;
    std::string data;
    char buf[4096];
    while (size_t n = reader.Read(buf, sizeof buf)) data.append(buf, n);
    // Member names start with the client's root folder. Without it the rest is the path in the
    // server's folder, where the same file also lies unpacked.
    std::string rel = e->Name.substr(std::string("HotfixResources/").size());
    EXPECT_EQ(data, ReadFile(dir / rel)) << "a member is the stored file itself";
  }
  EXPECT_EQ(names.front(), "HotfixResources/");
  // The folders are HotfixResources/, assets/, resources/ and ui/, each listed once although both
  // files share them.
  EXPECT_EQ(names.size(), 6u);  // 4 folders, 2 files
}

TEST_F(PackerTest, SecondRunWithUnchangedContentIsByteIdentical) {
  // Two separate output folders with equal trees show that neither the output path nor the time of
  // the run gets into the files.
  Pack(Options(base / "a"));
  Pack(Options(base / "b"));
  auto a = Tree(base / "a");
  EXPECT_EQ(a, Tree(base / "b"));
  // Packing over an existing output must change nothing either.
  Pack(Options(base / "a"));
  EXPECT_EQ(a, Tree(base / "a"));
  EXPECT_FALSE(fs::exists(base / "a/Android/.packing")) << "the staging folder goes";
  // New content: a new versioned name for that file, and a new digest.
  WriteFile(content / "assets/resources/ui/login.txt", "changed");
  Pack(Options(base / "a"));
  auto changed = Tree(base / "a");
  // The changed file gets a new name and MD5 in the manifest, and the digest is taken over the
  // manifest.
  EXPECT_NE(changed.at("Android/MD5-1.0.txt"), a.at("Android/MD5-1.0.txt"));
}

TEST(VersionOrderTest, NumbersCompareByValue) {
  // In each pair the first comes before the second. As text "1.0.10" would sort before "1.0.9",
  // but as numbers 9 is less than 10. "1.0" and "1.00" are equal in value and still have a fixed
  // order, so two different version strings never tie.
  const std::pair<const char*, const char*> before[] = {
      {"1.0.9", "1.0.10"},    {"1.9", "1.10.0"}, {"1.0", "1.0.1"}, {"v2", "v10"},
      {"1.0-beta", "1.0-rc"}, {"009", "10"},     {"1.0", "1.00"},
  };
  for (const auto& [a, b] : before) {
    EXPECT_TRUE(VersionBefore(a, b)) << a << " < " << b;
    // Checked both ways round, and below for equal strings, because sorting needs a strict order.
    EXPECT_FALSE(VersionBefore(b, a)) << b << " < " << a;
  }
  EXPECT_FALSE(VersionBefore("1.2", "1.2"));
}

// --keep: the files only older versions list go with their catalogs; the ones the kept versions
// share, files no catalog lists and a catalog that does not map stay.
TEST_F(PackerTest, KeepRemovesTheFilesOfOlderVersionsOnly) {
  const fs::path out = base / "out", android = out / "Android";
  std::map<std::string, std::string> blob;  // version -> its blob.bin bundle file
  // Only the blob differs between the three versions, so their other files have the same versioned
  // names and are shared.
  for (const char* v : {"1.0.9", "1.0.10", "1.0.11"}) {
    WriteFile(content / "data/deep/blob.bin", std::string("blob of ") + v);
    PackOptions o = Options(out);
    o.version = v;
    Pack(o);
    // The versioned name depends on the content, so it is looked up in the manifest just written.
    for (const auto& f :
         UpdateManifest::Parse(ReadFile(android / ("Update-" + std::string(v) + ".json"))).files)
      if (f.path.starts_with("data/deep/blob")) blob[v] = f.path;
  }
  // Three bystanders that the clean-up must leave alone: a file that is not content, a catalog
  // that does not parse, and a file with a versioned name that no catalog lists.
  WriteFile(android / "index.html", "not content");
  WriteFile(android / "Update-broken.json", "{");
  WriteFile(android / "data/old/only-0123456789abcdef.bin", "listed by nobody");

  // Packing an older version again keeps it, whatever its place in the order.
  WriteFile(content / "data/deep/blob.bin", "blob of 1.0.10");
  PackOptions o = Options(out);
  o.version = "1.0.10";
  // In version order the newest two are 1.0.11 and 1.0.10, which leaves 1.0.9 to drop.
  o.keep = 2;
  PackResult r = Pack(o);
  EXPECT_EQ(r.droppedVersions, std::vector<std::string>{"1.0.9"});
  EXPECT_EQ(r.removedFiles, 3u);  // its blob, manifest and digest file
  EXPECT_FALSE(fs::exists(android / blob["1.0.9"]));
  EXPECT_FALSE(fs::exists(android / "Update-1.0.9.json"));
  EXPECT_FALSE(fs::exists(android / "MD5-1.0.9.txt"));
  for (const char* v : {"1.0.10", "1.0.11"}) {
    EXPECT_TRUE(fs::exists(android / blob[v])) << v;
    EXPECT_TRUE(fs::exists(android / ("Update-" + std::string(v) + ".json"))) << v;
  }
  // Covers the shared files: 1.0.9 listed them too, but they must survive as long as a kept
  // version needs them.
  for (const char* v : {"1.0.10", "1.0.11"})
    for (const auto& f :
         UpdateManifest::Parse(ReadFile(android / ("Update-" + std::string(v) + ".json"))).files)
      EXPECT_TRUE(fs::exists(android / f.path)) << f.path;
  for (const char* kept :
       {"index.html", "Update-broken.json", "data/old/only-0123456789abcdef.bin"})
    EXPECT_TRUE(fs::exists(android / kept)) << kept;

  WriteFile(content / "data/deep/blob.bin", "blob of 1.0.11");
  o.version = "1.0.11";
  // Now only the version being packed stays, and 1.0.10 goes with its own blob.
  o.keep = 1;
  r = Pack(o);
  EXPECT_EQ(r.droppedVersions, std::vector<std::string>{"1.0.10"});
  EXPECT_FALSE(fs::exists(android / blob["1.0.10"]));
  EXPECT_TRUE(fs::exists(android / blob["1.0.11"]));
  for (const auto& f : UpdateManifest::Parse(ReadFile(android / "Update-1.0.11.json")).files)
    EXPECT_TRUE(fs::exists(android / f.path)) << f.path;
}

TEST_F(PackerTest, BadInputGivesClearErrors) {
  // Each case changes the options or the content, and mention is text that the error must contain,
  // so that whoever runs the packer can tell which input was wrong. The cases run in order on one
  // content folder.
  struct Case {
    const char* what;
    std::function<void(PackOptions&)> change;
    const char* mention;
  } cases[] = {
      {"missing content", [&](PackOptions& o) { o.contentDir = base / "nope"; }, "nope"},
      {"empty version", [](PackOptions& o) { o.version = ""; }, "version"},
      {"version with a path", [](PackOptions& o) { o.version = "../1"; }, "version"},
      {"glob matching nothing", [](PackOptions& o) { o.zipGlobs = {"zzz/*"}; }, "zzz/*"},
      {"unknown dependency",
       [&](PackOptions& o) {
         WriteFile(base / "bad.json", R"({"assets/resources/app.bytes": ["missing.txt"]})");
         o.depsFile = base / "bad.json";
       },
       "missing.txt"},
      {"deps not an object",
       [&](PackOptions& o) {
         // Valid JSON, but a list where an object from asset to dependencies is expected. The
         // error names the file because there is no entry to blame.
         WriteFile(base / "bad2.json", "[1,2]");
         o.depsFile = base / "bad2.json";
       },
       "bad2.json"},
      {"template that does not build",
       [&](PackOptions& o) {
         WriteFile(content / "assets/resources/ui/bad.prefab",
                   R"({"template": 1, "root": {"components": [{"type": "Nope"}]}})");
         (void)o;
       },
       "content file 'assets/resources/ui/bad.prefab' is not a valid template: template 'bad': "
       "root.components[0]: unknown component type 'Nope'"},
      // The collisions leave their files behind, so they come last.
      {"case collision beyond ASCII",
       [&](PackOptions& o) {
         // The two names are equal once lower-cased, but only if the lower-casing also covers
         // letters beyond A-Z.
         WriteFile(content / "assets/resources/äpfel.txt", "x");
         WriteFile(content / "assets/resources/ÄPFEL.txt", "y");
         (void)o;
       },
       "differ only in case"},
      {"case collision",
       [&](PackOptions& o) {
         // Collides with the fixture's app.bytes.
         WriteFile(content / "assets/resources/APP.bytes", "x");
         (void)o;
       },
       "differ only in case"},
  };
  for (auto& c : cases) {
    PackOptions o = Options(base / "err");
    // Clears away the template of an earlier case, which would otherwise make every later pack
    // fail for the wrong reason. Removing a file that is not there is no error.
    fs::remove(content / "assets/resources/ui/bad.prefab");
    c.change(o);
    try {
      Pack(o);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos)
          << c.what << ": " << e.what();
    }
    // The manifest is what makes a version visible to clients, so a failed pack must not have
    // written one.
    EXPECT_FALSE(fs::exists(base / "err" / "Android" / "Update-1.0.json")) << c.what;
  }
}

// What the downloader would leave behind: the stored manifest and the files in the root folder.
TEST_F(PackerTest, PackedContentLoadsThroughTheLoader) {
  Pack(Options(base / "out"));
  // A packaged resource with the same name and other text, so that the load below shows which of
  // the two wins.
  rt->resources().Add("app", TextAsset::FromText("app", "packaged"));
  LoadPacked(base / "out", R"(["assets/resources/app.bytes"])");
  ASSERT_TRUE(Loader::assetBundleManifest());
  // Includes the indirect dependency: app names only login.txt, and icon.png comes in through that
  // file.
  EXPECT_EQ(
      Loader::assetBundleManifest()->GetAllDependencies("assets/resources/app.bytes"),
      (std::vector<std::string>{"assets/resources/ui/icon.png", "assets/resources/ui/login.txt"}));
  // Lookups ignore case and need no extension. The text is the downloaded one, not "packaged".
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("App")->text(), "AppHotfix = {}");
  EXPECT_EQ(Loader::LoadAssetByUrl<TextAsset>("ui/login")->text(), "login text");
  // The blob lies outside assets/resources and is still found by its bare name.
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("blob")->text(), std::string(5000, 'x'));
  // The loader has released each bundle after taking the asset out of it.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// Audio files travel as clip objects: decoded when loaded from the downloaded bundle, playable
// after the bundle is released; one that does not decode fails the pack, naming it.
TEST_F(PackerTest, AudioFilesArePackedAsClips) {
  fs::create_directories(content / "assets/resources/sounds");
  testing::WriteTone(content / "assets/resources/sounds/click.wav", 0.25, 44100, 2);
  // Begins with the marker of a real Ogg page, so a look at the first bytes would not be enough to
  // reject it.
  WriteFile(content / "assets/resources/sounds/broken.ogg", "OggS but not really");
  ExpectPackFailsNaming("assets/resources/sounds/broken.ogg");
  // Has to go before the next pack, which would fail on it again.
  fs::remove(content / "assets/resources/sounds/broken.ogg");

  Pack(Options(base / "out"));
  LoadPacked(base / "out", R"(["assets/resources/app.bytes"])");
  Ref<AudioClip> clip = Loader::LoadAsset<AudioClip>("click");
  ASSERT_TRUE(clip);
  // Samples are counted per channel: 0.25 s at 44100 Hz is 11025, with two channels or one.
  EXPECT_EQ(clip->samples(), 11025);
  EXPECT_EQ(clip->channels(), 2);
  // The file was packed as a clip, so asking for it as text finds nothing.
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("click"), nullptr);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  auto* source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
  source->set_clip(clip.get());
  source->Play();
  // Six steps of 1/60 s make 0.1 s of playback. The check below allows a deviation of one sample,
  // 1/44100 s.
  for (int i = 0; i < 6; ++i) player().Step(1 / 60.f);
  EXPECT_NEAR(source->time(), 0.1, 1.0 / 44100);
}

TEST_F(PackerTest, ImagesArePackedAsTexturesAndLoadThroughTheLoader) {
  Texture2D red(3, 2, TextureFormat::RGB24);
  red.SetPixel(2, 1, {1, 0, 0, 1});
  WriteFile(content / "assets/resources/art/photo.jpg",
            crypto::AsString(ImageConversion::EncodeToJPG(red, 100)));
  // The 8 bytes of the PNG signature and three dots, 11 in all: recognisable as a PNG, but with no
  // image behind the signature.
  WriteFile(content / "assets/resources/art/broken.png", std::string("\x89PNG\r\n\x1a\n...", 11));
  ExpectPackFailsNaming("assets/resources/art/broken.png");
  fs::remove(content / "assets/resources/art/broken.png");

  Pack(Options(base / "out"));
  LoadPacked(base / "out", R"(["assets/resources/app.bytes"])");
  Ref<Texture2D> photo = Loader::LoadAsset<Texture2D>("photo");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->name(), "photo");
  EXPECT_EQ(photo->width(), 3);
  // JPEG is lossy, so the red value is only required to be clearly high, not exactly 1.
  EXPECT_GT(photo->GetPixel(2, 1).r, 0.5f);
  // The source is Icon.PNG, so an upper-case extension is recognised as an image too.
  Ref<Texture2D> icon = Loader::LoadAsset<Texture2D>("icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 2);
  EXPECT_EQ(Loader::LoadAsset<TextAsset>("photo"), nullptr);
}

// Clips and controllers travel as their types; a controller finds the clip it names in the bundle
// of its dependency, loaded while it loads. A clip that does not parse fails the pack, naming it.
TEST_F(PackerTest, AnimationFilesArePackedTypedAndLoadThroughTheLoader) {
  WriteFile(content / "assets/resources/anim/Walk.anim", R"({"clip": 1, "loop": true,
    "curves": [{"property": "localPosition.x", "keys": [[0, 0], [2, 1]]}]})");
  WriteFile(content / "assets/resources/anim/Hero.controller",
            R"({"controller": 1, "clips": ["anim/walk"], "defaultState": "walk"})");
  // A string where true or false belongs: the JSON itself is valid and only the clip's own check
  // can reject it.
  WriteFile(content / "assets/resources/anim/Bad.anim", R"({"clip": 1, "loop": "yes"})");
  try {
    Pack(Options(base / "bad"));
    ADD_FAILURE() << "packed";
  } catch (const std::exception& e) {
    // The whole message is compared here: it must give the file, the clip and the field, and the
    // file appears under its lower-case packed name.
    EXPECT_NE(
        std::string(e.what()).find("content file 'assets/resources/anim/bad.anim' is not a valid "
                                   "animation clip: animation clip 'bad': loop: true or "
                                   "false expected"),
        std::string::npos)
        << e.what();
  }
  fs::remove(content / "assets/resources/anim/Bad.anim");
  PackOptions o = Options(base / "out");
  // Replaces the fixture's dependency file. The controller refers to its clip by name only, and
  // this entry is what brings the clip's bundle in while the controller loads.
  WriteFile(base / "deps.json",
            R"({"assets/resources/anim/hero.controller": ["assets/resources/anim/walk.anim"]})");
  o.depsFile = base / "deps.json";
  Pack(o);
  LoadPacked(base / "out");
  // Clips do not travel as text, so this request finds nothing.
  EXPECT_FALSE(Loader::LoadAssetByUrl<TextAsset>("anim/walk"));
  Ref<RuntimeAnimatorController> hero =
      Loader::LoadAssetByUrl<RuntimeAnimatorController>("anim/hero");
  ASSERT_TRUE(hero);
  ASSERT_EQ(hero->animationClips().size(), 1u);
  EXPECT_EQ(hero->animationClips()[0]->name(), "walk");
  // The last key is at 2 seconds, which sets the length.
  EXPECT_FLOAT_EQ(hero->animationClips()[0]->length(), 2);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// Letters beyond A-Z are lower-cased as the client's lookups lower-case them.
TEST_F(PackerTest, NamesBeyondAsciiArePackedAsTheLoaderFindsThem) {
  WriteFile(content / "assets/resources/Obst/ÄPFEL.txt", "apples");
  Pack(Options(base / "out"));
  LoadPacked(base / "out");
  // The key is the file's name without extension, lower-cased, and the value is the packed path,
  // whose folder Obst has been lowered as well.
  EXPECT_EQ(Loader::resourceNameMap().at("äpfel"), "assets/resources/obst/äpfel.txt");
  // Spelled differently from both the source and the packed name, so the lookup only succeeds if
  // packer and loader lower-case Ä in the same way.
  auto byName = Loader::LoadAsset<TextAsset>("Äpfel");
  auto byUrl = Loader::LoadAssetByUrl<TextAsset>("OBST/ÄPFEL");
  ASSERT_TRUE(byName);
  ASSERT_TRUE(byUrl);
  EXPECT_EQ(byName->text(), "apples");
  EXPECT_EQ(byUrl->text(), "apples");
}

TEST_F(PackerTest, TemplatesArePackedTypedAndLoadThroughTheLoader) {
  WriteFile(content / "assets/resources/ui/Card.prefab",
            R"({"template": 1, "root": {"children": [{"name": "Face"}]}})");
  Pack(Options(base / "out"));
  LoadPacked(base / "out");
  EXPECT_FALSE(Loader::LoadAssetByUrl<TextAsset>("ui/card"));
  Ref<GameObject> card = Loader::LoadAssetByUrl<GameObject>("ui/card");
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->isAsset());
  // The root object in the template has no name, so the asset takes that of its file, in lower
  // case.
  EXPECT_EQ(card->name(), "card");
  // The loaded object is an asset; a clone of it is what goes into the scene, with its children
  // copied.
  GameObject* clone = Instantiate(*card);
  EXPECT_EQ(clone->name(), "card(Clone)");
  ASSERT_EQ(clone->transform().childCount(), 1);
  EXPECT_EQ(clone->transform().GetChild(0)->gameObject()->name(), "Face");
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// Packing reads every file in pieces; the files it writes are those of the bundle format built in
// memory: a fixed tree (with a signature, a template, a package and a file of several pieces)
// packs to the digest it always packed to, and each bundle file is the in-memory bundle.
TEST_F(PackerTest, AFixedTreePacksToTheSameBytesAsEver) {
  fs::path fixed = base / "fixed";
  content = fixed / "content";
  WriteFile(content / "assets/resources/app.bytes", "AppHotfix = { Main = function() end }");
  WriteFile(content / "assets/resources/ui/Card.prefab",
            R"({"template": 1, "root": {"children": [{"name": "Face"}]}})");
  std::string large;
  // 3 MiB and 123 bytes, 3145851 in all: enough to be read in several pieces, with a last piece
  // that is not a round size. The bytes follow from the index, so every run gets the same file.
  for (size_t i = 0; i < (size_t{3} << 20) + 123; ++i)
    large.push_back(static_cast<char>((i * 2654435761u) >> 13));
  WriteFile(content / "data/large.bin", large);
  // An empty file has to pack into a valid bundle as well.
  WriteFile(content / "data/empty.txt", "");
  // A fixed key, because the signatures are part of the packed bytes and would otherwise change
  // the digest from run to run.
  const std::vector<uint8_t> key(32, 7);
  WriteFile(fixed / "sign.key", crypto::Base64Encode(key) + "\n");
  PackOptions o;
  o.contentDir = content;
  o.outDir = fixed / "out";
  o.version = "2.1";
  o.zipGlobs = {"data/*"};
  o.signKey = fixed / "sign.key";
  PackResult r = Pack(o);
  // The digest covers the manifest, and that holds the size and MD5 of every listed file, so a
  // change to any packed byte shows up here. A deliberate change of the format needs a new value,
  // and it means that unchanged content is served as different files.
  EXPECT_EQ(r.digest, "67aafb0b62ed88af");

  UpdateConfig m = UpdateManifest::Parse(ReadFile(r.platformDir / "Update-2.1.json"));
  for (const auto& f : m.files) {
    std::string bytes = ReadFile(r.platformDir / f.path);
    size_t k = static_cast<size_t>(Loader::BundlePrefixLength(f.path));
    auto parsed = AssetBundle::Parse(crypto::AsBytes(std::string_view(bytes).substr(k)));
    ASSERT_TRUE(parsed) << f.path;
    // The dependency manifest has no source asset to rebuild it from.
    if (parsed->name == "android") continue;
    std::vector<uint8_t> asset = parsed->entries.at(0).data;
    // Rebuilds the bundle in memory: the asset's entry first, then its signature under the same
    // name with ".sig". The order of the entries is part of the bytes.
    std::vector<BundleEntry> entries{parsed->entries.at(0)};
    entries.push_back({parsed->name + ".sig", BundleObjectType::RawBytes,
                       AssetSignature::Sign(key, parsed->name, asset)});
    // The stored file is k zero bytes followed by the bundle, with k worked out from the path.
    EXPECT_EQ(bytes,
              std::string(k, '\0') + crypto::AsString(AssetBundle::Build(parsed->name, entries)))
        << f.path;
    // The suffix in the name is computed from the source asset, not from the bundle or its
    // signature.
    EXPECT_TRUE(f.path.find(VersionSuffix(asset)) != std::string::npos) << f.path;
  }
}

// A run that fails while moving its files into place leaves no staged file behind, and no
// manifest that names files which are not there.
TEST_F(PackerTest, AFailedRunLeavesNoStagedFilesAndNoManifest) {
  PackOptions o = Options(base / "out");
  fs::path dir = base / "out/Android";
  // The name that the packer will give the blob is worked out in advance, so that a folder can be
  // put in its place. That folder is not empty, so the file cannot be moved over it.
  std::string suffix = VersionSuffix(testing::ReadBytes(content / "data/deep/blob.bin"));
  fs::create_directories(dir / ("data/deep/blob" + suffix + ".bin/in-the-way"));
  EXPECT_THROW(Pack(o), std::exception);
  EXPECT_FALSE(fs::exists(dir / ".packing"));
  EXPECT_FALSE(fs::exists(dir / "Update-1.0.json"));
  EXPECT_FALSE(fs::exists(dir / "MD5-1.0.txt"));
  // With the obstacle gone, the same options succeed in the same folder: nothing from the failed
  // run stands in the way.
  fs::remove_all(dir / "data/deep");
  Pack(o);
  EXPECT_TRUE(fs::exists(dir / "MD5-1.0.txt"));
}

// The patch functions work on byte vectors, whereas ReadFile returns a string.
std::vector<uint8_t> FileBytes(const fs::path& p) {
  const std::string s = ReadFile(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Patches against earlier versions: changed files only, each against every earlier content of
// its asset, where the patch is small enough, and each makes the new file from the old.
TEST_F(PackerTest, PatchesChangedFilesAgainstEarlierVersions) {
  // 200000 bytes, of which each new version changes a single one, so a patch is far smaller than
  // the file.
  std::string blob(200000, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919) % 251);
  WriteFile(content / "data/deep/blob.bin", blob);
  PackOptions o = Options(base / "out");
  // Without packages the catalogs list just the separate files that the patches are about.
  o.zipGlobs.clear();
  o.version = "1.0";
  Pack(o);
  blob[1000] = 'x';
  WriteFile(content / "data/deep/blob.bin", blob);
  WriteFile(content / "assets/resources/app.bytes", "AppHotfix = {} -- and all of it new");
  o.version = "1.1";
  Pack(o);
  blob[150000] = 'y';
  WriteFile(content / "data/deep/blob.bin", blob);
  o.version = "1.2";
  // The earlier versions are read from the output folder itself, where 1.0 and 1.1 already lie.
  o.previous = {base / "out"};
  const PackResult r = Pack(o);
  // Newest first, whatever the order in which they were packed.
  EXPECT_EQ(r.previousVersions, (std::vector<std::string>{"1.1", "1.0"}));

  const fs::path dir = base / "out/Android";
  const UpdateConfig config = UpdateManifest::Parse(ReadFile(dir / "Update-1.2.json"));
  std::map<std::string, std::string> byAsset;  // asset -> its new file
  // Versioned names differ between versions; with the suffix taken off, the asset is the same in
  // each.
  for (const auto& f : config.files)
    byAsset[*UpdateManifest::AssetOfVersionedPath(f.path)] = f.path;
  // The blob against both of its earlier contents; nothing for unchanged files.
  std::multiset<std::string> patched;
  for (const auto& p : config.patches) {
    patched.insert(*UpdateManifest::AssetOfVersionedPath(p.path));
    const auto next = FileBytes(dir / p.path);
    EXPECT_EQ(p.md5, crypto::ToHex(crypto::Md5Digest(next)));
    const auto patch = FileBytes(dir / p.patch);
    EXPECT_EQ(static_cast<int64_t>(patch.size()), p.patchSize);
    EXPECT_LE(static_cast<double>(p.patchSize), 0.6 * static_cast<double>(next.size()));
    EXPECT_TRUE(p.patch.starts_with(p.path)) << p.patch;
    // The earlier file with that digest, from the earlier manifests.
    std::optional<std::vector<uint8_t>> old;
    // The patch entry gives the old file only by its MD5, so the earlier catalogs are searched for
    // it. This also shows that the patch starts from a file that clients really received.
    for (const char* v : {"1.0", "1.1"})
      for (const auto& f :
           UpdateManifest::Parse(ReadFile(dir / ("Update-" + std::string(v) + ".json"))).files)
        if (f.md5 == p.oldMd5) old = FileBytes(dir / f.path);
    ASSERT_TRUE(old) << p.patch;
    EXPECT_EQ(static_cast<int64_t>(old->size()), p.oldSize);
    // Applies the patch the way a client would, giving the size of the new file, and expects the
    // exact bytes.
    EXPECT_EQ(zstd_patch::Apply(*old, patch, next.size()), next) << p.patch;
  }
  // One patch from the 1.0 blob and one from the 1.1 blob. login.txt never changed and needs none.
  EXPECT_EQ(patched.count("data/deep/blob.bin"), 2u);
  EXPECT_EQ(patched.count("assets/resources/ui/login.txt"), 0u);
  EXPECT_EQ(r.patches, config.patches.size());

  // A second run writes the same files; a ratio no patch meets lists none and no "patches".
  const auto before = Tree(dir);
  // The folder now holds the catalog of 1.2 as well, and that must not count as an earlier version
  // of itself.
  Pack(o);
  EXPECT_EQ(Tree(dir), before);
  // A millionth of a file of about 200000 bytes is 0.2 bytes, which no patch can stay under.
  o.patchRatio = 1e-6;
  EXPECT_EQ(Pack(o).patches, 0u);
  EXPECT_EQ(ReadFile(dir / "Update-1.2.json").find("patches"), std::string::npos);
}

TEST_F(PackerTest, PreviousFoldersAreChecked) {
  PackOptions o = Options(base / "out");
  // A folder that does not exist; the next case has one that exists but contains no catalog.
  o.previous = {base / "nothing"};
  EXPECT_THROW(Pack(o), std::invalid_argument);
  fs::create_directories(base / "empty/Android");
  o.previous = {base / "empty"};
  EXPECT_THROW(Pack(o), std::invalid_argument);
  // One entry more than the limit allows.
  o.previous.assign(kMaxPreviousVersions + 1, base / "out");
  EXPECT_THROW(Pack(o), std::invalid_argument);
  // The list is emptied so that the ratio is the only thing left to reject; zero is out of range.
  o.previous.clear();
  o.patchRatio = 0;
  EXPECT_THROW(Pack(o), std::invalid_argument);
}

}  // namespace
}  // namespace hs
