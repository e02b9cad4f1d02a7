// Raycasters answer "what is under this screen point". The event system asks them in order (the
// UI first, then what cameras show) and takes the first answer as the object the pointer is over.
#pragma once

#include <string_view>
#include <vector>

#include "platform/input/pointer_events.h"

namespace hs {

class GRoot;

class BaseRaycaster {
 public:
  virtual ~BaseRaycaster() = default;
  // Appends what lies under eventData.position, the front-most first.
  virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) = 0;
  virtual std::string_view name() const = 0;
};

// The UI root's tree: visible objects whose rectangle holds the point, the topmost first (a later
// child above an earlier one, a child above its parent). The root itself is never hit. Each hit
// gets the UI object's own scene object (UiSceneObject), made on first use.
class UiRaycaster final : public BaseRaycaster {
 public:
  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  std::string_view name() const override { return "UiRaycaster"; }

  // A screen point (pixels from the bottom-left) in the root's design units (top-left origin, y
  // down).
  static Vector2 ScreenToUi(const GRoot& root, Vector2 screen);
};

// What the screen's cameras show (the cameras of the renderer that draw into the screen, the
// highest depth first): the enabled sprite renderers whose drawn quad holds the point, the
// front-most first as the renderer draws them (higher sorting order, then nearer, then the later
// drawn). Every sprite is hit, with or without a handler: the event system looks up its parents.
class SpriteRaycaster final : public BaseRaycaster {
 public:
  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  std::string_view name() const override { return "SpriteRaycaster"; }

 private:
  std::vector<RaycastResult> hits_;  // one camera's, reused
};

// The colliders the screen's cameras look at (the highest depth first): for each camera whose
// viewport holds the point, the nearest collider (triggers too) on its ray through the point
// between its clip planes. An object hit through one camera is not hit again through another.
class ColliderRaycaster final : public BaseRaycaster {
 public:
  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  std::string_view name() const override { return "ColliderRaycaster"; }
};

}  // namespace hs
