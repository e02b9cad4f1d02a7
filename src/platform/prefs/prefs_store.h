// One preferences file: float, integer and string values by key in an SQLite database.
//
// Every value is held in memory, so reads never touch the disk and writes are visible at once;
// Commit() writes what changed since the last commit in one transaction. The file is claimed for
// writing by one store at a time (an advisory lock on "<file>.lock", released by the kernel when
// the process dies); a store that cannot take the claim within its wait refuses writes.
//
// A store kept in memory reads the file once if it can and never writes it: for a data folder
// that cannot be written, so that the run goes on with its preferences for as long as it lasts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace hs {

class PrefsStore {
 public:
  using Value = std::variant<float, int32_t, std::string>;
  // Error lines (a damaged file moved aside, a failed commit) go here.
  using Reporter = std::function<void(std::string_view)>;

  struct Options {
    // How long a write waits for the claim that another store holds.
    double lockWaitSeconds = 2;
    // The most bytes a key and its text value may take together; 0 leaves only SQLite's bound.
    size_t maxEntryBytes = 0;
    bool inMemory = false;
  };

  // Opens (or creates) `file`. A file that is not a database or is damaged is reported, moved
  // aside as "<file>.corrupt-<UTC time>" and replaced by a fresh store. Throws when the file
  // cannot be opened for another reason (a folder that cannot be written, a store busy for too
  // long). A store in memory only reads `file`, when it can.
  PrefsStore(std::filesystem::path file, Options options, Reporter report);
  ~PrefsStore();  // commits what is pending, and reports a failure
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  const std::filesystem::path& file() const { return file_; }
  bool inMemory() const { return options_.inMemory; }

  const Value* Find(std::string_view key) const;
  size_t size() const { return present_; }

  // Writes throw std::runtime_error when another store holds the claim on the file, when the lock
  // file cannot be made (with the system's reason), and when the key and value take more than
  // Options::maxEntryBytes (naming the key; nothing is written).
  void Set(std::string_view key, Value value);
  // A text value, copied into the one the key holds when it holds text (no allocation once it
  // has the room).
  void SetText(std::string_view key, std::string_view value);
  void Delete(std::string_view key);
  void DeleteAll();

  // Writes the pending changes in one transaction. On failure the changes stay pending (and in
  // memory) for the next commit; the error is reported once per run of failures. A row that
  // SQLite refuses by itself (too big, refused by a constraint) is reported, kept in memory only
  // and left out, so that it cannot hold back the others. Returns whether nothing is pending any
  // more. A store in memory writes nothing and has nothing pending afterwards.
  bool Commit();
  bool pending() const { return clearAll_ || !changed_.empty(); }
  // Transactions written so far (what tests count instead of timing).
  int64_t commits() const { return commits_; }

 private:
  struct Db;
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A deleted key stays as an absent entry until the commit that deletes its row, so the list of
  // changes can point at entries.
  struct Entry {
    Value value;
    bool present = true;
    bool changed = false;
  };
  using Map = std::unordered_map<std::string, Entry, StringHash, std::equal_to<>>;

  void Open();
  void ReadOnce();
  void Load();
  void CheckSize(std::string_view key, size_t valueBytes) const;
  void MoveAside(const std::string& why);
  void Claim();
  bool TryLock();
  // Writes the changes; returns the rows left out, with the reason.
  std::vector<std::pair<std::string, std::string>> WriteChanges();
  void Applied();
  // Lists an entry as changed (once).
  Entry& Change(Map::value_type& entry);
  // The entry of `key` for a write of a value, made if new, listed as changed and present.
  Entry& Write(std::string_view key);

  std::filesystem::path file_;
  Options options_;
  Reporter report_;
  std::unique_ptr<Db> db_;
  int lockFd_ = -1;
  bool claimed_ = false;
  bool waitedForClaim_ = false;
  bool failing_ = false;
  Map values_;
  size_t present_ = 0;
  // The entries changed since the last commit, each once, in the order of their first change.
  std::vector<Map::value_type*> changed_;
  bool clearAll_ = false;
  int64_t commits_ = 0;
};

}  // namespace hs
