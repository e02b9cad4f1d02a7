/*
 * Paints the UI tree through Cairo. DrawUi first brings the root's screen size into line with the
 * surface, then walks the tree, adding each object's offset to its parent's in design units and
 * applying the root's scale when something is painted. Graph and text colours go through
 * ParseUiColor with a fallback, images through DrawImage, and texts to DrawText with a style built
 * from the field.
 */
#include "platform/ui/ui_draw.h"

#include <vector>

#include "platform/render/text.h"
#include "platform/render/texture.h"
#include "platform/render/texture_surface.h"

namespace hs {

namespace {

constexpr int kDefaultTextSize = 12;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The match is exact and case-sensitive; an empty or unknown word means left.
TextAnchor AnchorOf(std::string_view align) {
  if (align == "center") return TextAnchor::UpperCenter;
  if (align == "right") return TextAnchor::UpperRight;
  return TextAnchor::UpperLeft;
}

void DrawImage(cairo_t* cr, const GImage& image, double x, double y, double scale) {
  auto* texture = dynamic_cast<Texture2D*>(image.texture().get());
  if (!texture) return;  // missing, or the load callback gave another kind of object
  // Each axis falls back to the texture's own size by itself: a 100 x 50 texture in an image of
  // width 200 and height 0 covers 200 x 50 design units.
  double w = image.width() > 0 ? image.width() : texture->width();
  double h = image.height() > 0 ? image.height() : texture->height();
  if (w <= 0 || h <= 0) return;
  cairo_surface_t* surface = SurfaceOf(*texture);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // From here one unit is one texture pixel, so the rectangle below is given in the texture's
  // size.
  cairo_scale(cr, w * scale / texture->width(), h * scale / texture->height());
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Edge pixels stretch to the edge instead of fading into transparency there.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, texture->width(), texture->height());
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

std::optional<Color> ParseUiColor(std::string_view text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  text.remove_prefix(1);
  std::vector<int> d;
  for (char c : text) {
    int v = Hex(c);
    if (v < 0) return std::nullopt;
    d.push_back(v);
  }
  auto unit = [](int v) { return static_cast<float>(v) / 255.0f; };
  // Times 17 doubles a hex digit: 8 becomes 136, which is 0x88, and f becomes 255.
  if (d.size() == 3) return Color{unit(d[0] * 17), unit(d[1] * 17), unit(d[2] * 17), 1};
  auto byte = [&](size_t i) { return unit(d[i] * 16 + d[i + 1]); };
  if (d.size() == 6) return Color{byte(0), byte(2), byte(4), 1};
  // Alpha comes first: "#80FF0000" is red at 128/255 opacity.
  if (d.size() == 8) return Color{byte(2), byte(4), byte(6), byte(0)};
  return std::nullopt;
}

void DrawUi(UiSystem& ui, cairo_t* cr, int screenWidth, int screenHeight) {
  GRoot& root = ui.root();
  // SetScreenSize throws for sizes that are not positive, so those keep the root's present size.
  if (screenWidth > 0 && screenHeight > 0 &&
      (root.screenWidth() != screenWidth || root.screenHeight() != screenHeight))
    root.SetScreenSize(screenWidth, screenHeight);
  const double scale = root.contentScaleFactor();

  // Depth first with a stack of its own: a deep tree must not exhaust the thread's stack.
  struct Item {
    const GObject* object;
    double x, y;  // the parent's origin in design units
  };
  std::vector<Item> stack;
  // Pushed last to first, so the first child is popped first and later siblings paint over it.
  for (int i = root.numChildren() - 1; i >= 0; --i) stack.push_back({root.GetChildAt(i), 0, 0});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const GObject* o = item.object;
    // Skipping an object here skips its whole subtree, as its children are not pushed.
    if (!o || !o->visible() || o->isDisposed()) continue;
    const double x = item.x + o->x();
    const double y = item.y + o->y();
    if (auto* com = const_cast<GObject*>(o)->asCom()) {
      for (int i = com->numChildren() - 1; i >= 0; --i) stack.push_back({com->GetChildAt(i), x, y});
    } else if (auto* graph = dynamic_cast<const GGraph*>(o)) {
      Color c = ParseUiColor(graph->color()).value_or(Color{1, 1, 1, 1});
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_rectangle(cr, x * scale, y * scale, o->width() * scale, o->height() * scale);
      cairo_fill(cr);
    } else if (auto* image = dynamic_cast<const GImage*>(o)) {
      DrawImage(cr, *image, x * scale, y * scale, scale);
    } else if (auto* field = const_cast<GObject*>(o)->asTextField()) {
      TextStyle style;
      style.face = ui.FontFor(field->font()).face;
      int size = field->fontSize() > 0 ? field->fontSize() : kDefaultTextSize;
      style.sizePx = static_cast<float>(size * scale);
      style.color = ParseUiColor(field->color()).value_or(Color{0, 0, 0, 1});
      style.anchor = AnchorOf(field->align());
      // A field without a width has no edge to wrap at.
      style.wrap = field->width() > 0;
      style.markup = TextMarkup::BracketTags;
      Rect box{static_cast<float>(x * scale), static_cast<float>(y * scale),
               static_cast<float>(field->width() * scale),
               static_cast<float>(field->height() * scale)};
      DrawText(cr, field->text(), style, box);
    }
  }
}

}  // namespace hs
