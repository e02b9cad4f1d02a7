// The clean-ups of the root folder: the files the stored update manifest no longer lists.
#include "update/downloader.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "assets/loader.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "io/file_ops.h"

namespace hs {

namespace {

// The one form in which the clean-up compares paths: absolute, lexically normal, "/" separators.
std::string SameForm(const std::string& path) {
  return std::filesystem::absolute(FileHelper::FormatPath(path))
      .lexically_normal()
      .generic_string();
}

}  // namespace

int64_t Downloader::DeleteAllInvalidAssets(bool isDeleteZip) {
  auto config = GetUpdateConfig();
  if (!config) return 0;
  std::string root = Loader::rootPath();
  std::vector<std::string> listed;
  FileHelper::GetFileName(root, listed);
  std::string manifest = SameForm(GetUpdateJsonFullName());
  std::set<std::string> kept;
  auto keep = [&](const std::string& path) {
    if (!kept.insert(SameForm(root + path)).second)
      throw std::runtime_error("the update manifest lists " + path + " twice");
  };
  for (const auto& f : config->files) keep(f.path);
  if (!isDeleteZip) {
    for (const auto& z : config->zips) keep(z.path);
  }
  int64_t total = 0;
  for (const auto& name : listed) {
    std::string full = SameForm(name);
    if (full == manifest || kept.count(full)) continue;
    total += FileHelper::GetFileSize(name);
    File::Delete(name);
  }
  // Part files that a process killed while extracting or writing left in the subfolders (those at
  // the top went above); nothing else there is touched.
  std::vector<std::string> tree;
  FileHelper::GetDirectory(root, tree);
  for (const auto& name : tree) {
    if (!fileops::PartTarget(fileops::LastComponent(name))) continue;
    total += FileHelper::GetFileSize(name);
    File::Delete(name);
  }
  return total;
}

int64_t Downloader::DeleteStaleAssets() {
  namespace fs = std::filesystem;
  auto config = GetUpdateConfig();
  if (!config) return 0;
  const std::string rootPath = Loader::rootPath();
  fs::path root = SameForm(rootPath);
  if (!root.has_filename()) root = root.parent_path();
  // Compared in the one form of the other clean-up, so both keep the same files.
  std::set<std::string> kept = {SameForm(GetUpdateJsonFullName())};
  auto keep = [&](const std::string& path) { kept.insert(SameForm(rootPath + path)); };
  for (const auto& f : config->files) {
    keep(f.path);
    keep(f.path + ".temp");  // a resumable download of a listed file
  }
  for (const auto& z : config->zips) {
    keep(z.path);
    for (const auto& member : z.files) keep(member);
  }

  int64_t total = 0;
  std::set<fs::path> emptied;
  std::error_code ec;
  // The iterator does not follow links to folders, so the walk never leaves the root folder.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    if (entry.is_symlink(sec) || !entry.is_regular_file(sec)) continue;
    const fs::path path = entry.path().lexically_normal();
    if (kept.count(SameForm(path.string()))) continue;
    const auto size = static_cast<int64_t>(entry.file_size(sec));
    if (fs::remove(path, sec)) {
      total += sec ? 0 : size;
      emptied.insert(path.parent_path());
    }
  }
  if (ec) throw std::runtime_error("cannot list " + root.string() + ": " + ec.message());
  // Deepest first, so that a folder emptied by its emptied subfolder goes too; never the root.
  while (!emptied.empty()) {
    fs::path folder = *emptied.rbegin();
    emptied.erase(std::prev(emptied.end()));
    std::error_code sec;
    if (folder.native().size() <= root.native().size()) continue;  // the root and nothing above it
    if (fs::is_empty(folder, sec) && !sec && fs::remove(folder, sec))
      emptied.insert(folder.parent_path());
  }
  return total;
}

}  // namespace hs
