/*
 * Exposes LockManager and its LockInfo record to scripts, passing each call straight on to the
 * static method of the same name.
 */
#include "services/lock_bindings.h"

#include <optional>
#include <string_view>

#include "platform/script/bind.h"
#include "services/lock_manager.h"

namespace hs {

void RegisterLockBindings(script::ScriptDomain& d) {
  d.Class<LockInfo>("LockInfo")
      .Constructor<>()
      .Field("lockName", &LockInfo::lockName)
      .Field("endtime", &LockInfo::endtime)
      .Field("isUnScaletime", &LockInfo::isUnScaletime);

  d.Class<LockManager>("LockManager")
      .StaticFunction("TryLock",
                      [](std::string_view name, float duration, std::optional<bool> unscaled) {
                        // A script may leave out the clock argument; the lock then runs on the
                        // scaled game time.
                        return LockManager::TryLock(name, duration, unscaled.value_or(false));
                      })
      .StaticFunction("IsLock",
                      [](std::string_view name, int32_t validNum) {
                        // The script receives the remaining seconds as a number, not a boolean.
                        // Lua treats 0 as true, so a script has to compare the result with 0.
                        return LockManager::IsLock(name, validNum);
                      })
      .StaticFunction("Lock",
                      [](std::string_view name, float duration, std::optional<bool> unscaled) {
                        LockManager::Lock(name, duration, unscaled.value_or(false));
                      })
      .StaticFunction("AddTime", [](std::string_view name,
                                    float duration) { LockManager::AddTime(name, duration); })
      .StaticFunction("UnLock", [](std::string_view name) { LockManager::UnLock(name); });
}

}  // namespace hs
