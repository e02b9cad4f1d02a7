// Components through which script code takes the event system's pointer events on a scene
// object: OnClickAdapter (click, down, up, enter, exit, and movement over the object) and
// OnDragAdapter (begin, drag and end of a drag). Each stores one callback per event kind; a
// setter replaces it (none clears it) and returns the component. Errors of a callback are not
// caught here: the event system logs them and goes on.
#pragma once

#include <functional>
#include <memory>

#include "hotfix/delegate_table.h"
#include "platform/core/scene.h"
#include "platform/input/pointer_events.h"

namespace hs {

namespace script {
class ScriptDomain;
}

class OnClickAdapter final : public Component, public IPointerHandler {
 public:
  using Callback = std::function<void(delegate_types::PointerEvent)>;

  OnClickAdapter* AddClick(Callback onClick);
  OnClickAdapter* AddDown(Callback onDown);
  OnClickAdapter* AddUp(Callback onUp);
  OnClickAdapter* AddEnter(Callback onEnter);
  OnClickAdapter* AddExit(Callback onExit);
  OnClickAdapter* AddMove(Callback onMove);
  // Runs onMove with `eventData`; the event system calls it for each movement of a pointer over
  // the object (or an object below it).
  void OnPointerMove(const delegate_types::PointerEvent& eventData);

  bool HandlesPointerEvent(PointerEventKind kind) const override;
  void OnPointerEvent(PointerEventKind kind,
                      const delegate_types::PointerEvent& eventData) override;

 private:
  Callback onClick_, onDown_, onUp_, onEnter_, onExit_, onMove_;
};

class OnDragAdapter final : public Component, public IPointerHandler {
 public:
  using Callback = OnClickAdapter::Callback;

  OnDragAdapter* AddBeginDrag(Callback onBegin);
  OnDragAdapter* AddDrag(Callback onDrag);
  OnDragAdapter* AddEndDrag(Callback onEnd);

  bool HandlesPointerEvent(PointerEventKind kind) const override;
  void OnPointerEvent(PointerEventKind kind,
                      const delegate_types::PointerEvent& eventData) override;

 private:
  Callback onBegin_, onDrag_, onEnd_;
};

// The two classes, added with go:AddComponent(OnClickAdapter).
void RegisterPointerAdapterBindings(script::ScriptDomain& d);

}  // namespace hs
