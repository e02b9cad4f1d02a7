// The immediate-mode GUI: labels that components draw from OnDrawGui. A frame's labels are recorded
// during its GUI pass (outside the pass GUI calls do nothing, as engines refuse them outside their
// GUI hook) and drawn over the frame by DrawGuiLabels. Coordinates are screen pixels, y down.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/render/text.h"

namespace hs {

// What a style shows in one state; shared, so `style.normal.textColor = c` changes the style.
struct GUIStyleState {
  Color textColor{0, 0, 0, 1};
};

struct GUIStyle {
  int fontSize = 0;  // pixels; 0: kDefaultGuiFontSize
  TextAnchor alignment = TextAnchor::UpperLeft;
  std::shared_ptr<GUIStyleState> normal = std::make_shared<GUIStyleState>();
  bool richText = false;  // <color=#RRGGBB>, <b>, <i>
  bool wordWrap = false;
};

inline constexpr int kDefaultGuiFontSize = 14;

// The style of a label drawn without one: white, default size, rich text, words wrapped.
const GUIStyle& DefaultLabelStyle();

namespace gui {
// Records a label for this frame's GUI pass; outside the pass it does nothing.
void Label(Rect rect, std::string text, const GUIStyle& style = DefaultLabelStyle());
// Labels recorded by the latest GUI pass (for tests).
size_t LabelCount();
}  // namespace gui

// Draws the labels of the latest GUI pass onto a surface of `width` x `height` screen pixels, in
// the order they were recorded, with no background. A pass that recorded nothing draws nothing.
void DrawGuiLabels(cairo_t* cr, int width, int height);

}  // namespace hs
