/*
 * Keeps a table from component type to named callbacks, and runs those matching an event on each
 * live component of an object.
 */
#include "platform/animation/animation_events.h"

#include <mutex>
#include <unordered_map>

#include "platform/core/log.h"

namespace hs {

namespace {

struct Target {
  std::string functionName;
  AnimationEventTargets::Invoke invoke;
};

// Filled at static initialisation, read on the main thread afterwards.
std::unordered_map<std::type_index, std::vector<Target>>& Table() {
  // Built on first use, so registrations made during static initialisation find it ready whatever
  // the order of the files.
  static std::unordered_map<std::type_index, std::vector<Target>> table;
  return table;
}

}  // namespace

void AnimationEventTargets::Add(std::type_index type, std::string functionName, Invoke invoke) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  auto& targets = Table()[type];
  for (auto& t : targets)
    if (t.functionName == functionName) {
      // Registering a name again for the same type replaces its callback, so one event does not
      // call it twice.
      t.invoke = std::move(invoke);
      return;
    }
  targets.push_back({std::move(functionName), std::move(invoke)});
}

int AnimationEventTargets::Dispatch(GameObject& object, const AnimationEvent& event,
                                    const AnimationClip& clip) {
  const auto& table = Table();
  int ran = 0;
  // A target may add or remove components: those added now are not called, removed ones skipped.
  const size_t count = object.components().size();
  for (size_t i = 0; i < count && i < object.components().size(); ++i) {
    // Holds a share, so the component outlives its own callbacks even if one removes it.
    std::shared_ptr<Component> c = object.components()[i];
    if (!c->alive()) continue;
    // Looks up the exact dynamic type: targets registered for a base class are not found for a
    // derived one.
    auto it = table.find(typeid(*c));
    if (it == table.end()) continue;
    for (const auto& t : it->second) {
      if (t.functionName != event.functionName) continue;
      // Counted before the call, so a target that throws still counts as a receiver and no second
      // warning follows.
      ++ran;
      try {
        t.invoke(*c, event);
      } catch (const std::exception& e) {
        Log::LogError("Unhandled error in the animation event '" + event.functionName + "' of '" +
                      object.name() + "': " + e.what());
      }
    }
  }
  if (ran == 0)
    Log::LogWarning("AnimationEvent '" + event.functionName + "' of the clip '" + clip.name() +
                    "' on '" + object.name() + "' has no receiver");
  return ran;
}

}  // namespace hs
