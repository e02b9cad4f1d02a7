/*
 * Keeps a running average of the frame time in OnFrame and formats its inverse as the label in
 * OnDrawGui; deltaTime is what links the two.
 */
#include "services/fps_display.h"

#include <cmath>
#include <cstdio>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace hs {

std::string FPSDisplay::LabelText(float deltaTime) {
  // Written as a negation so that NaN ends here too, along with zero and negatives.
  if (!(deltaTime > 0)) return "   -- FPS";
  // Like "{0:0.}": whole digits of any size, midpoints away from zero.
  char buf[512];
  std::snprintf(buf, sizeof buf, "   %.0f FPS", std::round(1.0 / static_cast<double>(deltaTime)));
  return buf;
}

void FPSDisplay::OnCreated() {
  gameObject()->DontDestroyOnLoad();
  style_.alignment = TextAnchor::UpperLeft;
  style_.fontSize = 25;
  style_.normal->textColor = Color{0, 1, 0, 1};
}

void FPSDisplay::OnFrame() {
  const FrameTime& time = Runtime::Current().player().time();
  if (time.timeScale == 0) return;
  // From 0, steady frames of 0.02 s give 0.002, then 0.0038: the rate reads 500, then 263, and
  // sinks towards 50.
  deltaTime += (time.deltaTime - deltaTime) * 0.1f;
}

void FPSDisplay::OnDrawGui() {
  text_ = LabelText(deltaTime);
  gui::Label(Rect{0, 10, 1920, 24}, text_, style_);
}

}  // namespace hs
