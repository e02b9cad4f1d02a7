/*
 * Supplies the renderer with what it needs to draw one sprite: its place in the world and, for a
 * colour tint, a recoloured copy of its texture. Enabling and disabling enter and remove the
 * object in the current Renderer, which calls WorldCorners for each camera and TintedSurface when
 * a colour channel is below 1. The tinted copy is owned here and cached between frames. The last
 * part registers the JSON reader and writer of the component.
 */
#include "platform/render/sprite_renderer.h"

#include <algorithm>
#include <cstring>

#include "platform/render/object_refs.h"
#include "platform/render/renderer.h"

namespace hs {

SpriteRenderer::~SpriteRenderer() {
  if (tinted_) cairo_surface_destroy(tinted_);
}

void SpriteRenderer::OnEnabled() {
  Renderer::Current().AddSprite(this);
}

void SpriteRenderer::OnDisabled() {
  Renderer::Current().RemoveSprite(this);
}

// Cairo's MULTIPLY operator blends with the destination's alpha as well, which is not a tint of
// partly transparent pixels; the tinted pixels are made once per texture version and colour.
SpriteRenderer::WorldQuad SpriteRenderer::WorldCorners(const Sprite& sprite) const {
  const Transform& t = transform();
  const Rect rect = sprite.rect();
  const Vector2 pivot = sprite.pivot();
  const float ppu = sprite.pixelsPerUnit();
  // Corners are offsets from the pivot in world units: a rect 100 wide with pivot 0.5 at 100
  // pixels per unit runs from -0.5 to 0.5.
  float x0 = -pivot.x * rect.width / ppu, x1 = (1 - pivot.x) * rect.width / ppu;
  float y0 = -pivot.y * rect.height / ppu, y1 = (1 - pivot.y) * rect.height / ppu;
  // Negating mirrors about the pivot, not the centre: with pivot 0, a span of 0 to 1 becomes 0 to
  // -1. The corners keep their picture names, so bottomLeft may lie on the right, which mirrors
  // the drawn image.
  if (flipX) x0 = -x0, x1 = -x1;
  if (flipY) y0 = -y0, y1 = -y1;
  WorldQuad q;
  q.origin = t.position();
  q.rotation = t.rotation();
  const Vector3 scale = t.lossyScale();
  auto world = [&](float x, float y) {
    return q.origin + q.rotation * Vector3{x * scale.x, y * scale.y, 0};
  };
  q.bottomLeft = world(x0, y0);
  q.bottomRight = world(x1, y0);
  q.topLeft = world(x0, y1);
  return q;
}

cairo_surface_t* SpriteRenderer::TintedSurface(cairo_surface_t* plain, const Texture2D& texture) {
  const int w = cairo_image_surface_get_width(plain), h = cairo_image_surface_get_height(plain);
  // The copy is valid only for the same texture, version, colour and size; a texture whose version
  // did not change is not recoloured.
  if (tinted_ && tintedTexture_ == &texture && tintedVersion_ == texture.version() &&
      tintedColor_ == color && cairo_image_surface_get_width(tinted_) == w &&
      cairo_image_surface_get_height(tinted_) == h)
    return tinted_;
  if (!tinted_ || cairo_image_surface_get_width(tinted_) != w ||
      cairo_image_surface_get_height(tinted_) != h) {
    if (tinted_) cairo_surface_destroy(tinted_);
    tinted_ = MakeSurface(w, h).release();
  }
  // Scaling to 256 makes the shift by 8 exact at full strength: 255 * 256 >> 8 is 255, and a
  // factor of 0.5 gives 255 * 128 >> 8 = 127.
  auto unit = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 256.0f); };
  // Premultiplied: each colour channel scales by its tint times the alpha tint.
  const float a = std::clamp(color.a, 0.0f, 1.0f);
  // With red 0.5 and alpha 0.5, kr is 64, so a red byte of 200 becomes 50.
  const uint32_t ka = unit(a), kr = unit(color.r * a), kg = unit(color.g * a),
                 kb = unit(color.b * a);
  // Pending Cairo drawing must reach memory before the bytes are touched directly.
  cairo_surface_flush(plain);
  cairo_surface_flush(tinted_);
  const int ss = cairo_image_surface_get_stride(plain),
            ds = cairo_image_surface_get_stride(tinted_);
  const uint8_t* src = cairo_image_surface_get_data(plain);
  uint8_t* dst = cairo_image_surface_get_data(tinted_);
  for (int y = 0; y < h; ++y) {
    // Rows are found by stride, which may exceed 4 * w bytes.
    const auto* s = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * ss);
    auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * ds);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = s[x];
      d[x] = ((((p >> 24) & 0xff) * ka >> 8) << 24) | ((((p >> 16) & 0xff) * kr >> 8) << 16) |
             ((((p >> 8) & 0xff) * kg >> 8) << 8) | ((p & 0xff) * kb >> 8);
    }
  }
  // Tells Cairo that the pixels changed behind its back.
  cairo_surface_mark_dirty(tinted_);
  tintedTexture_ = &texture;
  tintedVersion_ = texture.version();
  tintedColor_ = color;
  return tinted_;
}

bool RegisterSpriteRendererKind() {
  return ComponentKinds::Register<SpriteRenderer>(
      "SpriteRenderer",
      [](SpriteRenderer& r, const nlohmann::json& j) {
        fields::Expect(j, {"sprite", "color", "flipX", "flipY", "sortingOrder"}, "SpriteRenderer");
        float color[4] = {r.color.r, r.color.g, r.color.b, r.color.a};
        fields::Read(j, "color", color);
        r.color = {color[0], color[1], color[2], color[3]};
        fields::Read(j, "flipX", r.flipX);
        fields::Read(j, "flipY", r.flipY);
        fields::Read(j, "sortingOrder", r.sortingOrder);
        if (auto it = j.find("sprite"); it != j.end())
          r.set_sprite(object_refs::Find<Sprite>(*it, "field 'sprite'"));
      },
      [](const SpriteRenderer& r) {
        nlohmann::json j{{"color", {r.color.r, r.color.g, r.color.b, r.color.a}},
                         {"flipX", r.flipX},
                         {"flipY", r.flipY},
                         {"sortingOrder", r.sortingOrder}};
        // The key is left out when there is no sprite, and the reader takes a missing key as no
        // change.
        if (r.sprite()) j["sprite"] = object_refs::Write(r.sharedSprite());
        return j;
      });
}

}  // namespace hs
