#include "util/camera_extension_bindings.h"

#include <stdexcept>

#include "platform/script/bind.h"
#include "util/camera_extension.h"

namespace hs {

void RegisterCameraExtensionBindings(script::ScriptDomain& d) {
  d.Class<CameraExtension>("CameraExtension", "A camera visibility test.")
      .StaticFunction(
          "IsInView",
          [](Camera* camera, Vector3 worldPos) {
            if (!camera) throw std::invalid_argument("CameraExtension.IsInView: no camera");
            return CameraExtension::IsInView(*camera, worldPos);
          },
          {"True when `worldPos` lies in front of the camera and inside its view (viewport 0..1 "
           "on x and y); the distance is not checked.",
           "camera, worldPos"});
}

}  // namespace hs
