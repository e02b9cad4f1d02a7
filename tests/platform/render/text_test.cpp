/*
 * Covers text from its markup to its pixels: tags are turned into Pango markup, fonts are looked
 * up, and styled text is measured or drawn. The drawing tests render into an in-memory Cairo
 * surface and judge the result by counting pixels of a colour or taking their bounding box, so
 * they do not depend on exact glyph shapes. The layout tests need no surface and compare measured
 * sizes and the number of cached layouts.
 */
#include "platform/render/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/render/surface_probe.h"

namespace hs {
namespace {

using testing::CountPixels;
using testing::Pixel;

// An alpha limit of 64 out of 255 leaves out the faintest antialiased edge pixels, which would
// otherwise widen the measured bounds.
bool Inked(Pixel p) {
  return p.a > 64;
}

// Gives each test its own 400 x 200 surface, which Cairo creates fully transparent, so whatever
// ink a test finds was drawn by that test.
class TextDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
    cr_ = cairo_create(surface_);
  }
  void TearDown() override {
    // The context goes first, then the surface it draws on; each releases the one reference that
    // SetUp obtained.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

TEST(TextMarkup, TagsBecomeSpansAndEverythingElseIsEscaped) {
  struct Case {
    const char* in;
    TextMarkup syntax;
    const char* out;
  };
  // Pango's alpha has 16 bits, so the byte 0x80 = 128 becomes 128 * 257 = 32896, and 0xFF would
  // become 65535. A three-digit colour doubles each digit: f00 is ff0000. In the last case a
  // character breaks off after two bytes, and each stray byte gives its own U+FFFD.
  const Case cases[] = {
      {"a<b>&'\"", TextMarkup::Plain, "a&lt;b&gt;&amp;&#39;&quot;"},
      {"[color=#FF0000]HP[/color]", TextMarkup::BracketTags,
       "<span foreground=\"#ff0000\">HP</span>"},
      {"[color=#f00]x[/color]", TextMarkup::BracketTags, "<span foreground=\"#ff0000\">x</span>"},
      // Alpha first in the UI's tags, last in the GUI's.
      {"[color=#80FF0000]x[/color]", TextMarkup::BracketTags,
       "<span foreground=\"#ff0000\" fgalpha=\"32896\">x</span>"},
      {"<color=#FF000080>x</color>", TextMarkup::AngleTags,
       "<span foreground=\"#ff0000\" fgalpha=\"32896\">x</span>"},
      {"[b]a[i]b[/i][/b]", TextMarkup::BracketTags, "<b>a<i>b</i></b>"},
      // Closing an outer tag closes the inner ones; tags left open close at the end.
      {"[b]a[i]b[/b]c", TextMarkup::BracketTags, "<b>a<i>b</i></b>c"},
      {"[color=#00FF00]open", TextMarkup::BracketTags, "<span foreground=\"#00ff00\">open</span>"},
      // What is no known tag stays text, escaped.
      {"[/color]x", TextMarkup::BracketTags, "[/color]x"},
      {"[color=red]x", TextMarkup::BracketTags, "[color=red]x"},
      {"[color=#12345]x", TextMarkup::BracketTags, "[color=#12345]x"},
      {"[color=#FF0000\" foo=\"]x", TextMarkup::BracketTags, "[color=#FF0000&quot; foo=&quot;]x"},
      {"<script>", TextMarkup::AngleTags, "&lt;script&gt;"},
      {"[b]x[/b]", TextMarkup::AngleTags, "[b]x[/b]"},
      {"<b>x</b>", TextMarkup::BracketTags, "&lt;b&gt;x&lt;/b&gt;"},
      // Bytes that are not UTF-8 become U+FFFD; NULs go.
      {"a\xff"
       "b",
       TextMarkup::Plain,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xe5\x81", TextMarkup::Plain, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToPangoMarkup(c.in, c.syntax), c.out);
  }
  // The length is passed explicitly because a plain C string would end at the NUL, and the b after
  // it would never be tested. This is also why the case stands outside the table.
  EXPECT_EQ(ToPangoMarkup(std::string("a\0b", 3), TextMarkup::Plain), "ab");
}

TEST(TextMarkup, BoundsOnDepthAndLength) {
  std::string deep;
  // Five tags more than the limit, none of them closed, so the excess has to show up as literal
  // text.
  for (int i = 0; i < kMaxTagDepth + 5; ++i) deep += "[b]";
  std::string markup = ToPangoMarkup(deep, TextMarkup::BracketTags);
  size_t opened = 0;
  for (size_t p = markup.find("<b>"); p != std::string::npos; p = markup.find("<b>", p + 1))
    ++opened;
  EXPECT_EQ(opened, static_cast<size_t>(kMaxTagDepth));
  EXPECT_NE(markup.find("[b]"), std::string::npos);  // the rest shows as text

  // The cut falls on a character boundary: no half character becomes U+FFFD.
  std::string longText(kMaxTextBytes - 1, 'a');
  // The three-byte character starts at the last byte that still fits, so a cut at exactly
  // kMaxTextBytes would split it. It must be dropped whole, which leaves kMaxTextBytes - 1
  // letters; none of them needs escaping, so the markup has the same length.
  longText += "\xe5\x81\xa5 tail";
  std::string plain = ToPangoMarkup(longText, TextMarkup::Plain);
  EXPECT_EQ(plain.size(), kMaxTextBytes - 1);
  EXPECT_EQ(plain.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(Fonts, SystemCjkFontAndProjectFiles) {
  // scripts/setup.sh installs fonts-noto-cjk.
  EXPECT_EQ(SystemCjkFamily(), "Noto Sans CJK SC");
  auto face = AddFontFile("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  ASSERT_TRUE(face);
  EXPECT_NE(face->family.find("Noto Sans CJK"), std::string::npos) << face->family;
  EXPECT_EQ(face->weight, 400);
  EXPECT_FALSE(AddFontFile("/nonexistent/font.ttf"));
  // This file exists but is no font, which must fail just like a path that leads nowhere.
  EXPECT_FALSE(AddFontFile(HS_SOURCE_DIR "/README.md"));
}

TEST_F(TextDraw, CjkTextShowsGlyphsInItsColour) {
  TextStyle style;
  style.face.family = SystemCjkFamily();
  style.sizePx = 40;
  style.color = Color{1, 1, 1, 1};
  DrawText(cr_, "健康游戏", style, Rect{10, 10, 380, 60});
  // The counted area is the text's own rectangle, x 10 to 390 and y 10 to 70. The high limits on
  // all four channels admit only solid white, not blended edges.
  int white = CountPixels(surface_, 10, 10, 390, 70,
                          [](Pixel p) { return p.a > 200 && p.r > 200 && p.g > 200 && p.b > 200; });
  EXPECT_GT(white, 400);                               // four stroke-dense glyphs of 40 px
  EXPECT_EQ(MissingGlyphs("健康游戏", style), 0);      // real glyphs, not boxes
  EXPECT_EQ(MissingGlyphs("\xEE\x80\x80", style), 1);  // a private-use character no font has
  EXPECT_EQ(CountPixels(surface_, 0, 80, 400, 200, Inked), 0);  // nothing below the line
}

TEST_F(TextDraw, ColourTagsColourTheirPartOnly) {
  TextStyle style;
  style.sizePx = 40;
  style.color = Color{1, 1, 1, 1};
  style.markup = TextMarkup::BracketTags;
  DrawText(cr_, "WW[color=#FF0000]WW[/color]", style, Rect{0, 0, 400, 60});
  // Red needs green below 60 and white needs it above 200, so no pixel counts as both and blended
  // edges between the limits count as neither.
  auto red = [](Pixel p) { return p.a > 200 && p.r > 200 && p.g < 60 && p.b < 60; };
  auto white = [](Pixel p) { return p.a > 200 && p.r > 200 && p.g > 200; };
  testing::Box r = testing::BoundsOf(surface_, red);
  testing::Box w = testing::BoundsOf(surface_, white);
  // BoundsOf gives -1 when nothing matches. Without these checks a missing white part would have
  // x1 = -1 and pass the comparison below.
  ASSERT_GE(r.x0, 0);
  ASSERT_GE(w.x0, 0);
  // x1 is one past the last white column; the 4 pixels of slack allow neighbouring glyphs to touch
  // or overlap slightly.
  EXPECT_LT(w.x1, r.x0 + 4);  // the white part is on the left, the red one after it
}

TEST_F(TextDraw, AnchorsPlaceTheTextInItsBox) {
  TextStyle style;
  style.sizePx = 20;
  style.color = Color{1, 1, 1, 1};
  const Rect box{100, 50, 200, 100};
  struct Case {
    TextAnchor anchor;
    int column, row;  // 0, 1, 2: left/upper, center/middle, right/lower
  };
  for (const Case c : {Case{TextAnchor::UpperLeft, 0, 0}, Case{TextAnchor::MiddleCenter, 1, 1},
                       Case{TextAnchor::LowerRight, 2, 2}, Case{TextAnchor::UpperRight, 2, 0},
                       Case{TextAnchor::LowerLeft, 0, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.anchor));
    // All cases share one surface, so the previous label is wiped first, or the bounds would span
    // both. The operator stays set on the context, so it must go back to OVER before drawing,
    // since CLEAR would erase instead of painting.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    style.anchor = c.anchor;
    DrawText(cr_, "Label", style, box);
    testing::Box b = testing::BoundsOf(surface_, Inked);
    ASSERT_GE(b.x0, 0);
    // For a centred label cx is near 200: (200 - 100) / 66.7 = 1.5, which truncates to column 1.
    double cx = (b.x0 + b.x1) / 2.0, cy = (b.y0 + b.y1) / 2.0;
    // Each third of the box holds the text's centre.
    EXPECT_EQ(static_cast<int>((cx - box.x) / (box.width / 3)), c.column) << cx;
    EXPECT_EQ(static_cast<int>((cy - box.y) / (box.height / 3)), c.row) << cy;
  }
}

TEST(TextLayout, WrapsAtTheWidthOnlyWhenAsked) {
  TextStyle style;
  style.sizePx = 20;
  const std::string text = "several words that do not fit on one short line";
  // Without wrap the width of 100 has no effect, and the single line runs past it.
  Vector2 one = MeasureText(text, style, 100);
  style.wrap = true;
  Vector2 wrapped = MeasureText(text, style, 100);
  EXPECT_GT(one.x, 100);
  EXPECT_LE(wrapped.x, 100);
  EXPECT_GT(wrapped.y, one.y * 3);
}

TEST(TextLayout, LayoutsAreCachedAndBounded) {
  TextStyle style;
  style.sizePx = 12;
  // Fills the cache entry before the count is taken. The count may already include layouts from
  // other tests, so the checks compare with it rather than with fixed numbers.
  MeasureText("cached once", style, 0);
  size_t before = CachedTextLayouts();
  MeasureText("cached once", style, 0);
  EXPECT_EQ(CachedTextLayouts(), before);
  style.sizePx = 13;  // another size is another layout
  MeasureText("cached once", style, 0);
  EXPECT_EQ(CachedTextLayouts(), before + 1);
  // The 2000 texts all differ, far more than the 512 layouts that may stay cached.
  for (int i = 0; i < 2000; ++i) MeasureText("text " + std::to_string(i), style, 0);
  EXPECT_LE(CachedTextLayouts(), 512u);
}

}  // namespace
}  // namespace hs
