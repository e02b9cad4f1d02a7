// Screenshots of the screen: as a PNG file written at the end of the frame, or as a texture.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/texture.h"

namespace hs {

class ScreenCapture {
 public:
  // The most a screenshot may enlarge the screen.
  static constexpr int kMaxSuperSize = 8;

  // Writes the screen of this frame as a PNG file at the end of the frame (after its GUI), at
  // `superSize` times the screen size (0 or 1: the screen size). The encoding and the write run on
  // the worker pool; a relative path is under the persistent data folder, as on the device, and an
  // existing file is replaced only once the new one is whole. A failure is logged. Throws
  // std::invalid_argument for an empty path or a superSize outside 0 to kMaxSuperSize (or one that
  // would make the picture larger than a texture may be).
  static void CaptureScreenshot(const std::string& file, int superSize = 1);
  // The screen of this frame as a new RGBA32 texture, `superSize` as above.
  static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture(int superSize = 1);
};

// The whole surface (premultiplied ARGB, top row first) as a new texture.
std::shared_ptr<Texture2D> TextureOfSurface(cairo_surface_t* surface, TextureFormat format);

// Writes `bytes` to a file beside `path` and renames it over `path`, so a failed write leaves the
// old file as it was. Throws std::runtime_error naming the path.
void ReplaceFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace hs
