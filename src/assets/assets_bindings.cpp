/*
 * Exposes the asset loader and its mode enumeration to scripts. Calls that need no asset type go
 * to Loader directly or through a plain wrapper. The typed loads arrive with a script class, which
 * ToAssetType turns into a runtime type check, and then go to the loader's object variants,
 * because a script cannot name a C++ template argument. A script that passes an unsuitable class
 * gets an exception before the loader is called.
 */
#include "assets/assets_bindings.h"

#include <stdexcept>
#include <string>

#include "assets/load_asset_type.h"
#include "assets/loader.h"
#include "platform/script/bind.h"

namespace hs {

// An asynchronous load checks the type when its file has been read, maybe after the script's
// domain (and its class information) is gone: it keeps only the class's name and its checked
// downcast, which is code.
AssetType ToAssetType(const script::TypeArg& t) {
  // Two cases end as null here: a type argument without class information, and a class that has no
  // downcast from Object. Both are refused below.
  auto* fromObject = t.info ? t.info->fromObject : nullptr;
  if (!fromObject)
    throw std::invalid_argument("'" + std::string(t.name()) + "' is not an engine object type");
  // The lambda captures the bare function pointer, not t or t.info, so it holds nothing that the
  // domain owns.
  return AssetType::Dynamic(std::string(t.name()), [fromObject](const Object& o) {
    // The downcast takes a non-const pointer. Its result is only compared with null, so the object
    // is not changed through it here.
    return fromObject(const_cast<Object*>(&o)) != nullptr;
  });
}

namespace {

using Ext = std::optional<std::string>;

}  // namespace

void RegisterAssetsBindings(script::ScriptDomain& d) {
  d.Enum<LoadAssetType>("LoadAssetType", {{"Editor", LoadAssetType::Editor},
                                          {"Debug", LoadAssetType::Debug},
                                          {"Release", LoadAssetType::Release}});
  d.Class<Loader>("Loader")
      .Constant("WatchCatalogs", std::string(Loader::WatchCatalogs))
      .Constant("AssetsConfigFileName", std::string(Loader::AssetsConfigFileName))
      .Constant("AssetsVersionFileName", std::string(Loader::AssetsVersionFileName))
      .Constant("AssetsVersionsFileName", std::string(Loader::AssetsVersionsFileName))
      .Constant("HotfixResources", std::string(Loader::HotfixResources))
      .StaticProperty("rootPath", &Loader::rootPath)
      .StaticFunction("Init", &Loader::Init)
      .StaticFunction("InitAsync", &Loader::InitAsync)
      .StaticFunction("LoadResource", [] { Loader::LoadResource(); })
      .StaticFunction("LoadResourceAsync", &Loader::LoadResourceAsync)
      .StaticFunction("LoadAssetBundles", &Loader::LoadAssetBundles)
      .StaticFunction("HasResource", &Loader::HasResource)
      .StaticFunction("HasResourceByUrl", &Loader::HasResourceByUrl)
      .StaticFunction("LoadAsset",
                      [](script::TypeArg t, std::string name, Ext ext) {
                        // The type is converted while the arguments are evaluated, so a bad class
                        // fails before any loading.
                        return Loader::LoadAssetObject(name, ext, ToAssetType(t));
                      })
      .StaticFunction("LoadAssetByUrl",
                      [](script::TypeArg t, std::string url, Ext ext) {
                        return Loader::LoadAssetByUrlObject(url, ext, ToAssetType(t));
                      })
      .StaticFunction("LoadBySourcePath",
                      [](script::TypeArg t, std::string path, Ext ext) {
                        return Loader::LoadBySourcePathObject(path, ext, ToAssetType(t));
                      })
      .StaticFunction("LoadAssetAsync",
                      [](script::TypeArg t, std::string name, Ext ext) {
                        // The lambda's own strings end when it returns, which can be before the
                        // load has finished, so they are moved into the call. ToAssetType still
                        // runs at once: a bad class throws here and not later through the returned
                        // task.
                        return Loader::LoadAssetObjectAsync(std::move(name), std::move(ext),
                                                            ToAssetType(t));
                      })
      .StaticFunction("LoadAssetByUrlAsync",
                      [](script::TypeArg t, std::string url, Ext ext) {
                        return Loader::LoadAssetByUrlObjectAsync(std::move(url), std::move(ext),
                                                                 ToAssetType(t));
                      })
      .StaticFunction("LoadBySourcePathAsync",
                      [](script::TypeArg t, std::string path, Ext ext) {
                        return Loader::LoadBySourcePathObjectAsync(std::move(path), std::move(ext),
                                                                   ToAssetType(t));
                      })
      .StaticFunction("GetUpdateAssetsVersion", &Loader::GetUpdateAssetsVersion);
}

}  // namespace hs
