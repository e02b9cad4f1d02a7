// The scene: scene objects with a transform tree, components with the engine hooks, activation,
// destruction, lookup by name and persistence across scene loads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace hs {

class GameObject;
class Transform;
class Collider;  // platform/physics
class Collision;
class Coroutine;

// A component attached to a scene object. The hooks are the engine's callbacks; a component only
// gets them while it is enabled and its object is active in the hierarchy.
class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  GameObject* gameObject() const { return owner_; }
  Transform& transform() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  // Starts a routine on this component's runner; its first step runs at once.
  std::shared_ptr<Coroutine> StartCoroutine(std::shared_ptr<IEnumerator> routine);
  std::shared_ptr<Coroutine> StartCoroutine(Routine routine) {
    return StartCoroutine(std::move(routine).Share());
  }
  void StopCoroutine(const std::shared_ptr<Coroutine>& c);
  void StopAllCoroutines();

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* AddComponent();

  // Engine hooks.
  virtual void OnCreated() {}
  virtual void OnEnabled() {}
  virtual void OnFirstFrame() {}
  virtual void OnFrame() {}
  virtual void OnLateFrame() {}
  virtual void OnFixedStep() {}
  virtual void OnDisabled() {}
  virtual void OnDestroyed() {}
  virtual void OnDrawGui() {}
  virtual void OnOverlapEnter(Collider&) {}
  virtual void OnOverlapStay(Collider&) {}
  virtual void OnOverlapExit(Collider&) {}
  virtual void OnContactEnter(const Collision&) {}
  virtual void OnContactStay(const Collision&) {}
  virtual void OnContactExit(const Collision&) {}
  // A named operation sent to the object (`GameObject::SendMessage`); true when this component has
  // the operation and ran it.
  virtual bool OnMessage(std::string_view /*method*/, const std::string& /*value*/) {
    return false;
  }

 private:
  friend class GameObject;
  friend class Scene;
  friend class Player;
  void RunHook(void (Component::*hook)(), const char* hookName);
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;      // OnCreated has run
  bool started_ = false;      // OnFirstFrame has run
  bool enabledHook_ = false;  // OnEnabled ran without a matching OnDisabled
};

// Told of each write to one transform's own placement or parent (not its parents'): the physics
// world keeps the objects that moved instead of looking at every body.
class PlacementWatcher {
 public:
  virtual void PlacementChanged() = 0;

 protected:
  ~PlacementWatcher() = default;
};

// The frame of reference of Translate and Rotate: the world's axes or the object's own.
enum class Space { World = 0, Self = 1 };

class Transform final : public Component {
 public:
  Transform* parent() const { return parent_; }
  const std::vector<Transform*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  Transform* Find(std::string_view childName) const;

  // Re-parents; the world placement stays unless worldPositionStays is false. A parent inside
  // this object's own subtree is refused.
  void SetParent(Transform* parent, bool worldPositionStays = true);

  // Position among the siblings: the parent's children, or the scene's top-level objects for an
  // object without a parent (an asset object without a parent is alone, at 0).
  int GetSiblingIndex() const;
  void SetAsFirstSibling();
  void SetAsLastSibling();

  Vector3 localPosition() const { return localPosition_; }
  void set_localPosition(Vector3 v) {
    localPosition_ = v;
    Touch();
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void set_localEulerAngles(Vector3 v) {
    localRotation_ = Quaternion::Euler(v);
    Touch();
  }
  Quaternion localRotation() const { return localRotation_; }
  void set_localRotation(Quaternion q) {
    localRotation_ = q.Normalized();
    Touch();
  }
  Vector3 localScale() const { return localScale_; }
  void set_localScale(Vector3 v) {
    localScale_ = v;
    Touch();
  }
  // Grows with every write to this object's local placement or parent (one clock per thread, so
  // the stamps of one scene compare). The newest stamp of an object and its parents tells a
  // reader that kept it whether the world placement may have changed since, without computing it.
  uint64_t worldPlacementStamp() const;
  // One watcher at most; its owner clears it before it goes.
  void set_placementWatcher(PlacementWatcher* w) { watcher_ = w; }
  PlacementWatcher* placementWatcher() const { return watcher_; }

  Vector3 position() const;
  void set_position(Vector3 world);
  Quaternion rotation() const;
  void set_rotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void set_eulerAngles(Vector3 v) { set_rotation(Quaternion::Euler(v)); }
  Vector3 lossyScale() const;
  Transform* root();

  // The object's own axes in world space: z, x and y turned by its world rotation. Setting one
  // turns the object so that axis points along the given direction.
  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  void set_forward(Vector3 v) { set_rotation(Quaternion::LookRotation(v)); }
  void set_right(Vector3 v) { set_rotation(Quaternion::FromToRotation(Vector3::right(), v)); }
  void set_up(Vector3 v) { set_rotation(Quaternion::FromToRotation(Vector3::up(), v)); }

  // Moves by `by`, along the object's own axes (Self: scale does not count) or the world's.
  void Translate(Vector3 by, Space space = Space::Self);
  // Turns by Euler angles in degrees (about z, x, then y) of the object's own axes or the world's.
  void Rotate(Vector3 eulerAngles, Space space = Space::Self);
  // Turns by `degrees` about `axis` of the object's own axes or the world's.
  void Rotate(Vector3 axis, float degrees, Space space = Space::Self);
  // Turns so that forward points at the world point `target` and up is as near `worldUp` as it
  // can be; a target at the object's own position changes nothing.
  void LookAt(Vector3 target, Vector3 worldUp = Vector3::up());

  // A point of this object's local space in world space (position, rotation and scale of this
  // object and every parent), and back; a zero scale maps back to 0 on that axis.
  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  // A direction: rotated only (its length stays).
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const { return rotation().Inverse() * world; }

 private:
  friend class GameObject;
  friend class Scene;
  std::vector<Transform*>* Siblings() const;
  void Touch();
  Transform* parent_ = nullptr;
  uint64_t stamp_ = 0;
  PlacementWatcher* watcher_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
};

class GameObject final : public Object {
 public:
  // Creates an active object at the root of the current runtime's scene.
  static GameObject* Create(std::string name = "New Game Object");
  // The first object active in the hierarchy with this name, or none.
  static GameObject* Find(std::string_view name);
  // An object outside the scene (the root of a template asset): it gets no hooks, is never active
  // in the hierarchy, and owns the asset objects made under it with CreateAssetChild. Scene
  // objects and asset objects cannot be parented to each other.
  static std::shared_ptr<GameObject> CreateAsset(std::string name);
  GameObject* CreateAssetChild(std::string name);
  bool isAsset() const { return asset_; }

  Transform& transform() { return *transform_; }
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  template <class T>
  T* AddComponent() {
    auto c = std::make_shared<T>();
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  // The first live component of type T (or derived), or none.
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (c->alive())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (c->alive())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  Component* Attach(std::shared_ptr<Component> component);
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
  // Changes whenever a component is attached or removed, so a reader can keep what it learned
  // from the list until the next change.
  uint32_t componentsVersion() const { return componentsVersion_; }
  // Runs the named operation on every live component that has it, in order; when none has it the
  // message is dropped with a warning. Returns whether a component ran it.
  bool SendMessage(std::string_view method, const std::string& value);

  // A label for finding objects by role; "Untagged" unless set. Camera.main is the first enabled
  // camera on an object tagged "MainCamera".
  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }

  // Persists across scene loads (applies to the object's root).
  void DontDestroyOnLoad();
  bool persistent() const;

  GameObject();  // use Create

 private:
  friend class Scene;
  friend class Transform;
  friend class Component;
  void UpdateHierarchyActive();
  void PropagateActive(bool wasActive);
  std::vector<std::shared_ptr<Component>> components_;
  uint32_t componentsVersion_ = 0;
  // Asset roots own the asset objects below them (scene objects are owned by the scene).
  std::vector<std::shared_ptr<GameObject>> assetParts_;
  Transform* transform_ = nullptr;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  // Active by itself and every object above it, kept up to date by every change of either, so
  // the activity in the hierarchy costs nothing to read however deep the object is.
  bool hierarchyActive_ = true;
  bool persistent_ = false;
  bool asset_ = false;
};

// Destroys a scene object (with its children and components) or a component: dead at once, hooks
// run now, removal from lists when no iteration is under way.
void Destroy(Object* object);

class Scene {
 public:
  Scene() = default;
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Objects in creation order, the dead ones until the next collection.
  const std::vector<std::shared_ptr<GameObject>>& objects() const { return objects_; }
  // The transforms of the top-level objects in sibling order.
  const std::vector<Transform*>& roots() const { return roots_; }
  GameObject* Find(std::string_view name) const;
  // Destroys every object whose root does not persist.
  void LoadNewScene();
  // Destroys every object (runtime teardown).
  void Clear();

  // Engine passes over live components, used by the frame loop.
  void RunFirstFrameHooks();
  void ForEachActive(const std::function<void(Component&)>& fn);
  // Removes destroyed objects and components unless an iteration is under way.
  void Collect();

 private:
  friend class GameObject;
  friend void Destroy(Object*);
  friend class Component;
  friend class Transform;
  class Iteration;
  void Add(std::shared_ptr<GameObject> object);
  void DestroyObject(GameObject& object);
  void DestroyComponent(Component& component);

  std::vector<std::shared_ptr<GameObject>> objects_;
  std::vector<Transform*> roots_;
  int iterating_ = 0;
  bool collectPending_ = false;  // a removal waits for the end of an iteration
};

template <class T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}
template <class T>
T* Component::AddComponent() {
  return owner_->AddComponent<T>();
}

}  // namespace hs
