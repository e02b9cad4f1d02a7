/*
 * Keeps the preferences in a map in memory and mirrors them to a SQLite table. Opening reads the
 * whole table, so lookups touch only the map. The first write takes an exclusive lock on a side
 * file, held until the store is destroyed, and rereads the table if another connection changed it
 * meanwhile. Changes mark their entries and list them in `changed_`; Commit writes that list in
 * one transaction and clears the marks only on success, so a failed commit can be repeated. A
 * damaged file is moved aside and replaced; the in-memory mode reads the file at most once and
 * writes nothing.
 */
#include "platform/prefs/prefs_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace hs {

namespace {

// These numbers are stored in the `kind` column. WriteChanges writes the variant's index there
// while Load switches on these names, so the alternatives of Value must stay in the order float,
// int32_t, string.
enum Kind : int { kFloat = 0, kInt = 1, kString = 2 };

class SqlError : public std::runtime_error {
 public:
  SqlError(int rc, const std::string& what) : std::runtime_error(what), code(rc) {}
  int code;
  // The file is no database of ours, or a damaged one: what moving it aside mends.
  bool damaged() const {
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  }
};

void Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  // Without a handle there is no connection to ask, so the text comes from the code alone.
  throw SqlError(rc, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // The persistent flag tells SQLite that the statement will be kept for long and reused. The
    // SQL itself serves as the error's context.
    Check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr), sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& o) noexcept
      : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}
  // Swapping hands the old statement to `o`, whose destructor finalizes it; this is how Db's empty
  // members take over freshly prepared temporaries.
  Statement& operator=(Statement&& o) noexcept {
    std::swap(db_, o.db_);
    std::swap(stmt_, o.stmt_);
    return *this;
  }

  sqlite3_stmt* get() const { return stmt_; }
  void BindText(int i, std::string_view s) {
    // SQLITE_STATIC makes no copy: the bytes behind `s` must stay unchanged until the statement
    // has been stepped and its bindings cleared.
    Check(db_, sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC),
          "bind");
  }
  void BindInt(int i, int64_t v) { Check(db_, sqlite3_bind_int64(stmt_, i, v), "bind"); }
  void BindDouble(int i, double v) { Check(db_, sqlite3_bind_double(stmt_, i, v), "bind"); }
  // One step; true while it yields rows.
  bool Step(const char* what) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // Reset on completion and on error alike, so the statement can be bound again at once. After a
    // true result the caller must step on or call Reset.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    Check(db_, rc, what);
    return false;
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  // The byte count is asked for after the text, so it is the length of the UTF-8 form, and a text
  // with a zero byte inside keeps its full length.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// A key as error lines show it: a long one by its start only.
std::string ShownKey(std::string_view key) {
  // A 70-byte key shows its first 64 bytes and "...", a 64-byte key is shown whole.
  std::string shown(key.substr(0, 64));
  if (shown.size() < key.size()) shown += "...";
  return shown;
}

// `p` as the path of a "file:" URI: the characters a URI gives a meaning escaped.
std::string UriPath(const std::filesystem::path& p) {
  std::string out;
  for (const char c : p.string()) {
    if (c == '%' || c == '?' || c == '#') {
      char buf[4];
      // '?' becomes "%3F"; the four bytes hold the percent sign, two hex digits and the
      // terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::filesystem::path WithSuffix(const std::filesystem::path& p, const std::string& suffix) {
  return std::filesystem::path(p.string() + suffix);
}

}  // namespace

struct PrefsStore::Db {
  sqlite3* handle = nullptr;
  Statement upsert, remove, removeAll, begin, commit, rollback, dataVersion;
  int64_t loadedVersion = 0;

  // close_v2 finishes closing once the statements (destroyed after this body) are finalized.
  ~Db() { sqlite3_close_v2(handle); }
  void Exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
    // Copied before the free, because the exception needs the text after SQLite's buffer is gone.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw SqlError(rc, std::string(sql) + ": " + text);
  }
  // The number changes when another connection commits to the file, not for commits of this one.
  // The reset ends the read, which would otherwise stay open on the database.
  int64_t DataVersion() {
    int64_t v = 0;
    if (dataVersion.Step("PRAGMA data_version")) v = sqlite3_column_int64(dataVersion.get(), 0);
    dataVersion.Reset();
    return v;
  }
};

PrefsStore::PrefsStore(std::filesystem::path file, Options options, Reporter report)
    : file_(std::move(file)), options_(options), report_(std::move(report)) {
  if (options_.inMemory) {
    ReadOnce();
    return;
  }
  // An error here is not looked at: if the folder is missing, Open fails and reports it.
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  try {
    Open();
  } catch (const SqlError& e) {
    // Only damage leads to a fresh file. A busy or unreadable one is left in place and reported,
    // and a failure of the second Open goes to the caller.
    if (!e.damaged())
      throw std::runtime_error("PlayerPrefs: cannot open " + file_.string() + ": " + e.what());
    MoveAside(e.what());
    Open();
  }
}

PrefsStore::~PrefsStore() {
  // The order matters: the commit needs the connection, and the connection closes while the lock
  // is still held, so that another process can claim the store only after this one is done with
  // the file.
  Commit();
  db_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

void PrefsStore::Open() {
  db_.reset();
  // Built in a local, so that an exception closes the half-prepared connection and `db_` stays
  // null.
  auto db = std::make_unique<Db>();
  const int rc =
      sqlite3_open_v2(file_.c_str(), &db->handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Check(db->handle, rc, "open");
  sqlite3_extended_result_codes(db->handle, 1);
  // In milliseconds: 2 s gives 2100, and a wait of 0 still leaves 100 for short locks held by
  // other connections.
  sqlite3_busy_timeout(db->handle, static_cast<int>(options_.lockWaitSeconds * 1000 + 100));
  {
    Statement check(db->handle, "PRAGMA quick_check");
    std::string verdict;
    while (check.Step("PRAGMA quick_check")) {
      if (!verdict.empty()) verdict += "; ";
      verdict += ColumnText(check.get(), 0);
    }
    // A sound file yields the single row "ok"; other rows are joined into the error text, and the
    // code makes damaged() true.
    if (verdict != "ok") throw SqlError(SQLITE_CORRUPT, "quick_check: " + verdict);
  }
  // `value` has no declared type, so SQLite keeps floats, integers and texts as they were bound.
  // An existing table named "prefs" is left as it is, whatever its columns; preparing the
  // statements below tests them.
  db->Exec(
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
      "value) WITHOUT ROWID");
  try {
    db->upsert = Statement(db->handle,
                           "INSERT OR REPLACE INTO prefs(key, kind, value) "
                           "VALUES(?1, ?2, ?3)");
    db->remove = Statement(db->handle, "DELETE FROM prefs WHERE key = ?1");
    db->removeAll = Statement(db->handle, "DELETE FROM prefs");
  } catch (const SqlError& e) {
    // A database of someone else's, whose table "prefs" has other columns.
    throw SqlError(SQLITE_NOTADB, std::string("not a preferences store (") + e.what() + ")");
  }
  // WAL with synchronous=NORMAL: a committed transaction survives the process being killed.
  // Only now: a file found damaged above is moved aside as it was.
  db->Exec("PRAGMA journal_mode=WAL");
  db->Exec("PRAGMA synchronous=NORMAL");
  // IMMEDIATE takes the write lock at the start, so a busy database fails before any row is
  // written.
  db->begin = Statement(db->handle, "BEGIN IMMEDIATE");
  db->commit = Statement(db->handle, "COMMIT");
  db->rollback = Statement(db->handle, "ROLLBACK");
  db->dataVersion = Statement(db->handle, "PRAGMA data_version");
  db_ = std::move(db);
  Load();
}

void PrefsStore::ReadOnce() {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  // A file in write-ahead-log mode is read with its log when the folder lets SQLite make the
  // shared-memory file; in a read-only folder only as the file itself, which holds every
  // transaction up to the last checkpoint (all of them after a clean shutdown).
  std::string error;
  // The first pass opens the file normally, the second as immutable. The first error is the one
  // reported if both fail, and the run then starts empty instead of throwing.
  for (bool immutable : {false, true}) {
    try {
      auto db = std::make_unique<Db>();
      const std::string name =
          immutable ? "file:" + UriPath(file_) + "?immutable=1" : file_.string();
      const int rc =
          sqlite3_open_v2(name.c_str(), &db->handle,
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
      if (rc != SQLITE_OK) Check(db->handle, rc, "open");
      db->dataVersion = Statement(db->handle, "PRAGMA data_version");
      db_ = std::move(db);
      Load();
      // From here on the store lives in `values_` alone; Claim and Commit return before they would
      // use `db_`.
      db_.reset();
      return;
    } catch (const std::exception& e) {
      db_.reset();
      if (error.empty()) error = e.what();
    }
  }
  values_.clear();
  present_ = 0;
  if (report_) {
    report_("PlayerPrefs: cannot read " + file_.string() + " (" + error +
            "); the preferences of this run start empty");
  }
}

void PrefsStore::Load() {
  // Filled apart from `values_`, so a read that fails halfway leaves the earlier values untouched.
  Map values;
  Statement all(db_->handle, "SELECT key, kind, value FROM prefs");
  sqlite3_stmt* s = all.get();
  while (all.Step("SELECT")) {
    std::string key = ColumnText(s, 0);
    switch (sqlite3_column_int(s, 1)) {
      case kFloat:
        // SQLite stores a NaN as NULL.
        values.insert_or_assign(std::move(key),
                                Entry{sqlite3_column_type(s, 2) == SQLITE_NULL
                                          ? std::numeric_limits<float>::quiet_NaN()
                                          : static_cast<float>(sqlite3_column_double(s, 2))});
        break;
      case kInt:
        values.insert_or_assign(std::move(key),
                                Entry{static_cast<int32_t>(sqlite3_column_int64(s, 2))});
        break;
      case kString:
        values.insert_or_assign(std::move(key), Entry{ColumnText(s, 2)});
        break;
      default:
        break;  // a kind of a later version: not ours to read
    }
  }
  // Only ever before the first write of the claim: nothing is pending that points at entries.
  values_ = std::move(values);
  present_ = values_.size();
  db_->loadedVersion = db_->DataVersion();
}

void PrefsStore::MoveAside(const std::string& why) {
  // Our own connection must be closed before the file is renamed. The lock taken next is kept, so
  // later writes to the fresh store need no further claim.
  db_.reset();
  // The file of a store another process has open is not ours to move.
  if (!TryLock()) {
    throw std::runtime_error("PlayerPrefs: " + file_.string() + " is damaged (" + why +
                             ") and in use by another process");
  }
  std::filesystem::path aside = WithSuffix(file_, ".corrupt-" + UtcStamp());
  // Two moves within one second would share a stamp, so the name gets "-2", then "-3", until it is
  // free.
  for (int n = 2; std::filesystem::exists(aside); ++n)
    aside = WithSuffix(file_, ".corrupt-" + UtcStamp() + "-" + std::to_string(n));
  std::error_code ec;
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    throw std::runtime_error("PlayerPrefs: " + file_.string() + " is damaged (" + why +
                             ") and cannot be moved aside: " + ec.message());
  }
  // A write-ahead log left by the damaged file must not be replayed into the fresh one.
  if (std::filesystem::exists(WithSuffix(file_, "-wal")))
    std::filesystem::rename(WithSuffix(file_, "-wal"), WithSuffix(aside, "-wal"), ec);
  std::filesystem::remove(WithSuffix(file_, "-shm"), ec);
  if (report_) {
    report_("PlayerPrefs: " + file_.string() + " is damaged (" + why + "); moved it to " +
            aside.string() + " and started a fresh store");
  }
}

bool PrefsStore::TryLock() {
  if (claimed_) return true;
  if (lockFd_ < 0) {
    lockFd_ = ::open(WithSuffix(file_, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Not another process: waiting would not help, and the reason is the system's.
    if (lockFd_ < 0) {
      throw std::runtime_error("PlayerPrefs: cannot write to the data folder " +
                               file_.parent_path().string() + ": " + std::strerror(errno));
    }
  }
  // Does not block: a lock held elsewhere gives false at once. The descriptor stays open either
  // way, for the next try and because closing it would release the lock.
  claimed_ = ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  return claimed_;
}

// Must run before a change touches `values_`, since it may replace the whole map; iterators and
// pointers obtained earlier are then no longer valid.
void PrefsStore::Claim() {
  if (claimed_ || options_.inMemory) return;
  // Wait for the claim once; a store known to be busy refuses later writes at once.
  const double wait = waitedForClaim_ ? 0 : options_.lockWaitSeconds;
  waitedForClaim_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  while (!TryLock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g", options_.lockWaitSeconds);
      throw std::runtime_error("PlayerPrefs: cannot write to " + file_.string() +
                               ": another process is using the preferences store (waited " +
                               waited + " s)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Nothing was written here without the claim, so what another process committed meanwhile
  // simply replaces what was read.
  if (db_->DataVersion() != db_->loadedVersion) Load();
}

const PrefsStore::Value* PrefsStore::Find(std::string_view key) const {
  auto it = values_.find(key);
  // A deleted entry stays in the map until the next commit, so being found is not enough. The
  // pointer refers into the map and must not be kept across later changes.
  return it == values_.end() || !it->second.present ? nullptr : &it->second.value;
}

PrefsStore::Entry& PrefsStore::Change(Map::value_type& entry) {
  // The flag keeps an entry from being listed twice: ten writes to one key in a frame put one row
  // into the transaction.
  if (!entry.second.changed) {
    entry.second.changed = true;
    changed_.push_back(&entry);
  }
  return entry.second;
}

PrefsStore::Entry& PrefsStore::Write(std::string_view key) {
  auto it = values_.find(key);
  // A new entry starts as not present, so the count below goes up for new keys and for deleted
  // ones set again, but not for overwrites.
  if (it == values_.end()) it = values_.emplace(std::string(key), Entry{{}, false, false}).first;
  Entry& e = Change(*it);
  if (!e.present) ++present_;
  e.present = true;
  return e;
}

void PrefsStore::CheckSize(std::string_view key, size_t valueBytes) const {
  const size_t max = options_.maxEntryBytes;
  // Testing the key first keeps the subtraction from wrapping. With a limit of 100, a 10-byte key
  // leaves 90 bytes for the value, and a 120-byte key is refused before 100 - 120 is computed. A
  // limit of 0 means none.
  if (max == 0 || (key.size() <= max && valueBytes <= max - key.size())) return;
  throw std::runtime_error("PlayerPrefs: cannot set '" + ShownKey(key) +
                           "': the key and its value take " +
                           std::to_string(key.size() + valueBytes) + " bytes, more than the " +
                           std::to_string(max) + " one preference may take");
}

void PrefsStore::Set(std::string_view key, Value value) {
  const auto* text = std::get_if<std::string>(&value);
  // Both number kinds count as 4 bytes. The check comes before the claim, so an oversized entry
  // neither waits for the lock nor takes it.
  CheckSize(key, text ? text->size() : sizeof(int32_t));
  Claim();
  Write(key).value = std::move(value);
}

void PrefsStore::SetText(std::string_view key, std::string_view value) {
  CheckSize(key, value.size());
  Claim();
  Entry& e = Write(key);
  // An entry that already holds a text is assigned in place, which can reuse its buffer when a key
  // is written often.
  if (auto* text = std::get_if<std::string>(&e.value))
    text->assign(value);
  else
    e.value = std::string(value);
}

void PrefsStore::Delete(std::string_view key) {
  if (!Find(key)) return;  // deleting nothing does not claim the file
  Claim();
  // Looked up again: taking the claim may have reread the file.
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.present) return;
  Entry& e = Change(*it);
  // The entry is only marked: `changed_` points at it, and the commit needs its key for the
  // DELETE. Applied erases it.
  e.present = false;
  e.value = Value();
  --present_;
}

void PrefsStore::DeleteAll() {
  Claim();
  values_.clear();
  // Cleared together with the map, as its pointers would dangle. Set "a", DeleteAll, Set "b" then
  // commits as a delete of all rows followed by one insert of "b".
  changed_.clear();
  present_ = 0;
  clearAll_ = true;
}

// Returns the keys whose rows SQLite refused, each with the reason. It leaves the marks and the
// list alone, so after an exception the same changes can be written again.
std::vector<std::pair<std::string, std::string>> PrefsStore::WriteChanges() {
  Db& db = *db_;
  std::vector<std::pair<std::string, std::string>> leftOut;
  // Outside the try block: if the transaction cannot begin, there is nothing to roll back.
  db.begin.Step("BEGIN");
  try {
    if (clearAll_) db.removeAll.Step("DELETE");
    for (const auto* change : changed_) {
      const std::string& key = change->first;
      const Entry& e = change->second;
      if (!e.present) {
        db.remove.BindText(1, key);
        db.remove.Step("DELETE");
        continue;
      }
      const Value& v = e.value;
      Statement& up = db.upsert;
      try {
        up.BindText(1, key);
        up.BindInt(2, static_cast<int64_t>(v.index()));
        if (const auto* f = std::get_if<float>(&v))
          up.BindDouble(3, *f);
        else if (const auto* i = std::get_if<int32_t>(&v))
          up.BindInt(3, *i);
        else
          up.BindText(3, std::get<std::string>(v));
        up.Step("INSERT");
      } catch (const SqlError& err) {
        up.Reset();
        // Such a refusal ends the statement only; the transaction goes on without the row.
        const int primary = err.code & 0xff;
        // These codes concern the one row, such as a text over SQLite's length limit. Others, such
        // as a full disk, abort the whole transaction.
        if (primary != SQLITE_TOOBIG && primary != SQLITE_CONSTRAINT &&
            primary != SQLITE_MISMATCH && primary != SQLITE_RANGE)
          throw;
        leftOut.emplace_back(key, err.what());
      }
    }
    db.commit.Step("COMMIT");
  } catch (...) {
    // Some errors make SQLite roll back by itself, and autocommit is then on again. The rollback
    // is stepped directly because Statement::Step could throw and replace the error being passed
    // on.
    if (!sqlite3_get_autocommit(db.handle)) {
      const int rc = sqlite3_step(db.rollback.get());
      (void)rc;
      db.rollback.Reset();
    }
    throw;
  }
  return leftOut;
}

void PrefsStore::Applied() {
  for (auto* change : changed_) {
    change->second.changed = false;
    // The key passed to find lives inside the entry, so the entry is erased through its iterator,
    // and nothing reads it afterwards.
    if (!change->second.present) values_.erase(values_.find(change->first));
  }
  changed_.clear();
  clearAll_ = false;
}

bool PrefsStore::Commit() {
  if (!pending()) return true;
  if (options_.inMemory) {
    Applied();
    return true;
  }
  std::vector<std::pair<std::string, std::string>> leftOut;
  try {
    leftOut = WriteChanges();
  } catch (const std::exception& e) {
    // Reported once per run of failures: a full disk gives one line, not one per frame, and the
    // next success arms the message again.
    if (!failing_ && report_) {
      report_("PlayerPrefs: cannot save to " + file_.string() + ": " + e.what() +
              " (the changes are kept and written again at the next commit)");
    }
    failing_ = true;
    return false;
  }
  failing_ = false;
  // Also clears the marks of refused rows, so they are not tried again until their key is next
  // set.
  Applied();
  ++commits_;
  if (report_) {
    for (const auto& [key, why] : leftOut) {
      report_("PlayerPrefs: cannot save '" + ShownKey(key) + "' to " + file_.string() + ": " + why +
              "; its value is kept for this run only");
    }
  }
  return true;
}

}  // namespace hs
