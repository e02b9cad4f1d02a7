/*
 * Exposes the named time locks to scripts. The functions go straight to the static LockManager and
 * identify a lock by its name, so a script holds no handle and two scripts that use the same name
 * share one lock. The lambdas exist mainly to make the clock argument optional.
 */
#include "services/lock_bindings.h"

#include <optional>
#include <string_view>

#include "platform/script/bind.h"
#include "services/lock_manager.h"

namespace hs {

void RegisterLockBindings(script::ScriptDomain& d) {
  // A record made by a script is a plain value: the LockManager functions below take names, so
  // changing its fields moves no lock.
  d.Class<LockInfo>("LockInfo", "The record of one named time lock.")
      .Constructor<>("A new empty record.")
      .Field("lockName", &LockInfo::lockName, "The lock's name.")
      .Field("endtime", &LockInfo::endtime, "Seconds on the lock's clock at which it ends.")
      .Field("isUnScaletime", &LockInfo::isUnScaletime,
             "True when the lock runs on unscaled time, else on scaled game time.");

  d.Class<LockManager>("LockManager",
                       "Named time locks (cool-downs): a name stays locked until a moment on the "
                       "game clock and releases itself when queried after it.")
      .StaticFunction("TryLock",
                      [](std::string_view name, float duration, std::optional<bool> unscaled) {
                        // Leaving out the third argument selects scaled game time, so such a lock
                        // lasts longer in real time while the game is slowed.
                        return LockManager::TryLock(name, duration, unscaled.value_or(false));
                      },
                      {"True when the name was free and is now locked for `duration` seconds (of "
                       "unscaled time when unscaled).",
                       "name, duration, unscaled"})
      .StaticFunction("IsLock",
                      [](std::string_view name, int32_t validNum) {
                        // The result is a number, and Lua treats 0 as true, so a script has to
                        // compare it with 0 instead of testing it directly. With 1.23 seconds left
                        // and one decimal, rounding up gives 1.3.
                        return LockManager::IsLock(name, validNum);
                      },
                      {"Remaining seconds of the lock rounded up to `validNum` decimals; 0 when "
                       "not locked (a query after the end releases it).",
                       "name, validNum"})
      .StaticFunction("Lock",
                      [](std::string_view name, float duration, std::optional<bool> unscaled) {
                        // Unlike TryLock this reports nothing and restarts a lock that is already
                        // held.
                        LockManager::Lock(name, duration, unscaled.value_or(false));
                      },
                      {"Locks (or restarts the lock of) the name for `duration` seconds.",
                       "name, duration, unscaled"})
      .StaticFunction(
          "AddTime",
          [](std::string_view name, float duration) { LockManager::AddTime(name, duration); },
          {"Moves the end of an existing lock by `duration` seconds (negative shortens it); other "
           "names are ignored.",
           "name, duration"})
      .StaticFunction("UnLock", [](std::string_view name) { LockManager::UnLock(name); },
                      {"Releases the lock.", "name"});
}

}  // namespace hs
