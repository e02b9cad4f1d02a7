#include "hotfix/mono_adapters.h"

#include <utility>

namespace hs {

namespace {

void RunQuietly(const std::function<void()>& fn) noexcept {
  if (!fn) return;
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace

// ---- BaseMonoAdapter ------------------------------------------------------------------------

BaseMonoAdapter* BaseMonoAdapter::AddAdapater(GameObject* go) {
  if (!go || !go->alive()) return nullptr;
  if (auto* existing = go->GetComponent<BaseMonoAdapter>()) return existing;
  return go->AddComponent<BaseMonoAdapter>();
}

BaseMonoAdapter* BaseMonoAdapter::SetAwake(Callback awake, bool isTrigger) {
  awake_ = std::move(awake);
  if (awake_ && isTrigger && !awaked_) {
    awaked_ = true;
    // A copy: the callback may replace itself.
    auto run = awake_;
    run();
  }
  return this;
}

BaseMonoAdapter* BaseMonoAdapter::SetOnEnable(Callback onEnable, bool isTrigger) {
  onEnable_ = std::move(onEnable);
  if (onEnable_ && isTrigger && !onEnabled_) {
    onEnabled_ = true;
    auto run = onEnable_;
    run();
  }
  return this;
}

BaseMonoAdapter* BaseMonoAdapter::SetStart(Callback start) {
  start_ = std::move(start);
  return this;
}

BaseMonoAdapter* BaseMonoAdapter::SetOnDisable(Callback onDisable) {
  onDisable_ = std::move(onDisable);
  return this;
}

BaseMonoAdapter* BaseMonoAdapter::SetOnDestroy(Callback onDestroy) {
  onDestroy_ = std::move(onDestroy);
  return this;
}

void BaseMonoAdapter::OnCreated() {
  if (awaked_ || !awake_) return;
  awaked_ = true;
  auto run = awake_;
  run();
}

void BaseMonoAdapter::OnEnabled() {
  if (!onEnable_ || onEnabled_) return;
  onEnabled_ = true;
  auto run = onEnable_;
  run();
}

void BaseMonoAdapter::OnFirstFrame() {
  if (!start_) return;
  auto run = start_;
  run();
}

void BaseMonoAdapter::OnDisabled() {
  onEnabled_ = false;
  auto run = onDisable_;
  RunQuietly(run);
}

void BaseMonoAdapter::OnDestroyed() {
  auto run = onDestroy_;
  RunQuietly(run);
}

// ---- Per-frame adapters ---------------------------------------------------------------------

UpdateMonoAdapter* UpdateMonoAdapter::SetUpdate(std::function<void()> update) {
  update_ = std::move(update);
  return this;
}

void UpdateMonoAdapter::OnFrame() {
  if (!update_) return;
  auto run = update_;
  run();
}

LateUpdateMonoAdapter* LateUpdateMonoAdapter::SetLateUpdate(std::function<void()> lateUpdate) {
  lateUpdate_ = std::move(lateUpdate);
  return this;
}

void LateUpdateMonoAdapter::OnLateFrame() {
  if (!lateUpdate_) return;
  auto run = lateUpdate_;
  run();
}

FixedUpdateMonoAdapter* FixedUpdateMonoAdapter::SetFixedUpdate(std::function<void()> fixedUpdate) {
  fixedUpdate_ = std::move(fixedUpdate);
  return this;
}

void FixedUpdateMonoAdapter::OnFixedStep() {
  if (!fixedUpdate_) return;
  auto run = fixedUpdate_;
  run();
}

// ---- Physics adapters -----------------------------------------------------------------------

namespace {
template <class Fn, class Arg>
void Run(const Fn& fn, Arg&& arg) {
  if (!fn) return;
  auto run = fn;  // the callback may replace itself
  run(std::forward<Arg>(arg));
}
}  // namespace

TriggerMonoAdapter* TriggerMonoAdapter::SetOnTriggerEnter(Callback triggerEnter) {
  triggerEnter_ = std::move(triggerEnter);
  return this;
}
TriggerMonoAdapter* TriggerMonoAdapter::SetOnTriggerStay(Callback triggerStay) {
  triggerStay_ = std::move(triggerStay);
  return this;
}
TriggerMonoAdapter* TriggerMonoAdapter::SetOnTriggerExit(Callback triggerExit) {
  triggerExit_ = std::move(triggerExit);
  return this;
}
void TriggerMonoAdapter::OnOverlapEnter(Collider& other) {
  Run(triggerEnter_, &other);
}
void TriggerMonoAdapter::OnOverlapStay(Collider& other) {
  Run(triggerStay_, &other);
}
void TriggerMonoAdapter::OnOverlapExit(Collider& other) {
  Run(triggerExit_, &other);
}

CollisionMonoAdapter* CollisionMonoAdapter::SetOnCollisionEnter(Callback collisionEnter) {
  collisionEnter_ = std::move(collisionEnter);
  return this;
}
CollisionMonoAdapter* CollisionMonoAdapter::SetOnCollisionStay(Callback collisionStay) {
  collisionStay_ = std::move(collisionStay);
  return this;
}
CollisionMonoAdapter* CollisionMonoAdapter::SetOnCollisionExit(Callback collisionExit) {
  collisionExit_ = std::move(collisionExit);
  return this;
}
void CollisionMonoAdapter::OnContactEnter(const Collision& collision) {
  Run(collisionEnter_, collision);
}
void CollisionMonoAdapter::OnContactStay(const Collision& collision) {
  Run(collisionStay_, collision);
}
void CollisionMonoAdapter::OnContactExit(const Collision& collision) {
  Run(collisionExit_, collision);
}

}  // namespace hs
