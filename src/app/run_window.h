// The window of `hotshell run --window`: opened at the start, shown each frame once its GUI pass
// is done, its pointer events handed to the event system, and its close button ends the run.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/input/pointer_source.h"
#include "platform/render/window.h"

namespace hs {

class Player;

// The frame to show: a Cairo image surface of the screen, top row first, or null for none this
// frame. Called once a frame on the main thread.
using FrameSource = std::function<cairo_surface_t*()>;

// Opens the window of a run of `projectDir`, titled after the project; throws WindowError.
std::unique_ptr<Window> OpenRunWindow(const std::filesystem::path& projectDir, int frameWidth,
                                      int frameHeight);

// The renderer's screen of the current frame.
FrameSource RendererFrames();

// In every frame's present pass (after its GUI pass): reads the window's events, hands its pointer
// events to the event system for the next frame, and shows `source`'s frame; a close request ends
// the run with exit code 0, unless it is already ending. A frame the window refuses is logged
// once and the run goes on.
void PresentEachFrame(Player& player, Window& window, FrameSource source);

// A window pointer event as the event system takes it: screen pixels from the bottom left of a
// screen `screenHeight` high (clamped to the screen: the window's bars are outside it), the mouse's
// buttons and hover as pointers -1 (left), -3 (middle) and -2 (right), touches as 0 to 9 by the
// order they began. False for an event with no pointer (a tenth finger, an unknown button).
struct TouchSlots {
  int64_t finger[10];
  bool used[10] = {};
};
bool ToPointerAction(const PointerEvent& event, int screenWidth, int screenHeight,
                     TouchSlots& touches, PointerAction& action);

}  // namespace hs
