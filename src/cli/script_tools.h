// The script author's tools of the `hotshell` executable: the API reference and editor stubs made
// from the bindings (`hotshell api`) and the project check (`hotshell check`).
#pragma once

#include <filesystem>
#include <optional>

namespace hs {

struct ApiOptions {
  std::optional<std::filesystem::path> markdown;  // the reference (docs/api.md)
  std::optional<std::filesystem::path> luaStubs;  // a folder of annotation files
};

// Writes what was asked for; returns the exit code (1 when a registration has no summary: the
// files are written all the same, and the members are named on standard error).
int WriteApi(const ApiOptions& options);

// Compiles every Lua asset of the project (App first), then runs lua-check over them with the
// shell's globals; prints file:line:column: message lines with the project's file names. Returns
// 1 when anything is wrong, 0 otherwise; throws UsageError for a folder that is no project.
int CheckProject(const std::filesystem::path& projectDir);

}  // namespace hs
