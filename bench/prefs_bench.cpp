// The preferences store: one frame of 10,000 writes and its end-of-frame commit against a bare
// SQLite program writing the same rows in one transaction; the first read after a start with
// 10,000 stored keys; DataBase.PushList onto a list of 1,000 small objects.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "paired.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/prefs/player_prefs.h"
#include "services/data_base.h"

namespace {

namespace fs = std::filesystem;
// Shared by the store and the bare SQLite runs, so that their times cover the same number of rows.
constexpr int kKeys = 10000;

// The random suffix keeps runs from sharing a folder and its stored data. The caller removes the
// folder.
fs::path TempFolder(const char* name) {
  std::random_device rd;
  auto p = fs::temp_directory_path() / (std::string(name) + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

// Runtimes made one after another on the same folder see the same stored data, which the start
// benchmark relies on.
std::unique_ptr<hs::Runtime> MakeRuntime(const fs::path& data) {
  hs::RuntimeOptions o;
  o.persistentDataPath = data;
  o.workerThreads = 1;
  return std::make_unique<hs::Runtime>(std::move(o));
}

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back("player.setting." + std::to_string(i));
  return keys;
}

void BM_PrefsFrameOf10kSetString(benchmark::State& state) {
  const auto folder = TempFolder("hs-prefs-bench-");
  {
    // The inner scope ends the runtime before its folder is deleted.
    auto rt = MakeRuntime(folder);
    const auto keys = Keys();
    int round = 0;
    for (auto _ : state) {
      // A new value each round means that no round rewrites what is already stored.
      const std::string value = "value of round " + std::to_string(++round);
      for (const auto& key : keys) hs::PlayerPrefs::SetString(key, value);
      rt->player().Step();  // the end-of-frame commit
    }
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_PrefsFrameOf10kSetString)->Unit(benchmark::kMillisecond);

// The same rows and table, written by SQLite alone: one prepared statement, one transaction.
class BareSqlite {
 public:
  // Needs a file without the table, since CREATE TABLE has no IF NOT EXISTS. The insert is
  // prepared last because SQLite compiles it against the existing table.
  explicit BareSqlite(const fs::path& file) {
    sqlite3_open(file.c_str(), &db_);
    // With WAL and NORMAL, SQLite syncs at checkpoints rather than at each commit, so a round's
    // time is mostly writing, not waiting for the disk.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db_,
                 "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
                 "WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    // Replacing on the primary key keeps the table at 10,000 rows: the first round inserts them,
    // later rounds overwrite them.
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?1, 2, ?2)", -1,
                       &insert_, nullptr);
  }
  ~BareSqlite() {
    // The statement goes first, as sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  void Write(const std::vector<std::string>& keys, const std::string& value) {
    // Takes the write lock at once instead of at the first insert. Without an explicit transaction
    // each row would be its own commit.
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& key : keys) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, so key and value must stay
      // alive until the step is done. Both are rebound before every step, so no pointer from an
      // earlier call is read.
      sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      sqlite3_step(insert_);
      // A stepped statement must be reset before it accepts new bindings.
      sqlite3_reset(insert_);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void BM_BareSqlite10kRowsInOneTransaction(benchmark::State& state) {
  const auto folder = TempFolder("hs-sqlite-bench-");
  {
    BareSqlite bare(folder / "bare.db");
    const auto keys = Keys();
    int round = 0;
    for (auto _ : state) bare.Write(keys, "value of round " + std::to_string(++round));
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BareSqlite10kRowsInOneTransaction)->Unit(benchmark::kMillisecond);

// The two above in alternation in one process, with the same keys and values.
void BM_PrefsFrameAgainstBareSqlite(benchmark::State& state) {
  const auto folder = TempFolder("hs-prefs-pair-");
  bench::Paired paired(/*millis=*/true);
  {
    // Both databases lie in the same folder, hence on the same disk. `paired` is declared outside
    // this scope because it is read after both are closed.
    auto rt = MakeRuntime(folder);
    BareSqlite sqlite(folder / "bare.db");
    const auto keys = Keys();
    int round = 0;
    for (auto _ : state) {
      // Built before the timed blocks, so neither side pays for it.
      const std::string value = "value of round " + std::to_string(++round);
      // One run per block: every iteration gives one time for each side and one ratio. The
      // benchmark's own time covers both sides together, so the counters carry the comparison.
      paired.Time(
          1,
          [&] {
            for (const auto& key : keys) hs::PlayerPrefs::SetString(key, value);
            rt->player().Step();
          },
          [&] { sqlite.Write(keys, value); });
    }
  }
  fs::remove_all(folder);
  paired.Report(state, "prefs", "bare", "ms");
}
BENCHMARK(BM_PrefsFrameAgainstBareSqlite)->Unit(benchmark::kMillisecond);

// A start with 10,000 stored keys: the first GetString opens, checks and reads the store.
void BM_PrefsFirstGetStringAfterStart(benchmark::State& state) {
  const auto folder = TempFolder("hs-prefs-start-");
  {
    // Fills the store once. No frame is stepped, so the loop below depends on the runtime's
    // destruction to leave the keys on disk.
    auto rt = MakeRuntime(folder);
    for (const auto& key : Keys()) hs::PlayerPrefs::SetString(key, "a stored value");
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A new runtime per iteration makes every timed read the first one after a start; building it
    // is not timed.
    auto rt = MakeRuntime(folder);
    state.ResumeTiming();
    benchmark::DoNotOptimize(hs::PlayerPrefs::GetString("player.setting.5000"));
    state.PauseTiming();
    // Ends the runtime while the clock is stopped, and before the next one opens the same folder.
    rt.reset();
    state.ResumeTiming();
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_PrefsFirstGetStringAfterStart)->Unit(benchmark::kMillisecond);

void BM_DataBasePushListOnto1000(benchmark::State& state) {
  const auto folder = TempFolder("hs-db-bench-");
  {
    auto rt = MakeRuntime(folder);
    for (int i = 0; i < 1000; ++i)
      hs::DataBase::PushListJson("bag", hs::Json{{"id", i}, {"name", "item " + std::to_string(i)}});
    // Snapshot of the list with ids 0 to 999, put back after every push.
    const std::string thousand = hs::PlayerPrefs::GetString("bag");
    const hs::Json item{{"id", 1000}, {"name", "item 1000"}};
    for (auto _ : state) {
      hs::DataBase::PushListJson("bag", item);
      state.PauseTiming();
      // Without this the list would grow by one per iteration, and later pushes would cost more
      // than earlier ones. No frame is stepped in the loop, so the end-of-frame commit stays out
      // of the figure.
      hs::PlayerPrefs::SetString("bag", thousand);
      state.ResumeTiming();
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_DataBasePushListOnto1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
