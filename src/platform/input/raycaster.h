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

}  // namespace hs
