/*
 * Finds assets under a root folder by a case-blind path without extension, and keeps one live
 * object per file. The path becomes a key; objects put in by Add are tried first, then the files
 * the index lists for that key, until one has the wanted type. A file comes from the cache or is
 * read and built by the loader of its extension, with TextAsset as the fallback. The index is read
 * on first need and stays as it is until Refresh.
 */
#include "platform/content/resources.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/content/scene_template.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/data/text_case.h"

namespace hs {

namespace {

// Registration and lookup both pass through here, so "PNG" and ".Png" meet at ".png". An empty
// extension stays empty, which Build relies on.
std::string LowerExtension(std::string ext) {
  if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
  return text::LowerCase(ext);
}

// The loaders of every runtime, scene object templates among them.
struct DefaultLoaders {
  DefaultLoaders() {
    byExtension[LowerExtension(std::string(SceneTemplate::Extension))] =
        [](const std::string& name, std::vector<uint8_t> bytes) {
          return std::static_pointer_cast<Object>(SceneTemplate::Load(name, bytes));
        };
  }
  std::mutex mutex;
  std::map<std::string, Resources::AssetLoader> byExtension;
};
DefaultLoaders& Defaults() {
  static DefaultLoaders d;
  return d;
}

// None when the file is absent; an error when it exists but cannot be read. Runs on a worker.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read resource file " + file.string() + ": " +
                             std::strerror(errno));
  }
  std::vector<uint8_t> bytes;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size)) {
      throw std::runtime_error("cannot read resource file " + file.string() + ": short read");
    }
  }
  return bytes;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

}  // namespace

Resources::Resources(Runtime& runtime) : runtime_(runtime), root_(runtime.resourcesPath()) {}

Resources::~Resources() = default;

Resources& Runtime::resources() {
  if (!resources_) resources_ = std::make_shared<Resources>(*this);
  return *resources_;
}

void Resources::RegisterLoader(std::string extension, AssetLoader loader) {
  loaders_[LowerExtension(std::move(extension))] = std::move(loader);
}

void Resources::RegisterDefaultLoader(std::string extension, AssetLoader loader) {
  auto& d = Defaults();
  std::lock_guard lock(d.mutex);
  d.byExtension[LowerExtension(std::move(extension))] = std::move(loader);
}

// Makes one spelling out of many: both separators count, empty and "." segments vanish and case is
// dropped, so "Ui//./Icons\Coin" becomes "ui/icons/coin". A ".." segment gives none, even where it
// would stay inside the root. An extension is not removed, so "coin.png" does not find the file
// coin.png.
std::optional<std::string> Resources::LookupKey(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") {
      if (!key.empty()) key += '/';
      key += segment;
    }
    i = end + 1;
  }
  return text::LowerCase(key);
}

void Resources::EnsureIndex() {
  if (indexed_) return;
  // Set before the walk, so a missing root counts as an empty index and is not tried again until
  // Refresh.
  indexed_ = true;
  index_.clear();
  if (root_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(root_, ec)) return;

  std::filesystem::recursive_directory_iterator it(root_, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    auto fileName = entry.path().filename().string();
    if (fileName.starts_with(".")) {
      // Without this the walk would still descend into a hidden folder and index its files.
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    auto rel = entry.path().lexically_relative(root_).generic_string();
    // stem drops the last extension and no more: "ui/coin.alt.png" is found as "ui/coin.alt".
    auto withoutExtension =
        (entry.path().parent_path() / entry.path().stem()).lexically_relative(root_);
    auto key = LookupKey(withoutExtension.generic_string());
    if (key && !key->empty()) index_[*key].push_back(std::move(rel));
  }
  if (ec) {
    runtime_.log().Warning("resources: listing " + root_.string() +
                           " stopped early: " + ec.message());
  }

  std::vector<std::string> ambiguous;
  for (auto& [key, files] : index_) {
    // Directory order is unspecified; sorting fixes the order of candidates, so "ui/coin.json" is
    // tried before "ui/coin.png".
    std::sort(files.begin(), files.end());
    if (files.size() > 1) ambiguous.push_back(key);
  }
  std::sort(ambiguous.begin(), ambiguous.end());
  for (auto& key : ambiguous) {
    runtime_.log().Warning("resources: '" + key + "' names several files (" +
                           JoinNames(index_[key]) + "); loads try them in that order");
  }
}

// The pointer leads into index_, so it must not be kept across a Refresh.
const std::vector<std::string>* Resources::Candidates(const std::string& key) {
  EnsureIndex();
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &it->second;
}

// Keyed by the file's relative path with its extension and case, not by the lookup key, so two
// files sharing a key are cached apart.
std::shared_ptr<Object> Resources::Cached(const std::string& relPath) {
  auto it = loaded_.find(relPath);
  if (it == loaded_.end()) return nullptr;
  if (!it->second->alive()) {
    // Destroyed by its user: the next load makes a fresh one.
    loaded_.erase(it);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<Object> Resources::InMemory(const std::string& key) {
  auto it = memory_.find(key);
  if (it == memory_.end()) return nullptr;
  if (!it->second->alive()) {
    memory_.erase(it);
    return nullptr;
  }
  return it->second;
}

// A loader registered on this object wins over the shared default. An empty function registered
// here wins too, and Build then makes a TextAsset. The default is copied under the lock and runs
// outside it.
Resources::AssetLoader Resources::FindLoader(const std::string& extension) const {
  if (auto it = loaders_.find(extension); it != loaders_.end()) return it->second;
  auto& d = Defaults();
  std::lock_guard lock(d.mutex);
  auto it = d.byExtension.find(extension);
  return it == d.byExtension.end() ? AssetLoader() : it->second;
}

std::shared_ptr<Object> Resources::Build(const std::string& relPath, std::vector<uint8_t> bytes) {
  std::filesystem::path p(relPath);
  auto name = p.stem().string();
  auto ext = LowerExtension(p.extension().string());

  // Extensionless files are always text.
  AssetLoader loader = ext.empty() ? AssetLoader() : FindLoader(ext);
  std::shared_ptr<Object> object;
  if (loader) {
    object = loader(name, std::move(bytes));
    // Nothing is cached on failure: the caller goes on to the next candidate, and a later load
    // reads the file again.
    if (!object) return nullptr;
    if (object->name().empty()) object->set_name(name);
  } else {
    auto text = std::make_shared<TextAsset>(name, std::move(bytes));
    // A root written with a trailing slash has no file name, so its parent is taken: "data/res/"
    // and "data/res" both give "res", and "ui/a.txt" gets the origin "res/ui/a.txt".
    std::filesystem::path folder = root_.has_filename() ? root_ : root_.parent_path();
    text->set_origin((folder.filename() / p).generic_string());
    object = std::move(text);
  }
  // Stored before the caller checks the type, so an object of an unwanted type is kept for a later
  // load that wants it.
  loaded_[relPath] = object;
  return object;
}

Ref<Object> Resources::Load(std::string_view path, const AssetType& type) {
  auto key = LookupKey(path);
  if (!key) return {};
  // An in-memory object of another type does not hide the files; the search goes on to them.
  if (auto m = InMemory(*key); m && type.Matches(*m)) return Ref<Object>(m);
  const auto* files = Candidates(*key);
  if (!files) return {};
  // Walks a copy, because a loader that calls Refresh would replace the list under the loop.
  for (const auto& rel : std::vector<std::string>(*files)) {
    auto object = Cached(rel);
    if (!object) {
      auto bytes = ReadFileBytes(root_ / rel);
      if (!bytes) continue;  // gone since the listing was read
      object = Build(rel, std::move(*bytes));
    }
    if (object && type.Matches(*object)) return Ref<Object>(object);
  }
  return {};
}

namespace {
// The file read on a worker. A coroutine of its own: GCC 12 mishandles awaiters that carry
// non-trivial captures inside loops of a larger coroutine.
Task<std::optional<std::vector<uint8_t>>> ReadOnWorker(std::filesystem::path file) {
  co_return co_await RunOnWorker([&file] { return ReadFileBytes(file); });
}
}  // namespace

// The same search as Load, with the file reads on a worker. Members are used again after each
// wait, so this object must outlive the task.
Task<Ref<Object>> Resources::LoadAsync(std::string path, AssetType type) {
  auto key = LookupKey(path);
  if (!key) co_return Ref<Object>();
  if (auto m = InMemory(*key); m && type.Matches(*m)) co_return Ref<Object>(m);
  const auto* found = Candidates(*key);
  if (!found) co_return Ref<Object>();
  std::vector<std::string> files = *found;  // the index may be rebuilt while we wait
  for (size_t i = 0; i < files.size(); ++i) {
    std::shared_ptr<Object> object = Cached(files[i]);
    if (!object) {
      auto bytes = co_await ReadOnWorker(root_ / files[i]);
      // Another load may have finished the same file meanwhile: one object per file.
      object = Cached(files[i]);
      // When two loads wait for one file, the second to resume drops its bytes. Without bytes or
      // an object the search moves to the next candidate.
      if (!object && bytes) object = Build(files[i], std::move(*bytes));
    }
    if (object && type.Matches(*object)) co_return Ref<Object>(object);
  }
  co_return Ref<Object>();
}

bool Resources::Exists(std::string_view path) {
  auto key = LookupKey(path);
  if (!key) return false;
  // Reads no file contents, so true does not promise that a load succeeds or that the type fits.
  return InMemory(*key) != nullptr || Candidates(*key) != nullptr;
}

std::vector<std::string> Resources::Files(std::string_view path) {
  auto key = LookupKey(path);
  if (!key) return {};
  const auto* files = Candidates(*key);
  return files ? *files : std::vector<std::string>{};
}

void Resources::Add(std::string_view path, std::shared_ptr<Object> asset) {
  auto key = LookupKey(path);
  if (!key || key->empty()) {
    throw std::invalid_argument("Resources::Add: '" + std::string(path) +
                                "' is not a path inside the resources folder");
  }
  if (!asset) {
    // A null asset withdraws the entry. Neither this nor a replacement marks the old object dead.
    memory_.erase(*key);
    return;
  }
  memory_[*key] = std::move(asset);
}

bool Resources::Remove(std::string_view path) {
  auto key = LookupKey(path);
  return key && memory_.erase(*key) > 0;
}

void Resources::Refresh() {
  indexed_ = false;
  EnsureIndex();
  // Drops cached objects whose file is no longer listed. A file still present keeps its object
  // even when its content has changed; UnloadAll forces new reads.
  std::erase_if(loaded_, [this](const auto& item) {
    std::filesystem::path p(item.first);
    // Must build the key the way EnsureIndex does, or files that still exist would look gone.
    auto key = LookupKey((p.parent_path() / p.stem()).generic_string());
    if (!key) return true;
    auto it = index_.find(*key);
    bool gone = it == index_.end() ||
                std::find(it->second.begin(), it->second.end(), item.first) == it->second.end();
    if (gone) item.second->MarkDead();
    return gone;
  });
}

void Resources::UnloadAll() {
  // Dead at once, so that handles read as none even where someone still holds the object.
  for (auto& [path, object] : loaded_) object->MarkDead();
  // memory_ is left alone: objects from Add have no file to come back from.
  loaded_.clear();
}

}  // namespace hs
