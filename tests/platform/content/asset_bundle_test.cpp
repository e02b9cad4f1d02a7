/*
 * Builds small bundles in memory and takes them apart again: loading by name and type, unloading,
 * dependency order and writing in pieces. Damaged input is tested in two ways, once with changed
 * bytes under the old checksum, and once with the checksum recomputed, so that the checks on the
 * fields behind it are reached. Loaded bundles stay in a shared list until they are unloaded, and
 * several tests check that it ends up empty.
 */
#include "platform/content/asset_bundle.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/frame_loop.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

// A literal given here stops at its first zero byte, so callers with binary data pass a
// std::string made with an explicit length.
std::vector<uint8_t> B(std::string_view s) {
  return {s.begin(), s.end()};
}

class AssetBundleTest : public testing::RuntimeTest {
 protected:
  std::vector<uint8_t> Sample() {
    return AssetBundle::Build(
        "assets/resources/app.bytes",
        {{"assets/resources/app.bytes", BundleObjectType::TextAsset, B("print('hi')")},
         {"blob", BundleObjectType::RawBytes, B(std::string("\0\1\2", 3))}});
  }

  // Steps the player until the task has completed, then returns its result. A task still open at
  // the limit is recorded as a failure, but Result() is called all the same.
  template <class T>
  T Run(Task<T> task) {
    EXPECT_TRUE(player().RunUntil([&] { return task.IsCompleted(); }, 1000));
    return task.Result();
  }
};

TEST_F(AssetBundleTest, LoadsObjectsByNameAndType) {
  auto bundle = AssetBundle::LoadFromMemory(Sample());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name(), "assets/resources/app.bytes");
  auto text = bundle->LoadAsset<TextAsset>("assets/resources/app.bytes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "print('hi')");
  EXPECT_EQ(bundle->LoadAsset<TextAsset>("assets/resources/app.bytes").get(), text.get());
  auto raw = bundle->LoadAsset<RawBytesAsset>("blob");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->bytes(), B(std::string("\0\1\2", 3)));
  // Wrong type or unknown name: none, not an error.
  EXPECT_FALSE(bundle->LoadAsset<RawBytesAsset>("assets/resources/app.bytes"));
  EXPECT_FALSE(bundle->LoadAsset<TextAsset>("missing"));
  EXPECT_EQ(bundle->GetAllAssetNames().size(), 2u);
}

TEST_F(AssetBundleTest, DamagedOrForeignBytesGiveNone) {
  auto good = Sample();
  std::vector<std::vector<uint8_t>> bad = {
      {},
      B("HSAB"),
      B("PK\x03\x04 not a bundle at all, just some bytes"),
      std::vector<uint8_t>(good.begin(), good.end() - 1),     // truncated
      std::vector<uint8_t>(good.begin(), good.begin() + 20),  // header only
  };
  // 0x10 is a single bit, and a step of 7 spreads the flips over header, names and contents
  // without a case per byte.
  for (size_t i = 0; i < good.size(); i += 7) {  // one flipped bit anywhere
    auto flipped = good;
    flipped[i] ^= 0x10;
    bad.push_back(flipped);
  }
  auto trailing = good;
  trailing.push_back(0);
  bad.push_back(trailing);
  for (size_t i = 0; i < bad.size(); ++i) {
    // Both entry points have to refuse the bytes. LoadFromMemory must also leave nothing in the
    // list of loaded bundles, which is checked after the loop.
    EXPECT_FALSE(AssetBundle::LoadFromMemory(bad[i])) << "case " << i;
    EXPECT_FALSE(AssetBundle::Parse(bad[i])) << "case " << i;
  }
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// Plain CRC-32 (the zip polynomial), so a test can forge a checksum that matches.
uint32_t Crc32(const std::vector<uint8_t>& b) {
  uint32_t c = 0xffffffffu;
  for (uint8_t x : b) {
    c ^= x;
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a 1 bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::vector<uint8_t> WithCrc(std::vector<uint8_t> body) {
  uint32_t c = Crc32(body);
  // The checksum follows the body lowest byte first: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(c >> (8 * i)));
  return body;
}

TEST_F(AssetBundleTest, LengthsAreCheckedEvenWithAValidChecksum) {
  auto good = Sample();
  std::vector<uint8_t> body(good.begin(), good.end() - 4);
  // Were the checksum wrong, the forged bundles below would be refused for that alone, and the
  // test would pass without reaching a length check.
  ASSERT_EQ(WithCrc(body), good) << "the forged checksum must be the format's";
  // Header: magic, version, name length (u32), name, count; then type, name length, name, size.
  size_t nameLen = std::string("assets/resources/app.bytes").size();
  // With a name of 26 characters the object count starts at 38, the first object's type at 42 and
  // its size at 73. nameLen appears twice because the bundle and its first object share a name.
  size_t sizeAt = 4 + 4 + 4 + nameLen + 4 + 1 + 4 + nameLen;
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"object size past the end", sizeAt, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
      {"name length past the end", 8, {0xff, 0xff, 0xff, 0x0f}},
      {"object count far too large", 12 + nameLen, {0xff, 0xff, 0xff, 0xff}},
      {"unknown object type", sizeAt - 4 - nameLen - 1, {0x7f}},
      {"newer format version", 4, {2, 0, 0, 0}},
  };
  for (auto& c : cases) {
    auto forged = body;
    // Overwrites the field in place, so the body keeps its length and the other fields their
    // offsets; the checksum is then computed over the forged bytes.
    std::copy(c.bytes.begin(), c.bytes.end(), forged.begin() + static_cast<long>(c.offset));
    EXPECT_FALSE(AssetBundle::Parse(WithCrc(forged))) << c.what;
  }
}

TEST_F(AssetBundleTest, UnloadKeepsOrDestroysLoadedObjects) {
  for (bool destroy : {false, true}) {
    auto bundle = AssetBundle::LoadFromMemory(Sample());
    auto text = bundle->LoadAsset<TextAsset>("assets/resources/app.bytes");
    ASSERT_TRUE(text);
    bundle->Unload(destroy);
    EXPECT_FALSE(bundle) << "an unloaded bundle reads as none";
    EXPECT_EQ(static_cast<bool>(text), !destroy);
    if (!destroy) {
      EXPECT_EQ(text->text(), "print('hi')");
    }
  }
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(AssetBundleTest, UnloadAllDestroysObjectsOfLoadedBundlesOnly) {
  auto released = AssetBundle::LoadFromMemory(Sample());
  auto kept = released->LoadAsset<TextAsset>("assets/resources/app.bytes");
  // Unload(false) takes this bundle off the list, so the later UnloadAllAssetBundles(true) no
  // longer reaches the text loaded from it.
  released->Unload(false);
  auto a = AssetBundle::LoadFromMemory(Sample());
  auto b = AssetBundle::LoadFromMemory(Sample());
  auto fromA = a->LoadAsset<RawBytesAsset>("blob");
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 2u);
  AssetBundle::UnloadAllAssetBundles(true);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(fromA);
  EXPECT_TRUE(kept);
}

TEST_F(AssetBundleTest, AsyncCreateAndLoad) {
  auto bundle = Run(AssetBundle::LoadFromMemoryAsync(Sample()));
  ASSERT_TRUE(bundle);
  // The asynchronous calls take the type as a value and keep the rules of the direct ones: a wrong
  // type, or bytes that are no bundle, complete with none.
  auto obj = Run(bundle->LoadAssetAsync("blob", AssetType::Of<RawBytesAsset>()));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->name(), "blob");
  EXPECT_FALSE(Run(bundle->LoadAssetAsync("blob", AssetType::Of<TextAsset>())));
  EXPECT_FALSE(Run(AssetBundle::LoadFromMemoryAsync(B("garbage"))));
}

TEST_F(AssetBundleTest, ManifestGivesAllDependenciesInStableOrder) {
  AssetBundleManifest::Graph g = {
      {"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d", "e"}}, {"d", {}}, {"e", {"a"}},  // e->a cycle
  };
  auto bytes =
      AssetBundle::Build("android", {{"AssetBundleManifest", BundleObjectType::Manifest,
                                      AssetBundleManifest("AssetBundleManifest", g).Serialize()}});
  auto bundle = AssetBundle::LoadFromMemory(bytes);
  ASSERT_TRUE(bundle);
  auto m = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(m);
  bundle->Unload(false);
  ASSERT_TRUE(m);
  // Cycles aside, dependencies come before what needs them, in the order listed, and the bundle
  // asked about is left out. For a: b leads to d, giving d, b; then c finds d already taken, and e
  // leads back to a, which is skipped, giving e, c. An unknown name has an empty list.
  struct Case {
    std::string bundle;
    std::vector<std::string> all;
  } cases[] = {
      {"a", {"d", "b", "e", "c"}},
      {"b", {"d"}},
      {"c", {"d", "b", "a", "e"}},
      {"d", {}},
      {"unknown", {}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(m->GetAllDependencies(c.bundle), c.all) << c.bundle;
    EXPECT_EQ(m->GetAllDependencies(c.bundle), m->GetAllDependencies(c.bundle));
  }
  EXPECT_EQ(m->GetDirectDependencies("c"), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(m->GetAllAssetBundles().size(), 5u);
}

TEST_F(AssetBundleTest, BuildIsDeterministic) {
  EXPECT_EQ(Sample(), Sample());
}

// Objects announced with their sizes and written in pieces make a whole bundle; data other than
// announced, or objects other than counted, are refused before the checksum is written.
TEST_F(AssetBundleTest, WriterTakesObjectsInPiecesAsAnnounced) {
  std::vector<uint8_t> out;
  auto sink = [&out](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); };
  {
    AssetBundleWriter w(sink, "pieces", 2);
    const std::string text = "a text in three pieces";
    w.BeginObject(BundleObjectType::TextAsset, "t", text.size());
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    w.Write(bytes.first(2));
    w.Write(bytes.subspan(2, 10));
    w.Write(bytes.subspan(12));
    // An object of size 0 is whole at once, so Finish accepts it without a Write.
    w.BeginObject(BundleObjectType::RawBytes, "empty", 0);
    w.Finish();
  }
  auto parsed = AssetBundle::Parse(out);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name, "pieces");
  ASSERT_EQ(parsed->entries.size(), 2u);
  EXPECT_EQ(std::string(parsed->entries[0].data.begin(), parsed->entries[0].data.end()),
            "a text in three pieces");
  EXPECT_TRUE(parsed->entries[1].data.empty());

  const std::vector<uint8_t> four(4, 9);
  struct Case {
    const char* what;
    std::function<void(AssetBundleWriter&)> misuse;
  } cases[] = {
      {"data past the announced size",
       [&](AssetBundleWriter& w) {
         w.BeginObject(BundleObjectType::RawBytes, "x", 3);
         w.Write(four);
       }},
      {"data outside an object", [&](AssetBundleWriter& w) { w.Write(four); }},
      {"an object before the last one is whole",
       [&](AssetBundleWriter& w) {
         w.BeginObject(BundleObjectType::RawBytes, "x", 5);
         w.Write(four);
         w.BeginObject(BundleObjectType::RawBytes, "y", 0);
       }},
      {"finished with data missing",
       [&](AssetBundleWriter& w) {
         w.BeginObject(BundleObjectType::RawBytes, "x", 5);
         w.Write(four);
         w.Finish();
       }},
      {"finished with an object missing", [&](AssetBundleWriter& w) { w.Finish(); }},
      {"more objects than counted",
       [&](AssetBundleWriter& w) {
         // Both objects are whole at size 0, so the count of 1 is the one rule broken, at the
         // second BeginObject.
         w.BeginObject(BundleObjectType::RawBytes, "x", 0);
         w.BeginObject(BundleObjectType::RawBytes, "y", 0);
       }},
  };
  for (auto& c : cases) {
    // The sink appends to out, so the bytes of the previous case have to go before the parse below
    // judges this one.
    out.clear();
    AssetBundleWriter w(sink, "bad", 1);
    EXPECT_THROW(c.misuse(w), std::logic_error) << c.what;
    EXPECT_FALSE(AssetBundle::Parse(out)) << c.what;
  }
}

}  // namespace
}  // namespace hs
