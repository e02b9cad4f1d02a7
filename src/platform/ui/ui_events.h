// The UI system's events and callback types that the UI package system does not have yet: the
// event context, event handlers, transition callbacks, the list item renderer, package items and
// the asynchronous resource loader. Least types for now; the UI objects that raise these come with
// later subsystems.
#pragma once

#include <memory>
#include <string>

#include "platform/content/resources.h"
#include "platform/core/named_callback.h"
#include "platform/ui/ui_package.h"

namespace hs {

// One UI event as its handlers see it; a handler may stop its propagation.
class EventContext {
 public:
  std::string type;
  Ref<GObject> sender;
  bool isDefaultPrevented = false;
  bool propagationStopped = false;
};

// A resource entry of a UI package (an image, a sound, a component).
class PackageItem {
 public:
  std::string id;
  std::string name;
  std::string file;
};

// Event handlers: without an argument and with the event's context.
struct UiEventCallback : NamedCallback<void()> {
  using NamedCallback::NamedCallback;
};
struct UiEventContextCallback : NamedCallback<void(std::shared_ptr<EventContext>)> {
  using NamedCallback::NamedCallback;
};
// A transition has finished playing.
struct PlayCompleteCallback : NamedCallback<void()> {
  using NamedCallback::NamedCallback;
};
// A transition reached a hook point.
struct TransitionHook : NamedCallback<void()> {
  using NamedCallback::NamedCallback;
};
// Fills the list item at `index` (0-based) with its data.
struct ListItemRenderer : NamedCallback<void(int index, GObject* item)> {
  using NamedCallback::NamedCallback;
};
// Starts loading a package item's resource (name, extension, expected type); the loader hands the
// object to the item when it has it.
struct LoadResourceAsync : NamedCallback<void(std::string name, std::string extension,
                                              AssetType type, std::shared_ptr<PackageItem> item)> {
  using NamedCallback::NamedCallback;
};

}  // namespace hs
