#include "util/camera_extension.h"

#include <gtest/gtest.h>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

class CameraExtensionTest : public testing::RuntimeTest {};

TEST_F(CameraExtensionTest, InViewNeedsTheFrontAndTheViewport) {
  GameObject* go = GameObject::Create("Camera");
  auto* cam = go->AddComponent<Camera>();
  for (bool ortho : {false, true}) {
    cam->orthographic = ortho;
    cam->orthographicSize = 5;
    struct Case {
      Vector3 point;
      bool inView;
    };
    const Case cases[] = {
        {{0, 0, 10}, true},
        {{0, 0, 5000}, true},   // beyond the far plane: depth is not checked
        {{0, 0, 0.01f}, true},  // nearer than the near plane
        // Behind: the orthographic viewport of (0, 0, -10) is (0.5, 0.5), the perspective one
        // flips into 0..1 as well, and still it is not in view.
        {{0, 0, -10}, false},
        {{1, 1, -10}, false},
        {{0, 0, 0}, false},  // the camera's own position
        {{0, 50, 10}, false},
        {{-50, 0, 10}, false},
    };
    for (const Case& c : cases) {
      Vector3 v = cam->WorldToViewportPoint(c.point);
      if (c.point.z < 0 && c.point.x == 0) {
        EXPECT_GE(v.x, 0);
        EXPECT_LE(v.x, 1);
      }
      EXPECT_EQ(CameraExtension::IsInView(*cam, c.point), c.inView)
          << ortho << " " << c.point.x << "," << c.point.y << "," << c.point.z;
    }
  }
  // Turned round, the camera sees what was behind it.
  go->transform().set_eulerAngles({0, 180, 0});
  EXPECT_TRUE(CameraExtension::IsInView(*cam, {0, 0, -10}));
  EXPECT_FALSE(CameraExtension::IsInView(*cam, {0, 0, 10}));
}

}  // namespace
}  // namespace hs
