// Clip and controller assets in JSON formats of ours (docs/animation.md): `.anim` files hold a
// clip, `.controller` files a controller, in the resources folder and, as their own object types,
// in asset bundles.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/animation/animation_clip.h"
#include "platform/animation/animator_controller.h"

namespace hs {

class AnimationFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AnimationAssets {
  static constexpr std::string_view ClipExtension = ".anim";
  static constexpr std::string_view ControllerExtension = ".controller";
  static constexpr int FormatVersion = 1;
  // Bounds of a file (outside input): its size, and what it may hold.
  static constexpr size_t MaxBytes = size_t{16} << 20;
  static constexpr size_t MaxCurves = 10'000;
  static constexpr size_t MaxKeys = 1'000'000;  // over all curves of a clip
  static constexpr size_t MaxEvents = 10'000;
  static constexpr size_t MaxClips = 1'000;  // of a controller, with its states
  static constexpr size_t MaxNameBytes = 1024;

  // A clip from its file; AnimationFormatError names the clip and the place in it.
  static std::shared_ptr<AnimationClip> ParseClip(const std::string& name,
                                                  std::span<const uint8_t> bytes);
  // Finds the clip a controller names by asset path ("anim/walk"); none when there is none.
  using ClipResolver = std::function<std::shared_ptr<AnimationClip>(const std::string& path)>;
  // A controller from its file, its clip paths found by `resolve`; a path that finds nothing is an
  // AnimationFormatError too.
  static std::shared_ptr<RuntimeAnimatorController> ParseController(const std::string& name,
                                                                    std::span<const uint8_t> bytes,
                                                                    const ClipResolver& resolve);
  // The clip a controller names by path: from a loaded asset bundle holding
  // "assets/resources/<path>.anim" (the bundle being read and its dependencies are loaded while
  // an asset loads), else from the resources folder.
  static std::shared_ptr<AnimationClip> FindClip(const std::string& path);

  // Registers, once per process, the loaders of the resources folder and the bundle object
  // makers. Every use of the animation types links it in; calling it again does nothing.
  static void Register();
};

}  // namespace hs
