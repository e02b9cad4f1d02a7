/*
 * Connects a player to a desktop window. The present pass added by PresentEachFrame pumps the
 * window's events, converts the pointer events with ToPointerAction and queues the results in the
 * current event system, then either asks the player to quit or shows the frame its source returns.
 * The finger table and the failure flag live inside that pass, so they last from one frame to the
 * next. The pass holds the player and the window by reference, so both must outlive it.
 */
#include "app/run_window.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/input/event_system.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"

namespace hs {

std::unique_ptr<Window> OpenRunWindow(const std::filesystem::path& projectDir, int frameWidth,
                                      int frameHeight) {
  // A path such as "." is resolved first, so the title gets the folder's real name. The root "/"
  // has no file name and falls back to "project".
  auto name = std::filesystem::weakly_canonical(projectDir).filename().string();
  try {
    return std::make_unique<Window>("hotshell: " + (name.empty() ? "project" : name), frameWidth,
                                    frameHeight);
  } catch (const WindowError& e) {
    throw WindowError(std::string("--window: ") + e.what() +
                      " (a window needs a display: DISPLAY or WAYLAND_DISPLAY)");
  }
}

FrameSource RendererFrames() {
  return [] { return Renderer::Current().ScreenFrame(); };
}

bool ToPointerAction(const PointerEvent& event, int screenWidth, int screenHeight,
                     TouchSlots& touches, PointerAction& action) {
  action.kind = event.kind == PointerEvent::Kind::Down ? PointerActionKind::Down
                : event.kind == PointerEvent::Kind::Up ? PointerActionKind::Up
                                                       : PointerActionKind::Move;
  if (event.source == PointerEvent::Source::Mouse) {
    switch (event.id) {
      case 0:  // a move: the left pointer hovers
      case 1:
        action.pointerId = kMousePointerLeft;
        break;
      case 2:
        action.pointerId = kMousePointerMiddle;
        break;
      case 3:
        action.pointerId = kMousePointerRight;
        break;
      default:
        return false;
    }
  } else {
    // A finger keeps its slot from Down to Up, and a new finger takes the lowest free one. With
    // fingers 7 and 9 in slots 0 and 1, lifting 7 frees slot 0 for the next finger.
    int slot = -1;
    for (int i = 0; i < 10 && slot < 0; ++i)
      if (touches.used[i] && touches.finger[i] == event.id) slot = i;
    if (slot < 0 && event.kind == PointerEvent::Kind::Down)
      for (int i = 0; i < 10 && slot < 0; ++i)
        if (!touches.used[i]) {
          slot = i;
          touches.used[i] = true;
          touches.finger[i] = event.id;
        }
    if (slot < 0) return false;
    // The slot is freed for later fingers, but this Up still carries its number, so it ends the
    // same pointer that the Down began.
    if (event.kind == PointerEvent::Kind::Up) touches.used[slot] = false;
    action.pointerId = slot;
  }
  // As engines count the mouse position: the window's row y is screenHeight - y from the bottom.
  const auto maxX = static_cast<float>(screenWidth - 1),
             maxY = static_cast<float>(screenHeight - 1);
  // At height 600, a y of 0 gives 600, clamped to 599, and a y of 600 gives 0. The screen must
  // measure at least 1 by 1, as std::clamp needs its low bound not above its high one.
  action.position = {std::clamp(event.x, 0.0f, maxX),
                     std::clamp(static_cast<float>(screenHeight) - event.y, 0.0f, maxY)};
  return true;
}

void PresentEachFrame(Player& player, Window& window, FrameSource source) {
  player.AddPresentPass([&player, &window, source = std::move(source), failed = false,
                         touches = TouchSlots{}]() mutable {
    window.PumpEvents();
    // What the person did during this frame reaches the scene in the next one, as a replay
    // of the recording (which stamps it so) does.
    for (const auto& e : window.TakePointerEvents()) {
      PointerAction a;
      if (!ToPointerAction(e, Screen::width(), Screen::height(), touches, a)) continue;
      a.frame = player.time().frameCount + 1;
      EventSystem::current().source().Push(a);
    }
    if (window.closeRequested()) {
      if (!player.quitRequested()) player.Quit(0);
      return;
    }
    // Checked after the events, so input and the close button still work once showing frames has
    // failed.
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
