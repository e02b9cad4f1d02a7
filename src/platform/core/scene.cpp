/*
 * Keeps a tree of scene objects with their components, computes world placement from local values,
 * and runs component hooks as objects appear, change activity and die. Transforms hold the parent
 * and child links, while the scene's object list, or the root of an asset tree, owns the objects
 * behind the raw pointers. An activity change first refreshes the cached flags of the subtree and
 * then runs hooks, so hooks read the new state. Destruction marks objects dead and runs their
 * hooks; Collect unlinks and frees them later, once no walk is in progress.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

// The pending objects of a walk over a hierarchy: hierarchies may be deeper than the call stack,
// so no walk recurses. The first entries live inline, so walking a small tree allocates nothing.
template <class T, size_t Inline = 32>
class WalkStack {
 public:
  bool empty() const { return size_ == 0; }
  void push(T value) {
    // With Inline at 32, the 33rd entry is the first to go to overflow_. The choice depends on
    // size_ alone, so push and pop agree on where an entry lives.
    if (size_ < Inline)
      inline_[size_] = value;
    else
      overflow_.push_back(value);
    ++size_;
  }
  T pop() {
    // The stack must not be empty: size_ is unsigned and would wrap. Popping the 33rd entry brings
    // size_ to 32, which is not below Inline, so the value comes from overflow_.
    --size_;
    if (size_ < Inline) return inline_[size_];
    T value = overflow_.back();
    overflow_.pop_back();
    return value;
  }

 private:
  // Not initialised; only slots below size_ hold values that may be read.
  std::array<T, Inline> inline_;
  std::vector<T> overflow_;
  size_t size_ = 0;
};

}  // namespace

// Holds removals from the lists back until the outermost walk over the scene ends.
class Scene::Iteration {
 public:
  explicit Iteration(Scene& scene) : scene_(scene) { ++scene_.iterating_; }
  ~Iteration() {
    // Walks nest when a hook starts another one. Only the outermost brings the count to zero, and
    // it collects only if a Collect was put off meanwhile.
    if (--scene_.iterating_ == 0 && scene_.collectPending_) scene_.Collect();
  }
  // A copy would lower the count twice for one raise and let Collect run inside a walk.
  Iteration(const Iteration&) = delete;
  Iteration& operator=(const Iteration&) = delete;

 private:
  Scene& scene_;
};

// ---- Component ------------------------------------------------------------------------------

Component::~Component() = default;

// An error in a hook is logged and does not stop the frame, as in any game engine.
void Component::RunHook(void (Component::*hook)(), const char* hookName) {
  try {
    (this->*hook)();
  } catch (const std::exception& e) {
    Log::LogError(std::string("Unhandled error in ") + hookName + " of '" + name() +
                  "': " + e.what());
  }
}

Transform& Component::transform() const {
  if (!owner_) throw std::logic_error("component is not attached to a scene object");
  return owner_->transform();
}

bool Component::isActiveAndEnabled() const {
  return alive() && enabled_ && owner_ && owner_->alive() && owner_->activeInHierarchy();
}

// The flag changes even while the object is inactive, but hooks run only when it is active;
// otherwise PropagateActive runs OnEnabled when the object is activated. enabledHook_ records that
// OnEnabled has run with no OnDisabled since, which keeps the two in pairs.
void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!alive() || !owner_ || !owner_->activeInHierarchy()) return;
  if (enabled && !enabledHook_) {
    // Set before the hook runs: an OnEnabled that calls SetEnabled(false) then finds the pair open
    // and gets its OnDisabled.
    enabledHook_ = true;
    RunHook(&Component::OnEnabled, "OnEnabled");
  } else if (!enabled && enabledHook_) {
    enabledHook_ = false;
    RunHook(&Component::OnDisabled, "OnDisabled");
  }
}

std::shared_ptr<Coroutine> Component::StartCoroutine(std::shared_ptr<IEnumerator> routine) {
  if (!routine) throw std::invalid_argument("StartCoroutine: routine is none");
  // Deactivating the object or destroying the component stops its routines, so none may start in
  // those states. SetEnabled(false) blocks new ones but does not itself stop those already
  // started.
  if (!isActiveAndEnabled())
    throw std::logic_error("StartCoroutine: component '" + name() + "' is not active");
  return Runtime::Current().player().StartCoroutine(*this, std::move(routine));
}

void Component::StopCoroutine(const std::shared_ptr<Coroutine>& c) {
  Runtime::Current().player().StopCoroutine(c);
}

void Component::StopAllCoroutines() {
  Runtime::Current().player().StopCoroutines(*this);
}

// ---- Transform ------------------------------------------------------------------------------

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) throw std::out_of_range("Transform.GetChild: bad index");
  return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(std::string_view childName) const {
  // Looks at direct children only. Dead ones remain in the list until Collect, hence the liveness
  // check.
  for (auto* c : children_)
    if (c->gameObject()->alive() && c->gameObject()->name() == childName) return c;
  return nullptr;
}

namespace {
// Source of placement stamps: a new stamp is higher than those given before on the same thread, so
// stamps compare meaningfully only within one thread.
thread_local uint64_t placementClock = 0;
}  // namespace

void Transform::Touch() {
  stamp_ = ++placementClock;
  if (watcher_) watcher_->PlacementChanged();
}

// The highest stamp on the way to the root, so moving an ancestor changes the result for its
// descendants without visiting them. With this object at 3 and its parent at 5 the result is 5; a
// further change to either gives a number above both.
uint64_t Transform::worldPlacementStamp() const {
  uint64_t s = stamp_;
  for (auto* p = parent_; p; p = p->parent_) s = std::max(s, p->stamp_);
  return s;
}

// Multiplies the scales axis by axis and leaves rotations out: a local (2, 2, 2) under a parent
// scale of (1, 3, 1) gives (2, 6, 2).
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (auto* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->localScale_);
  return s;
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  // The parent's rotation goes on the left because it applies after the child's; quaternion
  // products do not commute.
  for (auto* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

// Goes up one level at a time, applying scale, then rotation, then offset. This object's own scale
// and rotation do not move its origin, so the walk starts at the parent. A local x of 1 under an
// unrotated parent at x 10 with scale 2 gives 10 + 2 * 1 = 12.
Vector3 Transform::position() const {
  Vector3 v = localPosition_;
  for (auto* p = parent_; p; p = p->parent_)
    v = p->localPosition_ + p->localRotation_ * Vector3::Scale(p->localScale_, v);
  return v;
}

void Transform::set_rotation(Quaternion world) {
  // Solves world = parent * local for the local rotation. Normalizing keeps rounding errors from
  // building up over repeated sets.
  localRotation_ =
      parent_ ? (parent_->rotation().Inverse() * world).Normalized() : world.Normalized();
  Touch();
}

void Transform::set_position(Vector3 world) {
  Touch();
  if (!parent_) {
    localPosition_ = world;
    return;
  }
  // Undoes the parent's offset, then its rotation, then its accumulated scale. For an unrotated
  // parent at x 10 with scale 2, a world x of 12 leaves 2, and 2 / 2 gives a local x of 1.
  Vector3 rel = parent_->rotation().Inverse() * (world - parent_->position());
  Vector3 s = parent_->lossyScale();
  // A parent flattened to zero on an axis has no inverse there; the local value becomes 0 instead
  // of infinity or NaN.
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  localPosition_ = {div(rel.x, s.x), div(rel.y, s.y), div(rel.z, s.z)};
}

void Transform::Translate(Vector3 by, Space space) {
  set_position(position() + (space == Space::Self ? TransformDirection(by) : by));
}

void Transform::Rotate(Vector3 eulerAngles, Space space) {
  Quaternion turn = Quaternion::Euler(eulerAngles);
  // A turn about the object's own axes multiplies on the right of its local rotation; a turn about
  // the world axes multiplies on the left of its world rotation.
  if (space == Space::Self)
    set_localRotation(localRotation_ * turn);
  else
    set_rotation(turn * rotation());
}

void Transform::Rotate(Vector3 axis, float degrees, Space space) {
  Quaternion turn = Quaternion::AngleAxis(degrees, axis);
  if (space == Space::Self)
    set_localRotation(localRotation_ * turn);
  else
    set_rotation(turn * rotation());
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
  Vector3 d = target - position();
  // A target closer than about 0.00001 units gives no usable direction, so the rotation is left as
  // it is.
  if (d.sqrMagnitude() < 1e-10f) return;
  set_rotation(Quaternion::LookRotation(d, worldUp));
}

Vector3 Transform::TransformPoint(Vector3 local) const {
  Vector3 v = local;
  // Starts at this object, unlike position(), because its own scale and rotation do act on a point
  // in its space.
  for (const Transform* t = this; t; t = t->parent_)
    v = t->localPosition_ + t->localRotation_ * Vector3::Scale(t->localScale_, v);
  return v;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  // Undo the root's placement first, then each one down to this object, without recursion.
  std::vector<const Transform*> chain;
  for (const Transform* t = this; t; t = t->parent_) chain.push_back(t);
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  Vector3 v = world;
  // Example without rotation: a root at x 10 with scale 2 and this object at local x 1 with scale
  // 1 turn world 13 into 1.5 and then 0.5. An axis with zero scale yields 0.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Transform& t = **it;
    Vector3 r = t.localRotation_.Inverse() * (v - t.localPosition_);
    v = {div(r.x, t.localScale_.x), div(r.y, t.localScale_.y), div(r.z, t.localScale_.z)};
  }
  return v;
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// Moves this object to the end of the new parent's children, or of the scene roots when the parent
// is null. The checks come before any change, so a refused call leaves the tree as it was.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->gameObject()->isAsset() != gameObject()->isAsset())
    throw std::invalid_argument(
        "SetParent: a scene object and an asset object cannot be parented "
        "to each other");
  // Only an object with children can have the new parent below it; a leaf skips the walk up
  // from the new parent, which keeps building deep trees leaf by leaf linear.
  for (auto* p = parent; p; p = children_.empty() ? nullptr : p->parent_)
    if (p == this) throw std::invalid_argument("SetParent: the new parent is inside this object");
  // Activity and world placement both depend on the old parent, so they are read before the link
  // changes.
  bool wasActive = gameObject()->activeInHierarchy();
  Vector3 worldPos, worldScale;
  Quaternion worldRot;
  if (worldPositionStays) {
    worldPos = position();
    worldRot = rotation();
    worldScale = lossyScale();
  }
  // Siblings() follows parent_: called before the assignment it gives the list to leave, after it
  // the list to join. It is null for an asset with no parent, which is in no list.
  if (auto* from = Siblings()) std::erase(*from, this);
  parent_ = parent;
  Touch();
  if (auto* to = Siblings()) to->push_back(this);
  gameObject()->UpdateHierarchyActive();
  if (worldPositionStays) {
    set_position(worldPos);
    set_rotation(worldRot);
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    // Picks the local scale that restores the old world scale: 6 under a parent scale of 2 becomes
    // 3.
    localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
  }
  // Hooks run last, when links, activity flags and placement already have their final values.
  gameObject()->PropagateActive(wasActive);
}

std::vector<Transform*>* Transform::Siblings() const {
  if (parent_) return &parent_->children_;
  if (!gameObject() || gameObject()->isAsset()) return nullptr;
  return &Runtime::Current().scene().roots_;
}

int Transform::GetSiblingIndex() const {
  auto* list = Siblings();
  if (!list) return 0;
  auto it = std::find(list->begin(), list->end(), this);
  // An object that is in no list, or not yet in its list, also reads as 0.
  return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

void Transform::SetAsFirstSibling() {
  auto* list = Siblings();
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), this);
  // Rotating keeps the order of the others: moving C first turns A, B, C into C, A, B.
  if (it != list->end()) std::rotate(list->begin(), it, it + 1);
}

void Transform::SetAsLastSibling() {
  auto* list = Siblings();
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), this);
  // The mirror case: moving A last turns A, B, C into B, C, A.
  if (it != list->end()) std::rotate(it, it + 1, list->end());
}

// ---- GameObject -----------------------------------------------------------------------------

GameObject::GameObject() = default;

GameObject* GameObject::Create(std::string name) {
  auto go = std::make_shared<GameObject>();
  go->set_name(std::move(name));
  GameObject* raw = go.get();
  // The scene takes ownership here; the caller gets a plain pointer that is good until Collect
  // frees the object.
  Runtime::Current().scene().Add(go);
  auto t = std::make_shared<Transform>();
  raw->transform_ = t.get();
  raw->Attach(std::move(t));
  Runtime::Current().scene().roots_.push_back(raw->transform_);
  return raw;
}

std::shared_ptr<GameObject> GameObject::CreateAsset(std::string name) {
  auto go = std::make_shared<GameObject>();
  go->set_name(std::move(name));
  // Set before Attach, so activeInHierarchy() is false and the transform gets no hooks. The scene
  // never lists the object; the returned pointer owns it.
  go->asset_ = true;
  auto t = std::make_shared<Transform>();
  go->transform_ = t.get();
  go->Attach(std::move(t));
  return go;
}

GameObject* GameObject::CreateAssetChild(std::string name) {
  if (!asset_) throw std::logic_error("CreateAssetChild: '" + this->name() + "' is a scene object");
  auto child = CreateAsset(std::move(name));
  GameObject* raw = child.get();
  raw->transform_->SetParent(transform_, false);
  // The root of the asset tree owns the parts at whatever depth they sit, so a part lives as long
  // as that root's object.
  transform_->root()->gameObject()->assetParts_.push_back(std::move(child));
  return raw;
}

GameObject* GameObject::Find(std::string_view name) {
  return Runtime::Current().scene().Find(name);
}

bool GameObject::activeInHierarchy() const {
  // The cached flag is kept up for assets and dead objects too, but is masked here: neither counts
  // as active.
  return alive() && !asset_ && hierarchyActive_;
}

// After a change of this object's own flag or of its parent: a subtree whose top keeps its value
// keeps it all through, so only what changes is walked.
void GameObject::UpdateHierarchyActive() {
  WalkStack<GameObject*> pending;
  pending.push(this);
  while (!pending.empty()) {
    GameObject* go = pending.pop();
    Transform* parent = go->transform_ ? go->transform_->parent_ : nullptr;
    // Reads the parent's cached flag, which is already current because parents are handled before
    // their children.
    bool value = go->activeSelf_ && (!parent || parent->gameObject()->hierarchyActive_);
    if (value == go->hierarchyActive_) continue;
    go->hierarchyActive_ = value;
    if (go->transform_)
      for (auto* child : go->transform_->children_) pending.push(child->gameObject());
  }
}

Component* GameObject::Attach(std::shared_ptr<Component> component) {
  if (!alive()) throw std::logic_error("AddComponent: scene object '" + name() + "' is destroyed");
  if (component->owner_) throw std::logic_error("AddComponent: component is already attached");
  component->owner_ = this;
  if (component->name().empty()) component->set_name(name());
  Component* raw = component.get();
  components_.push_back(std::move(component));
  ++componentsVersion_;
  // On an inactive object no hook runs now; created_ stays false and PropagateActive runs
  // OnCreated on the first activation.
  if (activeInHierarchy()) {
    raw->created_ = true;
    raw->RunHook(&Component::OnCreated, "OnCreated");
    // OnCreated may have switched the component or its object off, or toggled it so that OnEnabled
    // already ran, so the state is checked afresh.
    if (raw->alive() && raw->enabled_ && activeInHierarchy() && !raw->enabledHook_) {
      raw->enabledHook_ = true;
      raw->RunHook(&Component::OnEnabled, "OnEnabled");
    }
  }
  return raw;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  bool wasActive = activeInHierarchy();
  activeSelf_ = active;
  UpdateHierarchyActive();
  PropagateActive(wasActive);
}

// Runs the hooks for a change of activity in the hierarchy of this object and its children: each
// object before its children, the children in their order as they are once their parent's hooks
// have run (a hook may re-parent them).
void GameObject::PropagateActive(bool wasActive) {
  bool nowActive = activeInHierarchy();
  // Nothing to do when an inactive parent hides the change. Assets read as inactive before and
  // after, so they get no hooks.
  if (wasActive == nowActive) return;
  auto& scene = Runtime::Current().scene();
  auto& player = Runtime::Current().player();
  // Hooks may add or destroy components and objects: removal from the lists waits until the
  // outermost walk ends, and what is added meanwhile gets its hooks from Attach. Walking by index
  // instead of over copies keeps the pool's hand-out free of allocations.
  Scene::Iteration iteration(scene);
  WalkStack<GameObject*> pending;
  for (GameObject* go = this; go;) {
    size_t n = go->components_.size();
    for (size_t i = 0; i < n; ++i) {
      // Held by a shared pointer because a hook that attaches a component can reallocate the list.
      std::shared_ptr<Component> c = go->components_[i];
      if (!c->alive()) continue;
      if (nowActive) {
        if (!c->created_) {
          c->created_ = true;
          c->RunHook(&Component::OnCreated, "OnCreated");
        }
        if (c->alive() && c->enabled_ && go->activeInHierarchy() && !c->enabledHook_) {
          c->enabledHook_ = true;
          c->RunHook(&Component::OnEnabled, "OnEnabled");
        }
      } else {
        // Routines stop even for components that are disabled, and before OnDisabled runs.
        player.StopCoroutines(*c);
        if (c->enabledHook_) {
          c->enabledHook_ = false;
          c->RunHook(&Component::OnDisabled, "OnDisabled");
        }
      }
    }
    const auto& children = go->transform_->children_;
    // Pushed in reverse so that the first child is popped first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push((*it)->gameObject());
    go = nullptr;
    while (!pending.empty() && !go) {
      GameObject* next = pending.pop();
      // A child switched off by its own flag was inactive before and still is, so its subtree is
      // skipped. One whose activity equals wasActive again, because a hook reversed the change, is
      // skipped too.
      if (next->alive() && next->activeSelf_ && next->activeInHierarchy() != wasActive) go = next;
    }
  }
}

void GameObject::DontDestroyOnLoad() {
  // The mark sits on the root at the time of the call. persistent() asks the current root, so
  // re-parenting under another root can change the answer.
  transform_->root()->gameObject()->persistent_ = true;
}

bool GameObject::persistent() const {
  return const_cast<Transform*>(transform_)->root()->gameObject()->persistent_;
}

bool GameObject::SendMessage(std::string_view method, const std::string& value) {
  // A handler may add or destroy components: walk a copy.
  auto components = components_;
  bool ran = false;
  // The call stands left of the || so that later components still get the message after one has
  // handled it. Delivery ends once a handler destroys this object.
  for (auto& c : components)
    if (c->alive() && alive()) ran = c->OnMessage(method, value) || ran;
  if (!ran)
    Log::LogWarning("SendMessage: no component of '" + name() + "' has '" + std::string(method) +
                    "'; dropped");
  return ran;
}

// ---- Destruction ----------------------------------------------------------------------------

void Destroy(Object* object) {
  if (!object || !object->alive()) return;
  auto& scene = Runtime::Current().scene();
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    scene.DestroyObject(*go);
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    if (dynamic_cast<Transform*>(c))
      throw std::logic_error("Destroy: a transform cannot be destroyed apart from its object");
    scene.DestroyComponent(*c);
  } else {
    object->MarkDead();
  }
  // Inside a walk this only notes that a collection is due.
  scene.Collect();
}

void Scene::DestroyComponent(Component& c) {
  if (!c.alive()) return;
  bool wasEnabled = c.enabledHook_;
  // Dead before its hooks run, so a SetEnabled call from them changes the flag but triggers no
  // further hook.
  c.MarkDead();
  Runtime::Current().player().StopCoroutines(c);
  if (wasEnabled) {
    c.enabledHook_ = false;
    c.RunHook(&Component::OnDisabled, "OnDisabled");
  }
  // A component whose object was never active had no OnCreated and gets no OnDestroyed.
  if (c.created_) c.RunHook(&Component::OnDestroyed, "OnDestroyed");
}

// Each object's components are disabled before its children go, and destroyed after them.
void Scene::DestroyObject(GameObject& top) {
  if (!top.alive()) return;
  // A hook may destroy other objects: the objects walked here stay listed until the walk ends.
  Iteration iteration(*this);
  struct Dying {
    GameObject* go;
    std::vector<Transform*> children;
    std::vector<std::shared_ptr<Component>> comps;
    size_t next = 0;  // the next child to destroy
  };
  // An explicit stack in place of recursion. For a parent P with a child C the order is P
  // disabled, C disabled, C destroyed, P destroyed.
  std::vector<Dying> stack;
  auto enter = [&](GameObject& go) {
    // Dead at once for every liveness check; hooks run with the object already dead.
    go.MarkDead();
    // Copies of both lists, so hooks that add, move or remove entries do not disturb the walk. A
    // child that a hook moves elsewhere is still in the copy and is destroyed with the rest.
    Dying d{&go, go.transform_->children_, go.components_};
    for (auto& c : d.comps)
      if (c->alive() && !dynamic_cast<Transform*>(c.get())) {
        c->MarkDead();
        Runtime::Current().player().StopCoroutines(*c);
        if (c->enabledHook_) {
          c->enabledHook_ = false;
          c->RunHook(&Component::OnDisabled, "OnDisabled");
        }
      }
    stack.push_back(std::move(d));
  };
  enter(top);
  while (!stack.empty()) {
    Dying& d = stack.back();
    if (d.next < d.children.size()) {
      GameObject& child = *d.children[d.next++]->gameObject();
      // Entering a child can reallocate the stack and leave d dangling, so next is advanced
      // beforehand and the loop starts over at once.
      if (child.alive()) enter(child);
      continue;
    }
    GameObject* go = d.go;
    // Moved out before the pop, which destroys the entry that d refers to.
    std::vector<std::shared_ptr<Component>> comps = std::move(d.comps);
    stack.pop_back();
    for (auto& c : comps)
      if (!dynamic_cast<Transform*>(c.get()) && c->created_) {
        c->created_ = false;
        c->RunHook(&Component::OnDestroyed, "OnDestroyed");
      }
    go->transform_->MarkDead();
  }
}

// ---- Scene ----------------------------------------------------------------------------------

Scene::~Scene() {
  Clear();
}

void Scene::Add(std::shared_ptr<GameObject> object) {
  objects_.push_back(std::move(object));
}

GameObject* Scene::Find(std::string_view name) const {
  for (auto& o : objects_)
    if (o->alive() && o->name() == name && o->activeInHierarchy()) return o.get();
  return nullptr;
}

void Scene::LoadNewScene() {
  std::vector<std::shared_ptr<GameObject>> roots;
  for (auto& o : objects_)
    if (o->alive() && !o->transform_->parent_ && !o->persistent_) roots.push_back(o);
  // The roots are gathered first because hooks may change the object list. Objects that hooks
  // create meanwhile are not among them and stay; a root that a hook already destroyed is ignored.
  for (auto& r : roots) DestroyObject(*r);
  Collect();
}

void Scene::Clear() {
  std::vector<std::shared_ptr<GameObject>> roots;
  for (auto& o : objects_)
    if (o->alive() && !o->transform_->parent_) roots.push_back(o);
  for (auto& r : roots) DestroyObject(*r);
  // Forces the sweep below to run even if a walk is still counted. Unlike LoadNewScene, persistent
  // objects go too.
  iterating_ = 0;
  Collect();
}

void Scene::RunFirstFrameHooks() {
  ForEachActive([](Component& c) {
    if (!c.started_) {
      // Set before the call, so a hook that throws is logged by ForEachActive and not tried again
      // next frame.
      c.started_ = true;
      c.OnFirstFrame();
    }
  });
}

void Scene::ForEachActive(const std::function<void(Component&)>& fn) {
  ++iterating_;
  struct Done {
    Scene* s;
    // Lowers the count even when an exception leaves the pass. It does not collect, so what was
    // destroyed during the pass stays listed until a later Collect.
    ~Done() { --s->iterating_; }
  } done{this};
  // Objects and components added during the pass wait for the next one.
  size_t count = objects_.size();
  for (size_t i = 0; i < count; ++i) {
    // A shared copy, since a hook that creates objects can reallocate the list.
    std::shared_ptr<GameObject> go = objects_[i];
    if (!go->alive() || !go->activeInHierarchy()) continue;
    size_t n = go->components_.size();
    for (size_t j = 0; j < n; ++j) {
      std::shared_ptr<Component> c = go->components_[j];
      // Asked again for each component because an earlier one may have deactivated or destroyed
      // the object.
      if (!c->isActiveAndEnabled() || !c->created_) continue;
      try {
        fn(*c);
      } catch (const std::exception& e) {
        Log::LogError("Unhandled error in a frame hook of '" + go->name() + "': " + e.what());
      }
    }
  }
}

void Scene::Collect() {
  if (iterating_ > 0) {
    collectPending_ = true;
    return;
  }
  collectPending_ = false;
  for (auto& o : objects_) {
    if (!o->alive() && o->transform_) {
      // A live parent must drop its pointer before the transform is freed. If the parent was dead
      // and came earlier in this pass, the link is already null.
      if (auto* p = o->transform_->parent_) std::erase(p->children_, o->transform_);
      for (auto* child : o->transform_->children_) {
        child->parent_ = nullptr;
        // Losing the parent could drop the placement stamp to an older value: with the parent at 9
        // and the child at 4 it would go from 9 to 4. A new stamp keeps it rising.
        child->Touch();
        // A dead child reads as inactive whatever is above it and goes in this same pass, which
        // detaches its own children: only live children need their activity brought up to date.
        if (child->gameObject()->alive()) child->gameObject()->UpdateHierarchyActive();
      }
      o->transform_->children_.clear();
      o->transform_->parent_ = nullptr;
    }
    // A dead object keeps its components (its transform among them) until it is freed.
    if (o->alive() && std::erase_if(o->components_, [](const std::shared_ptr<Component>& c) {
          return !c->alive();
        }))
      ++o->componentsVersion_;
  }
  // Must come before the objects are erased: it reads each root's game object, and erasing can
  // free both that object and its transform.
  std::erase_if(roots_, [](Transform* t) { return !t->gameObject()->alive(); });
  std::erase_if(objects_, [](const std::shared_ptr<GameObject>& o) { return !o->alive(); });
}

}  // namespace hs
