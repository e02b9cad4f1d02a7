// The screen: the size in pixels of the frame the window shows and screenshots take.
#pragma once

namespace hs {

// Half the UI design resolution (1080 x 2160), the size of a run without --screen.
inline constexpr int kDefaultScreenWidth = 540;
inline constexpr int kDefaultScreenHeight = 1080;
// The largest screen side: a frame of 8192 x 8192 is 256 MiB of pixels.
inline constexpr int kMaxScreenSide = 8192;

class Screen {
 public:
  static int width();
  static int height();
  // Throws std::invalid_argument for a side outside 1 to kMaxScreenSide.
  static void SetResolution(int width, int height);
};

}  // namespace hs
