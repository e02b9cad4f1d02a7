// The event system: its pointer input module turns pointer actions into pointer events on the
// objects the raycasters find, and hands them to the handler components of those objects.
//
// Each action (down, move, up of a pointer at a screen position) is raycast: the raycasters answer
// in order (the UI first, then the cameras' sprites, then their colliders), and the first result is
// the object the pointer is over. Then, as the engines' pointer input modules do:
// - enter and exit go to each object the pointer comes over or leaves, and to the objects above
//   it up to the one it shares with the previous (the mouse's left pointer and touches hover; a
//   touch leaves everything at its release);
// - move goes to every hovered object when a hovering pointer moved;
// - down goes to the first object up from the hit that handles it (else the first that handles
//   click takes the press), up to the pressed object at the release, click when the release is
//   over the object that handles click and that object was pressed; consecutive clicks on one
//   object within kClickInterval seconds of unscaled time count up clickCount;
// - the first object up from the hit that handles drag takes the drag: begin once the pointer is
//   pixelDragThreshold pixels from the press, then drag on each move and end at the release. A
//   drag that another object takes releases the press (up, and no click).
// Events bubble up parents: a scene object's transform parents, a UI object's UI parents' own
// scene objects (ui_scene_objects.h).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/input/input_replay.h"
#include "platform/input/pointer_events.h"
#include "platform/input/pointer_source.h"
#include "platform/input/raycaster.h"

namespace hs {

class EventSystem {
 public:
  // Clicks closer than this in unscaled seconds, on the same object, count as one series.
  static constexpr double kClickInterval = 0.3;

  // The runtime's event system, made on first use with the UI, sprite and collider raycasters in
  // that order; making it installs the input pass of the frame loop.
  static EventSystem& current();

  EventSystem();
  EventSystem(const EventSystem&) = delete;
  EventSystem& operator=(const EventSystem&) = delete;

  // Pixels a pointer must move from its press before a drag begins.
  int pixelDragThreshold() const { return pixelDragThreshold_; }
  // Throws std::invalid_argument below 0.
  void set_pixelDragThreshold(int pixels);

  // The raycasters, asked in this order.
  const std::vector<std::shared_ptr<BaseRaycaster>>& raycasters() const { return raycasters_; }
  void AddRaycaster(std::shared_ptr<BaseRaycaster> raycaster);
  bool RemoveRaycaster(const BaseRaycaster* raycaster);
  // Every raycaster's answer for eventData.position, in raycaster order.
  void RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results);

  // The queue the window (and the replay) fill; the input pass drains it.
  PointerSource& source() { return source_; }
  // A replay whose actions go into the queue in their frames.
  void SetReplay(std::vector<PointerAction> actions);
  // Every drained action is written here too.
  void SetRecorder(std::unique_ptr<ReplayRecorder> recorder);

  // The input pass, once per frame before the frame hooks: the replay's actions of this frame
  // go into the queue, the queue's actions of this frame are processed in order, and the scene
  // objects of disposed UI objects are destroyed.
  void Update();
  // Processes one action now (what a script or test injects). An id out of range is refused
  // with std::invalid_argument.
  void Process(const PointerAction& action);

  // The record of a pointer that has acted, or none.
  std::shared_ptr<PointerEventData> PointerData(int pointerId) const;
  // Whether that pointer is over an object of a raycaster.
  bool IsPointerOverGameObject(int pointerId = kMousePointerLeft) const;

  // The engine's event execution: Execute runs the handlers of `kind` on `go` itself (true when
  // it has one); GetEventHandler finds the first object up from `go` that has one;
  // ExecuteHierarchy runs that one's. A handler that throws is logged and the others run.
  static bool Execute(GameObject* go, PointerEventKind kind,
                      const std::shared_ptr<PointerEventData>& eventData);
  static GameObject* GetEventHandler(GameObject* go, PointerEventKind kind);
  static GameObject* ExecuteHierarchy(GameObject* go, PointerEventKind kind,
                                      const std::shared_ptr<PointerEventData>& eventData);
  // Where an event bubbles from `go`: a UI object's scene object goes on with the nearest UI
  // parent that has one, another object with its transform parent.
  static GameObject* EventParent(GameObject& go);

 private:
  struct Pointer {
    std::shared_ptr<PointerEventData> data;
    bool down = false;
  };
  void HandleEnterExit(const std::shared_ptr<PointerEventData>& data, GameObject* newEnter);
  void ProcessPress(const std::shared_ptr<PointerEventData>& data, GameObject* current);
  void ProcessRelease(const std::shared_ptr<PointerEventData>& data, GameObject* current);
  void ProcessDrag(const std::shared_ptr<PointerEventData>& data);

  int pixelDragThreshold_ = 10;
  std::vector<std::shared_ptr<BaseRaycaster>> raycasters_;
  std::vector<RaycastResult> results_;  // reused by every action
  std::map<int, Pointer> pointers_;
  PointerSource source_;
  std::vector<PointerAction> replay_;
  size_t replayNext_ = 0;
  std::unique_ptr<ReplayRecorder> recorder_;
};

}  // namespace hs
