#include "platform/input/raycaster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/runtime.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/ui_package.h"

namespace hs {

Vector2 UiRaycaster::ScreenToUi(const GRoot& root, Vector2 screen) {
  const float scale = root.contentScaleFactor() > 0 ? root.contentScaleFactor() : 1;
  return {screen.x / scale, (static_cast<float>(root.screenHeight()) - screen.y) / scale};
}

void UiRaycaster::Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
  GRoot& root = Runtime::Current().ui().root();
  const Vector2 point = ScreenToUi(root, eventData.position);

  // A walk with its own stack (UI trees have no depth limit) that yields each object after the
  // objects drawn above it: children from the last, each subtree before its parent.
  struct Item {
    GObject* object;
    float left, top;  // the parent's top-left corner in root units
    int depth;
    bool expanded;
  };
  std::vector<Item> stack;
  auto pushChildren = [&stack](const GComponent& com, float left, float top, int depth) {
    for (int i = 0; i < com.numChildren(); ++i)
      stack.push_back({com.GetChildAt(i), left, top, depth, false});
  };
  pushChildren(root, 0, 0, 1);
  int index = 0;
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    GObject* o = item.object;
    if (!o || !o->alive() || !o->visible()) continue;
    const float left = item.left + o->x(), top = item.top + o->y();
    if (!item.expanded) {
      stack.push_back({o, item.left, item.top, item.depth, true});
      if (GComponent* com = o->asCom()) pushChildren(*com, left, top, item.depth + 1);
      continue;
    }
    if (!(point.x >= left && point.x < left + o->width() && point.y >= top &&
          point.y < top + o->height()))
      continue;
    RaycastResult r;
    r.gameObject = Ref<GameObject>(UiSceneObject(*o));
    r.uiObject = Ref<GObject>(o);
    r.module = this;
    r.index = static_cast<float>(index++);
    r.depth = item.depth;
    r.screenPosition = eventData.position;
    r.worldPosition = {point.x, point.y, 0};
    results.push_back(std::move(r));
  }
}

namespace {

// The cameras that draw into the screen, in the order their pictures lie on it: the highest
// depth first and, among equal depths, the one drawn later (over the other) first.
std::vector<Camera*> ScreenCamerasFrontFirst() {
  std::vector<Camera*> cameras;
  for (Camera* c : Renderer::Current().cameras())
    if (!c->targetTexture()) cameras.push_back(c);
  std::reverse(cameras.begin(), cameras.end());
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth > b->depth; });
  return cameras;
}

// Whether a screen point lies in the camera's part of the screen, as the renderer clips it.
bool InViewport(const Camera& c, Vector2 p, float width, float height) {
  const Rect& r = c.rect;
  const float x0 = std::clamp(r.x, 0.0f, 1.0f) * width,
              x1 = std::clamp(r.x + r.width, 0.0f, 1.0f) * width;
  const float y0 = std::clamp(r.y, 0.0f, 1.0f) * height,
              y1 = std::clamp(r.y + r.height, 0.0f, 1.0f) * height;
  return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

}  // namespace

void SpriteRaycaster::Raycast(const PointerEventData& eventData,
                              std::vector<RaycastResult>& results) {
  const float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
  const Vector2 p = eventData.position;
  const auto& sprites = Renderer::Current().sprites();
  int index = 0;
  for (Camera* camera : ScreenCamerasFrontFirst()) {
    if (!InViewport(*camera, p, W, H)) continue;
    const bool perspective = !camera->orthographic;
    const Camera::Projection projection = camera->ProjectionFor(W, H);
    hits_.clear();
    // The renderer's draw order is its list order, stably sorted: walking the list backwards
    // and sorting stably the other way gives what lies in front first.
    for (auto it = sprites.rbegin(); it != sprites.rend(); ++it) {
      SpriteRenderer* sr = *it;
      Sprite* sprite = sr->sprite();
      if (!sprite || !sprite->texture()) continue;
      const SpriteRenderer::WorldQuad quad = sr->WorldCorners(*sprite);
      const float distance = projection.Depth(quad.origin);
      if (distance < camera->nearClipPlane || distance > camera->farClipPlane) continue;
      // The quad as the renderer draws it: three corners projected, the fourth their
      // parallelogram's.
      const Vector3 wbl = quad.bottomLeft, wbr = quad.bottomRight, wtl = quad.topLeft;
      const Vector3 bl = projection.ToPixel(wbl), br = projection.ToPixel(wbr),
                    tl = projection.ToPixel(wtl);
      if (perspective && !(bl.z > 0 && br.z > 0 && tl.z > 0)) continue;
      // p = bl + u (br - bl) + v (tl - bl), inside for u and v in [0, 1].
      const double ax = br.x - bl.x, ay = br.y - bl.y, bx = tl.x - bl.x, by = tl.y - bl.y;
      const double det = ax * by - bx * ay;
      if (!(std::abs(det) >= 1e-12) || !std::isfinite(det)) continue;
      const double px = p.x - bl.x, py = p.y - bl.y;
      const double u = (px * by - bx * py) / det, v = (ax * py - px * ay) / det;
      if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) continue;
      RaycastResult r;
      r.gameObject = Ref<GameObject>(sr->gameObject());
      r.module = this;
      r.distance = distance;
      r.sortingOrder = sr->sortingOrder;
      r.depth = static_cast<int>(camera->depth);
      r.screenPosition = p;
      r.worldPosition =
          wbl + (wbr - wbl) * static_cast<float>(u) + (wtl - wbl) * static_cast<float>(v);
      r.worldNormal = quad.rotation * Vector3{0, 0, -1};
      hits_.push_back(std::move(r));
    }
    std::stable_sort(hits_.begin(), hits_.end(),
                     [](const RaycastResult& a, const RaycastResult& b) {
                       if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
                       return a.distance < b.distance;
                     });
    for (auto& r : hits_) {
      r.index = static_cast<float>(index++);
      results.push_back(std::move(r));
    }
  }
}

void ColliderRaycaster::Raycast(const PointerEventData& eventData,
                                std::vector<RaycastResult>& results) {
  // No world: no collider was ever enabled, and asking would make one.
  if (!PhysicsWorld::TryCurrent()) return;
  const float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
  const Vector2 p = eventData.position;
  const size_t first = results.size();
  int index = 0;
  for (Camera* camera : ScreenCamerasFrontFirst()) {
    if (!InViewport(*camera, p, W, H)) continue;
    const Ray ray = camera->ScreenPointToRay({p.x, p.y, 0});
    // From the near plane to the far one, measured along the ray.
    const Vector3 f = camera->forward();
    const float along = ray.direction.x * f.x + ray.direction.y * f.y + ray.direction.z * f.z;
    const float length = (camera->farClipPlane - camera->nearClipPlane) / along;
    bool finite = std::isfinite(length) && length > 0;
    for (float c : {ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y,
                    ray.direction.z})
      finite = finite && std::isfinite(c);
    if (!finite) continue;
    const auto hit = Physics::Raycast(ray.origin, ray.direction, length);
    if (!hit) continue;
    Collider* collider = hit->collider.get();
    GameObject* go = collider ? collider->gameObject() : nullptr;
    if (!go) continue;
    const bool seen =
        std::any_of(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(),
                    [go](const RaycastResult& r) { return r.gameObject.get() == go; });
    if (seen) continue;
    RaycastResult r;
    r.gameObject = Ref<GameObject>(go);
    r.module = this;
    r.distance = camera->Depth(hit->point);  // along the view axis, as a sprite's
    r.index = static_cast<float>(index++);
    r.depth = static_cast<int>(camera->depth);
    r.screenPosition = p;
    r.worldPosition = hit->point;
    r.worldNormal = hit->normal;
    results.push_back(std::move(r));
  }
}

}  // namespace hs
