// Platform predicates fixed when the application is built: this shell is the Android build.
#pragma once

namespace hs {

class EditorExtension {
 public:
  static constexpr bool isEditor = false;
  static constexpr bool isPC = false;
  static constexpr bool isAndroid = true;
  static constexpr bool isIOS = false;
};

}  // namespace hs
