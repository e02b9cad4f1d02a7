// A frames-per-second overlay: a smoothed frame rate drawn in the top-left corner by the
// immediate-mode GUI. Nothing in the shell adds it; a scene or the script attaches it.
#pragma once

#include <string>

#include "platform/core/scene.h"
#include "platform/render/gui.h"

namespace hs {

class FPSDisplay : public Component {
 public:
  // The label text for a smoothed frame time: "   {0:0.} FPS" of 1 / deltaTime, the rate rounded
  // half away from zero. Before any frame is measured (deltaTime 0) the rate is unknown, and the
  // label says "   -- FPS" rather than an infinite number.
  static std::string LabelText(float deltaTime);

  // The smoothed frame time in seconds; 0 until a frame is measured.
  float deltaTime = 0;
  const GUIStyle& style() const { return style_; }
  // The label of the latest GUI pass ("" before the first).
  const std::string& text() const { return text_; }

  void OnCreated() override;
  void OnFrame() override;
  void OnDrawGui() override;

 private:
  GUIStyle style_;
  std::string text_;
};

}  // namespace hs
