/*
 * Routes the resource requests of UI packages to one load function kept in the runtime's state.
 * AddPackage stores the function and gives the package LoadFromResourcesPath as its callback; each
 * request fetches the function anew, so packages added earlier also use the latest one.
 */
#include "assets/load_resource_adapter.h"

#include <stdexcept>
#include <utility>

#include "platform/core/runtime.h"

namespace hs {

namespace {
struct AdapterState {
  LoadResourceAdapter::LoadFunc loadFunc;
};
}  // namespace

UIPackage* LoadResourceAdapter::AddPackage(const std::vector<uint8_t>& descData,
                                           const std::string& assetNamePrefix, LoadFunc loadFunc) {
  // Stored before the package is added, so a request made during the add already finds it. If the
  // add throws, the new function stays stored.
  Runtime::Current().State<AdapterState>().loadFunc = std::move(loadFunc);
  return UIPackage::AddPackage(descData, assetNamePrefix,
                               &LoadResourceAdapter::LoadFromResourcesPath);
}

std::shared_ptr<Object> LoadResourceAdapter::LoadFromResourcesPath(const std::string& url,
                                                                   const std::string& extension,
                                                                   const AssetType& type,
                                                                   DestroyMethod& destroyMethod) {
  destroyMethod = DestroyMethod::Unload;
  // A copy: a function that stores a new one while it runs must not free itself mid-call.
  LoadFunc fn = Runtime::Current().State<AdapterState>().loadFunc;
  if (!fn) {
    throw std::runtime_error("LoadResourceAdapter: no load function for the UI resource '" + url +
                             "' (AddPackage was given none)");
  }
  return fn(LoadResourceAdapter{url, extension, type, DestroyMethod::Unload});
}

}  // namespace hs
