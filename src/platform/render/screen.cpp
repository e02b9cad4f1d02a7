/*
 * Keeps the screen size in the current runtime's state, starting at the defaults. Readers fetch it
 * anew on each call, so a change shows at once.
 */
#include "platform/render/screen.h"

#include <stdexcept>
#include <string>

#include "platform/core/runtime.h"

namespace hs {

namespace {

struct ScreenState {
  int width = kDefaultScreenWidth;
  int height = kDefaultScreenHeight;
};

}  // namespace

int Screen::width() {
  return Runtime::Current().State<ScreenState>().width;
}

int Screen::height() {
  return Runtime::Current().State<ScreenState>().height;
}

void Screen::SetResolution(int width, int height) {
  // Both sides are checked before either is stored, so a refused size leaves the old one whole.
  if (width < 1 || height < 1 || width > kMaxScreenSide || height > kMaxScreenSide)
    throw std::invalid_argument("the screen size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is outside 1 to " +
                                std::to_string(kMaxScreenSide) + " pixels a side");
  auto& s = Runtime::Current().State<ScreenState>();
  s.width = width;
  s.height = height;
}

}  // namespace hs
