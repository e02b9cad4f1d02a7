/*
 * Builds sprites through one checked factory, so that the drawing code can divide by the rect's
 * sides and by pixelsPerUnit without testing them again.
 */
#include "platform/render/sprite.h"

#include <cmath>
#include <stdexcept>

namespace hs {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
  if (!texture || !texture->alive()) throw std::invalid_argument("Sprite.Create: no texture");
  // A rect that ends exactly on the texture's edge is inside: x 32 and width 32 fit a texture 64
  // wide. NaN fails these comparisons and is refused.
  const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                      rect.x + rect.width <= static_cast<float>(texture->width()) &&
                      rect.y + rect.height <= static_cast<float>(texture->height());
  if (!inside)
    throw std::invalid_argument("Sprite.Create: the rectangle must lie inside the " +
                                std::to_string(texture->width()) + "x" +
                                std::to_string(texture->height()) + " texture");
  if (!std::isfinite(pivot.x) || !std::isfinite(pivot.y))
    throw std::invalid_argument("Sprite.Create: the pivot must be finite");
  // Written as a negated test so that NaN is refused along with zero and negatives.
  if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit))
    throw std::invalid_argument("Sprite.Create: pixelsPerUnit must be positive and finite");
  auto sprite = std::make_shared<Sprite>();
  sprite->set_name(texture->name());
  sprite->texture_ = std::move(texture);
  sprite->rect_ = rect;
  sprite->pivot_ = pivot;
  sprite->pixelsPerUnit_ = pixelsPerUnit;
  return sprite;
}

}  // namespace hs
