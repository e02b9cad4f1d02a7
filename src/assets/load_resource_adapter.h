// The request record of the UI package resource adapter: one resource that the UI package system
// asks the script's load function for. A least type for now: the adapter comes with a later
// subsystem.
#pragma once

#include <string>

#include "platform/content/resources.h"
#include "platform/ui/ui_package.h"

namespace hs {

struct LoadResourceAdapter {
  std::string url;        // the resource's name as the UI package system asks for it
  std::string extension;  // its file extension
  AssetType type = AssetType::Any();
  DestroyMethod destroyMethod = DestroyMethod::Unload;
};

}  // namespace hs
