// Loader state and path helpers shared by the two halves of the loader (loader.cpp and
// loader_bundles.cpp); not part of the public API.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets/loader.h"
#include "platform/content/asset_bundle.h"
#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/data/text_case.h"

namespace hs::loader_detail {

struct LoaderState {
  std::map<std::string, std::string> resourceNameMap;
  std::map<std::string, std::string> resourceUrlMap;
  std::map<std::string, std::string> assetBundleMap;
  std::vector<std::string> loadingAssetBundle;
  // Held strongly: the manifest outlives the bundle it came from.
  std::shared_ptr<AssetBundleManifest> assetBundleManifest;
  bool useLocalAssets = true;
  std::string _rootPath;
};

inline LoaderState& S() {
  return Runtime::Current().State<LoaderState>();
}

constexpr size_t kPrefixLength = Loader::WatchCatalogs.size() + 1;  // "assets/resources/"

// Names, resource URLs, source paths and bundle names all go through the one lower-casing of the
// resources folder's index, so that keys and queries agree.
inline std::string ToLower(std::string_view s) {
  return text::LowerCase(s);
}

// The file name part of a path, after the last separator.
inline std::string_view FileName(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

inline std::string_view WithoutExtension(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

inline std::string_view Extension(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot);
}

// The path without its first 17 characters and without the extension of its file name.
inline std::string RelativeResourcePath(std::string_view path) {
  if (path.size() < kPrefixLength)
    throw std::out_of_range("source path '" + std::string(path) + "' is shorter than " +
                            std::to_string(kPrefixLength) + " characters");
  std::string_view rest = path.substr(kPrefixLength);
  std::string_view name = FileName(rest);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(rest);
  return std::string(rest.substr(0, rest.size() - (name.size() - dot)));
}

}  // namespace hs::loader_detail
