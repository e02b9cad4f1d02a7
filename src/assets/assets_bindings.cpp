/*
 * Exposes the asset loader to scripts: the load modes as an enumeration, the loader's constants
 * and static functions as a class. A typed load arrives with its class as a script argument, which
 * ToAssetType turns into a run-time type check before the call goes on to the loader. The
 * synchronous loads return the object itself, the asynchronous ones a task that takes over the
 * strings and the type.
 */
#include "assets/assets_bindings.h"

#include <stdexcept>
#include <string>

#include "assets/load_asset_type.h"
#include "assets/load_resource_adapter_bindings.h"
#include "assets/loader.h"
#include "platform/script/bind.h"

namespace hs {

// An asynchronous load checks the type when its file has been read, maybe after the script's
// domain (and its class information) is gone: it keeps only the class's name and its checked
// downcast, which is code.
AssetType ToAssetType(const script::TypeArg& t) {
  // Both the class information and its downcast can be null. Either way the script named something
  // that cannot be checked as an engine object, and the error carries that name.
  auto* fromObject = t.info ? t.info->fromObject : nullptr;
  if (!fromObject)
    throw std::invalid_argument("'" + std::string(t.name()) + "' is not an engine object type");
  return AssetType::Dynamic(std::string(t.name()), [fromObject](const Object& o) {
    // An object is of the type when the downcast gives a non-null pointer. The downcast takes a
    // mutable pointer, hence the cast; its result is only compared with null and not used to
    // change the object.
    return fromObject(const_cast<Object*>(&o)) != nullptr;
  });
}

namespace {

using Ext = std::optional<std::string>;

}  // namespace

// This also registers the adapter bindings, so one call gives a domain both the loader and the UI
// package adapter. Code that calls this for a domain need not register the adapter itself.
void RegisterAssetsBindings(script::ScriptDomain& d) {
  RegisterLoadResourceAdapterBindings(d);
  // The strings are the names scripts use. Renaming one breaks the scripts that use it while the
  // C++ code still compiles.
  d.Enum<LoadAssetType>("LoadAssetType",
                        {{"Editor", LoadAssetType::Editor},
                         {"Debug", LoadAssetType::Debug},
                         {"Release", LoadAssetType::Release}},
                        "Where the hot update takes its content from (`hotshell run "
                        "--asset-mode`): Editor, Debug or Release (the default).");
  // In the entries that take arguments, the last string lists the parameter names in the order of
  // the C++ parameters, so the two must change together. LoadResource is bound through a lambda
  // because the loader also has overloads of it that take arguments; the lambda picks the one
  // without.
  d.Class<Loader>("Loader",
                  "The one place assets come from: by name, resource URL or source path, out of a "
                  "downloaded bundle or the built-in resources folder.")
      .Constant("WatchCatalogs", std::string(Loader::WatchCatalogs),
                "\"Assets/Resources\": source paths under it (lower-cased) belong to the built-in "
                "resources folder.")
      .Constant("AssetsConfigFileName", std::string(Loader::AssetsConfigFileName),
                "\"AssetsConfig.json\": the resource list of the built-in resources folder.")
      .Constant("AssetsVersionFileName", std::string(Loader::AssetsVersionFileName),
                "\"AssetsVersion.txt\": the packaged assets version text.")
      .Constant("AssetsVersionsFileName", std::string(Loader::AssetsVersionsFileName),
                "\"AssetsVersions\": the folder of the built-in resources with one assets version "
                "text per platform.")
      .Constant("HotfixResources", std::string(Loader::HotfixResources),
                "\"HotfixResources\": the root folder's name inside the persistent data folder.")
      .StaticProperty("rootPath", &Loader::rootPath,
                      "The root folder of downloaded content in the persistent data folder, ending "
                      "with \"/\"; made when missing.")
      .StaticFunction(
          "Init", &Loader::Init,
          "Sets the loader up synchronously: reads the resource list, maps the downloaded "
          "bundle files and reads their dependency manifest.")
      .StaticFunction(
          "InitAsync", &Loader::InitAsync,
          "The same set-up with the resource list read asynchronously; a task without value.")
      .StaticFunction(
          "LoadResource", [] { Loader::LoadResource(); },
          "Reads the resource list synchronously and rebuilds the name and resource URL indexes.")
      .StaticFunction("LoadResourceAsync", &Loader::LoadResourceAsync,
                      "The same with an asynchronous read; a task without value.")
      .StaticFunction("LoadAssetBundles", &Loader::LoadAssetBundles,
                      "Maps the downloaded bundle files into the loader's indexes; later loads of "
                      "the paths they serve read those bundles.")
      .StaticFunction("HasResource", &Loader::HasResource,
                      {"Whether an asset of this name (file name without folder and extension, any "
                       "case) is known.",
                       "name"})
      .StaticFunction("HasResourceByUrl", &Loader::HasResourceByUrl,
                      {"Whether this resource URL (source path without \"assets/resources/\" and "
                       "extension) is known.",
                       "url"})
      .StaticFunction("LoadAsset",
                      [](script::TypeArg t, std::string name, Ext ext) {
                        // ToAssetType throws before the loader is reached, so a class that is no
                        // engine object type is an error, while an unknown name gives nil.
                        return Loader::LoadAssetObject(name, ext, ToAssetType(t));
                      },
                      {"The asset of class `type` (e.g. TextAsset) named `name`, or nil; "
                       "changeExtension matters only for a path a downloaded bundle serves.",
                       "type, name, changeExtension"})
      .StaticFunction("LoadAssetByUrl",
                      [](script::TypeArg t, std::string url, Ext ext) {
                        // The loader lower-cases the URL for its lookup, so scripts may write it
                        // in any case.
                        return Loader::LoadAssetByUrlObject(url, ext, ToAssetType(t));
                      },
                      {"The asset of class `type` at the resource URL `url`, or nil.",
                       "type, url, changeExtension"})
      .StaticFunction("LoadBySourcePath",
                      [](script::TypeArg t, std::string path, Ext ext) {
                        // Of the three synchronous loads, this is the one whose `ext` reaches a
                        // bundle load; the loads by name and by URL pass no extension on. The path
                        // is looked up among the bundles exactly as written, without lower-casing.
                        return Loader::LoadBySourcePathObject(path, ext, ToAssetType(t));
                      },
                      {"The asset of class `type` at the source path `path` "
                       "(\"assets/resources/...\"), or nil.",
                       "type, path, changeExtension"})
      .StaticFunction("LoadAssetAsync",
                      [](script::TypeArg t, std::string name, Ext ext) {
                        // The type is converted while the arguments are prepared, not inside the
                        // task, so a wrong class fails at the call and no task is made.
                        return Loader::LoadAssetObjectAsync(std::move(name), std::move(ext),
                                                            ToAssetType(t));
                      },
                      {"A task of the asset of class `type` named `name`, or nil.",
                       "type, name, changeExtension"})
      .StaticFunction("LoadAssetByUrlAsync",
                      [](script::TypeArg t, std::string url, Ext ext) {
                        // The loader's coroutine takes its arguments by value and so owns them
                        // while it is suspended. References to this lambda's parameters would
                        // dangle, as the lambda returns before the load is done.
                        return Loader::LoadAssetByUrlObjectAsync(std::move(url), std::move(ext),
                                                                 ToAssetType(t));
                      },
                      {"A task of the asset of class `type` at the resource URL `url`, or nil.",
                       "type, url, changeExtension"})
      .StaticFunction("LoadBySourcePathAsync",
                      [](script::TypeArg t, std::string path, Ext ext) {
                        // Here too `ext` is handed on to the bundle load. It has no effect when no
                        // bundle serves the path, because the built-in resources are then asked
                        // with the path and type alone.
                        return Loader::LoadBySourcePathObjectAsync(std::move(path), std::move(ext),
                                                                   ToAssetType(t));
                      },
                      {"A task of the asset of class `type` at the source path `path`, or nil.",
                       "type, path, changeExtension"})
      .StaticFunction(
          "GetUpdateAssetsVersion", &Loader::GetUpdateAssetsVersion,
          {"The versioned file name: the file name of `path` without folder and extension, \"-\", "
           "`assetsVersion`, then the extension (\"MD5.txt\", \"1.0.0\" -> \"MD5-1.0.0.txt\").",
           "path, assetsVersion"});
}

}  // namespace hs
