// Text drawing with Pango on Cairo. Fonts come from a fontconfig configuration of our own: the
// system's fonts plus the font files a project ships, added by path, so a project font never
// needs installing. Main thread only.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/math.h"

namespace hs {

// Where text sits in its rectangle, as the engine numbers it.
enum class TextAnchor : int {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};

// The tags a text may carry: none, the UI's ("[color=#FF0000]red[/color]", [b], [i]) or the
// immediate-mode GUI's ("<color=#FF0000>red</color>", <b>, <i>).
enum class TextMarkup { Plain, BracketTags, AngleTags };

// Bounds on what one text may cost: bytes past kMaxTextBytes are not shown, and tags nested deeper
// than kMaxTagDepth show as text.
inline constexpr size_t kMaxTextBytes = 64 * 1024;
inline constexpr int kMaxTagDepth = 32;

// A font face as fontconfig names it.
struct FontFace {
  std::string family;  // empty: the default sans-serif
  int weight = 400;    // CSS/OpenType weight
  bool italic = false;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

struct TextStyle {
  FontFace face;
  float sizePx = 14;  // the em size in pixels of the target surface
  Color color{0, 0, 0, 1};
  TextAnchor anchor = TextAnchor::UpperLeft;
  bool wrap = false;  // break lines at the rectangle's width
  TextMarkup markup = TextMarkup::Plain;
};

// The text as Pango markup: the tags of `syntax` become spans, everything else is escaped, bytes
// that are not UTF-8 become U+FFFD and NULs go. A closing tag without its opening one stays text;
// tags left open close at the end. Colours: #RGB or #RRGGBB, and with alpha as each system writes
// it: #AARRGGBB in bracket tags (the UI's), #RRGGBBAA in angle tags (the GUI's).
std::string ToPangoMarkup(std::string_view text, TextMarkup syntax);

// Adds a font file (.ttf, .otf, .ttc; its first face) to our fontconfig configuration; the face it
// holds, or none when fontconfig cannot read it. Adding the same path again costs nothing.
std::optional<FontFace> AddFontFile(const std::string& path);

// The system's CJK font family for simplified Chinese: "Noto Sans CJK SC" when fontconfig has it,
// else the first family (by name) that covers zh-cn, else empty.
const std::string& SystemCjkFamily();

// Draws `text` laid out in `box` (user space of `cr`; y down) with `style`, without clipping:
// the anchor places the text's lines in the box, and lines longer than the box run past it unless
// the style wraps. Layouts are cached by everything that shapes them, so drawing the same text
// again each frame only paints.
void DrawText(cairo_t* cr, std::string_view text, const TextStyle& style, Rect box);

// The size in pixels of the laid-out text (its logical extents), as DrawText would lay it out in a
// box of `width` (used only when the style wraps).
Vector2 MeasureText(std::string_view text, const TextStyle& style, float width);

// Characters of the laid-out text that no font of the fontconfig set has a glyph for (they show
// as boxes).
int MissingGlyphs(std::string_view text, const TextStyle& style);

// Layouts held in the cache (for tests and the benchmark).
size_t CachedTextLayouts();

}  // namespace hs
