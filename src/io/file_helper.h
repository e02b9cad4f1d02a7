// FileHelper: paths of the persistent data folder, path text normalisation, listings, whole-file
// reads and writes, deletions, copies and MD5 digests, in synchronous and asynchronous forms.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/file.h"
#include "platform/core/task.h"

namespace hs {

class FileHelper {
 public:
  FileHelper() = default;

  static inline const std::string Android = "Android";
  static inline const std::string IOS = "IOS";
  static inline const std::string Windows = "Android";  // the desktop build uses Android content

  // The persistent data folder exactly as the platform reports it.
  static std::string ROOT_PATH();

  // ---- Paths ----
  // FormatPath(ROOT_PATH + "/" + sub + "/").
  static std::string DataPath(const std::string& sub = "");
  static std::string GetPlatformFolder() { return Android; }
  // Backslashes become "/"; nothing else changes.
  static std::string FormatPath(const std::string& path);
  // Removes exactly one trailing "/".
  static std::string FormatDir(const std::string& path);
  // Makes the parent folder of `path` the process's working folder and returns that folder.
  static std::string GetDirectoryParent(const std::string& path);

  // ---- Listing ----
  static bool Exists(const std::string& fullName);
  // Appends the full names of the files directly inside `path` (listing order).
  static void GetFileName(const std::string& path, std::vector<std::string>& fileNames);
  // Appends every file of the tree: a folder's own files before those of its subfolders.
  static void GetDirectory(const std::string& path, std::vector<std::string>& fileNames);

  // ---- Creating and writing ----
  static void CreateDir(const std::string& sdir, bool isSetAttr = false);
  // Creates the folder part when missing; the old content stays until the new one is complete.
  static void CreateOrReplaceFile(const std::string& path, const std::string& text);
  static void CreateOrReplaceFile(const std::string& path, std::span<const uint8_t> data);
  static void CreateOrReplaceFile(const std::string& path, const Bytes& data) {
    CreateOrReplaceFile(path, std::span<const uint8_t>(data));
  }

  // ---- Reading (none for a missing file) ----
  static std::optional<std::string> ReadAllText(const std::string& path);
  static std::optional<Bytes> ReadAllBytes(const std::string& filename);
  static int64_t GetFileSize(const std::string& filename);
  // The bytes from `position` to the end; a position past the end fails.
  static std::optional<Bytes> ReadBytes(const std::string& filename, int32_t position);

  // ---- Deleting ----
  static bool DeleteFile(const std::string& fullName);
  static void DeleteAllFile(const std::string& fullName);
  static void DeleteAllFile(const std::string& fullName, bool deleteEmpty);
  // Never fails: each error's message goes to standard output.
  static void DeleteDir(const std::string& file);
  static void DeleteAllEmptyFolder(const std::string& fullName, bool deleteSelf);

  // ---- Copying (false after logging the error) ----
  static bool CopyDir(const std::string& sourceFolder, const std::string& destFolder,
                      bool isCopyRootDir);
  static bool CopyFolder(const std::string& sourceFolder, const std::string& destFolder);
  static bool CopyFolder2(const std::string& sourceFolder, const std::string& destFolder);

  // ---- Digests ----
  static std::string GetMD5(std::span<const uint8_t> buffer);
  static std::string GetMD5(const Bytes& buffer) {
    return GetMD5(std::span<const uint8_t>(buffer));
  }
  static std::optional<std::string> GetMD5(const std::string& filePath);
  static std::optional<std::string> GetMD5(const char* filePath) {
    return GetMD5(std::string(filePath));
  }

  // ---- Asynchronous forms: file data moves on the worker pool, continuations run on the main
  // thread ----
  static Task<void> CreateOrReplaceFileAsync(std::string filename, std::string data);
  static Task<void> CreateOrReplaceFileAsync(std::string filename, Bytes bytes);
  static Task<std::optional<std::string>> ReadAllTextAsync(std::string filename);
  static Task<std::optional<Bytes>> ReadAllBytesAsync(std::string filename);
  static Task<int64_t> GetFileSizeAsync(std::string filename);
  static Task<std::optional<Bytes>> ReadBytesAsync(std::string filename, int32_t position);
  static Task<std::optional<std::string>> GetMD5Async(std::string filePath);
  // Deletes the tree's files one by one, 1 ms apart, reporting (index, count) after each.
  static Task<void> DeleteAllFileAsync(std::string fullName, bool deleteEmpty,
                                       std::function<void(int32_t, int32_t)> progress = nullptr);
  // Total size of the tree's files whose extension (with its dot) is in `exts`; the list is
  // lower-cased in place before the first wait. No `exts` or an empty one counts every file.
  static Task<int64_t> CalcTotalSize(std::string fullName, std::vector<std::string>* exts = nullptr,
                                     std::function<void(int64_t)> progress = nullptr);
};

}  // namespace hs
