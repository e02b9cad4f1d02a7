// `hotshell new`: writes a project folder that runs at once.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace hs {

struct TemplateFile {
  std::string_view path;  // relative to the project folder, with '/'
  std::string_view bytes;
};

// The files of a new project, built into the executable.
const std::vector<TemplateFile>& NewProjectFiles();

// Writes them under `dir`, which must be missing or an empty folder (UsageError otherwise); returns
// how many files were written.
size_t WriteNewProject(const std::filesystem::path& dir);

}  // namespace hs
