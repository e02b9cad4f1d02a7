/*
 * Finds assets by name, resource URL or source path and loads them from a downloaded bundle or,
 * when none serves the path, from the built-in resources. The indexes live in one shared state
 * reached through S(): a name or URL gives a source path, and the source path loads then choose
 * between bundle and built-in. The resource list must be read before a name or URL can be found,
 * which Init and InitAsync do first. The asynchronous loads take the same steps as the synchronous
 * ones.
 */
#include "assets/loader.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "assets/loader_internal.h"
#include "platform/content/resources.h"
#include "platform/core/runtime.h"

namespace hs {

using namespace loader_detail;

namespace {

// An empty value counts as missing, just like an absent key. The pointer leads into the map, so it
// is good only until that entry is changed or erased.
const std::string* Lookup(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.empty()) return nullptr;
  return &it->second;
}

}  // namespace

std::string Loader::rootPath() {
  auto& s = S();
  if (s._rootPath.empty()) {
    std::string p =
        Runtime::Current().persistentDataPath().string() + "/" + std::string(HotfixResources) + "/";
    std::replace(p.begin(), p.end(), '\\', '/');
    s._rootPath = p;
  }
  // The path is built once, but the folder is checked at each call, so one deleted during the run
  // is made again. A failed check counts as a missing folder; if it cannot be made,
  // create_directories throws.
  std::error_code ec;
  if (!std::filesystem::is_directory(s._rootPath, ec))
    std::filesystem::create_directories(s._rootPath);
  return s._rootPath;
}

void Loader::Init() {
  LoadResource();
  LoadAssetBundles();
  LoadAssetBundleManifest();
}

Task<> Loader::InitAsync() {
  // Only the resource list is awaited; the two bundle steps then run synchronously, in the same
  // order as in Init.
  co_await LoadResourceAsync();
  LoadAssetBundles();
  LoadAssetBundleManifest();
}

void Loader::LoadResource() {
  auto asset =
      Runtime::Current().resources().Load<TextAsset>(WithoutExtension(AssetsConfigFileName));
  if (!asset)
    throw std::runtime_error(
        "the resource list AssetsConfig is missing from the built-in resources");
  LoadResource(asset->text());
}

Task<> Loader::LoadResourceAsync() {
  auto asset = co_await Runtime::Current().resources().LoadAsync<TextAsset>(
      std::string(WithoutExtension(AssetsConfigFileName)));
  if (!asset)
    throw std::runtime_error(
        "the resource list AssetsConfig is missing from the built-in resources");
  LoadResource(asset->text());
}

void Loader::LoadResource(std::string_view json) {
  // The whole list is parsed before the indexes are touched, so malformed JSON or a non-string
  // element throws and leaves the old ones in place.
  std::vector<std::string> paths;
  try {
    auto doc = nlohmann::json::parse(json);
    if (!doc.is_array()) throw std::runtime_error("not a JSON array");
    for (auto& v : doc) {
      if (!v.is_string()) throw std::runtime_error("an element is not a string");
      paths.push_back(v.get<std::string>());
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("AssetsConfig is not a JSON array of strings: ") +
                             e.what());
  }
  auto& s = S();
  s.resourceNameMap.clear();
  s.resourceUrlMap.clear();
  // Started after the maps are cleared, since clearing them invalidates iterators into them. Later
  // insertions do not, so the hints can be carried from one path to the next.
  AddHints hints;
  for (auto& p : paths) AddOrReplaceResource(p, hints);
}

void Loader::AddOrReplaceResource(const std::string& path) {
  AddHints hints;
  AddOrReplaceResource(path, hints);
}

void Loader::AddOrReplaceResource(const std::string& path, AddHints& hints) {
  auto& s = S();
  // Right after the last one added, or last: any place is correct, this one is usually right.
  auto after = [](auto& map, const auto& last) { return last ? std::next(*last) : map.end(); };
  // Of two paths with the same file name, the later one wins: after "a/main.json" and
  // "b/main.json", the name "main" leads to the second.
  hints.name = s.resourceNameMap.insert_or_assign(
      after(s.resourceNameMap, hints.name), std::string(WithoutExtension(FileName(path))), path);
  static const std::string watched = ToLower(WatchCatalogs);
  // Paths outside this folder are known by name only. The prefix is lower case and the comparison
  // is exact, so a path must be written in lower case to get a URL entry.
  if (path.starts_with(watched))
    hints.url = s.resourceUrlMap.insert_or_assign(after(s.resourceUrlMap, hints.url),
                                                  RelativeResourcePath(path), path);
}

bool Loader::HasResource(std::string_view name) {
  return S().resourceNameMap.contains(ToLower(name));
}

bool Loader::HasResourceByUrl(std::string_view url) {
  return S().resourceUrlMap.contains(ToLower(url));
}

Ref<Object> Loader::LoadAssetObject(std::string_view name, const std::optional<std::string>&,
                                    const AssetType& type) {
  const std::string* path = Lookup(S().resourceNameMap, ToLower(name));
  if (!path) return nullptr;
  return LoadBySourcePathObject(*path, std::nullopt, type);
}

Ref<Object> Loader::LoadAssetByUrlObject(std::string_view url, const std::optional<std::string>&,
                                         const AssetType& type) {
  const std::string* path = Lookup(S().resourceUrlMap, ToLower(url));
  if (!path) return nullptr;
  return LoadBySourcePathObject(*path, std::nullopt, type);
}

Ref<Object> Loader::LoadBySourcePathObject(std::string_view path,
                                           const std::optional<std::string>& changeExtension,
                                           const AssetType& type) {
  // A bundle entry wins over the built-in resource of the same path, which is how downloaded
  // content replaces what was shipped.
  if (const std::string* full = Lookup(S().assetBundleMap, std::string(path)))
    return LoadByAssetsBundle(*full, changeExtension, type);
  return Runtime::Current().resources().Load(RelativeResourcePath(path), type);
}

Task<Ref<Object>> Loader::LoadAssetObjectAsync(std::string name, std::optional<std::string>,
                                               AssetType type) {
  const std::string* path = Lookup(S().resourceNameMap, ToLower(name));
  if (!path) co_return nullptr;
  // The path is copied into the callee's by-value parameter before that coroutine can suspend, so
  // later changes to the index do not affect a load under way.
  co_return co_await LoadBySourcePathObjectAsync(*path, std::nullopt, std::move(type));
}

Task<Ref<Object>> Loader::LoadAssetByUrlObjectAsync(std::string url, std::optional<std::string>,
                                                    AssetType type) {
  const std::string* path = Lookup(S().resourceUrlMap, ToLower(url));
  if (!path) co_return nullptr;
  co_return co_await LoadBySourcePathObjectAsync(*path, std::nullopt, std::move(type));
}

Task<Ref<Object>> Loader::LoadBySourcePathObjectAsync(std::string path,
                                                      std::optional<std::string> changeExtension,
                                                      AssetType type) {
  if (const std::string* found = Lookup(S().assetBundleMap, path)) {
    // Copied out of the map, because the entry may be replaced or erased while the load is
    // suspended.
    std::string full = *found;
    co_return co_await LoadByAssetsBundleAsync(std::move(full), std::move(changeExtension),
                                               std::move(type));
  }
  co_return co_await Runtime::Current().resources().LoadAsync(RelativeResourcePath(path),
                                                              std::move(type));
}

std::string Loader::GetUpdateAssetsVersion(std::string_view path, std::string_view assetsVersion) {
  // The folder is dropped first, so a dot in a folder name is not taken for the start of the
  // extension.
  std::string_view file = FileName(path);
  return std::string(WithoutExtension(file)) + "-" + std::string(assetsVersion) +
         std::string(Extension(file));
}

const std::map<std::string, std::string>& Loader::resourceNameMap() {
  return S().resourceNameMap;
}
const std::map<std::string, std::string>& Loader::resourceUrlMap() {
  return S().resourceUrlMap;
}
// Handed out mutable: a caller's change here takes effect at the next load by source path, and so
// at loads by name and URL, which end there.
std::map<std::string, std::string>& Loader::assetBundleMap() {
  return S().assetBundleMap;
}

}  // namespace hs
