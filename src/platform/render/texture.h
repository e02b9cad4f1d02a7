// Textures. A least type for now: captures and texture utilities fill it in later.
#pragma once

#include <string>
#include <utility>

#include "platform/core/object.h"

namespace hs {

// A 2-D texture (an engine asset).
class Texture2D : public Object {
 public:
  Texture2D() = default;
  Texture2D(std::string name, int width, int height)
      : Object(std::move(name)), width_(width), height_(height) {}
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
};

}  // namespace hs
