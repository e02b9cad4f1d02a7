// Sprites: a rectangle of a texture with a pivot and a scale from pixels to world units.
#pragma once

#include <memory>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/render/texture.h"

namespace hs {

class Sprite : public Object {
 public:
  // `rect` in texture pixels (bottom-left origin) must lie inside the texture with a positive
  // size; `pivot` is a fraction of the rect (0.5, 0.5 its centre); `pixelsPerUnit` is positive
  // and finite. Throws std::invalid_argument otherwise.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                        Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100);

  // None once the texture is destroyed.
  Texture2D* texture() const { return texture_ && texture_->alive() ? texture_.get() : nullptr; }
  Rect rect() const { return rect_; }
  Vector2 pivot() const { return pivot_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }

  Sprite() = default;  // use Create

 private:
  std::shared_ptr<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
  float pixelsPerUnit_ = 100;
};

}  // namespace hs
