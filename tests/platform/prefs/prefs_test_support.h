// Helpers of the preferences tests: a temporary folder and a look into the file with SQLite
// itself, so that the tests see what is on the disk rather than what the store holds in memory.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace hs::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("hotshell-prefs-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The rows of the file as another process reads them: key -> text of the value; none when the
// file does not open as a database with the table.
inline std::optional<std::vector<std::pair<std::string, std::string>>> RowsOnDisk(
    const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_stmt* s = nullptr;
  std::optional<std::vector<std::pair<std::string, std::string>>> rows;
  if (sqlite3_prepare_v2(db, "SELECT key, CAST(value AS TEXT) FROM prefs ORDER BY key", -1, &s,
                         nullptr) == SQLITE_OK) {
    rows.emplace();
    while (sqlite3_step(s) == SQLITE_ROW) {
      auto text = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : "";
      };
      rows->emplace_back(text(0), text(1));
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// Files of the folder whose name starts with `prefix`.
inline std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& folder,
                                                            const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

}  // namespace hs::testing
