// The clean-ups of the root folder: the files the stored update manifest no longer lists.
//
// Both compare names relative to the root folder, in one pass over each folder's listing, against
// the stored manifest as mapped once (UpdateManifest::Stored): a folder is opened once and its
// entries are tested and deleted relative to it, so no path is built, normalised or looked up for
// a file that stays.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "assets/loader.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "io/file_ops.h"
#include "platform/core/runtime.h"
#include "update/downloader.h"

namespace hs {

namespace {

// The one form in which the clean-ups compare names: the segments of a path relative to the root
// folder (split at "/" and "\"), without empty and "." ones, joined by "/". Manifest paths hold no
// ".." (the reader drops them), so this is the path's lexically normal form.
std::string NormalName(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = end + 1;
  }
  return out;
}

// A set of names whose texts live in `names` (reserved up front, so the views stay valid).
struct NameSet {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> set;

  explicit NameSet(size_t count) {
    names.reserve(count);
    set.reserve(count);
  }
  // False when the name is in the set already.
  bool Add(std::string name) {
    if (set.contains(name)) return false;
    names.push_back(std::move(name));
    set.insert(names.back());
    return true;
  }
  bool Contains(std::string_view name) const { return set.contains(name); }
};

// What the clean-ups compare with, made once per stored record (UpdateManifest::Stored) and made
// anew when the stored manifest is another one.
struct CleanupIndex {
  // The record it was made from.
  std::weak_ptr<const UpdateConfig> source;
  // Normal names of the listed files, and of the packages and their members.
  NameSet files{0};
  NameSet others{0};
  // Normal names of the listed files and packages at the top of the root folder.
  std::unordered_set<std::string> topFiles, topZips;
  // The first path the manifest lists twice, counting files, or files and then packages.
  std::optional<std::string> twiceInFiles, twiceInAll;
};

const CleanupIndex& IndexOf(const std::shared_ptr<const UpdateConfig>& config) {
  auto& index = Runtime::Current().State<CleanupIndex>();
  if (index.source.lock() == config) return index;
  size_t members = 0;
  for (const auto& z : config->zips) members += z.files.size();
  CleanupIndex made;
  made.source = config;
  made.files = NameSet(config->files.size());
  made.others = NameSet(config->zips.size() + members);
  for (const auto& f : config->files) {
    std::string name = NormalName(f.path);
    if (name.find('/') == std::string::npos) made.topFiles.insert(name);
    if (!made.files.Add(std::move(name)) && !made.twiceInFiles) made.twiceInFiles = f.path;
  }
  made.twiceInAll = made.twiceInFiles;
  for (const auto& z : config->zips) {
    std::string name = NormalName(z.path);
    if (name.find('/') == std::string::npos) made.topZips.insert(name);
    if ((made.files.Contains(name) || !made.others.Add(name)) && !made.twiceInAll)
      made.twiceInAll = z.path;
  }
  // Members after the packages: a member named as a package does not count as a second listing.
  for (const auto& z : config->zips)
    for (const auto& member : z.files) made.others.Add(NormalName(member));
  index = std::move(made);
  return index;
}

[[noreturn]] void CannotList(const std::string& root, const std::string& rel, int err) {
  throw std::runtime_error("cannot list " + root + rel + ": " + std::strerror(err));
}

// One folder of the tree, open and read entry by entry; closed on every way out.
class Folder {
 public:
  // `rel` is relative to the open root folder `root` ("" for the root itself). Links are not
  // followed: a folder that became a link since it was listed does not open.
  Folder(int root, const std::string& rel) {
    int fd = ::openat(root, rel.empty() ? "." : rel.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      error_ = errno;
      return;
    }
    dir_ = ::fdopendir(fd);
    if (!dir_) {
      error_ = errno;
      ::close(fd);
    }
  }
  ~Folder() {
    if (dir_) ::closedir(dir_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int error() const { return error_; }
  int fd() const { return ::dirfd(dir_); }

  // The next entry but "." and "..", with its type without following a link (DT_REG, DT_DIR,
  // DT_LNK, ...); null at the end.
  const char* Next(unsigned char& type) {
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir_);
      if (!e) {
        error_ = errno;
        return nullptr;
      }
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        type = S_ISREG(st.st_mode)   ? DT_REG
               : S_ISDIR(st.st_mode) ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
      }
      return name;
    }
  }

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// The root folder, open, so that the tree is walked relative to it.
class RootFolder {
 public:
  explicit RootFolder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) CannotList(path, "", errno);
  }
  ~RootFolder() { ::close(fd_); }
  RootFolder(const RootFolder&) = delete;
  RootFolder& operator=(const RootFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The folder `rel` (ending in "/") and the folders below it, each once, in no particular order;
// links to folders are not followed. `visit(folder, rel)` reads each folder's entries.
template <class Visit>
void WalkTree(int root, const std::string& rootPath, std::string rel, bool skipUnreadable,
              Visit&& visit) {
  std::vector<std::string> pending{std::move(rel)};
  while (!pending.empty()) {
    std::string folderRel = std::move(pending.back());
    pending.pop_back();
    Folder folder(root, folderRel);
    if (folder.error()) {
      if (skipUnreadable && folder.error() == EACCES) continue;
      CannotList(rootPath, folderRel, folder.error());
    }
    visit(folder, folderRel, [&](const char* name) { pending.push_back(folderRel + name + "/"); });
    if (folder.error()) CannotList(rootPath, folderRel, folder.error());
  }
}

}  // namespace

int64_t Downloader::DeleteAllInvalidAssets(bool isDeleteZip) {
  std::shared_ptr<const UpdateConfig> config = UpdateManifest::Stored();
  if (!config) return 0;
  const std::string root = Loader::rootPath();
  const CleanupIndex& index = IndexOf(config);
  if (const auto& twice = isDeleteZip ? index.twiceInFiles : index.twiceInAll)
    throw std::runtime_error("the update manifest lists " + *twice + " twice");
  const std::string manifest = NormalName(GetUpdateJsonFileName());
  std::string top;
  auto kept = [&](const char* name) {
    top.assign(name);
    return top == manifest || index.topFiles.contains(top) ||
           (!isDeleteZip && index.topZips.contains(top));
  };

  RootFolder rootFolder(root);
  int64_t total = 0;
  // Every file at the top (anything but a folder: a link goes as a link) that is not kept.
  std::vector<std::string> subfolders;
  {
    Folder folder(rootFolder.fd(), "");
    if (folder.error()) CannotList(root, "", folder.error());
    unsigned char type = 0;
    while (const char* name = folder.Next(type)) {
      if (type == DT_DIR) {
        subfolders.push_back(std::string(name) + "/");
        continue;
      }
      if (kept(name)) continue;
      std::string full = root + name;
      total += FileHelper::GetFileSize(full);
      File::Delete(full);
    }
    if (folder.error()) CannotList(root, "", folder.error());
  }
  // Part files that a process killed while extracting or writing left in the subfolders (those at
  // the top went above); nothing else there is touched.
  std::string fileName;
  for (std::string& sub : subfolders) {
    WalkTree(rootFolder.fd(), root, std::move(sub), false,
             [&](Folder& folder, const std::string& rel, auto&& descend) {
               unsigned char type = 0;
               while (const char* name = folder.Next(type)) {
                 if (type == DT_DIR) {
                   descend(name);
                   continue;
                 }
                 fileName.assign(name);
                 if (!fileops::PartTarget(fileName)) continue;
                 std::string full = root + rel + fileName;
                 total += FileHelper::GetFileSize(full);
                 File::Delete(full);
               }
             });
  }
  return total;
}

int64_t Downloader::DeleteStaleAssets() {
  std::shared_ptr<const UpdateConfig> config = UpdateManifest::Stored();
  if (!config) return 0;
  const std::string root = Loader::rootPath();
  const CleanupIndex& index = IndexOf(config);
  const std::string manifest = NormalName(GetUpdateJsonFileName());
  constexpr std::string_view kTemp = ".temp";
  auto kept = [&](std::string_view name) {
    if (name == manifest || index.files.Contains(name) || index.others.Contains(name)) return true;
    // The temporary file of a listed file, kept for the resume.
    return name.ends_with(kTemp) &&
           index.files.Contains(name.substr(0, name.size() - kTemp.size()));
  };

  RootFolder top(root);
  int64_t total = 0;
  std::set<std::string> emptied;  // folders a file was deleted from, relative, ending in "/"
  std::string name;
  WalkTree(top.fd(), root, "", true, [&](Folder& folder, const std::string& rel, auto&& descend) {
    bool deleted = false;
    unsigned char type = 0;
    while (const char* entry = folder.Next(type)) {
      if (type == DT_DIR) {
        descend(entry);
        continue;
      }
      // Only regular files: links are neither followed nor deleted.
      if (type != DT_REG) continue;
      name.assign(rel).append(entry);
      if (kept(name)) continue;
      struct stat st {};
      const bool sized = ::fstatat(folder.fd(), entry, &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (::unlinkat(folder.fd(), entry, 0) != 0) continue;
      total += sized ? st.st_size : 0;
      deleted = true;
    }
    if (deleted && !rel.empty()) emptied.insert(rel);
  });
  // Deepest first (a folder sorts after its parent), so that a folder emptied by its emptied
  // subfolder goes too; never the root. Only an empty folder can be removed.
  while (!emptied.empty()) {
    std::string folder = std::move(*emptied.rbegin());
    emptied.erase(std::prev(emptied.end()));
    if (::unlinkat(top.fd(), folder.c_str(), AT_REMOVEDIR) != 0) continue;
    size_t slash = folder.rfind('/', folder.size() - 2);
    if (slash != std::string::npos) emptied.insert(folder.substr(0, slash + 1));
  }
  return total;
}

}  // namespace hs
