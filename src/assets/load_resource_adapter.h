// The UI package resource adapter: the script adds a UI package whose resources its own function
// supplies. Each resource request of the UI package system reaches that function as one
// LoadResourceAdapter value (a copy: changing it changes nothing); the package always lets go of
// what it got with Unload. One function serves every package added this way, and a later
// AddPackage replaces it for all of them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/content/resources.h"
#include "platform/ui/ui_package.h"

namespace hs {

struct LoadResourceAdapter {
  std::string url;        // the resource's name as the UI package system asks for it
  std::string extension;  // its file extension
  AssetType type = AssetType::Any();
  DestroyMethod destroyMethod = DestroyMethod::Unload;

  // The script's load function (a bridged delegate type).
  using LoadFunc = std::function<std::shared_ptr<Object>(LoadResourceAdapter)>;

  // Stores `loadFunc` for every package added here, then adds the package from `descData` with
  // the asset-name prefix; throws as UIPackage::AddPackage does. An empty function is stored too:
  // the packages' resource requests then fail with an error.
  static UIPackage* AddPackage(const std::vector<uint8_t>& descData,
                               const std::string& assetNamePrefix, LoadFunc loadFunc);
  // The load callback of those packages: unload as release mode, and what the stored function
  // returns for the request, unchanged (none, or an object of any type).
  static std::shared_ptr<Object> LoadFromResourcesPath(const std::string& url,
                                                       const std::string& extension,
                                                       const AssetType& type,
                                                       DestroyMethod& destroyMethod);
};

}  // namespace hs
