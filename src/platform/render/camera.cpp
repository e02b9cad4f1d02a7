/*
 * Converts points between the world, a camera's viewport and the pixels of its target, and
 * connects cameras to the renderer and to templates. A world point is turned into the camera's own
 * axes, divided by the view's half height at its depth and then placed inside rect on the target;
 * the functions that go back to the world undo these steps in reverse. The target's size is that
 * of a live target texture, else the screen's, and is asked for again at each call. Enabling and
 * disabling keep up the renderer's list of cameras, which main and allCameras read.
 */
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/render/object_refs.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"

namespace hs {

namespace {

float Dot(Vector3 a, Vector3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Half the view's height at distance `depth`, in world units.
float HalfHeight(const Camera& c, float depth) {
  if (c.orthographic) return c.orthographicSize;
  // At 60 degrees and depth 10 this is tan(30 degrees) * 10, about 5.77, so the view is about 11.5
  // units high there. It is 0 at the camera and negative behind it.
  return std::tan(c.fieldOfView * 0.5f * std::numbers::pi_v<float> / 180.0f) * depth;
}

// The point in the camera's own axes (x right, y up, z forward).
Vector3 ToLocal(const Camera& c, Vector3 world) {
  const Transform& t = c.transform();
  // The position comes off before the rotation is undone, the reverse of ViewportToWorldPoint,
  // which rotates first and then adds the position. No scale takes part.
  return t.rotation().Inverse() * (world - t.position());
}

float AspectOf(const Camera& c, float width, float height) {
  const float h = c.rect.height * height;
  // A 1920x1080 target with a rect of half its width and full height gives 960 / 1080, about 0.89.
  // An empty height gives 1 instead of a division by zero.
  return h > 0 ? c.rect.width * width / h : 1.0f;
}

Vector3 ToViewport(const Camera& c, Vector3 world, float width, float height) {
  Vector3 l = ToLocal(c, world);
  const float half = HalfHeight(c, l.z);
  const float aspect = AspectOf(c, width, height);
  // With half 5 and aspect 2 the view is 20 wide and 10 high, so a local x of 5 gives 0.5 + 5 / 20
  // = 0.75 and a local y of -5 gives 0. Behind a perspective camera half is negative and the point
  // comes out mirrored; its negative z tells it apart.
  return {0.5f + l.x / (2 * half * aspect), 0.5f + l.y / (2 * half), l.z};
}

}  // namespace

RenderTexture* Camera::targetTexture() const {
  // The shared pointer can outlast the texture's destruction, so alive() is asked at each call
  // instead of trusting the pointer alone.
  return target_ && target_->alive() ? target_.get() : nullptr;
}

int Camera::targetWidth() const {
  auto* t = targetTexture();
  return t ? t->width() : Screen::width();
}

int Camera::targetHeight() const {
  auto* t = targetTexture();
  return t ? t->height() : Screen::height();
}

int Camera::pixelWidth() const {
  // The fraction is cut off: half of a 1079 pixel target is 539. aspect() works from the rect
  // without this rounding and clamping.
  return static_cast<int>(std::clamp(rect.width, 0.0f, 1.0f) * static_cast<float>(targetWidth()));
}

int Camera::pixelHeight() const {
  return static_cast<int>(std::clamp(rect.height, 0.0f, 1.0f) * static_cast<float>(targetHeight()));
}

float Camera::aspect() const {
  return AspectOf(*this, static_cast<float>(targetWidth()), static_cast<float>(targetHeight()));
}

Vector3 Camera::forward() const {
  return transform().rotation() * Vector3{0, 0, 1};
}

float Camera::Depth(Vector3 world) const {
  return Dot(world - transform().position(), forward());
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  return ToViewport(*this, world, static_cast<float>(targetWidth()),
                    static_cast<float>(targetHeight()));
}

Vector3 Camera::WorldToPixel(Vector3 world, float width, float height) const {
  return ProjectionFor(width, height).ToPixel(world);
}

// The result is a snapshot: moving the camera or changing its fields afterwards does not reach it,
// so it has to be taken again. Both half heights are filled in for either kind of camera, and
// ToPixel picks one by orthographic.
Camera::Projection Camera::ProjectionFor(float width, float height) const {
  const Transform& t = transform();
  Projection p;
  p.inverseRotation = t.rotation().Inverse();
  p.position = t.position();
  p.forward = t.rotation() * Vector3{0, 0, 1};
  p.orthographic = orthographic;
  p.halfHeightPerDepth = std::tan(fieldOfView * 0.5f * std::numbers::pi_v<float> / 180.0f);
  p.halfHeight = orthographicSize;
  p.aspect = AspectOf(*this, width, height);
  p.rect = rect;
  p.width = width;
  p.height = height;
  return p;
}

Vector3 Camera::Projection::ToPixel(Vector3 world) const {
  const Vector3 l = inverseRotation * (world - position);
  const float half = orthographic ? halfHeight : halfHeightPerDepth * l.z;
  const float vx = 0.5f + l.x / (2 * half * aspect), vy = 0.5f + l.y / (2 * half);
  // The viewport point is scaled into rect before it becomes pixels. For a 200x100 target and a
  // rect of {0.5, 0, 0.5, 1}, the view's centre lands at x = (0.5 + 0.5 * 0.5) * 200 = 150 and y =
  // 50.
  return {(rect.x + vx * rect.width) * width, (rect.y + vy * rect.height) * height, l.z};
}

float Camera::Projection::Depth(Vector3 world) const {
  return Dot(world - position, forward);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  return WorldToPixel(world, static_cast<float>(targetWidth()), static_cast<float>(targetHeight()));
}

Vector3 Camera::ViewportToWorldPoint(Vector3 v) const {
  const float half = HalfHeight(*this, v.z);
  const Vector3 local{(v.x - 0.5f) * 2 * half * aspect(), (v.y - 0.5f) * 2 * half, v.z};
  const Transform& t = transform();
  return t.position() + t.rotation() * local;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 s) const {
  const float w = static_cast<float>(targetWidth()) * rect.width;
  const float h = static_cast<float>(targetHeight()) * rect.height;
  // Undoes the placing in rect: on a 200 pixel wide target with rect.x and rect.width 0.5, pixel
  // 150 gives (150 - 100) / 100 = 0.5. A rect without area maps to the view's centre.
  const float x = w > 0 ? (s.x - rect.x * static_cast<float>(targetWidth())) / w : 0.5f;
  const float y = h > 0 ? (s.y - rect.y * static_cast<float>(targetHeight())) / h : 0.5f;
  return ViewportToWorldPoint({x, y, s.z});
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
  const Vector3 onNear = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
  if (orthographic) return {onNear, forward()};
  // Through the point one unit out rather than the near one: a near plane at 0 is the camera.
  const Vector3 d = ScreenToWorldPoint({screen.x, screen.y, 1}) - transform().position();
  // The forward part of d is 1, so its length is at least 1 and the division is by no small
  // number.
  return {onNear, d * (1 / std::sqrt(Dot(d, d)))};
}

void Camera::Render() {
  Renderer& r = Renderer::Current();
  if (RenderTexture* t = targetTexture())
    r.RenderCamera(*this, t->surface());
  else
    r.RenderCamera(*this, r.ScreenFrame());
}

Camera* Camera::main() {
  for (Camera* c : Renderer::Current().cameras())
    if (c->gameObject()->CompareTag("MainCamera")) return c;
  return nullptr;
}

// The list is returned by value, so a caller can enable or disable cameras while walking it.
std::vector<Camera*> Camera::allCameras() {
  return Renderer::Current().cameras();
}

void Camera::OnEnabled() {
  Renderer::Current().AddCamera(this);
}

void Camera::OnDisabled() {
  Renderer::Current().RemoveCamera(this);
}

bool RegisterCameraKind() {
  return ComponentKinds::Register<Camera>(
      "Camera",
      [](Camera& c, const nlohmann::json& j) {
        fields::Expect(
            j,
            {"orthographic", "orthographicSize", "fieldOfView", "nearClipPlane", "farClipPlane",
             "rect", "depth", "clearFlags", "backgroundColor", "targetTexture"},
            "Camera");
        fields::Read(j, "orthographic", c.orthographic);
        fields::Read(j, "orthographicSize", c.orthographicSize);
        fields::Read(j, "fieldOfView", c.fieldOfView);
        fields::Read(j, "nearClipPlane", c.nearClipPlane);
        fields::Read(j, "farClipPlane", c.farClipPlane);
        // The rect, the flags and the colour are read through locals that start from the camera's
        // present values, so a field that Read leaves alone keeps its value.
        float rect[4] = {c.rect.x, c.rect.y, c.rect.width, c.rect.height};
        fields::Read(j, "rect", rect);
        c.rect = {rect[0], rect[1], rect[2], rect[3]};
        fields::Read(j, "depth", c.depth);
        int flags = static_cast<int>(c.clearFlags);
        fields::Read(j, "clearFlags", flags);
        // Checked as an int before the cast, so that clearFlags holds one of the enum's four named
        // values.
        if (flags < 1 || flags > 4)
          throw std::invalid_argument(
              "field 'clearFlags' must be 1 (Skybox), 2 (SolidColor), 3 "
              "(Depth) or 4 (Nothing)");
        c.clearFlags = static_cast<CameraClearFlags>(flags);
        Color& b = c.backgroundColor;
        float color[4] = {b.r, b.g, b.b, b.a};
        fields::Read(j, "backgroundColor", color);
        b = {color[0], color[1], color[2], color[3]};
        if (auto it = j.find("targetTexture"); it != j.end())
          c.set_targetTexture(object_refs::Find<RenderTexture>(*it, "field 'targetTexture'"));
      },
      [](const Camera& c) {
        const Color& b = c.backgroundColor;
        nlohmann::json j{{"orthographic", c.orthographic},
                         {"orthographicSize", c.orthographicSize},
                         {"fieldOfView", c.fieldOfView},
                         {"nearClipPlane", c.nearClipPlane},
                         {"farClipPlane", c.farClipPlane},
                         {"rect", {c.rect.x, c.rect.y, c.rect.width, c.rect.height}},
                         {"depth", c.depth},
                         {"clearFlags", static_cast<int>(c.clearFlags)},
                         {"backgroundColor", {b.r, b.g, b.b, b.a}}};
        // targetTexture() hides a destroyed texture, so the field is then left out instead of
        // naming a dead object.
        if (RenderTexture* t = c.targetTexture())
          j["targetTexture"] = object_refs::Write(t->shared_from_this());
        return j;
      });
}

}  // namespace hs
