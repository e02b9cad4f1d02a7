// UI objects are not scene objects, yet pointer handlers are components. A UI object that takes
// pointer events gets a scene object of its own, made on first use and destroyed once the UI
// object is disposed; an event that bubbles from it goes to the scene objects of its UI parents.
#pragma once

#include "platform/core/scene.h"

namespace hs {

class GObject;

// The scene object of `ui`, made on first use (named as the UI object, kept across scene loads).
GameObject* UiSceneObject(GObject& ui);
// The scene object of `ui` when one was made and is alive, else none.
GameObject* FindUiSceneObject(const GObject& ui);
// The UI object whose scene object `go` is, or none.
GObject* UiObjectOf(const GameObject& go);
// Destroys the scene objects of UI objects that were disposed (the input pass runs it each frame).
void CollectUiSceneObjects();
// How many UI objects have a scene object now.
size_t UiSceneObjectCount();

}  // namespace hs
