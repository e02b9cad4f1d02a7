/*
 * Turns pointer actions into handler calls on scene objects. Once per frame the input pass moves
 * due replay actions into the queue, drains it, records the batch and hands each action to
 * Process, which scripts may also call directly. Process raycasts the position, updates the
 * pointer's shared record and sends enter, exit, press, drag or release events through Execute,
 * looking for handlers upward along EventParent. Handlers run in the middle of these steps and may
 * inject actions or destroy objects, so lists are copied before they are walked and targets are
 * read again from the record.
 */
#include "platform/input/event_system.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/ui/ui_package.h"

namespace hs {

namespace {

// A handler that injects actions from inside a handler nests Process calls; a handler that does
// it on every event would otherwise nest without end.
constexpr int kMaxNestedActions = 8;
// Counts the Process calls open on this thread. A destructor takes each one off again, so an
// exception leaving Process restores the depth too.
thread_local int nestedActions = 0;

// Touches, with ids from 0 up, fall through to Left.
InputButton ButtonOf(int pointerId) {
  if (pointerId == kMousePointerRight) return InputButton::Right;
  if (pointerId == kMousePointerMiddle) return InputButton::Middle;
  return InputButton::Left;
}

// The mouse's left pointer and touches hover; the other mouse buttons only press and drag.
bool Hovers(int pointerId) {
  return pointerId == kMousePointerLeft || pointerId >= 0;
}

// The press target changes as in the engines: the one it replaces becomes the last press, which
// the next press compares with to count clicks.
void SetPress(PointerEventData& data, GameObject* press) {
  // Setting the same target again must not touch lastPress. After A is pressed and released,
  // pointerPress is none and lastPress is A; the next press has to compare with lastPress before
  // its own SetPress moves that none into it.
  if (data.pointerPress.get() == press) return;
  data.lastPress = data.pointerPress;
  data.pointerPress = Ref<GameObject>(press);
}

// Null unless the component is enabled, implements IPointerHandler and says it handles this kind.
IPointerHandler* HandlerOf(Component& c, PointerEventKind kind) {
  if (!c.isActiveAndEnabled()) return nullptr;
  auto* h = dynamic_cast<IPointerHandler*>(&c);
  return h && h->HandlesPointerEvent(kind) ? h : nullptr;
}

// An inactive object counts as having no handler, so the search for one passes it by and goes on
// to its parent. Execute applies the same test.
bool HasHandler(const GameObject& go, PointerEventKind kind) {
  if (!go.alive() || !go.activeInHierarchy()) return false;
  for (const auto& c : go.components())
    if (HandlerOf(*c, kind)) return true;
  return false;
}

}  // namespace

const char* PointerEventName(PointerEventKind kind) {
  switch (kind) {
    case PointerEventKind::Enter:
      return "OnPointerEnter";
    case PointerEventKind::Exit:
      return "OnPointerExit";
    case PointerEventKind::Down:
      return "OnPointerDown";
    case PointerEventKind::Up:
      return "OnPointerUp";
    case PointerEventKind::Click:
      return "OnPointerClick";
    case PointerEventKind::Move:
      return "OnPointerMove";
    case PointerEventKind::BeginDrag:
      return "OnBeginDrag";
    case PointerEventKind::Drag:
      return "OnDrag";
    case PointerEventKind::EndDrag:
      return "OnEndDrag";
  }
  return "";
}

EventSystem& EventSystem::current() {
  return Runtime::Current().State<EventSystem>();
}

// The order decides who wins: Process takes the first of the joined results, so a UI hit beats a
// sprite hit whatever their distances.
EventSystem::EventSystem() {
  raycasters_.push_back(std::make_shared<UiRaycaster>());
  raycasters_.push_back(std::make_shared<SpriteRaycaster>());
  raycasters_.push_back(std::make_shared<ColliderRaycaster>());
  // The pass looks the system up each frame and holds no pointer to this object, so it does
  // nothing when the runtime has no event system.
  Runtime::Current().player().SetInputPass([] {
    if (auto* es = Runtime::Current().TryState<EventSystem>()) es->Update();
  });
}

void EventSystem::set_pixelDragThreshold(int pixels) {
  // Zero is allowed and lets a drag begin at the first movement.
  if (pixels < 0)
    throw std::invalid_argument("EventSystem.pixelDragThreshold must not be negative");
  pixelDragThreshold_ = pixels;
}

void EventSystem::AddRaycaster(std::shared_ptr<BaseRaycaster> raycaster) {
  // RaycastAll calls each entry without a null check, so none is refused here.
  if (!raycaster) throw std::invalid_argument("AddRaycaster: the raycaster is none");
  raycasters_.push_back(std::move(raycaster));
}

bool EventSystem::RemoveRaycaster(const BaseRaycaster* raycaster) {
  // Removes each entry with this pointer, also when it was added twice; true when at least one
  // went.
  return std::erase_if(raycasters_, [raycaster](const auto& r) { return r.get() == raycaster; }) >
         0;
}

void EventSystem::RaycastAll(const PointerEventData& eventData,
                             std::vector<RaycastResult>& results) {
  // On a copy: a raycaster may be added or removed while one answers.
  auto raycasters = raycasters_;
  // Results are appended in raycaster order and not sorted across raycasters. The copy also keeps
  // a raycaster alive while it answers, even if it is removed meanwhile.
  for (const auto& r : raycasters) r->Raycast(eventData, results);
}

void EventSystem::SetReplay(std::vector<PointerAction> actions) {
  // Replaces the running replay, dropping what it has not played yet; the position must restart
  // with it because it indexes the new list.
  replay_ = std::move(actions);
  replayNext_ = 0;
}

void EventSystem::SetRecorder(std::unique_ptr<ReplayRecorder> recorder) {
  // Passing none ends the recording: the old recorder's destructor closes its file.
  recorder_ = std::move(recorder);
}

void EventSystem::Update() {
  const int64_t frame = Runtime::Current().player().time().frameCount;
  // Stops at the first action of a later frame, so the list must be in frame order. At frame 12,
  // actions for 10 and 12 both go in, stamped 12, and one for 13 waits.
  while (replayNext_ < replay_.size() && replay_[replayNext_].frame <= frame) {
    PointerAction a = replay_[replayNext_++];
    a.frame = frame;
    source_.Push(a);
  }
  std::vector<PointerAction> due = source_.Drain(frame);
  for (auto& a : due) a.frame = frame;  // a late action belongs to the frame that runs it
  // Written before processing and with the frame that really runs it, so a failing handler costs
  // the recording nothing. Actions given straight to Process do not pass here.
  if (recorder_) recorder_->Write(due);
  for (const auto& a : due) {
    // Caught for each action, so one that fails does not stop the rest of the frame's batch.
    try {
      Process(a);
    } catch (const std::exception& e) {
      Log::LogError(std::string("pointer ") + PointerActionName(a.kind) + " of frame " +
                    std::to_string(frame) + ": " + e.what());
    }
  }
  // Runs after the actions, so UI objects disposed by this frame's handlers are covered in the
  // same pass.
  CollectUiSceneObjects();
}

std::shared_ptr<PointerEventData> EventSystem::PointerData(int pointerId) const {
  auto it = pointers_.find(pointerId);
  // A touch's entry is erased at its release, so its id gives none again afterwards.
  return it == pointers_.end() ? nullptr : it->second.data;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  auto data = PointerData(pointerId);
  // HandleEnterExit sets pointerEnter, and Process calls it for hovering pointers, so -2 and -3
  // answer false even over an object.
  return data && data->pointerEnter.get() != nullptr;
}

void EventSystem::Process(const PointerAction& action) {
  if (!IsValidPointerId(action.pointerId))
    throw std::invalid_argument("pointer " + std::to_string(action.pointerId) +
                                " is not -1, -2, -3 (mouse buttons) or 0 to 9 (touches)");
  // With eight calls open, the ninth throws into the handler that made it. The check precedes the
  // increment, so a refused call leaves the depth alone.
  if (nestedActions >= kMaxNestedActions)
    throw std::logic_error("pointer actions injected from pointer handlers nest deeper than " +
                           std::to_string(kMaxNestedActions));
  struct Nesting {
    Nesting() { ++nestedActions; }
    ~Nesting() { --nestedActions; }
  } nesting;

  auto& pointer = pointers_[action.pointerId];
  if (!pointer.data) {
    pointer.data = std::make_shared<PointerEventData>();
    pointer.data->pointerId = action.pointerId;
    pointer.data->button = ButtonOf(action.pointerId);
    // Starting at the action's own position makes the first delta zero instead of a jump from the
    // origin.
    pointer.data->position = action.position;
  }
  // Handlers may inject actions of the same pointer: keep this one's record.
  std::shared_ptr<PointerEventData> data = pointer.data;
  data->delta = {action.position.x - data->position.x, action.position.y - data->position.y};
  data->position = action.position;

  results_.clear();
  RaycastAll(*data, results_);
  // The first hit is copied into the record before handlers run, because a nested action refills
  // results_.
  data->pointerCurrentRaycast = results_.empty() ? RaycastResult{} : results_.front();
  GameObject* current = data->pointerCurrentRaycast.gameObject.get();
  const bool hovers = Hovers(action.pointerId);

  switch (action.kind) {
    case PointerActionKind::Down:
      // A source that lost a release: the earlier press ends first.
      if (pointer.down) ProcessRelease(data, current);
      if (hovers) HandleEnterExit(data, current);
      // Looked up again, because a handler run just above may have lifted this touch and erased
      // the entry `pointer` refers to.
      pointers_[action.pointerId].down = true;
      ProcessPress(data, current);
      break;
    case PointerActionKind::Move:
      if (hovers) {
        HandleEnterExit(data, current);
        if (data->IsPointerMoving()) {
          auto hovered = data->hovered;
          for (auto& h : hovered) Execute(h.get(), PointerEventKind::Move, data);
        }
      }
      if (pointers_[action.pointerId].down) ProcessDrag(data);
      break;
    case PointerActionKind::Up:
      // A release without a press sends no events, though the record's position and raycast are
      // already updated.
      if (!pointer.down) break;
      // Cleared before the handlers run, so an Up injected by one of them finds the pointer
      // released and does not release it twice.
      pointers_[action.pointerId].down = false;
      ProcessRelease(data, current);
      if (action.pointerId >= 0) {
        // A lifted touch is over nothing.
        HandleEnterExit(data, nullptr);
        pointers_.erase(action.pointerId);
      } else if (hovers) {
        HandleEnterExit(data, current);
      }
      break;
  }
}

void EventSystem::ProcessPress(const std::shared_ptr<PointerEventData>& data, GameObject* current) {
  data->eligibleForClick = true;
  data->delta = {};
  data->dragging = false;
  // Set again at each press before the down handler runs, so a handler that turns it off affects
  // this press alone.
  data->useDragThreshold = true;
  data->pressPosition = data->position;
  data->pointerPressRaycast = data->pointerCurrentRaycast;

  // The press target is found, and the click counted, before the down handler runs, so that it
  // sees this press's count.
  GameObject* downHandler = GetEventHandler(current, PointerEventKind::Down);
  GameObject* pressed =
      downHandler ? downHandler : GetEventHandler(current, PointerEventKind::Click);
  const double now = Runtime::Current().player().time().unscaledTime;
  // Time runs from press to press. Presses of one object at 1.0, 1.2 and 1.45 count 1, 2, 3; a gap
  // of 0.3 or more starts again at 1.
  if (pressed == data->lastPress.get() && now - data->clickTime < kClickInterval)
    ++data->clickCount;
  else
    data->clickCount = 1;
  data->clickTime = now;
  if (downHandler) Execute(downHandler, PointerEventKind::Down, data);
  SetPress(*data, pressed);
  data->rawPointerPress = Ref<GameObject>(current);
  // The drag target may differ from the press target: a button inside a draggable list takes the
  // press while the list takes the drag.
  data->pointerDrag = Ref<GameObject>(GetEventHandler(current, PointerEventKind::Drag));
}

void EventSystem::ProcessRelease(const std::shared_ptr<PointerEventData>& data,
                                 GameObject* current) {
  Execute(data->pointerPress.get(), PointerEventKind::Up, data);
  GameObject* clickHandler = GetEventHandler(current, PointerEventKind::Click);
  // Read after the up handlers, which may have destroyed the object. If a child took the press by
  // handling Down and its parent handles Click, the two differ and no click is sent.
  GameObject* pressed = data->pointerPress.get();
  if (pressed && pressed == clickHandler && data->eligibleForClick)
    Execute(pressed, PointerEventKind::Click, data);
  data->eligibleForClick = false;
  SetPress(*data, nullptr);
  data->rawPointerPress = nullptr;
  // The press is cleared by now, but dragging is still true while the end-drag handlers run.
  if (data->dragging) Execute(data->pointerDrag.get(), PointerEventKind::EndDrag, data);
  data->dragging = false;
  data->pointerDrag = nullptr;
}

void EventSystem::ProcessDrag(const std::shared_ptr<PointerEventData>& data) {
  if (!data->IsPointerMoving() || !data->pointerDrag.get()) return;
  if (!data->dragging) {
    const float dx = data->position.x - data->pressPosition.x;
    const float dy = data->position.y - data->pressPosition.y;
    const float threshold = static_cast<float>(pixelDragThreshold_);
    // Compares squares and so needs no root. With a threshold of 10, an offset of (6, 8) gives 100
    // and begins the drag, while (6, 7) gives 85 and does not. The offset is from the press, so
    // small moves add up.
    if (!data->useDragThreshold || dx * dx + dy * dy >= threshold * threshold) {
      Execute(data->pointerDrag.get(), PointerEventKind::BeginDrag, data);
      data->dragging = true;
    }
  }
  if (!data->dragging) return;
  // The drag takes over the press of another object.
  if (data->pointerPress.get() != data->pointerDrag.get()) {
    Execute(data->pointerPress.get(), PointerEventKind::Up, data);
    data->eligibleForClick = false;
    SetPress(*data, nullptr);
    data->rawPointerPress = nullptr;
  }
  // The move that begins a drag gets here too, so BeginDrag is followed by a Drag for the same
  // action.
  Execute(data->pointerDrag.get(), PointerEventKind::Drag, data);
}

void EventSystem::HandleEnterExit(const std::shared_ptr<PointerEventData>& data,
                                  GameObject* newEnter) {
  GameObject* oldEnter = data->pointerEnter.get();
  // A destroyed old object reads as null here while its parents may still be in hovered, so
  // everything listed is exited and the new chain is entered from scratch.
  if (!newEnter || !oldEnter) {
    auto hovered = std::move(data->hovered);
    data->hovered.clear();
    for (auto& h : hovered) Execute(h.get(), PointerEventKind::Exit, data);
    if (!newEnter) {
      data->pointerEnter = nullptr;
      return;
    }
    oldEnter = nullptr;
  }
  if (oldEnter == newEnter) return;

  // The object both chains share, and what lies above it, stay entered.
  std::unordered_set<const GameObject*> above;
  // Moving from button A to button B in one panel finds the panel as common: A exits, B enters,
  // and the panel gets neither event.
  for (GameObject* t = newEnter; t; t = EventParent(*t)) above.insert(t);
  GameObject* common = nullptr;
  for (GameObject* t = oldEnter; t; t = EventParent(*t))
    if (above.contains(t)) {
      common = t;
      break;
    }
  for (GameObject* t = oldEnter; t && t != common;) {
    // The parent is taken first, since the handler may destroy or move t.
    GameObject* parent = EventParent(*t);
    std::erase_if(data->hovered, [t](const Ref<GameObject>& h) { return h.get() == t; });
    Execute(t, PointerEventKind::Exit, data);
    t = parent;
  }
  // Set between the two walks: exit handlers still see the old object, enter handlers see the new
  // one.
  data->pointerEnter = Ref<GameObject>(newEnter);
  for (GameObject* t = newEnter; t && t != common;) {
    GameObject* parent = EventParent(*t);
    data->hovered.push_back(Ref<GameObject>(t));
    Execute(t, PointerEventKind::Enter, data);
    t = parent;
  }
  std::erase_if(data->hovered, [](const Ref<GameObject>& h) { return !h.get(); });
}

bool EventSystem::Execute(GameObject* go, PointerEventKind kind,
                          const std::shared_ptr<PointerEventData>& eventData) {
  // Null is accepted, so callers can pass a Ref's object without checking it.
  if (!go || !go->alive() || !go->activeInHierarchy()) return false;
  // On a copy: a handler may add or destroy components.
  auto components = go->components();
  bool handled = false;
  for (const auto& c : components) {
    IPointerHandler* h = HandlerOf(*c, kind);
    if (!h) continue;
    handled = true;
    // Reset before each handler and not read here, so marking an event used does not keep it from
    // the next handler.
    eventData->used = false;
    try {
      h->OnPointerEvent(kind, eventData);
    } catch (const std::exception& e) {
      Log::LogError(std::string("Unhandled error in ") + PointerEventName(kind) + " of '" +
                    go->name() + "': " + e.what());
    }
  }
  return handled;
}

GameObject* EventSystem::GetEventHandler(GameObject* go, PointerEventKind kind) {
  for (GameObject* t = go; t; t = EventParent(*t))
    if (HasHandler(*t, kind)) return t;
  return nullptr;
}

GameObject* EventSystem::ExecuteHierarchy(GameObject* go, PointerEventKind kind,
                                          const std::shared_ptr<PointerEventData>& eventData) {
  GameObject* handler = GetEventHandler(go, kind);
  if (handler) Execute(handler, kind, eventData);
  return handler;
}

GameObject* EventSystem::EventParent(GameObject& go) {
  if (const GObject* ui = UiObjectOf(go)) {
    // UI parents without a scene object of their own are skipped. When none has one, bubbling ends
    // here and does not go on to the transform parent.
    for (const GObject* p = ui->parent(); p; p = p->parent())
      if (GameObject* own = FindUiSceneObject(*p)) return own;
    return nullptr;
  }
  Transform* parent = go.transform().parent();
  return parent ? parent->gameObject() : nullptr;
}

}  // namespace hs
