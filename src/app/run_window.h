// The window of `hotshell run --window`: opened at the start, shown a frame at the end of every
// frame, and its close button ends the run.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/render/window.h"

namespace hs {

class Player;

// The frame to show: a Cairo image surface of the screen, top row first, or null for none this
// frame. Called once a frame on the main thread.
using FrameSource = std::function<cairo_surface_t*()>;

// The screen a run draws when nothing sets another size.
inline constexpr int kDefaultScreenWidth = 540;
inline constexpr int kDefaultScreenHeight = 1080;

// Opens the window of a run of `projectDir`, titled after the project; throws WindowError.
std::unique_ptr<Window> OpenRunWindow(const std::filesystem::path& projectDir, int frameWidth,
                                      int frameHeight);

// A frame source that shows a black screen of the given size, until something draws the screen.
FrameSource BlankFrames(int width, int height);

// At the end of every frame of `player` (after the GUI pass and the end-of-frame waits, so the
// frame is complete): reads the window's events and shows `source`'s frame; a close request ends
// the run with exit code 0, unless it is already ending. A frame the window refuses is logged
// once and the run goes on.
void PresentEachFrame(Player& player, Window& window, FrameSource source);

}  // namespace hs
