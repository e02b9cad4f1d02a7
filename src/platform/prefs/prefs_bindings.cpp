#include "platform/prefs/prefs_bindings.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/prefs/player_prefs.h"
#include "platform/script/bind.h"

namespace hs {

void RegisterPrefsBindings(script::ScriptDomain& d) {
  d.Class<PlayerPrefs>("PlayerPrefs")
      .StaticFunction("SetFloat",
                      [](std::string_view key, float value) { PlayerPrefs::SetFloat(key, value); })
      .StaticFunction("GetFloat",
                      [](std::string_view key, std::optional<float> defaultValue) {
                        return PlayerPrefs::GetFloat(key, defaultValue.value_or(0.0f));
                      })
      .StaticFunction("SetInt",
                      [](std::string_view key, int32_t value) { PlayerPrefs::SetInt(key, value); })
      .StaticFunction("GetInt",
                      [](std::string_view key, std::optional<int32_t> defaultValue) {
                        return PlayerPrefs::GetInt(key, defaultValue.value_or(0));
                      })
      .StaticFunction(
          "SetString",
          [](std::string_view key, std::string_view value) { PlayerPrefs::SetString(key, value); })
      .StaticFunction("GetString",
                      [](std::string_view key, std::optional<std::string> defaultValue) {
                        return PlayerPrefs::GetString(key, defaultValue.value_or(""));
                      })
      .StaticFunction("HasKey", [](std::string_view key) { return PlayerPrefs::HasKey(key); })
      .StaticFunction("DeleteKey", [](std::string_view key) { PlayerPrefs::DeleteKey(key); })
      .StaticFunction("DeleteAll", [] { PlayerPrefs::DeleteAll(); })
      .StaticFunction("Save", [] { PlayerPrefs::Save(); });
}

}  // namespace hs
