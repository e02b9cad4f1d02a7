// The preferences store: one frame of 10,000 writes and its end-of-frame commit against a bare
// SQLite program writing the same rows in one transaction; the first read after a start with
// 10,000 stored keys; DataBase.PushList onto a list of 1,000 small objects.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/prefs/player_prefs.h"
#include "services/data_base.h"

namespace {

namespace fs = std::filesystem;
constexpr int kKeys = 10000;

fs::path TempFolder(const char* name) {
  std::random_device rd;
  auto p = fs::temp_directory_path() / (std::string(name) + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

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
    auto rt = MakeRuntime(folder);
    const auto keys = Keys();
    int round = 0;
    for (auto _ : state) {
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
  explicit BareSqlite(const fs::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db_,
                 "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
                 "WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?1, 2, ?2)", -1,
                       &insert_, nullptr);
  }
  ~BareSqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  void Write(const std::vector<std::string>& keys, const std::string& value) {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& key : keys) {
      sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      sqlite3_step(insert_);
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

// The two above in alternation in one process, so that a shared machine's changing speed and
// disk fall on both alike: the medians of each and of their ratios.
void BM_PrefsFrameAgainstBareSqlite(benchmark::State& state) {
  const auto folder = TempFolder("hs-prefs-pair-");
  std::vector<double> prefs, bare, ratio;
  {
    auto rt = MakeRuntime(folder);
    BareSqlite sqlite(folder / "bare.db");
    const auto keys = Keys();
    int round = 0;
    const auto time = [](auto&& run) {
      const auto start = std::chrono::steady_clock::now();
      run();
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count();
    };
    for (auto _ : state) {
      const std::string value = "value of round " + std::to_string(++round);
      const double p = time([&] {
        for (const auto& key : keys) hs::PlayerPrefs::SetString(key, value);
        rt->player().Step();
      });
      const double b = time([&] { sqlite.Write(keys, value); });
      prefs.push_back(p);
      bare.push_back(b);
      ratio.push_back(p / b);
    }
  }
  fs::remove_all(folder);
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["prefs_ms"] = median(prefs);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_PrefsFrameAgainstBareSqlite)->Unit(benchmark::kMillisecond);

// A start with 10,000 stored keys: the first GetString opens, checks and reads the store.
void BM_PrefsFirstGetStringAfterStart(benchmark::State& state) {
  const auto folder = TempFolder("hs-prefs-start-");
  {
    auto rt = MakeRuntime(folder);
    for (const auto& key : Keys()) hs::PlayerPrefs::SetString(key, "a stored value");
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = MakeRuntime(folder);
    state.ResumeTiming();
    benchmark::DoNotOptimize(hs::PlayerPrefs::GetString("player.setting.5000"));
    state.PauseTiming();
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
    const std::string thousand = hs::PlayerPrefs::GetString("bag");
    const hs::Json item{{"id", 1000}, {"name", "item 1000"}};
    for (auto _ : state) {
      hs::DataBase::PushListJson("bag", item);
      state.PauseTiming();
      hs::PlayerPrefs::SetString("bag", thousand);
      state.ResumeTiming();
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_DataBasePushListOnto1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
