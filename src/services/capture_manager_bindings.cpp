/*
 * Makes the capture manager callable from scripts. Each lambda turns loose script arguments, which
 * may be absent, into the strict C++ ones through three small helpers and then forwards to the
 * manager. The helpers run while the arguments are being built, so a wrong callback or format
 * raises in the script's own call and not in a routine some time later. The plain capture methods
 * start the work on the manager instance, while the IE forms hand the routine back for the script
 * to run.
 */
#include "services/capture_manager_bindings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/bind.h"
#include "services/capture_manager.h"

namespace hs {

namespace {

using script::Owned;
using script::ScriptValue;
using Callback = CaptureManager::TextureCallback;

// The script owns the texture it is handed.
Callback CallbackOf(const std::optional<ScriptValue>& fn) {
  // An absent argument and an explicit nil both give an empty function, which the last step of a
  // capture tests for and skips.
  if (!fn || fn->IsNil()) return {};
  if (!fn->IsFunction())
    throw std::invalid_argument("CaptureManager: the callback must be a function or nil");
  // The lambda keeps its own copy of the script value, because the argument `fn` refers to is gone
  // by the time the capture ends and the call is made.
  return [f = *fn](std::shared_ptr<Texture2D> texture) {
    f.Call<void>(Owned<Texture2D>{std::move(texture)});
  };
}

// A script can pass any integer, so the number is checked before the cast; past this point the
// value is a known TextureFormat. An absent format becomes RGBA32 and goes through the same check.
TextureFormat FormatOf(std::optional<int> format) {
  const int f = format.value_or(static_cast<int>(TextureFormat::RGBA32));
  if (!IsTextureFormat(f))
    throw std::invalid_argument("CaptureManager: " + std::to_string(f) +
                                " is not a texture format");
  return static_cast<TextureFormat>(f);
}

// Nil and the empty text mean the same from here on: no file for the texture captures, but
// "Screenshot.png" for CaptureScreen.
std::string Name(const std::optional<std::string>& s) {
  return s.value_or("");
}

}  // namespace

void RegisterCaptureManagerBindings(script::ScriptDomain& d) {
  d.Enum<ImageFormat>("ImageFormat", {{"png", ImageFormat::png}, {"jpg", ImageFormat::jpg}},
                      "The extension CaptureManager.CombinePath gives (files are PNG).");

  using M = CaptureManager;
  // The parameter names shared by CaptureRectTex and IECaptureRectTex; both lambdas must keep this
  // order of arguments for the text to stay true.
  const char* kRectDoc = "rect, fileName, callback, format";
  d.Class<CaptureManager, Component>(
       "CaptureManager",
       "Screenshots of the screen, a rectangle of it or cameras, as textures and PNG files, taken "
       "at the end of the frame.")
      .StaticProperty(
          "Instance", [] { return M::Instance(); },
          "The one capture manager, on the persistent object \"RootManager\".")
      .StaticFunction("CombinePath", &M::CombinePath,
                      {"The persistent data folder + \"/Photoes/\" + name + \".png\" or \".jpg\"; "
                       "makes the folder.",
                       "name, format"})
      .Method(
          "CaptureScreen",
          [](M& m, std::optional<std::string> fileName) { m.CaptureScreen(Name(fileName)); },
          {"Writes the screen at the end of the frame to the file `fileName` (\"Screenshot.png\" "
           "when empty; relative names under the persistent data folder).",
           "fileName"})
      .Method(
          "CaptureScreenTex",
          [](M& m, std::optional<std::string> fileName, std::optional<ScriptValue> callback) {
            m.CaptureScreenTex(Name(fileName), CallbackOf(callback));
          },
          {"At the end of the frame: the screen as a texture, written as PNG to `fileName` unless "
           "it is empty, then handed to `callback`.",
           "fileName, callback"})
      .Method(
          "CaptureRectTex",
          [](M& m, Rect rect, std::optional<std::string> fileName,
             std::optional<ScriptValue> callback, std::optional<int> format) {
            // CallbackOf and FormatOf both finish before CaptureRectTex is entered, so if either
            // throws, no routine has been started.
            m.CaptureRectTex(rect, Name(fileName), CallbackOf(callback), FormatOf(format));
          },
          {"At the end of the frame: the screen's pixels `rect` (from the bottom left, truncated "
           "to "
           "whole pixels) as a texture of `format` (RGBA32), written as PNG to `fileName` unless "
           "it is empty, then handed to `callback`.",
           kRectDoc})
      .Method("CaptureCameraTex",
              [](M& m, Camera* camera, Rect rect, std::optional<std::string> fileName,
                 std::optional<ScriptValue> callback, std::optional<int> format) {
                // The first of two overloads under one script name; they differ in the first
                // argument, a single camera here and a list in the next.
                m.CaptureCameraTex(camera, rect, Name(fileName), CallbackOf(callback),
                                   FormatOf(format));
              },
              {"At the end of the frame: what `camera` draws into a target of the rect's size, its "
               "pixels `rect` as a texture; the file and callback as CaptureRectTex.",
               "camera, rect, fileName, callback, format"})
      .Method("CaptureCameraTex",
              [](M& m, std::vector<Camera*> cameras, Rect rect, std::optional<std::string> fileName,
                 std::optional<ScriptValue> callback, std::optional<int> format) {
                // The list can be passed by reference although the capture runs later, since the
                // manager's method copies it into the routine's own parameter.
                m.CaptureCameraTex(cameras, rect, Name(fileName), CallbackOf(callback),
                                   FormatOf(format));
              },
              {"The same with a list of cameras, drawing into one target in list order (the later "
               "over the earlier).",
               "cameras, rect, fileName, callback, format"})
      .Method("IECaptureScreenTex",
              [](M&, std::optional<std::string> fileName, std::optional<ScriptValue> callback) {
                // The manager argument is unused because the routine functions are static. Nothing
                // is started here: the caller has to run the returned routine, for example with
                // StartCoroutine.
                return M::IECaptureScreenTex(Name(fileName), CallbackOf(callback)).Share();
              },
              {"The routine of CaptureScreenTex, for a caller that runs it (StartCoroutine).",
               "fileName, callback"})
      .Method("IECaptureRectTex",
              [](M&, Rect rect, std::optional<std::string> fileName,
                 std::optional<ScriptValue> callback, std::optional<int> format) {
                // The arguments go through the same helpers as in CaptureRectTex, so both forms
                // have the same defaults and raise the same errors.
                return M::IECaptureRectTex(rect, Name(fileName), CallbackOf(callback),
                                           FormatOf(format))
                    .Share();
              },
              {"The routine of CaptureRectTex.", kRectDoc})
      .Method("IECaptureCameraTex",
              [](M&, std::vector<Camera*> cameras, Rect rect, std::optional<std::string> fileName,
                 std::optional<ScriptValue> callback, std::optional<int> format) {
                // The routine takes the list by value, so it is moved in. Only the list form
                // exists here; a script with one camera passes a list of one.
                return M::IECaptureCameraTex(std::move(cameras), rect, Name(fileName),
                                             CallbackOf(callback), FormatOf(format))
                    .Share();
              },
              {"The routine of CaptureCameraTex with a list of cameras.",
               "cameras, rect, fileName, callback, format"});
}

}  // namespace hs
