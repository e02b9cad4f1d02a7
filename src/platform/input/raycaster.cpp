#include "platform/input/raycaster.h"

#include <utility>

#include "platform/core/runtime.h"
#include "platform/input/ui_scene_objects.h"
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

}  // namespace hs
