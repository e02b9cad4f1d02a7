/*
 * Turns text with simple style tags into Pango layouts and paints or measures them on Cairo. The
 * public functions go through one shared engine, which holds the font configuration, the Pango
 * context and a cache of layouts. On a cache miss the text is cleaned, its tags are rewritten as
 * Pango markup and a new layout is kept under a key built from the text and its style. Adding a
 * font empties that cache, so a layout pointer is used at once and not held across calls.
 */
#include "platform/render/text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace hs {

namespace {

// ---- Markup --------------------------------------------------------------------------------

void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// Valid UTF-8 without NULs, cut at kMaxTextBytes on a character boundary: Pango refuses (and
// complains on stderr about) anything else.
std::string Sanitize(std::string_view text) {
  if (text.size() > kMaxTextBytes) {
    // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back to that character's lead byte. A three-byte
    // character starting at 65535 moves the cut from 65536 to 65535 and is dropped whole.
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* valid = nullptr;
    // Validation stops at the first bad byte and also at a NUL, leaving `valid` there. The good
    // run before it is copied, the one byte is replaced or, for a NUL, dropped, and the scan
    // resumes after it. So "a\xFFb" becomes a, U+FFFD, b, and each pass moves on by at least one
    // byte.
    if (g_utf8_validate_len(p, static_cast<gsize>(end - p), &valid)) {
      out.append(p, end);
      break;
    }
    out.append(p, valid);
    if (*valid != '\0') out += "\xEF\xBF\xBD";
    p = valid + 1;
  }
  return out;
}

// The value 0 to 15 of a hex digit in either case, or -1, which makes ColorSpan reject the whole
// colour.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RGB", "#RRGGBB" or the eight-digit form with alpha first or last; the span attributes.
std::optional<std::string> ColorSpan(std::string_view hex, bool alphaFirst) {
  if (hex.empty() || hex[0] != '#') return std::nullopt;
  hex.remove_prefix(1);
  std::vector<int> d;
  for (char c : hex) {
    int v = HexDigit(c);
    if (v < 0) return std::nullopt;
    d.push_back(v);
  }
  int r, g, b, a = 255;
  if (d.size() == 3) {
    // Multiplying by 17 doubles the digit: F gives 255 and 8 gives 136, which is 0x88.
    r = d[0] * 17;
    g = d[1] * 17;
    b = d[2] * 17;
  } else if (d.size() == 6 || d.size() == 8) {
    auto byte = [&](size_t i) { return d[i] * 16 + d[i + 1]; };
    // `o` is the digit where red starts. With alpha first, "#80FF0000" has o = 2, so red is 255
    // and alpha, read from digit 0, is 128. With alpha last, red starts at 0 and alpha at digit 6.
    size_t o = d.size() == 8 && alphaFirst ? 2 : 0;
    r = byte(o);
    g = byte(o + 2);
    b = byte(o + 4);
    if (d.size() == 8) a = byte(alphaFirst ? 0 : 6);
  } else {
    return std::nullopt;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "<span foreground=\"#%02x%02x%02x\"", r, g, b);
  std::string span = buf;
  if (a != 255) {
    // Pango reads 0 as "unset": the faintest alpha it keeps is 1 of 65535.
    std::snprintf(buf, sizeof buf, " fgalpha=\"%d\"", std::max(1, a * 65535 / 255));
    span += buf;
  }
  return span + ">";
}

}  // namespace

// Scans once from left to right, keeping a stack of the open tags. Pango needs properly nested
// markup, so closing tags are written from the stack and not copied from the input, and whatever
// does not parse as a tag is escaped.
std::string ToPangoMarkup(std::string_view raw, TextMarkup syntax) {
  std::string text = Sanitize(raw);
  std::string out;
  out.reserve(text.size() + 16);
  if (syntax == TextMarkup::Plain) {
    AppendEscaped(out, text);
    return out;
  }
  const char open = syntax == TextMarkup::BracketTags ? '[' : '<';
  const char close = syntax == TextMarkup::BracketTags ? ']' : '>';
  const bool alphaFirst = syntax == TextMarkup::BracketTags;
  std::vector<std::string> stack;  // open tags' names, innermost last
  std::string_view s = text;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = s.find(open, i);
    if (start == std::string_view::npos) start = s.size();
    AppendEscaped(out, s.substr(i, start - i));
    if (start == s.size()) break;
    // A tag is short; a long run without its closing character is text.
    size_t stop = s.find(close, start + 1);
    if (stop == std::string_view::npos || stop - start > 40) {
      AppendEscaped(out, s.substr(start, 1));
      i = start + 1;
      continue;
    }
    std::string_view tag = s.substr(start + 1, stop - start - 1);
    bool handled = false;
    if (!tag.empty() && tag[0] == '/') {
      std::string_view name = tag.substr(1);
      // The search runs from the innermost tag outwards, so a name opened twice closes its latest
      // opening first.
      auto it = std::find(stack.rbegin(), stack.rend(), name);
      if (it != stack.rend()) {
        // Closing an outer tag closes the ones inside it too.
        size_t keep = static_cast<size_t>(stack.rend() - it) - 1;
        // With b, color and i open, "/color" gives keep = 1: i and color are closed in that order
        // and b stays open. Colour tags end as </span> because ColorSpan opened a span.
        while (stack.size() > keep) {
          out += stack.back() == "color" ? "</span>" : "</" + stack.back() + ">";
          stack.pop_back();
        }
        handled = true;
      }
    } else if (static_cast<int>(stack.size()) < kMaxTagDepth) {
      if (tag == "b" || tag == "i") {
        out += "<" + std::string(tag) + ">";
        stack.emplace_back(tag);
        handled = true;
      } else if (tag.starts_with("color=")) {
        // A colour that does not parse pushes nothing on the stack, so the tag is shown as text.
        if (auto span = ColorSpan(tag.substr(6), alphaFirst)) {
          out += *span;
          stack.emplace_back("color");
          handled = true;
        }
      }
    }
    if (handled) {
      i = stop + 1;
    } else {
      // Only the opening character is written as text and the scan resumes right after it, so a
      // real tag inside the run is still found. In "[x[b]y" the first candidate is "x[b"; it
      // fails, "[x" becomes text and then [b] is recognised.
      AppendEscaped(out, s.substr(start, 1));
      i = start + 1;
    }
  }
  while (!stack.empty()) {
    out += stack.back() == "color" ? "</span>" : "</" + stack.back() + ">";
    stack.pop_back();
  }
  return out;
}

namespace {

// ---- Fonts and layouts ---------------------------------------------------------------------

constexpr size_t kMaxLayouts = 512;

// The cache owns one reference to the layout, released on eviction or clearing. lastUse is the
// engine's tick at the latest lookup.
struct CachedLayout {
  PangoLayout* layout = nullptr;
  uint64_t lastUse = 0;
};

// Owns the font configuration, font map, context and layouts. The layouts depend on the fonts
// present when they were made, so a change to the configuration has to go together with clearing
// the cache.
class Engine {
 public:
  Engine() {
    // This builds a separate configuration without making it fontconfig's current one, so font
    // files added to it stay out of the process-wide default.
    config_ = FcInitLoadConfigAndFonts();
    map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), config_);
    context_ = pango_font_map_create_context(map_);
    // Unhinted outlines and metrics: the same text has the same shape at every scale and on every
    // machine, so pictures compare and layouts can be cached across zoom levels.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
  }
  ~Engine() {
    // Layouts go first, then the context and the map they were made from, and last this object's
    // own hold on the configuration.
    ClearLayouts();
    g_object_unref(context_);
    g_object_unref(map_);
    FcConfigDestroy(config_);
  }
  // A copy would release the same raw pointers a second time.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::optional<FontFace> AddFontFile(const std::string& path) {
    // The answer is remembered per path, failures included, so a file that could not be read is
    // not tried again during the life of the engine.
    if (auto it = files_.find(path); it != files_.end()) return it->second;
    std::optional<FontFace> face;
    int count = 0;
    FcPattern* pattern =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (pattern) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family &&
          FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        face.emplace();
        // The family string belongs to the pattern, so it is copied before the pattern is
        // destroyed.
        face->family = reinterpret_cast<const char*>(family);
        // These defaults stay in place when the pattern holds no plain integer for the property.
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
        // Fontconfig has its own weight scale, on which bold is 200; converted, it becomes 700,
        // the scale used by FontFace and Pango. Any slant other than roman, oblique included,
        // counts as italic.
        face->weight = FcWeightToOpenType(weight);
        face->italic = slant != FC_SLANT_ROMAN;
        // Pango caches what it learnt from the configuration, so it must be told of the change
        // before new layouts are made.
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map_));
        ClearLayouts();  // their fonts were chosen from the old set
      }
      FcPatternDestroy(pattern);
    }
    files_[path] = face;
    return face;
  }

  const std::string& SystemCjkFamily() {
    // Worked out once and kept, even when the answer is empty.
    if (cjk_) return *cjk_;
    // Only the system set is searched, so font files added through AddFontFile do not affect the
    // answer.
    FcFontSet* system = FcConfigGetFonts(config_, FcSetSystem);
    std::vector<std::string> covering;
    bool noto = false;
    for (int i = 0; system && i < system->nfont; ++i) {
      FcPattern* font = system->fonts[i];
      FcChar8* family = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      // The first listed name is copied here because the loop below reuses `family`.
      std::string name = reinterpret_cast<const char*>(family);
      // Every face of a family lists each of its names; the SC face lists "Noto Sans CJK SC".
      for (int f = 0; FcPatternGetString(font, FC_FAMILY, f, &family) == FcResultMatch; ++f)
        if (std::strcmp(reinterpret_cast<const char*>(family), "Noto Sans CJK SC") == 0)
          noto = true;
      FcLangSet* langs = nullptr;
      // Only an exact match counts; a font that covers Chinese for another territory alone is
      // passed over.
      if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangEqual)
        covering.push_back(name);
    }
    if (noto) {
      cjk_ = "Noto Sans CJK SC";
    } else if (!covering.empty()) {
      // Taking the smallest name makes the choice independent of the order in which fontconfig
      // lists the fonts.
      cjk_ = *std::min_element(covering.begin(), covering.end());
    } else {
      cjk_ = "";
    }
    return *cjk_;
  }

  // Returns the cached layout for this text and style, or builds one. The cache keeps ownership; a
  // later call may evict the layout, so callers use the pointer straight away and do not unref it.
  PangoLayout* LayoutFor(std::string_view text, const TextStyle& style, float width) {
    const bool wraps = style.wrap && width > 0;
    std::string key;
    key.reserve(text.size() + style.face.family.size() + 48);
    key += style.face.family;
    char buf[96];
    // A new style field that affects shaping must be added to this key, or texts would share the
    // wrong layout. Colour is left out since DrawText sets it when painting. Width counts as 0
    // without wrapping, so one layout serves boxes of different widths.
    std::snprintf(buf, sizeof buf, "\x1f%d %d %.4f %d %.4f %d %d\x1f", style.face.weight,
                  style.face.italic ? 1 : 0, static_cast<double>(style.sizePx), wraps ? 1 : 0,
                  wraps ? static_cast<double>(width) : 0.0, static_cast<int>(style.anchor) % 3,
                  static_cast<int>(style.markup));
    key += buf;
    key += text;
    ++tick_;
    if (auto it = layouts_.find(key); it != layouts_.end()) {
      it->second.lastUse = tick_;
      return it->second.layout;
    }
    if (layouts_.size() >= kMaxLayouts) EvictOldest();

    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(
        desc, style.face.family.empty() ? "sans-serif" : style.face.family.c_str());
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(style.face.weight));
    pango_font_description_set_style(desc,
                                     style.face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The absolute size is in device units rather than points, scaled by PANGO_SCALE (1024): 14 px
    // is passed as 14336.
    double px = std::clamp(static_cast<double>(style.sizePx), 1.0, 4096.0);
    pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (wraps) {
      pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
      // Breaks between words, and inside a word only when it does not fit on a line by itself.
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      int h = static_cast<int>(style.anchor) % 3;
      pango_layout_set_alignment(layout, h == 0   ? PANGO_ALIGN_LEFT
                                         : h == 1 ? PANGO_ALIGN_CENTER
                                                  : PANGO_ALIGN_RIGHT);
    }
    std::string markup = ToPangoMarkup(text, style.markup);
    pango_layout_set_markup(layout, markup.data(), static_cast<int>(markup.size()));
    // The reference from pango_layout_new passes to the cache here.
    layouts_.emplace(std::move(key), CachedLayout{layout, tick_});
    return layout;
  }

  size_t cached() const { return layouts_.size(); }

 private:
  // Drops the older half in one go, so that a full cache does not evict on each new text. Each
  // lookup gives its entry a fresh tick, so the values are distinct: with 512 entries the cutoff
  // is the 257th smallest, and 255 remain. The cache must not be empty, as *mid is read.
  void EvictOldest() {
    std::vector<uint64_t> uses;
    uses.reserve(layouts_.size());
    for (auto& [k, v] : layouts_) uses.push_back(v.lastUse);
    auto mid = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), mid, uses.end());
    const uint64_t cutoff = *mid;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
      if (it->second.lastUse <= cutoff) {
        g_object_unref(it->second.layout);
        it = layouts_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void ClearLayouts() {
    for (auto& [k, v] : layouts_) g_object_unref(v.layout);
    layouts_.clear();
  }

  FcConfig* config_ = nullptr;
  PangoFontMap* map_ = nullptr;
  PangoContext* context_ = nullptr;
  std::map<std::string, std::optional<FontFace>> files_;
  // Unset until first asked for; an empty string means the search found no family.
  std::optional<std::string> cjk_;
  std::unordered_map<std::string, CachedLayout> layouts_;
  uint64_t tick_ = 0;
};

// Built on first use, so a program that draws no text does not load the fonts.
Engine& E() {
  static Engine engine;
  return engine;
}

}  // namespace

std::optional<FontFace> AddFontFile(const std::string& path) {
  return E().AddFontFile(path);
}

const std::string& SystemCjkFamily() {
  return E().SystemCjkFamily();
}

// Uses the same cached layout as DrawText, so measuring a text and then drawing it with the same
// style and width lays it out once.
Vector2 MeasureText(std::string_view text, const TextStyle& style, float width) {
  PangoLayout* layout = E().LayoutFor(text, style, width);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return {static_cast<float>(logical.width), static_cast<float>(logical.height)};
}

void DrawText(cairo_t* cr, std::string_view text, const TextStyle& style, Rect box) {
  if (text.empty()) return;
  PangoLayout* layout = E().LayoutFor(text, style, box.width);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  double x = box.x;
  double y = box.y;
  // The anchor numbers form a 3x3 grid: LowerCenter, 7, gives h = 1 and v = 2.
  const int h = static_cast<int>(style.anchor) % 3;
  const int v = static_cast<int>(style.anchor) / 3;
  // A wrapping layout aligns its lines itself within the width; otherwise the whole block moves.
  if (!(style.wrap && box.width > 0)) {
    // Spare is negative when the text is wider than the box. Centred text of 140 in a box of 100
    // has spare -40 and starts 20 to the left, so it overhangs equally on both sides.
    double spare = box.width - logical.width;
    x += h == 1 ? spare / 2 : h == 2 ? spare : 0;
    x -= logical.x;
  }
  double spareY = box.height - logical.height;
  y += v == 1 ? spareY / 2 : v == 2 ? spareY : 0;
  cairo_save(cr);
  // This colours the text outside colour tags; a span's own foreground takes precedence within it.
  cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

int MissingGlyphs(std::string_view text, const TextStyle& style) {
  // Width 0 turns wrapping off, since line breaks have no bearing on which glyphs exist.
  return pango_layout_get_unknown_glyphs_count(E().LayoutFor(text, style, 0));
}

size_t CachedTextLayouts() {
  return E().cached();
}

}  // namespace hs
