#include "platform/render/gui_bindings.h"

#include <memory>
#include <string>

#include "platform/render/gui.h"
#include "platform/script/bind.h"

namespace hs {

namespace {
struct GuiTag {};
}  // namespace

void RegisterGuiBindings(script::ScriptDomain& d) {
  // The records the GUI takes. Registering them again elsewhere adds to the same classes.
  d.Class<Rect>("Rect", "A rectangle: the position of its minimum corner and its size.")
      .Constructor(
          [](float x, float y, float w, float h) {
            return new Rect{x, y, w, h};
          },
          {"A rectangle at (x, y) of width w and height h.", "x, y, w, h"})
      .Field("x", &Rect::x, "The left edge.")
      .Field("y", &Rect::y, "The top edge (GUI coordinates grow downwards).")
      .Field("width", &Rect::width, "The width.")
      .Field("height", &Rect::height, "The height.");
  d.Class<Color>("Color", "A colour: red, green, blue and alpha, each 0 to 1.")
      .Constructor(
          [](float r, float g, float b, std::optional<float> a) {
            return new Color{r, g, b, a.value_or(1.0f)};
          },
          {"A colour of red r, green g, blue b and alpha a (1 when left out).", "r, g, b, a"})
      .Field("r", &Color::r, "Red, 0 to 1.")
      .Field("g", &Color::g, "Green, 0 to 1.")
      .Field("b", &Color::b, "Blue, 0 to 1.")
      .Field("a", &Color::a, "Alpha (opacity), 0 to 1.");

  d.Enum<TextAnchor>("TextAnchor",
                     {{"UpperLeft", TextAnchor::UpperLeft},
                      {"UpperCenter", TextAnchor::UpperCenter},
                      {"UpperRight", TextAnchor::UpperRight},
                      {"MiddleLeft", TextAnchor::MiddleLeft},
                      {"MiddleCenter", TextAnchor::MiddleCenter},
                      {"MiddleRight", TextAnchor::MiddleRight},
                      {"LowerLeft", TextAnchor::LowerLeft},
                      {"LowerCenter", TextAnchor::LowerCenter},
                      {"LowerRight", TextAnchor::LowerRight}},
                     "Where text sits in its rectangle: UpperLeft (0) to LowerRight (8), rows "
                     "upper, middle, lower, each left, center, right.");
  d.Class<GUIStyleState>("GUIStyleState", "What a GUI style shows in one state.")
      .Constructor<>("A state with black text.")
      .Field("textColor", &GUIStyleState::textColor, "The colour of the text.");
  d.Class<GUIStyle>("GUIStyle",
                    "How a GUI label shows its text: size, alignment, colour; never a background.")
      .Constructor<>(
          "A style of the default size (14 pixels), upper-left, black text, no rich text, no "
          "wrapping.")
      .Field("fontSize", &GUIStyle::fontSize, "The font size in pixels; 0 means 14.")
      .Field("alignment", &GUIStyle::alignment, "Where the text sits in the label's rectangle.")
      .Field("normal", &GUIStyle::normal,
             "The normal state (its textColor); shared, so setting its fields changes the style.")
      .Field("richText", &GUIStyle::richText,
             "Whether <color=#RRGGBB>, <b> and <i> tags format the text.")
      .Field("wordWrap", &GUIStyle::wordWrap, "Whether lines break at the rectangle's width.");
  d.Class<GuiTag>("GUI", "The immediate-mode GUI; its calls work only inside OnDrawGui.")
      .StaticFunction(
          "Label",
          [](Rect rect, std::string text, std::shared_ptr<GUIStyle> style) {
            gui::Label(rect, std::move(text), style ? *style : DefaultLabelStyle());
          },
          {"Shows `text` in `rect` (screen pixels, y down) this frame, in `style` (white, 14 "
           "pixels, rich text and wrapping when left out); outside OnDrawGui it does nothing.",
           "rect, text, style"});
}

}  // namespace hs
