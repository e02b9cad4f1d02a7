/*
 * Carries out single-file requests by combining direct system calls, std::filesystem and the
 * fileops helpers. Copy, Move and the coroutine reads rely on Exists first, so a missing source is
 * settled before any data moves. Failures surface as exceptions, while Exists itself answers
 * false. The class holds no state, so each call works only from the paths it is given.
 */
#include "io/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "io/file_ops.h"
#include "io/text_codec.h"
#include "platform/core/frame_loop.h"

namespace hs {

namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument, because later calls may overwrite errno before the
// message is built.
std::runtime_error Failure(const std::string& what, const std::string& path, int err) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

bool File::Exists(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // stat follows links, so a link to a file counts and a dangling link does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void File::Copy(const std::string& sourceFileName, const std::string& destFileName,
                bool overwrite) {
  fileops::CheckPath(destFileName);
  if (!Exists(sourceFileName)) throw Failure("cannot copy", sourceFileName, ENOENT);
  if (fileops::IsFolder(destFileName)) throw Failure("cannot copy to", destFileName, EISDIR);
  // With none, copy_file refuses an existing destination, so the copy fails instead of replacing
  // it.
  auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
  fs::copy_file(sourceFileName, destFileName, options);
}

void File::Move(const std::string& sourceFileName, const std::string& destFileName,
                bool autoCreateDir) {
  fileops::CheckPath(destFileName);
  if (autoCreateDir) {
    auto folder = fs::path(destFileName).parent_path();
    if (!folder.empty() && !fileops::IsFolder(folder.string())) fs::create_directories(folder);
  }
  if (!Exists(sourceFileName)) throw Failure("cannot move", sourceFileName, ENOENT);
  // The kernel refuses to replace the destination, so a check-then-rename race cannot clobber it.
  if (::renameat2(AT_FDCWD, sourceFileName.c_str(), AT_FDCWD, destFileName.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return;
  }
  int err = errno;
  if (err == EEXIST) throw Failure("cannot move to", destFileName, EEXIST);
  // A rename cannot cross file systems. The copy also refuses an existing destination, and the
  // source goes only after the copy has succeeded, so a failed copy keeps it.
  if (err == EXDEV) {
    fs::copy_file(sourceFileName, destFileName, fs::copy_options::none);
    Delete(sourceFileName);
    return;
  }
  if (err == EINVAL || err == ENOSYS) {  // a file system without RENAME_NOREPLACE
    struct stat st {};
    // lstat does not follow links, so even a dangling link at the destination counts as existing.
    if (::lstat(destFileName.c_str(), &st) == 0)
      throw Failure("cannot move to", destFileName, EEXIST);
    if (::rename(sourceFileName.c_str(), destFileName.c_str()) == 0) return;
    err = errno;
  }
  throw Failure("cannot move " + sourceFileName + " to", destFileName, err);
}

void File::Delete(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("cannot delete a file with an empty path");
  fileops::CheckPath(path);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  int err = errno;
  // unlink acts on a link itself, so only a real folder gets the folder error.
  if (fileops::IsFolder(path) && !fileops::IsSymlink(path)) err = EISDIR;
  throw Failure("cannot delete", path, err);
}

void File::WriteAllText(const std::string& path, const std::string& contents) {
  fileops::WriteAll(path, {reinterpret_cast<const uint8_t*>(contents.data()), contents.size()});
}

std::string File::ReadAllText(const std::string& path) {
  auto bytes = fileops::ReadAll(path, fileops::Access::Read);
  return text::DecodeWithByteOrderMark(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void File::WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes) {
  fileops::WriteAll(path, bytes);
}

Bytes File::ReadAllBytes(const std::string& path) {
  return fileops::ReadAll(path, fileops::Access::Read);
}

void File::SetAttributes(const std::string& path, FileAttributes fileAttributes) {
  fileops::CheckPath(path);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    throw Failure("cannot set the attributes of", path, path.empty() ? ENOENT : errno);
  }
  mode_t mode = st.st_mode & 07777;
  // Example: 0664 with ReadOnly becomes 0444, and a later call without it gives 0644, because only
  // the owner's write bit returns.
  if (static_cast<int>(fileAttributes) & static_cast<int>(FileAttributes::ReadOnly)) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // Skipping chmod when the bits already match lets the call succeed on a file whose mode this
  // process may not change.
  if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
    throw Failure("cannot set the attributes of", path, errno);
  }
}

Task<std::optional<Bytes>> File::ReadAllBytesSync(std::string path) {
  if (!Exists(path)) co_return std::nullopt;
  // The lambda borrows path, which lives in the coroutine frame during the wait. ReadWrite access
  // means the file must be writable as well as readable.
  Bytes bytes =
      co_await RunOnWorker([&path] { return fileops::ReadAll(path, fileops::Access::ReadWrite); });
  co_return std::move(bytes);
}

Task<std::optional<std::string>> File::ReadAllTextAsync(std::string path) {
  auto read = ReadAllBytesSync(std::move(path));
  auto bytes = co_await std::move(read);
  if (!bytes) co_return std::nullopt;
  co_return text::DecodeUtf8(std::span<const uint8_t>(*bytes));
}

}  // namespace hs
