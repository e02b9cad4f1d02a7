// Sprite renderers: a component that shows a sprite on its object's transform, in the plane of
// the transform's local x and y axes (facing -z), one world unit per pixelsPerUnit pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "platform/core/component_kinds.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/render/sprite.h"

namespace hs {

class SpriteRenderer : public Component {
 public:
  ~SpriteRenderer() override;

  // None once the sprite (or its texture) is destroyed.
  Sprite* sprite() const { return sprite_ && sprite_->alive() ? sprite_.get() : nullptr; }
  void set_sprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }
  const std::shared_ptr<Sprite>& sharedSprite() const { return sprite_; }

  // Multiplies the sprite's pixels (white: drawn as it is).
  Color color{1, 1, 1, 1};
  // Mirrors the sprite about its pivot.
  bool flipX = false;
  bool flipY = false;
  // Sprites draw in ascending order; within one order the farther from the camera first.
  int sortingOrder = 0;

  // The sprite's quad in the world, as it is drawn and hit: its transform's origin and three
  // corners (the fourth completes their parallelogram), from the sprite's rect, pivot, pixels per
  // unit and the flips. Drawing and the pointer's sprite raycaster both take it from here.
  struct WorldQuad {
    Vector3 origin, bottomLeft, bottomRight, topLeft;
    Quaternion rotation;
  };
  WorldQuad WorldCorners(const Sprite& sprite) const;

  // The sprite's pixels multiplied by `color`, made again when the texture or colour changed.
  cairo_surface_t* TintedSurface(cairo_surface_t* plain, const Texture2D& texture);

  void OnEnabled() override;
  void OnDisabled() override;

 private:
  std::shared_ptr<Sprite> sprite_;
  cairo_surface_t* tinted_ = nullptr;
  const Texture2D* tintedTexture_ = nullptr;
  uint64_t tintedVersion_ = 0;
  Color tintedColor_;
};

// Templates describe one by {"type": "SpriteRenderer", "fields": {"color": [1, 0, 0, 1],
// "flipX": true, "sortingOrder": 2}}; a clone shares its original's sprite, which templates
// cannot name.
bool RegisterSpriteRendererKind();
inline const bool kSpriteRendererKind = RegisterSpriteRendererKind();

}  // namespace hs
