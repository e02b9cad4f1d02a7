// Render targets: a texture that cameras draw into, kept as a Cairo image surface.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/core/object.h"

namespace hs {

class RenderTexture : public Object {
 public:
  // Throws std::invalid_argument for a size outside the texture bounds (kMaxTextureSide a side,
  // kMaxTexturePixels in all) or a depth other than 0, 16, 24 or 32 bits.
  RenderTexture(int width, int height, int depth = 24);
  ~RenderTexture() override;

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }

  // The pixels (premultiplied ARGB, top row first), made transparent black on first use; a
  // released texture makes them again when drawn into.
  cairo_surface_t* surface();
  bool created() const { return surface_ != nullptr; }
  // Frees the pixels; the object stays usable.
  void Release();

  // The target that ReadPixels reads from; none reads the screen. A destroyed texture reads as
  // none.
  static RenderTexture* active();
  static void set_active(RenderTexture* texture);

 private:
  int width_, height_, depth_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace hs
