// The renderer: draws the frames someone looks at, on the CPU with Cairo.
//
// Nothing is drawn until someone asks for a frame (the window, a screenshot, ReadPixels of the
// screen, a capture): ScreenFrame renders the current frame on its first call and returns the
// same surface on later calls, so a headless run costs nothing for pictures. A frame is the
// cameras that draw into textures, then those that draw into the screen, each in ascending depth,
// then the overlays (the UI, the GUI labels) in ascending order.
//
// A sprite is drawn through the projected positions of three of its corners as an affine map:
// exact for an orthographic camera and, with a perspective camera, for sprites parallel to the
// view plane; a tilted sprite seen in perspective is drawn as the parallelogram through those
// corners.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace hs {

class Camera;
class SpriteRenderer;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A premultiplied ARGB image surface; throws std::runtime_error when Cairo cannot make it.
SurfacePtr MakeSurface(int width, int height);

class Renderer {
 public:
  using Overlay = std::function<void(cairo_t* cr, int width, int height)>;

  // The GUI labels are an overlay of every renderer (order 200).
  Renderer();
  // The current runtime's renderer, made on first use.
  static Renderer& Current();

  // A pass drawn over the cameras, in ascending `order` (equal orders in the order added), with
  // the frame's size in pixels. Returns an id for RemoveOverlay.
  int AddOverlay(int order, Overlay draw);
  void RemoveOverlay(int id);

  // The screen of the current frame, rendered on the first call in a frame (and again once the
  // frame reaches its present passes, so that what is shown has this frame's GUI). Valid until
  // the next frame renders.
  cairo_surface_t* ScreenFrame();
  // The current frame at `scale` times the screen size, rendered anew into a surface of its own.
  SurfacePtr RenderScreen(int scale);
  // Draws what the camera sees into `target` (its viewport follows the surface's size).
  void RenderCamera(Camera& camera, cairo_surface_t* target);

  // How many frames were rendered: tests see that frames nobody asks for cost nothing.
  int64_t framesRendered() const { return framesRendered_; }

  // The enabled cameras and sprite renderers, in the order they were enabled.
  const std::vector<Camera*>& cameras() const { return cameras_; }
  void AddCamera(Camera* camera) { cameras_.push_back(camera); }
  void RemoveCamera(Camera* camera);
  const std::vector<SpriteRenderer*>& sprites() const { return sprites_; }
  void AddSprite(SpriteRenderer* sprite) { sprites_.push_back(sprite); }
  void RemoveSprite(SpriteRenderer* sprite);

 private:
  void Render(cairo_surface_t* screen);

  struct Pass {
    int order;
    int id;
    Overlay draw;
  };
  std::vector<Pass> overlays_;
  int nextOverlayId_ = 0;
  std::vector<Camera*> cameras_;
  std::vector<SpriteRenderer*> sprites_;
  SurfacePtr screen_;
  int64_t screenFrame_ = -1;  // the frame the screen surface holds
  bool screenPresented_ = false;
  int64_t framesRendered_ = 0;
  // Reused by every camera render: the sprites one camera draws, with their sort keys.
  struct Item {
    SpriteRenderer* sprite;
    float distance;
    double m[6];      // the affine map from texture surface pixels to target pixels
    bool pixelExact;  // one texture pixel on one target pixel
  };
  std::vector<Item> items_;
};

}  // namespace hs
