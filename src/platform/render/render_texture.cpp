/*
 * Keeps a render target's pixels in a Cairo image surface with a lazy life: the constructor only
 * checks size and depth, surface() allocates on demand, and Release() frees the pixels until
 * surface() is next called. The active target is a slot in the current runtime's state, not a
 * global.
 */
#include "platform/render/render_texture.h"

#include <stdexcept>
#include <string>

#include "platform/core/runtime.h"
#include "platform/render/texture.h"

namespace hs {

namespace {

struct ActiveTarget {
  Ref<RenderTexture> texture;
};

}  // namespace

RenderTexture::RenderTexture(int width, int height, int depth)
    : width_(width), height_(height), depth_(depth) {
  // The product is taken in 64 bits, so two large sides cannot overflow an int before the
  // comparison.
  if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide ||
      int64_t{width} * height > kMaxTexturePixels)
    throw std::invalid_argument("RenderTexture: size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is outside 1 to " +
                                std::to_string(kMaxTextureSide) + " a side or above " +
                                std::to_string(kMaxTexturePixels) + " pixels");
  if (depth != 0 && depth != 16 && depth != 24 && depth != 32)
    throw std::invalid_argument("RenderTexture: depth must be 0, 16, 24 or 32 bits, got " +
                                std::to_string(depth));
}

RenderTexture::~RenderTexture() {
  Release();
}

cairo_surface_t* RenderTexture::surface() {
  if (!surface_) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // Cairo reports failure through an error surface, not null. Resetting the pointer keeps
    // created() false and lets a later call try again.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
      throw std::runtime_error("RenderTexture: out of memory for " + std::to_string(width_) + "x" +
                               std::to_string(height_) + " pixels");
    }
  }
  return surface_;
}

void RenderTexture::Release() {
  if (surface_) cairo_surface_destroy(surface_);
  // Null marks the pixels as gone, so the destructor's Release after an earlier one frees nothing
  // twice.
  surface_ = nullptr;
}

RenderTexture* RenderTexture::active() {
  return Runtime::Current().State<ActiveTarget>().texture.get();
}

void RenderTexture::set_active(RenderTexture* texture) {
  Runtime::Current().State<ActiveTarget>().texture = Ref<RenderTexture>(texture);
}

}  // namespace hs
