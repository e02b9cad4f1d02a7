// Draws the UI root's tree with Cairo: graphs as filled rectangles, images as their textures, text
// fields with Pango (render/text.h). Children draw over their parent, in child order.
#pragma once

#include <cairo.h>

#include <optional>
#include <string_view>

#include "platform/core/math.h"
#include "platform/ui/ui_package.h"

namespace hs {

// Draws the visible objects under the root onto a surface of the screen's size, design units times
// the root's content scale factor. A screen size other than the root's becomes the root's first
// (as a window's resize does), so the scale follows the surface.
void DrawUi(UiSystem& ui, cairo_t* cr, int screenWidth, int screenHeight);

// A UI colour: "#RGB", "#RRGGBB" or "#AARRGGBB"; none for anything else.
std::optional<Color> ParseUiColor(std::string_view text);

}  // namespace hs
