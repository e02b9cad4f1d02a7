#include "util/camera_extension.h"

#include <cmath>

namespace hs {

bool CameraExtension::IsInView(const Camera& camera, Vector3 worldPos) {
  const Vector3 to = worldPos - camera.transform().position();
  const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
  if (!(length > 0)) return false;  // the camera's own position has no direction
  const Vector3 f = camera.forward();
  if (!((to.x * f.x + to.y * f.y + to.z * f.z) / length > 0)) return false;
  const Vector3 v = camera.WorldToViewportPoint(worldPos);
  return v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

}  // namespace hs
