#pragma once

#include "platform/content/resources.h"

namespace hs {
namespace script {
class ScriptDomain;
struct TypeArg;
}  // namespace script

// The engine object type the script named as a generic argument (`Loader.LoadAsset(TextAsset,
// ...)`); an error when it names no engine object type.
AssetType ToAssetType(const script::TypeArg& t);

// Loader and LoadAssetType.
void RegisterAssetsBindings(script::ScriptDomain& d);

}  // namespace hs
