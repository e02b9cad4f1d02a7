#include "hotfix/pointer_adapters.h"

#include "platform/platform_bindings.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

// A callback may replace itself while it runs: it runs from a copy.
void Run(const OnClickAdapter::Callback& slot, const delegate_types::PointerEvent& eventData) {
  if (!slot) return;
  auto callback = slot;
  callback(eventData);
}

}  // namespace

OnClickAdapter* OnClickAdapter::AddClick(Callback onClick) {
  onClick_ = std::move(onClick);
  return this;
}
OnClickAdapter* OnClickAdapter::AddDown(Callback onDown) {
  onDown_ = std::move(onDown);
  return this;
}
OnClickAdapter* OnClickAdapter::AddUp(Callback onUp) {
  onUp_ = std::move(onUp);
  return this;
}
OnClickAdapter* OnClickAdapter::AddEnter(Callback onEnter) {
  onEnter_ = std::move(onEnter);
  return this;
}
OnClickAdapter* OnClickAdapter::AddExit(Callback onExit) {
  onExit_ = std::move(onExit);
  return this;
}
OnClickAdapter* OnClickAdapter::AddMove(Callback onMove) {
  onMove_ = std::move(onMove);
  return this;
}

void OnClickAdapter::OnPointerMove(const delegate_types::PointerEvent& eventData) {
  Run(onMove_, eventData);
}

bool OnClickAdapter::HandlesPointerEvent(PointerEventKind kind) const {
  switch (kind) {
    case PointerEventKind::Click:
    case PointerEventKind::Down:
    case PointerEventKind::Up:
    case PointerEventKind::Enter:
    case PointerEventKind::Exit:
    case PointerEventKind::Move:
      return true;
    default:
      return false;
  }
}

void OnClickAdapter::OnPointerEvent(PointerEventKind kind,
                                    const delegate_types::PointerEvent& eventData) {
  switch (kind) {
    case PointerEventKind::Click:
      return Run(onClick_, eventData);
    case PointerEventKind::Down:
      return Run(onDown_, eventData);
    case PointerEventKind::Up:
      return Run(onUp_, eventData);
    case PointerEventKind::Enter:
      return Run(onEnter_, eventData);
    case PointerEventKind::Exit:
      return Run(onExit_, eventData);
    case PointerEventKind::Move:
      return OnPointerMove(eventData);
    default:
      return;
  }
}

OnDragAdapter* OnDragAdapter::AddBeginDrag(Callback onBegin) {
  onBegin_ = std::move(onBegin);
  return this;
}
OnDragAdapter* OnDragAdapter::AddDrag(Callback onDrag) {
  onDrag_ = std::move(onDrag);
  return this;
}
OnDragAdapter* OnDragAdapter::AddEndDrag(Callback onEnd) {
  onEnd_ = std::move(onEnd);
  return this;
}

bool OnDragAdapter::HandlesPointerEvent(PointerEventKind kind) const {
  return kind == PointerEventKind::BeginDrag || kind == PointerEventKind::Drag ||
         kind == PointerEventKind::EndDrag;
}

void OnDragAdapter::OnPointerEvent(PointerEventKind kind,
                                   const delegate_types::PointerEvent& eventData) {
  if (kind == PointerEventKind::BeginDrag) Run(onBegin_, eventData);
  if (kind == PointerEventKind::Drag) Run(onDrag_, eventData);
  if (kind == PointerEventKind::EndDrag) Run(onEnd_, eventData);
}

#define HS_POINTER_SETTER(Class, Name, what)                                                      \
  Method(#Name, [](Class& a, Class::Callback fn) { return a.Name(std::move(fn)); },               \
         {"Sets the function fn(eventData) run " what " (nil clears it); returns the component.", \
          "fn"})

void RegisterPointerAdapterBindings(script::ScriptDomain& d) {
  d.Class<OnClickAdapter, Component>(
       "OnClickAdapter",
       "A component that hands the pointer events on its object to script functions: click, "
       "down, up, enter, exit and movement (go:AddComponent(OnClickAdapter)).")
      .HS_POINTER_SETTER(OnClickAdapter, AddClick, "on a click (press and release on this object)")
      .HS_POINTER_SETTER(OnClickAdapter, AddDown, "when a pointer presses this object")
      .HS_POINTER_SETTER(OnClickAdapter, AddUp, "when the press of this object is released")
      .HS_POINTER_SETTER(OnClickAdapter, AddEnter, "when a pointer comes over this object")
      .HS_POINTER_SETTER(OnClickAdapter, AddExit, "when a pointer leaves this object")
      .HS_POINTER_SETTER(OnClickAdapter, AddMove,
                         "on each movement of a pointer over this object or one below it")
      .Method("OnPointerMove", &OnClickAdapter::OnPointerMove,
              {"Runs the move function with `eventData`, as a movement of the pointer does.",
               "eventData"});
  RegisterComponentFactory(d, "OnClickAdapter",
                           [](GameObject& g) { return g.AddComponent<OnClickAdapter>(); });

  d.Class<OnDragAdapter, Component>(
       "OnDragAdapter",
       "A component that hands the drags on its object to script functions: begin, each "
       "movement, end (go:AddComponent(OnDragAdapter)).")
      .HS_POINTER_SETTER(OnDragAdapter, AddBeginDrag, "when a drag of this object begins")
      .HS_POINTER_SETTER(OnDragAdapter, AddDrag, "on each movement of the drag")
      .HS_POINTER_SETTER(OnDragAdapter, AddEndDrag, "when the drag ends");
  RegisterComponentFactory(d, "OnDragAdapter",
                           [](GameObject& g) { return g.AddComponent<OnDragAdapter>(); });
}

#undef HS_POINTER_SETTER

}  // namespace hs
