// The engine's asset bundle facility: our own bundle format, loaded bundles and the dependency
// manifest.
//
// Format (little-endian): "HSAB", format version (u32), bundle name (u32 length + UTF-8), object
// count (u32), then per object its type (u8), name (u32 length + UTF-8) and data (u64 length +
// bytes), and last a CRC-32 of everything before it. A file that is truncated, damaged, of another
// version or not a bundle at all gives no bundle; reading never trusts a length it has not checked.
//
// Loaded bundles belong to the runtime until unloaded. Objects loaded from a bundle belong to it
// while it is loaded; Unload(false) hands them over to the runtime (they stay valid), Unload(true)
// destroys them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "platform/core/object.h"
#include "platform/core/task.h"

namespace hs {

// Raw bytes without a text reading.
class RawBytesAsset : public Object {
 public:
  RawBytesAsset(std::string name, std::vector<uint8_t> bytes)
      : Object(std::move(name)), bytes_(std::move(bytes)) {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The dependencies of every bundle of a build, stored in the manifest bundle under the name
// "AssetBundleManifest".
class AssetBundleManifest : public Object {
 public:
  using Graph = std::map<std::string, std::vector<std::string>>;  // bundle -> direct deps
  AssetBundleManifest(std::string name, Graph direct)
      : Object(std::move(name)), direct_(std::move(direct)) {}

  std::vector<std::string> GetAllAssetBundles() const;
  std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
  // Direct and indirect, each once, never the bundle itself; a dependency's own dependencies come
  // before it, in recorded order, so the order is the same on every call. Cycles end the descent.
  std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
  const Graph& graph() const { return direct_; }

  // The object data as the format stores it (JSON: {"bundle": ["dep", ...], ...}).
  std::vector<uint8_t> Serialize() const;
  static std::optional<Graph> Parse(std::span<const uint8_t> data);

 private:
  Graph direct_;
};

// AudioClip data is the clip's encoded file; the audio room makes the clip from it. SceneTemplate:
// the template's JSON text; the object is its root, named after the entry's file name without
// folder and extension. Texture2D: the image's encoded file (PNG or JPEG); the render room decodes
// it. AnimationClip and AnimatorController: their JSON files, made by the animation room.
enum class BundleObjectType : uint8_t {
  TextAsset = 1,
  RawBytes = 2,
  Manifest = 3,
  AudioClip = 4,
  SceneTemplate = 5,
  Texture2D = 6,
  AnimationClip = 7,
  AnimatorController = 8
};

struct BundleEntry {
  std::string name;
  BundleObjectType type = BundleObjectType::RawBytes;
  std::vector<uint8_t> data;
};

// Writes a bundle piece by piece into a sink, for objects too large to hold: the bytes are those
// of AssetBundle::Build. Each object is announced with its size; its data follows in any number of
// pieces.
class AssetBundleWriter {
 public:
  using Sink = std::function<void(std::span<const uint8_t>)>;
  AssetBundleWriter(Sink sink, const std::string& bundleName, uint32_t objectCount);

  void BeginObject(BundleObjectType type, const std::string& name, uint64_t size);
  void Write(std::span<const uint8_t> data);
  // Writes the checksum. Throws std::logic_error when the objects or their data were not as
  // announced; nothing may be written afterwards.
  void Finish();

 private:
  void Put(std::span<const uint8_t> bytes);

  Sink sink_;
  uint32_t crc_ = 0;
  uint32_t objectsLeft_ = 0;
  uint64_t dataLeft_ = 0;
  bool finished_ = false;
};

class AssetBundle : public Object {
 public:
  static constexpr uint32_t FormatVersion = 1;
  static constexpr std::string_view ManifestObjectName = "AssetBundleManifest";

  // The bytes of a bundle; entries keep their order. AssetBundleWriter writes the same bytes.
  static std::vector<uint8_t> Build(const std::string& bundleName,
                                    const std::vector<BundleEntry>& entries);
  // Parses bytes into a bundle name and entries; none for anything that is not a whole, intact
  // bundle of this format version. Safe on any thread.
  struct Parsed {
    std::string name;
    std::vector<BundleEntry> entries;
  };
  static std::optional<Parsed> Parse(std::span<const uint8_t> bytes);

  // Create from bytes; none when the bytes are not a bundle. The async form parses on the worker
  // pool and completes on the main thread.
  static Ref<AssetBundle> LoadFromMemory(std::span<const uint8_t> bytes);
  static Task<Ref<AssetBundle>> LoadFromMemoryAsync(std::vector<uint8_t> bytes);

  // Makes the objects of a type that a room above this one defines (audio clips), once per
  // process. An entry of a type without a maker loads as none; a maker's exception reaches the
  // caller of the load.
  using ObjectMaker =
      std::function<std::shared_ptr<Object>(const std::string& name, std::span<const uint8_t>)>;
  static void RegisterObjectMaker(BundleObjectType type, ObjectMaker maker);
  // Bundle entries are named by their source path; the asset a maker makes takes the file's stem
  // ("ui/icons/coin.png" -> "coin").
  static std::string AssetStem(const std::string& sourcePath);

  // Loaded bundles of the current runtime, in load order.
  static std::vector<Ref<AssetBundle>> GetAllLoadedAssetBundles();
  static void UnloadAllAssetBundles(bool unloadAllObjects);

  explicit AssetBundle(Parsed parsed);
  ~AssetBundle() override;

  // The object of that name whose type matches; none otherwise. One object per entry: a second
  // load gives the same object.
  Ref<Object> LoadAsset(const std::string& name, const AssetType& type = AssetType::Any());
  template <class T>
  Ref<T> LoadAsset(const std::string& name) {
    return RefCast<T>(LoadAsset(name, AssetType::Of<T>()));
  }
  // Completes one frame later at the earliest (the engine's request semantics).
  Task<Ref<Object>> LoadAssetAsync(std::string name, AssetType type = AssetType::Any());

  bool Contains(const std::string& name) const;
  std::vector<std::string> GetAllAssetNames() const;

  void Unload(bool unloadAllLoadedObjects);
  bool loaded() const { return loaded_; }

 private:
  std::shared_ptr<Object> Make(const BundleEntry& entry) const;

  std::vector<BundleEntry> entries_;
  std::map<size_t, std::shared_ptr<Object>> objects_;  // entry index -> object made from it
  bool loaded_ = true;
};

}  // namespace hs
