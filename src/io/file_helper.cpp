/*
 * Builds path, tree and whole-file operations on top of File and the fileops helpers. Tree walks
 * rest on fileops::List, which does not mark a link to a folder as a folder, so recursion stays
 * off links. Reads test for the file first and answer with an empty optional or zero when it is
 * missing; the coroutine reads do so before handing work to RunOnWorker. Nothing is cached between
 * calls, but GetDirectoryParent changes the working folder of the whole process, which alters how
 * relative paths resolve afterwards.
 */
#include "io/file_helper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "io/file_ops.h"
#include "io/text_codec.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/data/crypto.h"

namespace hs {

namespace fs = std::filesystem;

namespace {

// Reads opened with this need write permission as well, so a file that is read-only for this
// process fails to open. ReadAllText does not use it and needs only read permission.
constexpr auto kRW = fileops::Access::ReadWrite;

std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The folder part of a path: everything before its last "/" ("/" itself for a file at the root).
std::string FolderPart(const std::string& path) {
  return fs::path(path).parent_path().string();
}

// Whether `inner` is `outer` or lies under it, after resolving links of the existing parts.
bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  auto a = fs::weakly_canonical(fs::absolute(inner));
  auto b = fs::weakly_canonical(fs::absolute(outer));
  auto ai = a.begin();
  // Compares whole components, not characters: /a/bc is not inside /a/b, while /a/b/c is, because
  // outer runs out first with every part matched.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // trailing "/" of `outer`
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// A copy into its own tree would keep finding the folders it has just created, so both copy
// functions call this before listing the source.
void RefuseCopyIntoItself(const std::string& source, const std::string& target) {
  if (IsSameOrInside(target, source)) {
    throw std::runtime_error("cannot copy the folder " + source + " into itself (" + target + ")");
  }
}

// Subfolders of `root` in listing order into levels[index + 1], depth first.
void AddAllFolder(const std::string& root, size_t index,
                  std::vector<std::vector<std::string>>& lists) {
  // Level 0 belongs to the caller, so the subfolders of the root start at level 1. For a tree with
  // a, a/b and c, level 1 holds a and c, and level 2 holds a/b.
  index += 1;
  if (lists.size() <= index) lists.emplace_back();
  for (const auto& e : fileops::List(root)) {
    if (!e.isFolder) continue;
    // Indexed afresh each time, because a deeper call may add a level and move the inner vectors.
    lists[index].push_back(e.fullName);
    AddAllFolder(e.fullName, index, lists);
  }
}

// Keeps the dot: a.tar.gz gives .gz and .profile gives .profile. A name that ends in a dot or has
// none gives an empty string.
std::string Extension(const std::string& file) {
  std::string last = fileops::LastComponent(file);
  auto dot = last.rfind('.');
  if (dot == std::string::npos || dot + 1 == last.size()) return "";
  return last.substr(dot);
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

// ---- Paths ------------------------------------------------------------------------------------

std::string FileHelper::ROOT_PATH() {
  return Runtime::Current().persistentDataPath().string();
}

std::string FileHelper::DataPath(const std::string& sub) {
  return FormatPath(ROOT_PATH() + "/" + sub + "/");
}

std::string FileHelper::FormatPath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string FileHelper::FormatDir(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string FileHelper::GetDirectoryParent(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("GetDirectoryParent: empty path");
  fileops::CheckPath(path);
  std::string full = fs::absolute(path).lexically_normal().string();
  // "a/b/.." names the folder a itself, while "a/b/" names b: keep a trailing "/" only when the
  // caller wrote one.
  if (full.size() > 1 && full.back() == '/' && path.back() != '/') full.pop_back();
  if (full == "/")
    throw std::runtime_error("GetDirectoryParent: " + path + " has no parent folder");
  // Fails if the parent folder does not exist. Reading the working folder back returns the path as
  // the system reports it, with links resolved.
  fs::current_path(fs::path(full).parent_path());
  return FormatPath(fs::current_path().string());
}

// ---- Listing ----------------------------------------------------------------------------------

bool FileHelper::Exists(const std::string& fullName) {
  return File::Exists(fullName);
}

void FileHelper::GetFileName(const std::string& path, std::vector<std::string>& fileNames) {
  for (const auto& e : fileops::List(path)) {
    if (!e.isFolder) fileNames.push_back(FormatPath(e.fullName));
  }
}

void FileHelper::GetDirectory(const std::string& path, std::vector<std::string>& fileNames) {
  GetFileName(path, fileNames);
  for (const auto& e : fileops::List(path)) {
    if (e.isFolder) GetDirectory(e.fullName, fileNames);
  }
}

// ---- Creating and writing ---------------------------------------------------------------------

void FileHelper::CreateDir(const std::string& sdir, bool isSetAttr) {
  fileops::CheckPath(sdir);
  if (fileops::IsFolder(sdir)) return;
  if (sdir.empty()) throw std::invalid_argument("cannot create a folder with an empty path");
  fs::create_directories(sdir);
  // None carries no ReadOnly flag, so this makes sure that the owner may write to the last folder
  // of the path; parents created on the way are left alone.
  if (isSetAttr) File::SetAttributes(sdir, FileAttributes::None);
}

void FileHelper::CreateOrReplaceFile(const std::string& path, const std::string& text) {
  CreateOrReplaceFile(path, AsBytes(text));
}

void FileHelper::CreateOrReplaceFile(const std::string& path, std::span<const uint8_t> data) {
  CreateDir(FolderPart(path), false);
  fileops::ReplaceAtomically(path, data, true);
}

// ---- Reading ----------------------------------------------------------------------------------

std::optional<std::string> FileHelper::ReadAllText(const std::string& path) {
  if (!File::Exists(path)) return std::nullopt;
  return File::ReadAllText(path);
}

std::optional<Bytes> FileHelper::ReadAllBytes(const std::string& filename) {
  if (!File::Exists(filename)) return std::nullopt;
  return fileops::ReadAll(filename, kRW);
}

int64_t FileHelper::GetFileSize(const std::string& filename) {
  if (!File::Exists(filename)) return 0;
  return fileops::Size(filename, kRW);
}

std::optional<Bytes> FileHelper::ReadBytes(const std::string& filename, int32_t position) {
  if (!File::Exists(filename)) return std::nullopt;
  return fileops::ReadAll(filename, kRW, position);
}

// ---- Deleting ---------------------------------------------------------------------------------

bool FileHelper::DeleteFile(const std::string& fullName) {
  if (!File::Exists(fullName)) return false;
  File::Delete(fullName);
  return true;
}

// Empties the folder but keeps it. Errors from its own files reach the caller, while DeleteDir
// prints those of the subfolders.
void FileHelper::DeleteAllFile(const std::string& fullName) {
  if (!fileops::IsFolder(fullName)) return;
  auto entries = fileops::List(fullName);
  for (const auto& e : entries) {
    if (!e.isFolder) File::Delete(e.fullName);
  }
  for (const auto& e : entries) {
    if (e.isFolder) DeleteDir(e.fullName);
  }
}

// Collects the whole tree's files before deleting, and leaves the folders unless deleteEmpty is
// set. Even then fullName itself stays, because the false passed on keeps it off the list.
void FileHelper::DeleteAllFile(const std::string& fullName, bool deleteEmpty) {
  if (!fileops::IsFolder(fullName)) return;
  std::vector<std::string> files;
  GetDirectory(fullName, files);
  for (const auto& f : files) File::Delete(f);
  if (deleteEmpty) DeleteAllEmptyFolder(fullName, false);
}

// Each recursion level catches its own errors. A failure ends the work in that folder, its parent
// carries on with the next entry, and the parent's rmdir then reports that the folder is not
// empty.
void FileHelper::DeleteDir(const std::string& file) {
  try {
    // A link to a folder goes as a link: what it points at is not part of this tree.
    if (fileops::IsSymlink(file) && fileops::IsFolder(file)) {
      File::Delete(file);
      return;
    }
    // Gives the owner write permission back first, since removing entries needs it on the folder
    // itself.
    File::SetAttributes(file, FileAttributes::None);
    File::SetAttributes(file, FileAttributes::Normal);
    if (!fileops::IsFolder(file)) return;
    for (const auto& e : fileops::List(file)) {
      if (!e.isFolder)
        File::Delete(e.fullName);
      else
        DeleteDir(e.fullName);
    }
    if (::rmdir(file.c_str()) != 0) {
      throw std::runtime_error("cannot delete the folder " + file + ": " + std::strerror(errno));
    }
  } catch (const std::exception& e) {
    PrintLine(e.what());
  }
}

void FileHelper::DeleteAllEmptyFolder(const std::string& fullName, bool deleteSelf) {
  if (!fileops::IsFolder(fullName)) return;
  std::vector<std::vector<std::string>> levels(1);
  if (deleteSelf) levels[0].push_back(fullName);
  AddAllFolder(fullName, 0, levels);
  // Goes from the deepest level up, so a folder that held only empty folders is empty itself by
  // the time its turn comes: a/b goes first, then a. The test compares before it decrements, so
  // the unsigned index ends after level 0 without wrapping inside the loop.
  for (size_t l = levels.size(); l-- > 0;) {
    for (const auto& folder : levels[l]) {
      if (fileops::IsFolder(folder) && fs::is_empty(folder)) fs::remove(folder);
    }
  }
}

// ---- Copying ----------------------------------------------------------------------------------

bool FileHelper::CopyDir(const std::string& sourceFolder, const std::string& destFolder,
                         bool isCopyRootDir) {
  return isCopyRootDir ? CopyFolder2(sourceFolder, destFolder)
                       : CopyFolder(sourceFolder, destFolder);
}

// Copies the contents of sourceFolder into destFolder: s/x lands in d/x. A subfolder that fails
// logs its error in its own call, and this one still returns true.
bool FileHelper::CopyFolder(const std::string& sourceFolder, const std::string& destFolder) {
  try {
    if (!fileops::IsFolder(destFolder)) fs::create_directories(destFolder);
    RefuseCopyIntoItself(sourceFolder, destFolder);
    auto entries = fileops::List(sourceFolder);
    for (const auto& e : entries) {
      if (!e.isFolder) File::Copy(e.fullName, fileops::JoinPath(destFolder, e.name), true);
    }
    for (const auto& e : entries) {
      if (e.isFolder) (void)CopyFolder(e.fullName, fileops::JoinPath(destFolder, e.name));
    }
    return true;
  } catch (const std::exception& e) {
    Log::LogError(e.what());
    return false;
  }
}

// Keeps the source folder's name: copying s into d puts s/x at d/s/x. Recursion passes target as
// the destination, and the nested call adds the subfolder's name itself.
bool FileHelper::CopyFolder2(const std::string& sourceFolder, const std::string& destFolder) {
  try {
    std::string target = fileops::JoinPath(destFolder, fileops::LastComponent(sourceFolder));
    RefuseCopyIntoItself(sourceFolder, target);
    for (const auto& e : fileops::List(sourceFolder)) {
      if (e.isFolder) {
        // Created here so that an empty subfolder is copied too, because the nested call creates
        // nothing when its source has no entries.
        CreateDir(fileops::JoinPath(target, e.name));
        (void)CopyFolder2(e.fullName, target);
      } else {
        CreateDir(target);
        File::Copy(e.fullName, fileops::JoinPath(target, e.name), true);
      }
    }
    return true;
  } catch (const std::exception& e) {
    Log::LogError(e.what());
    return false;
  }
}

// ---- Digests ----------------------------------------------------------------------------------

std::string FileHelper::GetMD5(std::span<const uint8_t> buffer) {
  return crypto::ToHex(crypto::Md5Digest(buffer));
}

std::optional<std::string> FileHelper::GetMD5(const std::string& filePath) {
  if (!File::Exists(filePath)) return std::nullopt;
  return fileops::Md5Hex(filePath, kRW);
}

// ---- Asynchronous forms -----------------------------------------------------------------------

Task<void> FileHelper::CreateOrReplaceFileAsync(std::string filename, std::string data) {
  Bytes bytes(data.begin(), data.end());
  auto write = CreateOrReplaceFileAsync(std::move(filename), std::move(bytes));
  co_await write;
}

Task<void> FileHelper::CreateOrReplaceFileAsync(std::string filename, Bytes bytes) {
  // Both parameters live in the coroutine frame, so the lambda may borrow them during the wait.
  // Unlike CreateOrReplaceFile, this does not create the folder part, so the folder must already
  // exist.
  co_await RunOnWorker([&] { fileops::ReplaceAtomically(filename, bytes, true); });
}

Task<std::optional<Bytes>> FileHelper::ReadAllBytesAsync(std::string filename) {
  if (!File::Exists(filename)) co_return std::nullopt;
  auto result = co_await RunOnWorker([&] { return fileops::ReadAll(filename, kRW); });
  co_return std::move(result);
}

Task<std::optional<std::string>> FileHelper::ReadAllTextAsync(std::string filename) {
  auto read = ReadAllBytesAsync(std::move(filename));
  auto bytes = co_await std::move(read);
  if (!bytes) co_return std::nullopt;
  // Unlike ReadAllText, which goes by a byte-order mark, this decodes the bytes as UTF-8 in every
  // case.
  co_return text::DecodeUtf8(std::span<const uint8_t>(*bytes));
}

Task<int64_t> FileHelper::GetFileSizeAsync(std::string filename) {
  if (!File::Exists(filename)) co_return int64_t{0};
  auto result = co_await RunOnWorker([&] { return fileops::Size(filename, kRW); });
  co_return std::move(result);
}

Task<std::optional<Bytes>> FileHelper::ReadBytesAsync(std::string filename, int32_t position) {
  if (!File::Exists(filename)) co_return std::nullopt;
  auto result = co_await RunOnWorker([&] { return fileops::ReadAll(filename, kRW, position); });
  co_return std::move(result);
}

Task<std::optional<std::string>> FileHelper::GetMD5Async(std::string filePath) {
  if (!File::Exists(filePath)) co_return std::nullopt;
  auto result = co_await RunOnWorker([&] { return fileops::Md5Hex(filePath, kRW); });
  co_return std::move(result);
}

Task<void> FileHelper::DeleteAllFileAsync(std::string fullName, bool deleteEmpty,
                                          std::function<void(int32_t, int32_t)> progress) {
  if (!fileops::IsFolder(fullName)) co_return;
  std::vector<std::string> files;
  // The list is fixed before the first wait, so files added while the deletion runs stay. Files
  // that vanish meanwhile are no error, because File::Delete accepts them.
  GetDirectory(fullName, files);
  auto count = static_cast<int32_t>(files.size());
  for (int32_t i = 0; i < count; ++i) {
    File::Delete(files[static_cast<size_t>(i)]);
    co_await Delay(1);
    // For three files the reports are (0,3), (1,3) and (2,3), so the index never reaches the
    // count.
    if (progress) progress(i, count);
  }
  if (deleteEmpty) DeleteAllEmptyFolder(fullName, false);
}

Task<int64_t> FileHelper::CalcTotalSize(std::string fullName, std::vector<std::string>* exts,
                                        std::function<void(int64_t)> progress) {
  if (!fileops::IsFolder(fullName)) co_return int64_t{0};
  std::vector<std::string> files;
  GetDirectory(fullName, files);
  // `exts` belongs to the caller and is only touched here, before the first wait.
  if (exts && !exts->empty()) {
    for (auto& e : *exts) e = text::ToLower(e);
    const std::vector<std::string>& wanted = *exts;
    // Both sides are lower-cased, so .PNG in exts matches photo.Png. An entry such as png, without
    // its dot, matches nothing.
    std::erase_if(files, [&](const std::string& f) {
      std::string ext = text::ToLower(Extension(f));
      return std::find(wanted.begin(), wanted.end(), ext) == wanted.end();
    });
  }
  int64_t total = 0;
  for (const auto& f : files) {
    auto size = GetFileSizeAsync(f);
    total += co_await size;
    // Passes the running total, so sizes 10 and 20 are reported as 10 and then 30.
    if (progress) progress(total);
  }
  co_return total;
}

}  // namespace hs
