/*
 * Forwards the static preference calls to one PrefsStore held in the current runtime's state. The
 * first call that needs the store picks the file or the in-memory mode and opens it; later calls
 * reuse it. Setters change the store at once, and an end-of-frame hook commits the result. Getters
 * look a value up by key and by type, and fall back to the caller's default.
 */
#include "platform/prefs/player_prefs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/prefs/prefs_store.h"

namespace hs {

namespace {

// The runtime's store, opened on the first call that needs it, committed at the end of each frame
// and, by its destructor, at shutdown.
struct PrefsState {
  PrefsState() : runtime(Runtime::Current()) {
    // The hook looks the state up again and tests `store`, so a frame that ends before any
    // preference was used opens no file.
    hook = runtime.player().AddEndOfFrameHook([&rt = runtime] {
      if (auto* state = rt.TryState<PrefsState>(); state && state->store) state->store->Commit();
    });
  }
  ~PrefsState() {
    // The hook goes first, so that no frame end can reach a store being destroyed; the reset then
    // makes the last commit while the runtime's log can still take an error line.
    runtime.player().RemoveEndOfFrameHook(hook);
    store.reset();
  }

  PrefsStore& Get() {
    if (!store) {
      Log* log = &runtime.log();
      const std::filesystem::path folder = runtime.persistentDataPath();
      PrefsStore::Options options{runtime.settings().prefsLockWaitSeconds,
                                  static_cast<size_t>(runtime.settings().prefsMaxEntryBytes)};
      if (auto why = CannotWrite(folder)) {
        log->Error("PlayerPrefs: cannot write to the data folder " + folder.string() + ": " + *why +
                   "; preferences are kept in memory for this run");
        options.inMemory = true;
      }
      store = std::make_unique<PrefsStore>(folder / PlayerPrefs::kFileName, options,
                                           [log](std::string_view line) { log->Error(line); });
    }
    return *store;
  }

  // Why files cannot be made in `folder` (made first when missing), or none when they can.
  static std::optional<std::string> CannotWrite(const std::filesystem::path& folder) {
    std::error_code ec;
    // create_directories also returns false when the folder already exists, so only a set `ec`
    // counts as failure.
    if (!std::filesystem::is_directory(folder, ec) &&
        !std::filesystem::create_directories(folder, ec) && ec)
      return ec.message();
    // Making a file in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return std::nullopt;
  }

  Runtime& runtime;
  int hook = 0;
  std::unique_ptr<PrefsStore> store;
};

template <class T>
const T* Typed(std::string_view key) {
  const PrefsStore::Value* v = PlayerPrefs::Store().Find(key);
  // A value of another kind gives null: after SetInt("a", 3), GetFloat("a", 1.5f) returns 1.5.
  return v ? std::get_if<T>(v) : nullptr;
}

}  // namespace

PrefsStore& PlayerPrefs::Store() {
  return Runtime::Current().State<PrefsState>().Get();
}

void PlayerPrefs::SetFloat(std::string_view key, float value) {
  Store().Set(key, value);
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  const float* v = Typed<float>(key);
  return v ? *v : defaultValue;
}

void PlayerPrefs::SetInt(std::string_view key, int32_t value) {
  Store().Set(key, value);
}

int32_t PlayerPrefs::GetInt(std::string_view key, int32_t defaultValue) {
  const int32_t* v = Typed<int32_t>(key);
  return v ? *v : defaultValue;
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  Store().SetText(key, value);
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  const std::string* v = Typed<std::string>(key);
  return v ? *v : std::string(defaultValue);
}

bool PlayerPrefs::HasKey(std::string_view key) {
  return Store().Find(key) != nullptr;
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  Store().Delete(key);
}

void PlayerPrefs::DeleteAll() {
  Store().DeleteAll();
}

void PlayerPrefs::Save() {
  Store().Commit();
}

}  // namespace hs
