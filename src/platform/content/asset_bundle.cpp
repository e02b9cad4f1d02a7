/*
 * Turns named objects into one checksummed byte block and back, and keeps the bundles each runtime
 * has loaded. Building goes through AssetBundleWriter, which feeds a running CRC as it emits;
 * parsing checks the magic and that CRC before it decodes the fields. A parsed bundle holds raw
 * entries, and LoadAsset makes an object from an entry on first request, by a built-in case or a
 * maker registered for the process. Loading from memory puts the bundle on the current runtime's
 * list, and Unload takes it off again.
 */
#include "platform/content/asset_bundle.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "platform/content/scene_template.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

constexpr char kMagic[4] = {'H', 'S', 'A', 'B'};

struct BundleState {
  std::vector<std::shared_ptr<AssetBundle>> loaded;
  // Objects of unloaded bundles that were kept: the engine owns them from then on.
  std::vector<std::shared_ptr<Object>> released;
};

BundleState& S() {
  return Runtime::Current().State<BundleState>();
}

// zlib takes the length as uInt, which may be narrower than size_t, so long input goes in pieces.
// With a 32-bit uInt, 5368709120 bytes take two calls, of 4294967295 and 1073741825 bytes.
uint32_t CrcUpdate(uint32_t crc, std::span<const uint8_t> bytes) {
  uLong c = crc;
  size_t off = 0;
  while (off < bytes.size()) {
    auto n =
        static_cast<uInt>(std::min<size_t>(bytes.size() - off, std::numeric_limits<uInt>::max()));
    c = crc32(c, bytes.data() + off, n);
    off += n;
  }
  return static_cast<uint32_t>(c);
}

uint32_t Crc(std::span<const uint8_t> bytes) {
  return CrcUpdate(static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), bytes);
}

// Shifts instead of a memory copy, so the bytes are little-endian on any host: 0x01020304 goes out
// as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& out, const std::string& s) {
  if (s.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("asset bundle name too long");
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Bounds-checked reader: every read fails instead of running past the end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool U8(uint8_t& v) {
    if (left() < 1) return false;
    v = b_[pos_++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b_[pos_++]) << (8 * i);
    return true;
  }
  bool U64(uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b_[pos_++]) << (8 * i);
    return true;
  }
  // Compares n with what is left instead of adding it to pos_, so a huge 64-bit length cannot wrap
  // around the check. The result is a view into the input, not a copy.
  bool Bytes(uint64_t n, std::span<const uint8_t>& out) {
    if (n > left()) return false;
    out = b_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool Text(std::string& s) {
    uint32_t n = 0;
    std::span<const uint8_t> bytes;
    if (!U32(n) || !Bytes(n, bytes)) return false;
    s.assign(bytes.begin(), bytes.end());
    return true;
  }
  size_t left() const { return b_.size() - pos_; }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// Guards the cast from a stored byte to BundleObjectType in Parse. A new enumerator must be
// covered here as well, or a bundle that contains it fails to parse as a whole.
bool KnownType(uint8_t t) {
  if (t == static_cast<uint8_t>(BundleObjectType::AnimationClip) ||
      t == static_cast<uint8_t>(BundleObjectType::AnimatorController))
    return true;
  return t >= static_cast<uint8_t>(BundleObjectType::TextAsset) &&
         t <= static_cast<uint8_t>(BundleObjectType::Texture2D);
}

}  // namespace

// ---- AssetBundleManifest ----

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  for (auto& [name, deps] : direct_) out.push_back(name);
  return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(
    const std::string& bundle) const {
  auto it = direct_.find(bundle);
  return it == direct_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
  std::vector<std::string> out;
  // Seeding with the bundle itself keeps it out of its own result when a cycle leads back to it.
  std::set<std::string> seen{bundle};
  // Explicit stack instead of recursion: a long chain must not overflow the thread's stack.
  struct Frame {
    const std::vector<std::string>* deps;
    size_t next;
    std::string name;
  };
  std::vector<Frame> stack;
  auto push = [&](const std::string& name) {
    auto it = direct_.find(name);
    static const std::vector<std::string> none;
    stack.push_back(Frame{it == direct_.end() ? &none : &it->second, 0, name});
  };
  push(bundle);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.deps->size()) {
      const std::string& dep = (*top.deps)[top.next++];
      if (seen.insert(dep).second) push(dep);
      continue;
    }
    // A frame is done once its dependencies are used up. With a -> [b, c] and b -> [c], the stack
    // grows a, b, c; c is written, then b, and a's own c is already seen, so the result is c, b.
    // The last frame popped is the requested bundle, which is left out.
    std::string done = std::move(top.name);
    stack.pop_back();
    if (!stack.empty()) out.push_back(std::move(done));
  }
  return out;
}

std::vector<uint8_t> AssetBundleManifest::Serialize() const {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [name, deps] : direct_) j[name] = deps;
  std::string text = j.dump();
  return {text.begin(), text.end()};
}

std::optional<AssetBundleManifest::Graph> AssetBundleManifest::Parse(
    std::span<const uint8_t> data) {
  auto j = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Graph g;
  for (auto& [name, deps] : j.items()) {
    if (!deps.is_array()) return std::nullopt;
    // Made before the inner loop, so a bundle with an empty list still has a node in the graph.
    auto& list = g[name];
    for (auto& d : deps) {
      if (!d.is_string()) return std::nullopt;
      list.push_back(d.get<std::string>());
    }
  }
  return g;
}

// ---- AssetBundleWriter ----

AssetBundleWriter::AssetBundleWriter(Sink sink, const std::string& bundleName, uint32_t objectCount)
    : sink_(std::move(sink)),
      crc_(static_cast<uint32_t>(crc32(0L, Z_NULL, 0))),
      objectsLeft_(objectCount) {
  // The header reaches the sink during construction, so the sink must be ready by then. For the
  // name "ui" it is 4 + 4 + (4 + 2) + 4 = 18 bytes.
  std::vector<uint8_t> head(std::begin(kMagic), std::end(kMagic));
  PutU32(head, AssetBundle::FormatVersion);
  PutText(head, bundleName);
  PutU32(head, objectCount);
  Put(head);
}

void AssetBundleWriter::BeginObject(BundleObjectType type, const std::string& name, uint64_t size) {
  // The count and sizes are already in the output and cannot be corrected later, so a surplus
  // object, or one begun while the previous still lacks data, throws.
  if (finished_ || objectsLeft_ == 0 || dataLeft_ != 0)
    throw std::logic_error("asset bundle object '" + name + "' not announced");
  --objectsLeft_;
  std::vector<uint8_t> head{static_cast<uint8_t>(type)};
  PutText(head, name);
  PutU64(head, size);
  Put(head);
  dataLeft_ = size;
}

// After a BeginObject of 10 bytes, writes of 4 and 6 bring dataLeft_ to 0 and the next object may
// begin. An object of size 0 needs no write.
void AssetBundleWriter::Write(std::span<const uint8_t> data) {
  if (finished_ || data.size() > dataLeft_)
    throw std::logic_error("asset bundle object data longer than announced");
  dataLeft_ -= data.size();
  Put(data);
}

void AssetBundleWriter::Finish() {
  if (finished_ || objectsLeft_ != 0 || dataLeft_ != 0)
    throw std::logic_error("asset bundle finished before its objects were whole");
  finished_ = true;
  std::vector<uint8_t> tail;
  PutU32(tail, crc_);
  // Goes to the sink directly, not through Put, because the checksum does not cover itself.
  sink_(tail);
}

void AssetBundleWriter::Put(std::span<const uint8_t> bytes) {
  crc_ = CrcUpdate(crc_, bytes);
  sink_(bytes);
}

// ---- AssetBundle ----

std::vector<uint8_t> AssetBundle::Build(const std::string& bundleName,
                                        const std::vector<BundleEntry>& entries) {
  if (entries.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("asset bundle with too many objects");
  std::vector<uint8_t> out;
  // One 3-byte entry named "a" in a bundle named "ui" gives 18 header bytes, 1 + 4 + 1 + 8 for the
  // entry's head, 3 of data and 4 of checksum: 39 in all.
  AssetBundleWriter w(
      [&out](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }, bundleName,
      static_cast<uint32_t>(entries.size()));
  for (auto& e : entries) {
    w.BeginObject(e.type, e.name, e.data.size());
    w.Write(e.data);
  }
  w.Finish();
  return out;
}

std::optional<AssetBundle::Parsed> AssetBundle::Parse(std::span<const uint8_t> bytes) {
  // 20 bytes is the smallest bundle: magic, version, empty name, count 0 and checksum. Passing
  // this makes the slices below valid and lets the checksum read go unchecked.
  if (bytes.size() < sizeof(kMagic) + 4 + 4 + 4 + 4) return std::nullopt;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) return std::nullopt;
  auto body = bytes.first(bytes.size() - 4);
  Reader tail(bytes.last(4));
  uint32_t crc = 0;
  tail.U32(crc);
  if (crc != Crc(body)) return std::nullopt;

  Reader r(body.subspan(sizeof(kMagic)));
  uint32_t version = 0, count = 0;
  Parsed p;
  if (!r.U32(version) || version != FormatVersion) return std::nullopt;
  if (!r.Text(p.name) || !r.U32(count)) return std::nullopt;
  // Each entry takes at least 13 bytes, so a count beyond that is a lie, not an allocation.
  if (count > r.left() / 13) return std::nullopt;
  p.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    BundleEntry e;
    uint8_t type = 0;
    uint64_t size = 0;
    std::span<const uint8_t> data;
    if (!r.U8(type) || !KnownType(type) || !r.Text(e.name) || !r.U64(size) || !r.Bytes(size, data))
      return std::nullopt;
    e.type = static_cast<BundleObjectType>(type);
    e.data.assign(data.begin(), data.end());
    p.entries.push_back(std::move(e));
  }
  // Bytes after the last entry are refused even under a matching checksum: the count has to
  // account for everything.
  if (r.left() != 0) return std::nullopt;
  return p;
}

Ref<AssetBundle> AssetBundle::LoadFromMemory(std::span<const uint8_t> bytes) {
  auto parsed = Parse(bytes);
  if (!parsed) return nullptr;
  auto bundle = std::make_shared<AssetBundle>(std::move(*parsed));
  S().loaded.push_back(bundle);
  return bundle;
}

Task<Ref<AssetBundle>> AssetBundle::LoadFromMemoryAsync(std::vector<uint8_t> bytes) {
  // The parameter lives in the coroutine's frame, which stays until the task ends, so the
  // reference holds while the worker parses.
  auto parse = [&bytes] { return Parse(bytes); };
  std::optional<Parsed> parsed = co_await RunOnWorker(parse);
  if (!parsed) co_return nullptr;
  auto bundle = std::make_shared<AssetBundle>(std::move(*parsed));
  S().loaded.push_back(bundle);
  co_return Ref<AssetBundle>(bundle);
}

std::vector<Ref<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::vector<Ref<AssetBundle>> out;
  for (auto& b : S().loaded) out.emplace_back(b);
  return out;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  // Unload erases from the loaded list, so the loop runs over a list moved out first. That local
  // list also keeps each bundle alive through its own Unload.
  auto bundles = std::move(S().loaded);
  S().loaded.clear();
  for (auto& b : bundles) b->Unload(unloadAllObjects);
}

AssetBundle::AssetBundle(Parsed parsed)
    : Object(std::move(parsed.name)), entries_(std::move(parsed.entries)) {}

AssetBundle::~AssetBundle() = default;

// Shared by all runtimes of the process, unlike BundleState, so access is locked.
struct ObjectMakers {
  std::mutex mutex;
  std::map<BundleObjectType, AssetBundle::ObjectMaker> byType;
};
ObjectMakers& Makers() {
  static ObjectMakers makers;
  return makers;
}

std::string AssetBundle::AssetStem(const std::string& sourcePath) {
  auto slash = sourcePath.find_last_of('/');
  std::string stem = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  // A leading dot does not start an extension: "ui/.cfg" gives ".cfg", while "ui/panel.v2.json"
  // gives "panel.v2".
  if (auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem;
}

// A later registration for the same type replaces the earlier one; objects already made stay as
// they are.
void AssetBundle::RegisterObjectMaker(BundleObjectType type, ObjectMaker maker) {
  auto& m = Makers();
  std::lock_guard lock(m.mutex);
  m.byType[type] = std::move(maker);
}

std::shared_ptr<Object> AssetBundle::Make(const BundleEntry& e) const {
  switch (e.type) {
    case BundleObjectType::TextAsset:
      return std::make_shared<TextAsset>(e.name, e.data);
    case BundleObjectType::RawBytes:
      return std::make_shared<RawBytesAsset>(e.name, e.data);
    case BundleObjectType::Manifest: {
      auto graph = AssetBundleManifest::Parse(e.data);
      if (!graph) return nullptr;
      return std::make_shared<AssetBundleManifest>(e.name, std::move(*graph));
    }
    case BundleObjectType::AnimationClip:
    case BundleObjectType::AnimatorController:
    case BundleObjectType::AudioClip:
    case BundleObjectType::Texture2D: {
      ObjectMaker maker;
      {
        auto& m = Makers();
        std::lock_guard lock(m.mutex);
        // Copied under the lock and called after it, so a slow maker blocks no other thread and
        // one that registers a maker itself does not deadlock.
        if (auto it = m.byType.find(e.type); it != m.byType.end()) maker = it->second;
      }
      return maker ? maker(e.name, e.data) : nullptr;
    }
    case BundleObjectType::SceneTemplate: {
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
      // "rooms/hall.json" becomes "hall".
      std::string name = e.name.substr(e.name.rfind('/') + 1);
      name = name.substr(0, name.rfind('.'));
      return SceneTemplate::Load(name, e.data);
    }
  }
  return nullptr;
}

Ref<Object> AssetBundle::LoadAsset(const std::string& name, const AssetType& type) {
  if (!loaded_) return nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name != name) continue;
    auto& obj = objects_[i];
    // A null from Make leaves an empty slot, so the next request tries again.
    if (!obj) obj = Make(entries_[i]);
    // Names may repeat, so a type mismatch goes on to the next entry. If entry 0 is a TextAsset
    // and entry 1 a Texture2D of the same name, asking for the texture also makes and keeps the
    // text.
    if (obj && type.Matches(*obj)) return Ref<Object>(obj);
  }
  return nullptr;
}

Task<Ref<Object>> AssetBundle::LoadAssetAsync(std::string name, AssetType type) {
  // Keep the bundle alive across the wait; an unload in between gives none.
  auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
  co_await NextFrame{};
  co_return self->LoadAsset(name, type);
}

bool AssetBundle::Contains(const std::string& name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const BundleEntry& e) { return e.name == name; });
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (auto& e : entries_) out.push_back(e.name);
  return out;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (!loaded_) return;
  // Set first, so a second call returns at once and LoadAsset gives none from here on.
  loaded_ = false;
  // This may be null; kept objects then merely lose this bundle's reference and live on through
  // other owners, if they have any.
  auto* state = Runtime::Current().TryState<BundleState>();
  for (auto& [i, obj] : objects_) {
    if (!obj) continue;
    if (unloadAllLoadedObjects)
      obj->MarkDead();
    else if (state)
      state->released.push_back(obj);
  }
  objects_.clear();
  entries_.clear();
  entries_.shrink_to_fit();
  MarkDead();
  if (state) {
    // Hold this bundle until the function ends: the list may own the last reference.
    std::shared_ptr<AssetBundle> keep;
    auto& l = state->loaded;
    auto it = std::find_if(l.begin(), l.end(), [this](const std::shared_ptr<AssetBundle>& b) {
      return b.get() == this;
    });
    // Not found when UnloadAllAssetBundles has already emptied the list or the bundle was
    // constructed directly.
    if (it != l.end()) {
      keep = std::move(*it);
      l.erase(it);
    }
  }
}

}  // namespace hs
