// Screenshots for the script: of the screen, of a rectangle of it, or of what cameras draw into a
// rectangle, handed over as a texture and, given a file name, written as a PNG file. Each capture
// is a routine on the one CaptureManager (on "RootManager") that waits for the end of the frame.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "platform/render/camera.h"
#include "platform/render/texture.h"
#include "util/mono_singleton.h"

namespace hs {

// Only chooses the extension CombinePath gives; every file written is PNG.
enum class ImageFormat : int { png = 0, jpg = 1 };

class CaptureManager : public MonoSingleton<CaptureManager> {
 public:
  using TextureCallback = std::function<void(std::shared_ptr<Texture2D>)>;

  // The persistent data folder + "/Photoes/" + name + "." + "png" or "jpg"; makes the folder.
  static std::string CombinePath(const std::string& name, ImageFormat format);

  // The screen at the end of the frame as a file named `fileName` ("Screenshot.png" when empty);
  // a relative name is under the persistent data folder.
  void CaptureScreen(const std::string& fileName);
  void CaptureScreenTex(const std::string& fileName, TextureCallback callback);
  void CaptureRectTex(Rect rect, const std::string& fileName, TextureCallback callback,
                      TextureFormat format);
  void CaptureCameraTex(Camera* camera, Rect rect, const std::string& fileName,
                        TextureCallback callback, TextureFormat format);
  void CaptureCameraTex(const std::vector<Camera*>& cameras, Rect rect, const std::string& fileName,
                        TextureCallback callback, TextureFormat format);

  // The routines themselves. Each waits for the end of the frame, makes the texture, and when
  // `fileName` is not empty has the PNG encoded and written (replacing the file) on the worker
  // pool; then it calls the callback. An error (a failed write, a rectangle less than a pixel)
  // ends the routine with that error, and the callback is not called.
  static Routine IECaptureScreenTex(std::string fileName, TextureCallback callback);
  static Routine IECaptureRectTex(Rect rect, std::string fileName, TextureCallback callback,
                                  TextureFormat format);
  static Routine IECaptureCameraTex(std::vector<Camera*> cameras, Rect rect, std::string fileName,
                                    TextureCallback callback, TextureFormat format);
};

}  // namespace hs
