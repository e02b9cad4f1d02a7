/*
 * Creates a project folder from the built-in template files, after making sure that nothing
 * already there can be overwritten.
 */
#include "cli/new_project.h"

#include <fstream>
#include <stdexcept>

#include "app/client.h"

namespace hs {

size_t WriteNewProject(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing and is refused.
  auto status = fs::symlink_status(dir, ec);
  if (status.type() != fs::file_type::not_found) {
    // Never mix the template into someone's files.
    if (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec) || ec)
      throw UsageError("'" + dir.string() + "' exists and is not an empty folder");
  }
  for (const auto& f : NewProjectFiles()) {
    fs::path target = dir / fs::path(f.path);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
    // Writes are buffered, so the flush brings a full disk to light; it also fails when the file
    // never opened.
    if (!out.flush()) throw std::runtime_error("cannot write '" + target.string() + "'");
  }
  return NewProjectFiles().size();
}

}  // namespace hs
