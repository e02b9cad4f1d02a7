/*
 * Exposes the UI package adapter to scripts: the ways to let go of a resource, the fields of one
 * request, and the call that adds a package with the script's own load function. The expected type
 * is a computed property because PushType must turn it into a Lua value, while the other members
 * are bound as plain fields.
 */
#include "assets/load_resource_adapter_bindings.h"

#include <string>
#include <utility>
#include <vector>

#include "assets/load_resource_adapter.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

// The expected type as the script names types: the class table when the script knows the class,
// else its name.
script::Pushed PushType(lua_State* L, const AssetType& type) {
  // The class is found by name at each read. A negative `tableRef` is treated like an unknown
  // class, so the script gets the name as a string and must be ready for either form.
  const auto* cls = script::detail::RegistryOf(L).FindClass(type.name());
  if (cls && cls->tableRef >= 0)
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->tableRef);
  else
    lua_pushlstring(L, type.name().data(), type.name().size());
  // Both branches leave exactly one value on the Lua stack, and this count has to match it.
  return {1};
}

}  // namespace

void RegisterLoadResourceAdapterBindings(script::ScriptDomain& d) {
  d.Enum<DestroyMethod>("DestroyMethod",
                        {{"Destroy", DestroyMethod::Destroy},
                         {"Unload", DestroyMethod::Unload},
                         {"None", DestroyMethod::None},
                         {"ReleaseTemp", DestroyMethod::ReleaseTemp},
                         {"Custom", DestroyMethod::Custom}},
                        "How a UI package lets go of a resource when it is removed: Destroy (0), "
                        "Unload (1), None (2), ReleaseTemp (3), Custom (4).");
  // GObject and UIPackage are the UI room's bindings.
  d.Class<LoadResourceAdapter>(
       "LoadResourceAdapter",
       "One resource request of a UI package added by AddPackage, as the script's load function "
       "receives it (a copy).")
      .Field("url", &LoadResourceAdapter::url,
             "The resource's name as the UI package system asks for it.")
      .Field("extension", &LoadResourceAdapter::extension,
             "The resource's file extension as the UI package system gives it.")
      .Property(
          "type", [](const LoadResourceAdapter& a, lua_State* L) { return PushType(L, a.type); },
          "The engine object type expected (its class table, or its name when the script has no "
          "such class).")
      .Field("destroyMethod", &LoadResourceAdapter::destroyMethod,
             "Always Unload: the package unloads what it receives, whatever this says.")
      .StaticFunction(
          "AddPackage",
          [](std::vector<uint8_t> descData, std::string prefix,
             LoadResourceAdapter::LoadFunc loadFunc) {
            // The bytes and the prefix are only lent for the duration of the call; the function is
            // moved because it is stored and called long after this lambda has returned.
            return LoadResourceAdapter::AddPackage(descData, prefix, std::move(loadFunc));
          },
          {"Adds a UI package from the description bytes with the asset-name prefix; every "
           "resource it needs is asked from `loadFunc(adapter)`, which returns the object or nil. "
           "One function serves every package added here: this call replaces it for all.",
           "descData, assetNamePrefix, loadFunc"});
}

}  // namespace hs
