/*
 * Collects the labels that components ask for in a frame's GUI pass and draws them later with
 * cairo. Label appends to a record in the runtime's state that is stamped with the frame number;
 * LabelCount and DrawGuiLabels use the record if the stamp is the current frame's. Drawing
 * therefore has to follow the pass before the frame number moves on.
 */
#include "platform/render/gui.h"

#include <utility>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

struct RecordedLabel {
  Rect rect;
  std::string text;
  TextStyle style;
};

// The labels of one GUI pass, numbered by the pass that recorded them.
struct GuiRecord {
  int64_t pass = -1;
  std::vector<RecordedLabel> labels;
};

// One frame's GUI cannot grow without end: a script that loops over Label in OnDrawGui stops
// recording here.
constexpr size_t kMaxLabelsPerPass = 10000;

}  // namespace

const GUIStyle& DefaultLabelStyle() {
  static const GUIStyle style = [] {
    GUIStyle s;
    s.normal->textColor = Color{1, 1, 1, 1};
    s.richText = true;
    s.wordWrap = true;
    return s;
  }();
  return style;
}

namespace gui {

void Label(Rect rect, std::string text, const GUIStyle& style) {
  auto& rt = Runtime::Current();
  const Player& player = rt.player();
  if (!player.inGuiPass()) return;
  auto& record = rt.State<GuiRecord>();
  // The first label of a new frame drops the old ones; later labels of that frame are appended.
  if (record.pass != player.frameNumber()) {
    record.pass = player.frameNumber();
    record.labels.clear();
  }
  if (record.labels.size() >= kMaxLabelsPerPass) return;
  TextStyle ts;
  ts.sizePx = static_cast<float>(style.fontSize > 0 ? style.fontSize : kDefaultGuiFontSize);
  // The colour is copied here, so changing the shared state later does not recolour labels already
  // recorded.
  ts.color = style.normal ? style.normal->textColor : Color{0, 0, 0, 1};
  ts.anchor = style.alignment;
  ts.wrap = style.wordWrap;
  ts.markup = style.richText ? TextMarkup::AngleTags : TextMarkup::Plain;
  record.labels.push_back({rect, std::move(text), std::move(ts)});
}

size_t LabelCount() {
  auto& rt = Runtime::Current();
  auto* record = rt.TryState<GuiRecord>();
  return record && record->pass == rt.player().frameNumber() ? record->labels.size() : 0;
}

}  // namespace gui

void DrawGuiLabels(cairo_t* cr, int width, int height) {
  auto& rt = Runtime::Current();
  auto* record = rt.TryState<GuiRecord>();
  if (!record || record->pass != rt.player().frameNumber() || record->labels.empty()) return;
  cairo_save(cr);
  // The clip keeps text inside the screen area, and the save and restore keep it from later
  // drawing on cr.
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  for (const auto& label : record->labels) DrawText(cr, label.text, label.style, label.rect);
  cairo_restore(cr);
}

}  // namespace hs
