// The one place through which the shell and the hotfix script obtain engine objects: an asset is
// known by its lower-case source path and resolves to a downloaded bundle file or to the built-in
// resources folder. All members are class-level; the state lives in the current Runtime.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/core/object.h"
#include "platform/core/task.h"

namespace hs {

class Loader {
 public:
  static constexpr std::string_view WatchCatalogs = "Assets/Resources";
  static constexpr std::string_view AssetsConfigFileName = "AssetsConfig.json";
  static constexpr std::string_view AssetsVersionFileName = "AssetsVersion.txt";
  static constexpr std::string_view AssetsVersionsFileName = "AssetsVersions";
  static constexpr std::string_view HotfixResources = "HotfixResources";

  // The root folder in the persistent data folder, ending with "/"; recreated when missing.
  static std::string rootPath();

  static void Init();
  static Task<> InitAsync();
  static void LoadResource();
  static Task<> LoadResourceAsync();
  static void LoadAssetBundles();

  static bool HasResource(std::string_view name);
  static bool HasResourceByUrl(std::string_view url);

  // `changeExtension` only matters for a path served by a downloaded bundle.
  template <class T>
  static Ref<T> LoadAsset(std::string_view name,
                          const std::optional<std::string>& changeExtension = std::nullopt) {
    return RefCast<T>(LoadAssetObject(name, changeExtension, AssetType::Of<T>()));
  }
  template <class T>
  static Ref<T> LoadAssetByUrl(std::string_view url,
                               const std::optional<std::string>& changeExtension = std::nullopt) {
    return RefCast<T>(LoadAssetByUrlObject(url, changeExtension, AssetType::Of<T>()));
  }
  template <class T>
  static Ref<T> LoadBySourcePath(std::string_view path,
                                 const std::optional<std::string>& changeExtension = std::nullopt) {
    return RefCast<T>(LoadBySourcePathObject(path, changeExtension, AssetType::Of<T>()));
  }
  template <class T>
  static Task<Ref<T>> LoadAssetAsync(std::string name,
                                     std::optional<std::string> changeExtension = std::nullopt) {
    co_return RefCast<T>(co_await LoadAssetObjectAsync(std::move(name), std::move(changeExtension),
                                                       AssetType::Of<T>()));
  }
  template <class T>
  static Task<Ref<T>> LoadAssetByUrlAsync(
      std::string url, std::optional<std::string> changeExtension = std::nullopt) {
    co_return RefCast<T>(co_await LoadAssetByUrlObjectAsync(
        std::move(url), std::move(changeExtension), AssetType::Of<T>()));
  }
  template <class T>
  static Task<Ref<T>> LoadBySourcePathAsync(
      std::string path, std::optional<std::string> changeExtension = std::nullopt) {
    co_return RefCast<T>(co_await LoadBySourcePathObjectAsync(
        std::move(path), std::move(changeExtension), AssetType::Of<T>()));
  }

  // Forms with the type chosen at run time (the script passes the type's table).
  static Ref<Object> LoadAssetObject(std::string_view name,
                                     const std::optional<std::string>& changeExtension,
                                     const AssetType& type);
  static Ref<Object> LoadAssetByUrlObject(std::string_view url,
                                          const std::optional<std::string>& changeExtension,
                                          const AssetType& type);
  static Ref<Object> LoadBySourcePathObject(std::string_view path,
                                            const std::optional<std::string>& changeExtension,
                                            const AssetType& type);
  static Task<Ref<Object>> LoadAssetObjectAsync(std::string name,
                                                std::optional<std::string> changeExtension,
                                                AssetType type);
  static Task<Ref<Object>> LoadAssetByUrlObjectAsync(std::string url,
                                                     std::optional<std::string> changeExtension,
                                                     AssetType type);
  static Task<Ref<Object>> LoadBySourcePathObjectAsync(std::string path,
                                                       std::optional<std::string> changeExtension,
                                                       AssetType type);

  static std::string GetUpdateAssetsVersion(std::string_view path, std::string_view assetsVersion);

  // Read-only views of the indexes, for the bundle half and for tests.
  static const std::map<std::string, std::string>& resourceNameMap();
  static const std::map<std::string, std::string>& resourceUrlMap();
  static std::map<std::string, std::string>& assetBundleMap();
  static const std::vector<std::string>& loadingAssetBundle();
  static Ref<AssetBundleManifest> assetBundleManifest();

  // The length of the prefix in front of the bundle data of a downloaded file: the number of
  // characters (Unicode code points) of its path relative to the root folder.
  static int32_t BundlePrefixLength(std::string_view relativePath);

 private:
  static void LoadResource(std::string_view json);
  static void AddOrReplaceResource(const std::string& path);
  // Where the last added name and URL went in their indexes; a list in path order adds the next
  // ones right after them.
  struct AddHints {
    std::optional<std::map<std::string, std::string>::iterator> name, url;
  };
  static void AddOrReplaceResource(const std::string& path, AddHints& hints);
  static void LoadAssetBundleManifest();

  // The bundle half: every load reads the bundle and its dependencies and releases them at once.
  static Ref<Object> LoadByAssetsBundle(std::string fullName,
                                        const std::optional<std::string>& changeExtension,
                                        const AssetType& type);
  static Task<Ref<Object>> LoadByAssetsBundleAsync(std::string fullName,
                                                   std::optional<std::string> changeExtension,
                                                   AssetType type);
  static std::vector<Ref<AssetBundle>> LoadAllDependencies(const std::string& assetBundleName);
  static Task<std::vector<Ref<AssetBundle>>> LoadAllDependenciesAsync(std::string assetBundleName);
  static Ref<AssetBundle> LoadFromMemory(const std::string& fullName);
  static Task<Ref<AssetBundle>> LoadFromMemoryAsync(std::string fullName);
  static void UnloadAllAssets(const std::vector<Ref<AssetBundle>>& assets);
};

}  // namespace hs
