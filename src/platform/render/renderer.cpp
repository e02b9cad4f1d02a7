/*
 * Turns the enabled cameras, sprites and overlays into pixels. Render runs the cameras through
 * RenderCamera and then the overlay passes; ScreenFrame wraps it with a surface cached per frame,
 * while RenderScreen runs it on a fresh one. RenderCamera works in two stages: it projects and
 * culls the sprites into items_, each with an affine map, then sorts the items and draws them in
 * that order. The camera and sprite lists hold bare pointers, so an object must be removed from
 * them before it is destroyed.
 */
#include "platform/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/render/camera.h"
#include "platform/render/gui.h"
#include "platform/render/screen.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/texture_surface.h"

namespace hs {

namespace {

struct Point {
  double x, y;
};

// True when the camera's own clear covers every pixel of the target: a rect of (0, 0, 1, 1) does,
// one of (0, 0, 1, 0.5) leaves the upper half untouched.
bool ClearsWhole(const Camera& c) {
  return (c.clearFlags == CameraClearFlags::Skybox ||
          c.clearFlags == CameraClearFlags::SolidColor) &&
         c.rect.x <= 0 && c.rect.y <= 0 && c.rect.x + c.rect.width >= 1 &&
         c.rect.y + c.rect.height >= 1;
}

}  // namespace

SurfacePtr MakeSurface(int width, int height) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // On failure Cairo returns an error surface, which the SurfacePtr still frees when this throws.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot make a " + std::to_string(width) + "x" +
                             std::to_string(height) +
                             " image: " + cairo_status_to_string(cairo_surface_status(s.get())));
  return s;
}

Renderer::Renderer() {
  AddOverlay(200, DrawGuiLabels);
}

Renderer& Renderer::Current() {
  return Runtime::Current().State<Renderer>();
}

int Renderer::AddOverlay(int order, Overlay draw) {
  const int id = ++nextOverlayId_;
  // upper_bound finds the place after equal orders: adding 200 to 100, 200, 300 puts the new pass
  // third, so it draws over the older 200.
  auto at = std::upper_bound(overlays_.begin(), overlays_.end(), order,
                             [](int o, const Pass& p) { return o < p.order; });
  overlays_.insert(at, Pass{order, id, std::move(draw)});
  return id;
}

void Renderer::RemoveOverlay(int id) {
  std::erase_if(overlays_, [id](const Pass& p) { return p.id == id; });
}

void Renderer::RemoveCamera(Camera* camera) {
  std::erase(cameras_, camera);
}

void Renderer::RemoveSprite(SpriteRenderer* sprite) {
  std::erase(sprites_, sprite);
}

cairo_surface_t* Renderer::ScreenFrame() {
  const Player& player = Runtime::Current().player();
  const int64_t frame = player.frameNumber();
  const bool presented = player.phase() >= Player::Phase::Present;
  const int w = Screen::width(), h = Screen::height();
  const bool sized = screen_ && cairo_image_surface_get_width(screen_.get()) == w &&
                     cairo_image_surface_get_height(screen_.get()) == h;
  // The cached frame serves unless the size or frame number changed, or it was drawn before the
  // present phase and that phase has now begun. A frame is thus drawn at most twice at one size,
  // if asked for both before and during present.
  if (sized && screenFrame_ == frame && (screenPresented_ || !presented)) return screen_.get();
  if (!sized) screen_ = MakeSurface(w, h);
  Render(screen_.get());
  screenFrame_ = frame;
  screenPresented_ = presented;
  return screen_.get();
}

SurfacePtr Renderer::RenderScreen(int scale) {
  // Only the surface grows: RenderCamera and the overlays take their size from it, so the picture
  // is drawn at the higher resolution, not enlarged afterwards. The cached screen is not touched.
  SurfacePtr s = MakeSurface(Screen::width() * scale, Screen::height() * scale);
  Render(s.get());
  return s;
}

void Renderer::Render(cairo_surface_t* screen) {
  // Sorting a copy keeps cameras_ in the order of enabling, which the stable sort then uses to
  // settle equal depths.
  std::vector<Camera*> order = cameras_;
  std::stable_sort(order.begin(), order.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  // Cameras that draw into textures go first, so that what they draw is there for the screen's.
  bool screenCleared = false;
  for (Camera* c : order)
    if (RenderTexture* t = c->targetTexture()) RenderCamera(*c, t->surface());
  for (Camera* c : order)
    if (!c->targetTexture()) {
      // The first screen camera clears the whole screen anyway: no separate clear is needed.
      if (!screenCleared && !ClearsWhole(*c)) {
        // The screen surface is reused between frames, so what the first camera does not clear
        // would still show the last picture. SOURCE replaces the pixels instead of blending over
        // them.
        cairo_t* cr = cairo_create(screen);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
      }
      screenCleared = true;
      RenderCamera(*c, screen);
    }
  const int w = cairo_image_surface_get_width(screen), h = cairo_image_surface_get_height(screen);
  cairo_t* cr = cairo_create(screen);
  if (!screenCleared) {
    // With no screen camera, the overlays still need a black ground. OVER is set back because they
    // draw with this same context.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  // A pass may remove passes while it draws: it walks a copy.
  std::vector<Pass> passes = overlays_;
  for (auto& pass : passes) {
    // Save and restore keep one pass's clip, transform or colour from leaking into the next, also
    // when the pass throws.
    cairo_save(cr);
    try {
      pass.draw(cr, w, h);
    } catch (const std::exception& e) {
      Log::LogError(std::string("An overlay failed to draw: ") + e.what());
    }
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(screen);
  ++framesRendered_;
}

void Renderer::RenderCamera(Camera& camera, cairo_surface_t* target) {
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const double W = tw, H = th;
  // The camera's part of the target, in Cairo's pixels (y down).
  const Rect& r = camera.rect;
  // The rect counts from the bottom, so y is flipped: on a target 1080 high, y 0 and height 0.5
  // give vy0 = 540 and vy1 = 1080, the lower half.
  const double vx0 = std::clamp(r.x, 0.0f, 1.0f) * W,
               vx1 = std::clamp(r.x + r.width, 0.0f, 1.0f) * W;
  const double vy0 = H - std::clamp(r.y + r.height, 0.0f, 1.0f) * H,
               vy1 = H - std::clamp(r.y, 0.0f, 1.0f) * H;
  if (vx1 <= vx0 || vy1 <= vy0) return;

  cairo_t* cr = cairo_create(target);
  // The clip bounds the clear as well as the sprites, so cameras can share a target side by side.
  cairo_rectangle(cr, vx0, vy0, vx1 - vx0, vy1 - vy0);
  cairo_clip(cr);
  if (camera.clearFlags == CameraClearFlags::Skybox ||
      camera.clearFlags == CameraClearFlags::SolidColor) {
    const Color& b = camera.backgroundColor;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, b.r, b.g, b.b, b.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }

  items_.clear();
  const bool perspective = !camera.orthographic;
  const Camera::Projection projection =
      camera.ProjectionFor(static_cast<float>(W), static_cast<float>(H));
  for (SpriteRenderer* sr : sprites_) {
    Sprite* sprite = sr->sprite();
    Texture2D* texture = sprite ? sprite->texture() : nullptr;
    if (!texture) continue;
    const float distance = projection.Depth(sr->transform().position());
    if (distance < camera.nearClipPlane || distance > camera.farClipPlane) continue;
    const Rect sr_rect = sprite->rect();
    const SpriteRenderer::WorldQuad quad = sr->WorldCorners(*sprite);
    bool behind = false;
    auto project = [&](Vector3 world) {
      const Vector3 p = projection.ToPixel(world);
      // A corner level with or behind the camera has no usable projection, so the whole sprite is
      // dropped. The negated test also catches NaN.
      if (perspective && !(p.z > 0)) behind = true;
      return Point{p.x, H - p.y};
    };
    const Point bl = project(quad.bottomLeft), br = project(quad.bottomRight),
                tl = project(quad.topLeft);
    if (behind) continue;
    const Point tr{br.x + tl.x - bl.x, br.y + tl.y - bl.y};
    const double minX = std::min({bl.x, br.x, tl.x, tr.x}),
                 maxX = std::max({bl.x, br.x, tl.x, tr.x});
    const double minY = std::min({bl.y, br.y, tl.y, tr.y}),
                 maxY = std::max({bl.y, br.y, tl.y, tr.y});
    // Skips sprites whose bounding box lies outside the viewport; merely touching its edge counts
    // as outside.
    if (maxX <= vx0 || minX >= vx1 || maxY <= vy0 || minY >= vy1) continue;
    // Texture surface pixels (y down) of the sprite's bottom-left corner, and the map's columns.
    const double sx = sr_rect.x, sy = texture->height() - sr_rect.y;
    // Each column is the target step for one texture pixel. For a rect (0, 0, 32, 64) in a texture
    // 64 high, with bl (10, 200), br (74, 200) and tl (10, 72), xx = 64 / 32 = 2 and yy = 128 / 64
    // = 2. The offset is then (10, 200 - 2 * 64) = (10, 72), where the top-left pixel lands.
    const double xx = (br.x - bl.x) / sr_rect.width, yx = (br.y - bl.y) / sr_rect.width;
    const double xy = (bl.x - tl.x) / sr_rect.height, yy = (bl.y - tl.y) / sr_rect.height;
    // A sprite scaled to nothing or seen edge-on has no invertible map; passing one to Cairo would
    // put the context in an error state and stop all later drawing on it.
    if (std::abs(xx * yy - xy * yx) < 1e-12 || !std::isfinite(xx * yy - xy * yx)) continue;
    Item item{sr,
              distance,
              {xx, yx, xy, yy, bl.x - (xx * sx + xy * sy), bl.y - (yx * sx + yy * sy)},
              false};
    // World units in floats leave a sprite meant to sit on whole pixels a little off them: within
    // a thousandth of a pixel it is put on them and drawn without filtering.
    auto near = [](double v, double to) { return std::abs(v - to) < 1e-3; };
    // An offset of 10.0004 snaps to 10, while 10.3 stays filtered. Mirrored sprites have a scale
    // of -1 and never match.
    if (near(xx, 1) && near(yy, 1) && near(xy, 0) && near(yx, 0) &&
        near(item.m[4], std::round(item.m[4])) && near(item.m[5], std::round(item.m[5]))) {
      item.m[0] = item.m[3] = 1;
      item.m[1] = item.m[2] = 0;
      item.m[4] = std::round(item.m[4]);
      item.m[5] = std::round(item.m[5]);
      item.pixelExact = true;
    }
    items_.push_back(item);
  }
  // Lower sorting orders go first, then the farther sprites; full ties stay in the order of
  // enabling.
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.sprite->sortingOrder != b.sprite->sortingOrder)
      return a.sprite->sortingOrder < b.sprite->sortingOrder;
    return a.distance > b.distance;
  });

  for (const Item& item : items_) {
    SpriteRenderer& sr = *item.sprite;
    Sprite& sprite = *sr.sprite();
    const Texture2D& texture = *sprite.texture();
    cairo_surface_t* surface = SurfaceOf(texture);
    const Color& c = sr.color;
    const bool plainColour = c.r >= 1 && c.g >= 1 && c.b >= 1;
    // The tinted copy already includes the alpha, so the drawing below must not apply it a second
    // time.
    if (!plainColour) surface = sr.TintedSurface(surface, texture);
    cairo_save(cr);
    cairo_matrix_t m;
    // item.m is in Cairo's order xx, yx, xy, yy, x0, y0. From here on, coordinates are pixels of
    // the texture surface.
    cairo_matrix_init(&m, item.m[0], item.m[1], item.m[2], item.m[3], item.m[4], item.m[5]);
    cairo_transform(cr, &m);
    // A sprite of part of its texture samples only that part, and its edges extend outwards as
    // a clamped texture's do, so filtering blends no neighbouring pixels into it.
    const Rect& sr_rect = sprite.rect();
    const double top = texture.height() - sr_rect.y - sr_rect.height;
    const bool whole = sr_rect.x <= 0 && sr_rect.y <= 0 && sr_rect.width >= texture.width() &&
                       sr_rect.height >= texture.height();
    cairo_surface_t* part = whole ? nullptr
                                  : cairo_surface_create_for_rectangle(
                                        surface, sr_rect.x, top, sr_rect.width, sr_rect.height);
    // The part is placed back at its position in the texture, so the same map and rectangle fit
    // both cases.
    cairo_set_source_surface(cr, part ? part : surface, part ? sr_rect.x : 0, part ? top : 0);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    // A sprite drawn pixel for pixel needs no filtering; anything else is filtered bilinearly
    // (Cairo's default filter also averages on downscaling, which costs far more).
    cairo_pattern_set_filter(source,
                             item.pixelExact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, sr_rect.x, top, sr_rect.width, sr_rect.height);
    // An alpha-only tint is the surface painted with that alpha; a colour tint was applied above.
    if (plainColour && c.a < 1) {
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, std::max(0.0f, c.a));
    } else {
      cairo_fill(cr);
    }
    // The pattern set as source holds its own reference, so the part can be let go before the
    // restore.
    if (part) cairo_surface_destroy(part);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Finishes pending drawing so that the pixels can be read directly.
  cairo_surface_flush(target);
}

}  // namespace hs
