// Cameras: a component that looks along its transform's forward axis (+z) and draws the scene's
// sprites into the screen or into its target texture.
//
// Viewport coordinates run from (0, 0) at the bottom left of the camera's view to (1, 1) at the
// top right, z being the distance in front of the camera along its forward axis; screen points
// are pixels of the target from its bottom-left corner. Orthographic: orthographicSize is half
// the view's height in world units. Perspective: fieldOfView is the vertical angle in degrees.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/component_kinds.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/render/render_texture.h"

namespace hs {

// A half-line from `origin` along `direction` (of length 1).
struct Ray {
  Vector3 origin;
  Vector3 direction;
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class CameraClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Component {
 public:
  bool orthographic = false;
  float orthographicSize = 5;
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  // The part of the target the camera draws into, in fractions of the target (bottom-left origin).
  Rect rect{0, 0, 1, 1};
  // Cameras draw in ascending depth: a higher one draws over a lower one.
  float depth = 0;
  // Skybox clears as SolidColor does (there is no sky); Depth and Nothing keep what is there.
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.192157f, 0.301961f, 0.474510f, 0};

  // The texture it draws into; none draws into the screen. A destroyed texture reads as none.
  RenderTexture* targetTexture() const;
  void set_targetTexture(std::shared_ptr<RenderTexture> texture) { target_ = std::move(texture); }

  // The size in pixels of the target the camera draws into (its texture's, else the screen's).
  int targetWidth() const;
  int targetHeight() const;
  // The camera's part of the target in pixels, and its width over its height.
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  Vector3 forward() const;
  Vector3 WorldToViewportPoint(Vector3 world) const;
  Vector3 ViewportToWorldPoint(Vector3 viewport) const;
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  // The ray from the near clip plane through a screen point (its z is ignored): along the
  // forward axis for an orthographic camera, away from the camera's position in perspective.
  Ray ScreenPointToRay(Vector3 screen) const;
  // WorldToScreenPoint for a target of `width` x `height` pixels.
  Vector3 WorldToPixel(Vector3 world, float width, float height) const;
  // The distance of a world point in front of the camera, along its forward axis.
  float Depth(Vector3 world) const;

  // The camera's placement and projection taken once, for many points: each point of the camera's
  // own functions walks its transform's parents again.
  struct Projection {
    Quaternion inverseRotation;
    Vector3 position, forward;
    bool orthographic = false;
    float halfHeightPerDepth = 0;  // perspective: tan(fieldOfView / 2)
    float halfHeight = 0;          // orthographic: orthographicSize
    float aspect = 1;
    Rect rect;
    float width = 0, height = 0;
    // WorldToPixel and Depth, as the camera computes them.
    Vector3 ToPixel(Vector3 world) const;
    float Depth(Vector3 world) const;
  };
  Projection ProjectionFor(float width, float height) const;

  // Draws the scene's sprites now into the camera's target (the screen's frame surface when it
  // has none, see Renderer::ScreenFrame).
  void Render();

  // The first enabled camera on an object tagged "MainCamera", or none.
  static Camera* main();
  // The enabled cameras (on active objects), in the order they were enabled.
  static std::vector<Camera*> allCameras();

  void OnEnabled() override;
  void OnDisabled() override;

 private:
  std::shared_ptr<RenderTexture> target_;
};

// Templates describe a camera by its fields, e.g. {"type": "Camera", "fields":
// {"orthographic": true, "orthographicSize": 10.8, "backgroundColor": [0, 0, 0, 1]}}; a clone
// shares its original's target texture, which templates cannot name.
bool RegisterCameraKind();
inline const bool kCameraKind = RegisterCameraKind();

}  // namespace hs
