/*
 * Takes pictures at the end of a frame and hands them over as a texture, a PNG file or both. The
 * texture calls start a routine on the manager; it waits for the end of the frame, builds its
 * texture and passes it to one shared last step, which writes the file on a worker and then calls
 * the callback. Since this happens after the starting call has returned, the routines take their
 * arguments by value. Camera pictures go through a temporary render target that must be active
 * while its pixels are read.
 */
#include "services/capture_manager.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "io/file_ops.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/render/image_conversion.h"
#include "platform/render/read_pixels.h"
#include "platform/render/render_texture.h"
#include "platform/render/screen_capture.h"

namespace hs {

namespace {

// The lambda copies the shared pointer and the path, so both last until the worker is done with
// them, whatever the caller does with its own.
Task<> WritePng(std::shared_ptr<Texture2D> texture, std::string path) {
  auto work = [texture, path] {
    const std::vector<uint8_t> png = ImageConversion::EncodeToPNG(*texture);
    fileops::ReplaceAtomically(path, png, false);
  };
  co_await RunOnWorker(work);
}

// The end of every capture: the file when one is named, then the callback.
Routine Deliver(std::shared_ptr<Texture2D> texture, std::string fileName,
                CaptureManager::TextureCallback callback) {
  if (!fileName.empty()) {
    Task<> write = WritePng(texture, std::move(fileName));
    // A write that is already over needs no wait, and the routine goes straight on.
    if (!write.IsCompleted()) co_yield Yield(write);
    // The wait only says that the write has ended, not that it worked. Without this line a failed
    // write would still reach the callback.
    write.state()->RethrowIfFaulted();
  }
  // Calling an empty std::function throws std::bad_function_call, so a capture without a callback
  // has to be tested for.
  if (callback) callback(std::move(texture));
}

// Only the size of the rect counts here, not its position: 99.9 by 50.2 gives a texture of 99 by
// 50.
std::shared_ptr<Texture2D> RectTexture(Rect rect, TextureFormat format) {
  // Truncated to whole pixels; a size below one pixel is refused by the texture.
  return std::make_shared<Texture2D>(static_cast<int>(rect.width), static_cast<int>(rect.height),
                                     format, false);
}

}  // namespace

std::string CaptureManager::CombinePath(const std::string& name, ImageFormat format) {
  const std::string folder = Runtime::Current().persistentDataPath().string() + "/Photoes/";
  // An existing folder is no error for create_directories, so this can run on each call.
  std::filesystem::create_directories(folder);
  return folder + name + (format == ImageFormat::jpg ? ".jpg" : ".png");
}

// Starts no routine of this class and takes no callback, so the caller is not told when the file
// is there.
void CaptureManager::CaptureScreen(const std::string& fileName) {
  ScreenCapture::CaptureScreenshot(fileName.empty() ? "Screenshot.png" : fileName, 1);
}

void CaptureManager::CaptureScreenTex(const std::string& fileName, TextureCallback callback) {
  StartCoroutine(IECaptureScreenTex(fileName, std::move(callback)));
}

void CaptureManager::CaptureRectTex(Rect rect, const std::string& fileName,
                                    TextureCallback callback, TextureFormat format) {
  StartCoroutine(IECaptureRectTex(rect, fileName, std::move(callback), format));
}

void CaptureManager::CaptureCameraTex(Camera* camera, Rect rect, const std::string& fileName,
                                      TextureCallback callback, TextureFormat format) {
  // A null camera is not refused here; it goes into the list and raises inside the routine, after
  // the end of the frame.
  CaptureCameraTex(std::vector<Camera*>{camera}, rect, fileName, std::move(callback), format);
}

void CaptureManager::CaptureCameraTex(const std::vector<Camera*>& cameras, Rect rect,
                                      const std::string& fileName, TextureCallback callback,
                                      TextureFormat format) {
  StartCoroutine(IECaptureCameraTex(cameras, rect, fileName, std::move(callback), format));
}

Routine CaptureManager::IECaptureScreenTex(std::string fileName, TextureCallback callback) {
  co_yield WaitForEndOfFrame{};
  co_yield Deliver(ScreenCapture::CaptureScreenshotAsTexture(1), std::move(fileName),
                   std::move(callback));
}

Routine CaptureManager::IECaptureRectTex(Rect rect, std::string fileName, TextureCallback callback,
                                         TextureFormat format) {
  co_yield WaitForEndOfFrame{};
  std::shared_ptr<Texture2D> texture = RectTexture(rect, format);
  ReadPixels(*texture, rect, 0, 0);
  texture->Apply();
  co_yield Deliver(std::move(texture), std::move(fileName), std::move(callback));
}

Routine CaptureManager::IECaptureCameraTex(std::vector<Camera*> cameras, Rect rect,
                                           std::string fileName, TextureCallback callback,
                                           TextureFormat format) {
  // Held weakly: a camera destroyed before the end of the frame is an error, not a dangling one.
  std::vector<Ref<Camera>> held;
  for (Camera* c : cameras) held.emplace_back(c);
  co_yield WaitForEndOfFrame{};
  // One target serves the whole list, so the cameras draw over each other in list order.
  auto target = std::make_shared<RenderTexture>(static_cast<int>(rect.width),
                                                static_cast<int>(rect.height), 16);
  for (auto& ref : held) {
    Camera* c = ref.get();
    if (!c) throw std::invalid_argument("CaptureCameraTex: a camera is missing or destroyed");
    c->set_targetTexture(target);
    c->Render();
  }
  // ReadPixels is given no source, so the target must be made active before the read; it is reset
  // afterwards so that later reads do not use it.
  RenderTexture::set_active(target.get());
  std::shared_ptr<Texture2D> texture = RectTexture(rect, format);
  ReadPixels(*texture, rect, 0, 0);
  texture->Apply();
  RenderTexture::set_active(nullptr);
  // The cameras let go of the target before it is released. Each is looked up again through its
  // weak reference, and one that is gone by now is skipped.
  for (auto& ref : held)
    if (Camera* c = ref.get()) c->set_targetTexture(nullptr);
  target->Release();
  co_yield Deliver(std::move(texture), std::move(fileName), std::move(callback));
}

}  // namespace hs
