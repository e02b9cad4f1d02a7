// Small scenes for pixel checks: a 20 x 20 screen and an orthographic camera on which one world
// unit is one pixel, sprites of one pixel per unit.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/core/math.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/render/sprite.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/texture.h"
#include "support/runtime_fixture.h"

namespace hs::testing {

inline std::shared_ptr<Texture2D> SolidTexture(int w, int h, Color c) {
  auto t = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel(x, y, c);
  t->Apply();
  return t;
}

// The pixel (x, y) of a surface, y from the bottom as engine screens count, unpremultiplied.
inline Color32 PixelAt(cairo_surface_t* s, int x, int y) {
  // Finishes pending drawing, so the bytes read directly below are current.
  cairo_surface_flush(s);
  const int h = cairo_image_surface_get_height(s);
  // Cairo's row 0 is the top: on a surface 20 high, y = 9 is row 10. The caller must keep x and y
  // inside the surface.
  const auto* row = cairo_image_surface_get_data(s) +
                    static_cast<size_t>(h - 1 - y) * cairo_image_surface_get_stride(s);
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  const uint32_t a = p >> 24;
  // Cairo stores colour multiplied by alpha. Half of a is added to round to the nearest: v = 64 at
  // a = 128 gives 16384 / 128 = 128. Alpha 0 yields 0 instead of a division by zero.
  auto un = [a](uint32_t v) {
    return static_cast<unsigned char>(a == 0 ? 0 : (v * 255 + a / 2) / a);
  };
  return {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), static_cast<unsigned char>(a)};
}

class RenderTest : public RuntimeTest {
 protected:
  RenderTest() { Screen::SetResolution(20, 20); }

  Camera* MakeCamera(Color background = {0, 1, 0, 1}, const char* name = "Camera") {
    GameObject* go = GameObject::Create(name);
    go->transform().set_position({0, 0, -10});
    auto* c = go->AddComponent<Camera>();
    c->orthographic = true;
    // Half the height of the view: 20 units fall on 20 pixels, and world x = 0 lies at the left
    // edge of pixel 10.
    c->orthographicSize = 10;
    c->clearFlags = CameraClearFlags::SolidColor;
    c->backgroundColor = background;
    return c;
  }

  SpriteRenderer* MakeSprite(std::shared_ptr<Texture2D> texture, Vector3 position, int order = 0) {
    GameObject* go = GameObject::Create("Sprite");
    go->transform().set_position(position);
    auto* r = go->AddComponent<SpriteRenderer>();
    // The pivot is the centre, so a texture 4 wide at x = -5 covers -7 to -3, which is pixels 3 to
    // 6.
    r->set_sprite(Sprite::Create(
        texture,
        {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
        {0.5f, 0.5f}, 1));
    r->sortingOrder = order;
    return r;
  }

  // The screen of a fresh frame.
  cairo_surface_t* Frame() {
    // ScreenFrame can hand back the picture already drawn for the current frame, so a change made
    // by a test needs a new frame to show.
    Frames(1);
    return Renderer::Current().ScreenFrame();
  }
};

inline const Color kRed{1, 0, 0, 1};
inline const Color kBlue{0, 0, 1, 1};
inline const Color kWhite{1, 1, 1, 1};
inline const Color32 kRed32{255, 0, 0, 255};
inline const Color32 kBlue32{0, 0, 255, 255};
inline const Color32 kGreen32{0, 255, 0, 255};

}  // namespace hs::testing

namespace hs {
// Lets failed comparisons print colours; the casts keep the unsigned char channels from printing
// as characters.
inline std::ostream& operator<<(std::ostream& o, Color32 c) {
  return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
}  // namespace hs
