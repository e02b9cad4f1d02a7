#include "platform/platform_bindings.h"

#include <map>

#include "platform/audio/audio_bindings.h"
#include "platform/audio/audio_source.h"
#include "platform/content/text_asset.h"
#include "platform/core/component_kinds.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/native/native_bindings.h"
#include "platform/prefs/prefs_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/script_component.h"

namespace hs {

namespace {

// Component factories by class name, per script domain.
struct ComponentFactories {
  std::map<const script::ScriptDomain*,
           std::map<std::string, std::function<Component*(GameObject&)>, std::less<>>>
      byDomain;
};

// Class tables with class-level members only.
struct ApplicationTag {};
struct TimeTag {};
struct TaskTag {};

Player& P() {
  return Runtime::Current().player();
}

Task<> DelayTask(int ms) {
  co_await Delay(ms);
}

Component* FindComponent(GameObject& go, const script::TypeArg& type) {
  if (!type.info || !type.info->fromObject)
    throw std::invalid_argument("GetComponent: '" + std::string(type.name()) +
                                "' is not a component type");
  for (auto& c : go.components())
    if (c->alive() && type.info->fromObject(c.get())) return c.get();
  return nullptr;
}

}  // namespace

void RegisterComponentFactory(script::ScriptDomain& d, const std::string& className,
                              std::function<Component*(GameObject&)> factory) {
  Runtime::Current().State<ComponentFactories>().byDomain[&d][className] = std::move(factory);
}

void RegisterPlatformBindings(script::ScriptDomain& d) {
  d.Class<ApplicationTag>("Application")
      .StaticFunction("Quit", [](std::optional<int> code) { P().Quit(code.value_or(0)); })
      .StaticFunction("GetArgument",
                      [](std::string name) { return Runtime::Current().Argument(name); });

  d.Class<TimeTag>("Time")
      .StaticProperty("deltaTime", [] { return P().time().deltaTime; })
      .StaticProperty("unscaledDeltaTime", [] { return P().time().unscaledDeltaTime; })
      .StaticProperty("time", [] { return P().time().time; })
      .StaticProperty("unscaledTime", [] { return P().time().unscaledTime; })
      .StaticProperty(
          "timeScale", [] { return P().time().timeScale; }, [](double s) { P().SetTimeScale(s); })
      .StaticProperty(
          "fixedDeltaTime", [] { return P().time().fixedDeltaTime; },
          [](double s) { P().SetFixedDeltaTime(s); })
      .StaticProperty("frameCount", [] { return P().time().frameCount; });

  d.Class<TaskTag>("Task").StaticFunction("Delay", [](int ms) { return DelayTask(ms); });

  d.Class<TextAsset>("TextAsset")
      .Property("text", [](TextAsset& t) { return t.text(); })
      .Property("bytes", [](TextAsset& t) -> std::optional<std::string> {
        if (!t.bytes()) return std::nullopt;
        return std::string(t.bytes()->begin(), t.bytes()->end());
      });

  // What StartCoroutine returns: the running routine, for StopCoroutine.
  d.Class<Coroutine>("CoroutineHandle").Property("done", &Coroutine::done);

  d.Class<Component>("Component")
      .Property("gameObject", [](Component& c) { return c.gameObject(); })
      .Property("enabled", &Component::enabled, &Component::SetEnabled)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("GetComponent",
              [](Component& c, script::TypeArg type) -> Component* {
                return c.gameObject() ? FindComponent(*c.gameObject(), type) : nullptr;
              })
      // A routine of the host (an IEnumerator), or a script iterator through its adaptor.
      .Method("StartCoroutine",
              [](Component& c, std::shared_ptr<IEnumerator> routine) {
                return c.StartCoroutine(std::move(routine));
              })
      .Method("StopCoroutine", &Component::StopCoroutine)
      .Method("StopAllCoroutines", &Component::StopAllCoroutines);

  d.Class<Transform, Component>("Transform")
      .Property("parent", &Transform::parent)
      .Property("childCount", &Transform::childCount)
      .Method("GetChild", &Transform::GetChild)
      .Method("Find", [](Transform& t, std::string name) { return t.Find(name); })
      .Method("SetParent",
              [](Transform& t, Transform* parent, std::optional<bool> stays) {
                t.SetParent(parent, stays.value_or(true));
              })
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling);

  // Clones of scene objects and of templates (docs/templates.md).
  d.Class<Object>("Object").StaticFunction(
      "Instantiate", [](Object* original, Transform* parent) -> GameObject* {
        auto* go = dynamic_cast<GameObject*>(original);
        if (!go)
          throw std::invalid_argument(
              "Instantiate: only scene objects and templates can be cloned");
        return Instantiate(*go, parent);
      });

  auto* domain = &d;
  d.Class<GameObject>("GameObject")
      .StaticFunction("new",
                      [](std::optional<std::string> name) {
                        return GameObject::Create(name.value_or("New Game Object"));
                      })
      .StaticFunction("Find", [](std::string name) { return GameObject::Find(name); })
      .StaticFunction("Destroy", [](Object* o) { Destroy(o); })
      .StaticFunction("DontDestroyOnLoad",
                      [](GameObject* go) {
                        if (go) go->DontDestroyOnLoad();
                      })
      .Property("transform", [](GameObject& g) { return &g.transform(); })
      .Property("activeSelf", &GameObject::activeSelf)
      .Property("activeInHierarchy", &GameObject::activeInHierarchy)
      .Method("SetActive", &GameObject::SetActive)
      // A named operation on every component of the object that has it (a script component's
      // script object included); dropped with a warning when none has it.
      .Method("SendMessage",
              [](GameObject& g, std::string method, std::optional<std::string> value) {
                return g.SendMessage(method, value.value_or(""));
              })
      .Method(
          "AddScriptComponent",
          [domain](GameObject& g, script::ScriptValue instance) {
            if (!instance.IsTable())
              throw std::invalid_argument("AddScriptComponent: the script object must be a table");
            auto* c = g.AddComponent<script::ScriptComponent>();
            c->Bind(*domain, std::move(instance));
            return c;
          })
      .Method("GetComponent",
              [](GameObject& g, script::TypeArg type) { return FindComponent(g, type); })
      .Method("AddComponent", [domain](GameObject& g, script::TypeArg type) -> Component* {
        auto& byName = Runtime::Current().State<ComponentFactories>().byDomain[domain];
        auto it = byName.find(type.name());
        if (it == byName.end())
          throw std::invalid_argument("AddComponent: '" + std::string(type.name()) +
                                      "' cannot be added from a script");
        return it->second(g);
      });
  d.Class<script::ScriptComponent, Component>("ScriptComponent")
      .Property("instance", &script::ScriptComponent::instance);
  d.Function("Destroy", [](Object* o) { Destroy(o); });

  RegisterAudioBindings(d);
  RegisterComponentFactory(d, "AudioSource",
                           [](GameObject& g) { return g.AddComponent<AudioSource>(); });
  RegisterPrefsBindings(d);
  RegisterNativeBindings(d);
}

}  // namespace hs
