// A camera visibility test for the script.
#pragma once

#include "platform/core/math.h"
#include "platform/render/camera.h"

namespace hs {

class CameraExtension {
 public:
  // True when `worldPos` is in front of the camera (the direction to it makes an angle of less
  // than 90 degrees with the camera's forward axis) and its viewport point lies within 0..1 on
  // both axes; its distance is not checked against the clip planes.
  static bool IsInView(const Camera& camera, Vector3 worldPos);
};

}  // namespace hs
