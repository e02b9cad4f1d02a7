/*
 * Exposes the preference calls to scripts as static functions of one class, each with its help
 * text and parameter names. The lambdas hold no state and pass straight on to PlayerPrefs, so a
 * script and native code in the same runtime see the same values. Optional defaults are resolved
 * here, before the call.
 */
#include "platform/prefs/prefs_bindings.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/prefs/player_prefs.h"
#include "platform/script/bind.h"

namespace hs {

// Exceptions from the store, such as a busy file or an entry over the size limit, are not caught
// in these lambdas; they leave through the binding layer. The parameter names in each help entry
// must follow the order of the lambda's parameters.
void RegisterPrefsBindings(script::ScriptDomain& d) {
  d.Class<PlayerPrefs>("PlayerPrefs",
                       "The preferences store: small values kept by key across runs, in the "
                       "persistent data folder.")
      .StaticFunction("SetFloat",
                      [](std::string_view key, float value) { PlayerPrefs::SetFloat(key, value); },
                      {"Stores a number under `key`; raises when another process holds the store.",
                       "key, value"})
      .StaticFunction("GetFloat",
                      [](std::string_view key, std::optional<float> defaultValue) {
                        // An empty optional becomes 0, the same default as the native GetFloat
                        // has, so both sides agree on a missing key.
                        return PlayerPrefs::GetFloat(key, defaultValue.value_or(0.0f));
                      },
                      {"The number stored under `key`, or `defaultValue` (0) when there is none or "
                       "it is no number.",
                       "key, defaultValue"})
      .StaticFunction(
          "SetInt", [](std::string_view key, int32_t value) { PlayerPrefs::SetInt(key, value); },
          {"Stores a 32-bit integer under `key`; raises when another process holds the store.",
           "key, value"})
      .StaticFunction("GetInt",
                      [](std::string_view key, std::optional<int32_t> defaultValue) {
                        // The fallback also serves a key that holds a float or a text: the stored
                        // value is not converted to an integer.
                        return PlayerPrefs::GetInt(key, defaultValue.value_or(0));
                      },
                      {"The integer stored under `key`, or `defaultValue` (0) when there is none "
                       "or it is no integer.",
                       "key, defaultValue"})
      .StaticFunction(
          "SetString",
          [](std::string_view key, std::string_view value) { PlayerPrefs::SetString(key, value); },
          {"Stores a text under `key`; raises when key and value together exceed the store's limit "
           "(--prefs-max-bytes).",
           "key, value"})
      .StaticFunction("GetString",
                      [](std::string_view key, std::optional<std::string> defaultValue) {
                        // value_or makes a temporary string that GetString sees as a view. It
                        // lives until the end of the full expression, and the result is a copy, so
                        // nothing returned refers to it.
                        return PlayerPrefs::GetString(key, defaultValue.value_or(""));
                      },
                      {"The text stored under `key`, or `defaultValue` (\"\") when there is none "
                       "or it is no text.",
                       "key, defaultValue"})
      .StaticFunction("HasKey", [](std::string_view key) { return PlayerPrefs::HasKey(key); },
                      {"True when something is stored under `key`.", "key"})
      .StaticFunction("DeleteKey", [](std::string_view key) { PlayerPrefs::DeleteKey(key); },
                      {"Removes what is stored under `key`.", "key"})
      .StaticFunction(
          "DeleteAll", [] { PlayerPrefs::DeleteAll(); }, "Removes every stored preference.")
      .StaticFunction(
          "Save", [] { PlayerPrefs::Save(); },
          "Writes pending changes to disk now (they are also written at the end of every frame "
          "that changed something); a failure is logged and they stay pending.");
}

}  // namespace hs
