// A desktop window that shows the frames of a run (SDL2's video subsystem), and the window
// system's events: the close request and the pointer.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hs {

// The window cannot be opened (no display, no renderer) or a frame cannot be shown.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A pointer event in frame pixels, top row first (the window's scaling undone). A point on the
// bars that keep the frame's aspect ratio lies outside 0..width, 0..height.
struct PointerEvent {
  enum class Kind { Down, Up, Move };
  enum class Source { Mouse, Touch };
  Kind kind = Kind::Move;
  Source source = Source::Mouse;
  // Mouse: the button of a down or up (1 left, 2 middle, 3 right), 0 for a move. Touch: the finger.
  int64_t id = 0;
  float x = 0;
  float y = 0;
};

// The window size that shows a frame: at most 90% of the display's usable area, the frame's aspect
// ratio kept. A frame that fits is enlarged by the largest whole factor that fits, so its pixels
// stay sharp squares; one that does not is shrunk smoothly by the factor that fits.
struct WindowFit {
  int width = 0;
  int height = 0;
};
WindowFit FitWindow(int frameWidth, int frameHeight, int usableWidth, int usableHeight);

class Window {
 public:
  // Frames of at most this many pixels a side are shown.
  static constexpr int kMaxFrameSide = 16384;
  // Pointer events not yet taken; beyond it the oldest are dropped.
  static constexpr size_t kMaxPointerEvents = 1024;

  // Opens a window titled `title` for frames of the given size, scaled to fit the display (see
  // FitWindow). Initialises SDL's video subsystem alone, so an audio device opened through SDL is
  // not touched. Throws WindowError naming SDL's reason.
  Window(const std::string& title, int frameWidth, int frameHeight);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Shows a frame of 32-bit pixels in Cairo's ARGB32 layout (native-endian 0xAARRGGBB words, so
  // B, G, R, A bytes on little-endian machines; premultiplied), top row first, `stride` bytes per
  // row. The window is opaque: alpha is dropped, which for premultiplied pixels is the frame over
  // black. A frame of another size is shown letterboxed in the same window. Throws WindowError for
  // a size out of bounds or a stride shorter than a row.
  void Present(const uint8_t* pixels, int width, int height, int stride);
  // The same for a Cairo image surface in ARGB32 or RGB24; a null surface shows nothing new.
  void Present(cairo_surface_t* surface);

  // Reads what the window system sent since the last call: a close request (the window's close
  // button, or the system asking the program to quit) and pointer events. Call it once a frame,
  // which also keeps the window responsive.
  void PumpEvents();
  bool closeRequested() const;
  // The pointer events pumped so far, oldest first, and forgets them.
  std::vector<PointerEvent> TakePointerEvents();
  // How many pointer events were dropped because nobody took them.
  size_t droppedPointerEvents() const;

  // The window's size on the screen, in screen pixels, as opened.
  int width() const;
  int height() const;

  // Whether SDL's video subsystem is initialised in this process (a headless run never does).
  static bool VideoInitialised();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hs
