#include "hotfix/mono_adapters.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"

namespace hs {

namespace {
template <class T>
void Addable(script::ScriptDomain& d, const char* name) {
  RegisterComponentFactory(d, name, [](GameObject& g) { return g.AddComponent<T>(); });
}
}  // namespace

void RegisterMonoAdapterBindings(script::ScriptDomain& d) {
  using Callback = std::function<void()>;
  d.Class<BaseMonoAdapter, Component>(
       "BaseMonoAdapter",
       "Runs script functions from an object's lifecycle hooks: awake, onEnable, start, "
       "onDisable, onDestroy.")
      .StaticFunction("AddAdapater", &BaseMonoAdapter::AddAdapater,
                      {"The BaseMonoAdapter of scene object `go`, added when it has none; nil "
                       "when `go` is nil or destroyed.",
                       "go"})
      .Method("SetAwake",
              [](BaseMonoAdapter& a, Callback awake, std::optional<bool> isTrigger) {
                return a.SetAwake(std::move(awake), isTrigger.value_or(false));
              },
              {"Stores `awake` (nil clears it), run once in the component's life; with "
               "`isTrigger` true it runs at once unless it already ran. Returns the adapter.",
               "awake, isTrigger"})
      .Method("SetOnEnable",
              [](BaseMonoAdapter& a, Callback onEnable, std::optional<bool> isTrigger) {
                return a.SetOnEnable(std::move(onEnable), isTrigger.value_or(false));
              },
              {"Stores `onEnable` (nil clears it), run once per activation; with `isTrigger` true "
               "it runs at once unless it ran since the last deactivation. Returns the adapter.",
               "onEnable, isTrigger"})
      .Method("SetStart", &BaseMonoAdapter::SetStart,
              {"Stores `start` (nil clears it), run before the component's first frame. Returns "
               "the adapter.",
               "start"})
      .Method("SetOnDisable", &BaseMonoAdapter::SetOnDisable,
              {"Stores `onDisable` (nil clears it), run at each deactivation; its errors are "
               "dropped. Returns the adapter.",
               "onDisable"})
      .Method("SetOnDestroy", &BaseMonoAdapter::SetOnDestroy,
              {"Stores `onDestroy` (nil clears it), run when the component is destroyed; its "
               "errors are dropped. Returns the adapter.",
               "onDestroy"});
  d.Class<UpdateMonoAdapter, Component>("UpdateMonoAdapter",
                                        "Runs a script function in every frame's OnFrame pass.")
      .Method("SetUpdate", &UpdateMonoAdapter::SetUpdate,
              {"Stores `update` (nil clears it). Returns the adapter.", "update"});
  d.Class<LateUpdateMonoAdapter, Component>("LateUpdateMonoAdapter",
                                            "Runs a script function in every frame's late pass.")
      .Method("SetLateUpdate", &LateUpdateMonoAdapter::SetLateUpdate,
              {"Stores `lateUpdate` (nil clears it). Returns the adapter.", "lateUpdate"});
  d.Class<FixedUpdateMonoAdapter, Component>("FixedUpdateMonoAdapter",
                                             "Runs a script function in every fixed step.")
      .Method("SetFixedUpdate", &FixedUpdateMonoAdapter::SetFixedUpdate,
              {"Stores `fixedUpdate` (nil clears it). Returns the adapter.", "fixedUpdate"});
  d.Class<TriggerMonoAdapter, Component>(
       "TriggerMonoAdapter",
       "Runs script functions when a trigger volume and a collider start, go on and stop "
       "overlapping; each receives the other collider.")
      .Method(
          "SetOnTriggerEnter", &TriggerMonoAdapter::SetOnTriggerEnter,
          {"Stores `triggerEnter(other)` (nil clears it). Returns the adapter.", "triggerEnter"})
      .Method("SetOnTriggerStay", &TriggerMonoAdapter::SetOnTriggerStay,
              {"Stores `triggerStay(other)`, run once per fixed step of the overlap (nil clears "
               "it). Returns the adapter.",
               "triggerStay"})
      .Method("SetOnTriggerExit", &TriggerMonoAdapter::SetOnTriggerExit,
              {"Stores `triggerExit(other)` (nil clears it). Returns the adapter.", "triggerExit"});
  d.Class<CollisionMonoAdapter, Component>(
       "CollisionMonoAdapter",
       "Runs script functions when solid colliders start, go on and stop touching; each "
       "receives the Collision record.")
      .Method("SetOnCollisionEnter", &CollisionMonoAdapter::SetOnCollisionEnter,
              {"Stores `collisionEnter(collision)` (nil clears it). Returns the adapter.",
               "collisionEnter"})
      .Method("SetOnCollisionStay", &CollisionMonoAdapter::SetOnCollisionStay,
              {"Stores `collisionStay(collision)`, run once per fixed step of the contact (nil "
               "clears it). Returns the adapter.",
               "collisionStay"})
      .Method("SetOnCollisionExit", &CollisionMonoAdapter::SetOnCollisionExit,
              {"Stores `collisionExit(collision)` (nil clears it). Returns the adapter.",
               "collisionExit"});

  Addable<BaseMonoAdapter>(d, "BaseMonoAdapter");
  Addable<UpdateMonoAdapter>(d, "UpdateMonoAdapter");
  Addable<LateUpdateMonoAdapter>(d, "LateUpdateMonoAdapter");
  Addable<FixedUpdateMonoAdapter>(d, "FixedUpdateMonoAdapter");
  Addable<TriggerMonoAdapter>(d, "TriggerMonoAdapter");
  Addable<CollisionMonoAdapter>(d, "CollisionMonoAdapter");
}

}  // namespace hs
