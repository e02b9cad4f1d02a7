#include "app/run_window.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"

namespace hs {

std::unique_ptr<Window> OpenRunWindow(const std::filesystem::path& projectDir, int frameWidth,
                                      int frameHeight) {
  auto name = std::filesystem::weakly_canonical(projectDir).filename().string();
  try {
    return std::make_unique<Window>("hotshell: " + (name.empty() ? "project" : name), frameWidth,
                                    frameHeight);
  } catch (const WindowError& e) {
    throw WindowError(std::string("--window: ") + e.what() +
                      " (a window needs a display: DISPLAY or WAYLAND_DISPLAY)");
  }
}

FrameSource BlankFrames(int width, int height) {
  std::shared_ptr<cairo_surface_t> blank(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  return [blank] { return blank.get(); };
}

void PresentEachFrame(Player& player, Window& window, FrameSource source) {
  player.AddEndOfFrameHook(
      [&player, &window, source = std::move(source), failed = false]() mutable {
        window.PumpEvents();
        if (window.closeRequested()) {
          if (!player.quitRequested()) player.Quit(0);
          return;
        }
        if (failed) return;
        try {
          window.Present(source());
        } catch (const WindowError& e) {
          failed = true;
          Log::LogError(std::string("the window shows no more frames: ") + e.what());
        }
      });
}

}  // namespace hs
