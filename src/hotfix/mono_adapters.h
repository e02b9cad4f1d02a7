// The hook adapters: small components that a script attaches to a scene object to have its own
// functions called from the engine's hooks. Each kind of hook has its own component, so an object
// carries only the hooks it needs.
#pragma once

#include <functional>

#include "platform/core/scene.h"
#include "platform/physics/physics.h"

namespace hs {

// The lifecycle set. The engine runs OnCreated and OnEnabled while the component is being added,
// before a script can store its callbacks: SetAwake and SetOnEnable with `isTrigger` run theirs
// at once when their hook has not yet run one. Each flag is set before its callback runs, so a
// callback that fails is not retried.
class BaseMonoAdapter final : public Component {
 public:
  using Callback = std::function<void()>;

  // The adapter of `go`, added when it has none; none for none or a destroyed object.
  static BaseMonoAdapter* AddAdapater(GameObject* go);

  BaseMonoAdapter* SetAwake(Callback awake, bool isTrigger);
  BaseMonoAdapter* SetOnEnable(Callback onEnable, bool isTrigger);
  BaseMonoAdapter* SetStart(Callback start);
  BaseMonoAdapter* SetOnDisable(Callback onDisable);
  BaseMonoAdapter* SetOnDestroy(Callback onDestroy);

  bool awaked() const { return awaked_; }
  bool onEnabled() const { return onEnabled_; }

  void OnCreated() override;
  void OnEnabled() override;
  void OnFirstFrame() override;
  // Errors of onDisable and onDestroy are dropped: a failing script handler must not disturb
  // deactivation or destruction.
  void OnDisabled() override;
  void OnDestroyed() override;

 private:
  Callback awake_;
  bool awaked_ = false;
  Callback onEnable_;
  bool onEnabled_ = false;
  Callback start_;
  Callback onDisable_;
  Callback onDestroy_;
};

class UpdateMonoAdapter final : public Component {
 public:
  UpdateMonoAdapter* SetUpdate(std::function<void()> update);
  void OnFrame() override;

 private:
  std::function<void()> update_;
};

class LateUpdateMonoAdapter final : public Component {
 public:
  LateUpdateMonoAdapter* SetLateUpdate(std::function<void()> lateUpdate);
  void OnLateFrame() override;

 private:
  std::function<void()> lateUpdate_;
};

class FixedUpdateMonoAdapter final : public Component {
 public:
  FixedUpdateMonoAdapter* SetFixedUpdate(std::function<void()> fixedUpdate);
  void OnFixedStep() override;

 private:
  std::function<void()> fixedUpdate_;
};

// Overlaps of trigger volumes: each callback receives the other collider.
class TriggerMonoAdapter final : public Component {
 public:
  using Callback = std::function<void(Collider*)>;
  TriggerMonoAdapter* SetOnTriggerEnter(Callback triggerEnter);
  TriggerMonoAdapter* SetOnTriggerStay(Callback triggerStay);
  TriggerMonoAdapter* SetOnTriggerExit(Callback triggerExit);
  void OnOverlapEnter(Collider& other) override;
  void OnOverlapStay(Collider& other) override;
  void OnOverlapExit(Collider& other) override;

 private:
  Callback triggerEnter_, triggerStay_, triggerExit_;
};

// Contacts of solid colliders: each callback receives the collision record.
class CollisionMonoAdapter final : public Component {
 public:
  using Callback = std::function<void(Collision)>;
  CollisionMonoAdapter* SetOnCollisionEnter(Callback collisionEnter);
  CollisionMonoAdapter* SetOnCollisionStay(Callback collisionStay);
  CollisionMonoAdapter* SetOnCollisionExit(Callback collisionExit);
  void OnContactEnter(const Collision& collision) override;
  void OnContactStay(const Collision& collision) override;
  void OnContactExit(const Collision& collision) override;

 private:
  Callback collisionEnter_, collisionStay_, collisionExit_;
};

namespace script {
class ScriptDomain;
}
// The adapter classes, addable with go:AddComponent(T); Component must be registered first.
void RegisterMonoAdapterBindings(script::ScriptDomain& d);

}  // namespace hs
