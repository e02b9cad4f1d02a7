// The bundle half of the loader: maps the downloaded files of the stored update manifest, loads the
// dependency manifest, and loads one asset from its bundle file with its dependencies, releasing
// every bundle at once so that no bundle stays loaded between requests.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/loader.h"
#include "assets/loader_internal.h"
#include "assets/update_manifest.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/worker_pool.h"

namespace hs {

using namespace loader_detail;

namespace {

constexpr size_t kVersionSuffix = 17;
constexpr std::string_view kManifestBundleObject = AssetBundle::ManifestObjectName;

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so counting the other
// bytes counts code points.
bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of `s` before its last `n` code points; none when it has fewer.
std::optional<size_t> WithoutLastChars(std::string_view s, size_t n) {
  size_t end = s.size();
  for (size_t i = 0; i < n; ++i) {
    if (end == 0) return std::nullopt;
    --end;
    while (end > 0 && IsContinuation(s[end])) --end;
  }
  return end;
}

std::string ChangeExtension(const std::string& path, std::string ext) {
  // The dot is optional: "ui/a.ab" with "png" or ".png" gives "ui/a.png".
  if (!ext.starts_with(".")) ext.insert(0, ".");
  std::string_view name = FileName(path);
  std::string_view stem = WithoutExtension(name);
  return path.substr(0, path.size() - name.size()) + std::string(stem) + ext;
}

// Which of `paths` (relative to the root folder `root`, "/" separators) name something other than
// a folder, as File::Exists tells, learned from one listing of each folder they are in rather than
// from one lookup per file: the launch maps every downloaded file of the manifest. The folders are
// listed on the worker pool too, as the kernel's work per entry is most of the cost.
std::vector<char> ExistingFiles(const std::string& root,
                                const std::vector<std::string_view>& paths) {
  std::vector<char> exists(paths.size(), 0);
  std::unordered_map<std::string_view, std::vector<size_t>> byFolder;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string_view p = paths[i];
    size_t slash = p.rfind('/');
    byFolder[slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1)]
        .push_back(i);
  }
  std::vector<const std::pair<const std::string_view, std::vector<size_t>>*> folders;
  folders.reserve(byFolder.size());
  for (const auto& group : byFolder) folders.push_back(&group);

  auto list = [&](size_t index) {
    const auto& [folder, members] = *folders[index];
    const std::string folderPath = root + std::string(folder);
    int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      // A folder that cannot be listed may still let its files be reached one by one.
      if (err == EACCES)
        for (size_t i : members) exists[i] = File::Exists(root + std::string(paths[i]));
      return;
    }
    // Regular files by name; a link or an entry of unknown type is looked up through, as
    // File::Exists follows links.
    std::string names;
    std::vector<std::pair<size_t, size_t>> spans;
    while (dirent* e = ::readdir(dir)) {
      bool file = e->d_type == DT_REG;
      if (e->d_type != DT_REG && e->d_type != DT_DIR) {
        struct stat st {};
        file = ::fstatat(fd, e->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode);
      }
      if (!file) continue;
      size_t length = std::strlen(e->d_name);
      spans.emplace_back(names.size(), length);
      names.append(e->d_name, length);
    }
    ::closedir(dir);
    std::vector<std::string_view> listed;
    listed.reserve(spans.size());
    for (auto [offset, length] : spans) listed.emplace_back(names.data() + offset, length);
    std::sort(listed.begin(), listed.end());
    for (size_t i : members)
      exists[i] = std::binary_search(listed.begin(), listed.end(), paths[i].substr(folder.size()));
  };
  // A helper pays for itself from a few dozen folders on.
  constexpr size_t kFoldersPerHelper = 32;
  auto& pool = Runtime::Current().workers();
  const int helpers =
      static_cast<int>(std::min<size_t>(folders.size() / kFoldersPerHelper, pool.size()));
  pool.ParallelFor(folders.size(), helpers, list);
  return exists;
}

// Releases bundles when a load fails half way, so a failure does not leave them loaded.
void UnloadQuietly(std::vector<Ref<AssetBundle>>& bundles) {
  for (auto& b : bundles)
    if (b) b->Unload(false);
  bundles.clear();
}

}  // namespace

int32_t Loader::BundlePrefixLength(std::string_view relativePath) {
  // "ui/é.ab" gives 7, although it takes 8 bytes.
  int32_t n = 0;
  for (char c : relativePath)
    if (!IsContinuation(c)) ++n;
  return n;
}

const std::vector<std::string>& Loader::loadingAssetBundle() {
  return S().loadingAssetBundle;
}

Ref<AssetBundleManifest> Loader::assetBundleManifest() {
  return S().assetBundleManifest;
}

void Loader::LoadAssetBundles() {
  auto& s = S();
  if (!s.useLocalAssets) return;
  const std::string root = rootPath();
  s.assetBundleMap.clear();
  AssetBundle::UnloadAllAssetBundles(true);

  std::shared_ptr<const UpdateConfig> config = UpdateManifest::GetUpdateConfigOrSetAside();
  if (!config) return;
  // Paths as the file system reads them ("\\" as "/"); a copy only where that changes one.
  std::vector<std::string_view> paths;
  std::deque<std::string> formatted;
  paths.reserve(config->files.size());
  for (const DownAssetsInfo& entry : config->files) {
    if (entry.path.find('\\') == std::string::npos)
      paths.emplace_back(entry.path);
    else
      paths.emplace_back(formatted.emplace_back(FileHelper::FormatPath(entry.path)));
  }
  const std::vector<char> exists = ExistingFiles(root, paths);
  std::string key;
  AddHints hints;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!exists[i]) continue;
    const std::string_view p = paths[i];
    const std::string_view fileName = FileName(p);
    const std::string_view stem = WithoutExtension(fileName);
    std::optional<size_t> kept = WithoutLastChars(stem, kVersionSuffix);
    if (!kept)
      throw std::runtime_error("downloaded file '" + std::string(p) + "' has no " +
                               std::to_string(kVersionSuffix) + "-character version suffix");
    key.assign(p.substr(0, p.size() - fileName.size()))
        .append(stem.substr(0, *kept))
        .append(Extension(fileName));
    std::string full;
    full.reserve(root.size() + p.size());
    full.append(root).append(p);
    // Manifests list their files in path order, so the next key usually goes last.
    s.assetBundleMap.insert_or_assign(s.assetBundleMap.end(), key, std::move(full));
    AddOrReplaceResource(key, hints);
  }
}

void Loader::LoadAssetBundleManifest() {
  auto& s = S();
  // The manifest's bundle is named after the platform folder and found in two steps, name to
  // source path, then source path to file. If either is missing, the stored manifest is left
  // unchanged.
  auto named = s.resourceNameMap.find(ToLower(FileHelper::GetPlatformFolder()));
  if (named == s.resourceNameMap.end() || named->second.empty()) return;
  auto mapped = s.assetBundleMap.find(named->second);
  if (mapped == s.assetBundleMap.end() || mapped->second.empty() || !File::Exists(mapped->second))
    return;
  Ref<AssetBundle> bundle = LoadFromMemory(mapped->second);
  if (!bundle) return;
  s.assetBundleManifest =
      bundle->LoadAsset<AssetBundleManifest>(std::string(kManifestBundleObject)).lock();
  bundle->Unload(false);
}

Ref<AssetBundle> Loader::LoadFromMemory(const std::string& fullName) {
  // `fullName` has to start with the root folder, as its remainder sets the length of the prefix:
  // "ui/a.ab" gives 7. The length follows from the path alone, so a file renamed to a longer or
  // shorter path would be read from the wrong position.
  int32_t k = BundlePrefixLength(std::string_view(fullName).substr(rootPath().size()));
  std::optional<Bytes> bytes = FileHelper::ReadBytes(fullName, k);
  if (!bytes) return nullptr;
  return AssetBundle::LoadFromMemory(*bytes);
}

Task<Ref<AssetBundle>> Loader::LoadFromMemoryAsync(std::string fullName) {
  auto inFlight = [&fullName] {
    auto& list = S().loadingAssetBundle;
    return std::find(list.begin(), list.end(), fullName) != list.end();
  };
  // A fixed frame time polls once a frame instead of every 16 ms of real time, so the wait ends in
  // the same frame on every machine (the first load is done within its frame there).
  while (inFlight()) {
    if (Runtime::Current().player().mode() == ClockMode::FixedFrameTime)
      co_await NextFrame();
    else
      co_await Delay(16);
  }
  S().loadingAssetBundle.push_back(fullName);
  // The mark comes off on every outcome: one left behind would hold back every later load.
  std::exception_ptr error;
  Ref<AssetBundle> bundle;
  try {
    int32_t k = BundlePrefixLength(std::string_view(fullName).substr(rootPath().size()));
    std::optional<Bytes> bytes = co_await FileHelper::ReadBytesAsync(fullName, k);
    if (bytes) bundle = co_await AssetBundle::LoadFromMemoryAsync(std::move(*bytes));
  } catch (...) {
    error = std::current_exception();
  }
  auto& list = S().loadingAssetBundle;
  if (auto it = std::find(list.begin(), list.end(), fullName); it != list.end()) list.erase(it);
  if (error) std::rethrow_exception(error);
  co_return bundle;
}

std::vector<Ref<AssetBundle>> Loader::LoadAllDependencies(const std::string& assetBundleName) {
  std::vector<Ref<AssetBundle>> list;
  // Called for its effect alone: it recreates the root folder if it is gone.
  rootPath();
  auto& s = S();
  if (!s.assetBundleManifest)
    throw std::runtime_error("cannot resolve the dependencies of '" + assetBundleName +
                             "': no dependency manifest is loaded");
  try {
    for (const std::string& dep : s.assetBundleManifest->GetAllDependencies(assetBundleName)) {
      // Dependencies without a mapping or a file are skipped, and the load goes on without them. A
      // file that gives no bundle adds a null entry.
      auto it = s.assetBundleMap.find(ToLower(dep));
      if (it == s.assetBundleMap.end() || !File::Exists(it->second)) continue;
      list.push_back(LoadFromMemory(it->second));
    }
  } catch (...) {
    // The caller never receives this list when an exception leaves, so the bundles loaded so far
    // are released here.
    UnloadQuietly(list);
    throw;
  }
  return list;
}

Task<std::vector<Ref<AssetBundle>>> Loader::LoadAllDependenciesAsync(std::string assetBundleName) {
  std::vector<Ref<AssetBundle>> list;
  rootPath();
  if (!S().assetBundleManifest)
    throw std::runtime_error("cannot resolve the dependencies of '" + assetBundleName +
                             "': no dependency manifest is loaded");
  // Kept in a local vector, because the stored manifest may be replaced while the loop waits.
  std::vector<std::string> deps = S().assetBundleManifest->GetAllDependencies(assetBundleName);
  std::exception_ptr error;
  try {
    for (const std::string& dep : deps) {
      // The index is read anew after each wait: a set-up may have run in between.
      auto& map = S().assetBundleMap;
      auto it = map.find(ToLower(dep));
      if (it == map.end() || !File::Exists(it->second)) continue;
      std::string full = it->second;
      list.push_back(co_await LoadFromMemoryAsync(std::move(full)));
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    UnloadQuietly(list);
    std::rethrow_exception(error);
  }
  co_return list;
}

void Loader::UnloadAllAssets(const std::vector<Ref<AssetBundle>>& assets) {
  // A dependency the engine refused to create is a none entry: nothing to release.
  for (const auto& bundle : assets)
    if (bundle) bundle->Unload(false);
}

Ref<Object> Loader::LoadByAssetsBundle(std::string fullName,
                                       const std::optional<std::string>& changeExtension,
                                       const AssetType& type) {
  // The bundle is read from a sibling file with the other extension; if that does not exist the
  // result is null, with no return to the original file.
  if (changeExtension && !changeExtension->empty()) {
    fullName = ChangeExtension(fullName, *changeExtension);
    if (!File::Exists(fullName)) return nullptr;
  }
  Ref<AssetBundle> bundle = LoadFromMemory(fullName);
  if (!bundle) return nullptr;
  std::vector<Ref<AssetBundle>> list;
  Ref<Object> asset;
  std::exception_ptr error;
  // Errors are held until the bundles are released. If LoadAllDependencies throws, it has already
  // released its own, so `list` is empty and only the main bundle remains.
  try {
    list = LoadAllDependencies(bundle->name());
    // A template that does not build throws here; its bundles are released all the same.
    asset = bundle->LoadAsset(bundle->name(), type);
  } catch (...) {
    error = std::current_exception();
  }
  list.push_back(bundle);
  // Audio clips will load their audio data here, while the bundle is still loaded.
  UnloadAllAssets(list);
  if (error) std::rethrow_exception(error);
  return asset;
}

Task<Ref<Object>> Loader::LoadByAssetsBundleAsync(std::string fullName,
                                                  std::optional<std::string> changeExtension,
                                                  AssetType type) {
  if (changeExtension && !changeExtension->empty()) {
    fullName = ChangeExtension(fullName, *changeExtension);
    if (!File::Exists(fullName)) co_return nullptr;
  }
  Ref<AssetBundle> bundle = co_await LoadFromMemoryAsync(fullName);
  if (!bundle) co_return nullptr;
  std::string bundleName = bundle->name();
  std::vector<Ref<AssetBundle>> list;
  Ref<Object> asset;
  std::exception_ptr error;
  try {
    list = co_await LoadAllDependenciesAsync(bundleName);
    // Other code can run during the wait, so the bundle is tested again; if it is gone the result
    // stays null.
    if (bundle) asset = co_await bundle->LoadAssetAsync(bundleName, type);
  } catch (...) {
    error = std::current_exception();
  }
  list.push_back(bundle);
  UnloadAllAssets(list);
  if (error) std::rethrow_exception(error);
  co_return asset;
}

}  // namespace hs
