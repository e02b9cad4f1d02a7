// The engine's preferences store: float, integer and string values by key, class-level.
//
// The store is the file "PlayerPrefs.db" in the persistent data folder, opened on first use.
// Writes are visible to reads at once; they reach the disk in one transaction at the end of every
// frame in which something changed, on Save() and when the runtime shuts down cleanly. A key holds
// one kind: reading it as another kind gives the default. When the data folder cannot be written,
// one error line says why and the preferences live in memory for the run (read from the file when
// it is there).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hs {

class PrefsStore;

class PlayerPrefs {
 public:
  static constexpr const char* kFileName = "PlayerPrefs.db";

  // Writes throw std::runtime_error when another process holds the store (after waiting for
  // RuntimeSettings::prefsLockWaitSeconds the first time), and when the key and its value take
  // more than RuntimeSettings::prefsMaxEntryBytes (naming the key; nothing is written). Both
  // settings are read when the store opens, at the runtime's first use of the preferences.
  static void SetFloat(std::string_view key, float value);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetInt(std::string_view key, int32_t value);
  static int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
  static void SetString(std::string_view key, std::string_view value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = "");
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the pending changes now; a failure is logged and the changes stay pending.
  static void Save();

  // The current runtime's store (opened on first use), for tests and diagnostics.
  static PrefsStore& Store();
};

}  // namespace hs
