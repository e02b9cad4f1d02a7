/*
 * Makes the GUI's style types and its Label call known to a script domain. The anchor names and
 * the two style classes are registered first, then a GUI class whose static function hands its
 * arguments to gui::Label. The fields are bound as pointers to members of the C++ structs, so
 * renaming or retyping one there has to be matched here.
 */
#include "platform/render/gui_bindings.h"

#include <memory>
#include <string>

#include "platform/render/gui.h"
#include "platform/script/bind.h"

namespace hs {

namespace {
// Gives the script class GUI a C++ type to be registered under, since gui is a namespace in C++.
// No constructor is bound for it.
struct GuiTag {};
}  // namespace

void RegisterGuiBindings(script::ScriptDomain& d) {
  // Rect and Color, which the GUI takes, are the engine value types bound with the others.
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
  // The texts below repeat the defaults of GUIStyle and kDefaultGuiFontSize in words; a change to
  // those has to be made here too.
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
            // A null style means the white, wrapping default. A newly made GUIStyle is different:
            // its text is black and does not wrap.
            gui::Label(rect, std::move(text), style ? *style : DefaultLabelStyle());
          },
          {"Shows `text` in `rect` (screen pixels, y down) this frame, in `style` (white, 14 "
           "pixels, rich text and wrapping when left out); outside OnDrawGui it does nothing.",
           "rect, text, style"});
}

}  // namespace hs
