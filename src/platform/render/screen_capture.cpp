/*
 * Takes the screen as a texture or a PNG file. Both public calls check superSize first and meet in
 * Capture, which gets a surface from the renderer and copies it into a new texture. The file route
 * waits for the end of the frame in a coroutine, copies there, and hands encoding and ReplaceFile
 * to a worker.
 */
#include "platform/render/screen_capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/render/image_conversion.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/render/texture_surface.h"

namespace hs {

namespace {

int CheckSuperSize(int superSize) {
  if (superSize < 0 || superSize > ScreenCapture::kMaxSuperSize)
    throw std::invalid_argument("ScreenCapture: superSize must be 0 to " +
                                std::to_string(ScreenCapture::kMaxSuperSize) + ", got " +
                                std::to_string(superSize));
  const int n = superSize == 0 ? 1 : superSize;
  // Computed in 64 bits before anything is allocated; a 540 x 1080 screen at 4 asks for 2160 x
  // 4320.
  const int64_t w = int64_t{Screen::width()} * n, h = int64_t{Screen::height()} * n;
  if (w > kMaxTextureSide || h > kMaxTextureSide || w * h > kMaxTexturePixels)
    throw std::invalid_argument("ScreenCapture: superSize " + std::to_string(superSize) +
                                " makes a " + std::to_string(w) + "x" + std::to_string(h) +
                                " picture, larger than a texture may be");
  return n;
}

std::shared_ptr<Texture2D> Capture(int n, TextureFormat format) {
  Renderer& r = Renderer::Current();
  // At screen size the frame's cached surface is reused, so repeated captures need not render
  // again.
  if (n == 1) return TextureOfSurface(r.ScreenFrame(), format);
  SurfacePtr big = r.RenderScreen(n);
  return TextureOfSurface(big.get(), format);
}

// Path and n are taken by value because the coroutine outlives the call that started it. Nothing
// awaits its result, so errors are logged here.
Task<> WriteAtEndOfFrame(std::filesystem::path path, int n) {
  try {
    co_await EndOfFrame{};
    // The main thread copies the pixels; the encoding and the write are the worker's.
    std::shared_ptr<Texture2D> texture = Capture(n, TextureFormat::RGB24);
    auto work = [texture, path] { ReplaceFile(path, ImageConversion::EncodeToPNG(*texture)); };
    co_await RunOnWorker(work);
  } catch (const std::exception& e) {
    Log::LogError(std::string("ScreenCapture.CaptureScreenshot: ") + e.what());
  }
}

}  // namespace

std::shared_ptr<Texture2D> TextureOfSurface(cairo_surface_t* surface, TextureFormat format) {
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  auto texture = std::make_shared<Texture2D>(w, h, format, false);
  CopySurfaceToTexture(surface, 0, 0, w, h, *texture, 0, 0);
  texture->Apply();
  return texture;
}

void ReplaceFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  auto fail = [&](const std::string& what, int error) {
    throw std::runtime_error("cannot " + what + " " + path.string() + ": " +
                             std::generic_category().message(error));
  };
  // The partial file sits in the same folder, so the rename stays within one file system.
  std::filesystem::path part = path;
  part += ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) fail("write", errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once, since fclose and remove may overwrite errno.
  const int writeError = errno;
  // fclose writes out what is still buffered, so a full disk may only show here.
  if (std::fclose(f) != 0 || !written) {
    const int error = written ? errno : writeError;
    std::remove(part.c_str());
    fail("write", error);
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(part.c_str());
    fail("replace", error);
  }
}

void ScreenCapture::CaptureScreenshot(const std::string& file, int superSize) {
  if (file.empty()) throw std::invalid_argument("ScreenCapture.CaptureScreenshot: no file name");
  // Checked outside the coroutine, so that a bad size throws to the caller instead of being
  // logged.
  const int n = CheckSuperSize(superSize);
  std::filesystem::path path(file);
  if (path.is_relative()) path = Runtime::Current().persistentDataPath() / path;
  WriteAtEndOfFrame(std::move(path), n).Forget();
}

std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture(int superSize) {
  return Capture(CheckSuperSize(superSize), TextureFormat::RGBA32);
}

}  // namespace hs
