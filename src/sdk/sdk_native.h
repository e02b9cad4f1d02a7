// One object of the native SDK component, read from a static field of its class once.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native/native_bridge.h"

namespace hs::Vorta {

// A text that may be none: the native side receives none as null, not as an empty text.
NativeArg NullableText(const std::optional<std::string>& text);

class SdkNative {
 public:
  // Reads the static field through the current bridge. Throws NativeError (no bridge, no such
  // field, or a field holding nothing).
  explicit SdkNative(std::string_view field);

  // Native failures come back as NativeError with secrets masked, as they may end in a log line.
  void Call(std::string_view method, std::initializer_list<NativeArg> args = {});
  bool CallBool(std::string_view method, std::initializer_list<NativeArg> args = {});
  std::string CallString(std::string_view method, std::initializer_list<NativeArg> args = {});

 private:
  std::shared_ptr<NativeObject> object_;
};

}  // namespace hs::Vorta
