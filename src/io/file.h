// File: the class-level facade over single-file operations (existence, copy, move, delete, whole
// reads and writes, attributes) and its two asynchronous reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/task.h"

namespace hs {

using Bytes = std::vector<uint8_t>;

// Attribute flags as the shell's callers know them; on this platform only ReadOnly has an effect
// (it removes every write permission, its absence gives the owner write permission back).
enum class FileAttributes : int {
  None = 0,
  ReadOnly = 1,
  Hidden = 2,
  System = 4,
  Directory = 16,
  Archive = 32,
  Normal = 128,
};

class File {
 public:
  File() = delete;

  // A file, not a folder, exists at `path`; false for empty or invalid paths.
  static bool Exists(const std::string& path);
  static void Copy(const std::string& sourceFileName, const std::string& destFileName,
                   bool overwrite = false);
  // Renames the file; never replaces an existing destination. With `autoCreateDir` the
  // destination's folder is created first.
  static void Move(const std::string& sourceFileName, const std::string& destFileName,
                   bool autoCreateDir = false);
  // Deleting a file that is not there does nothing; a folder path fails.
  static void Delete(const std::string& path);
  static void WriteAllText(const std::string& path, const std::string& contents);
  // Decoded by its byte-order mark (skipped), else as UTF-8. Fails when the file is missing.
  static std::string ReadAllText(const std::string& path);
  static void WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes);
  static Bytes ReadAllBytes(const std::string& path);
  static void SetAttributes(const std::string& path, FileAttributes fileAttributes);

  // Asynchronous despite the name: none for a missing file, else its bytes read on the worker pool.
  static Task<std::optional<Bytes>> ReadAllBytesSync(std::string path);
  // The bytes as UTF-8 as they are (a byte-order mark stays as U+FEFF).
  static Task<std::optional<std::string>> ReadAllTextAsync(std::string path);
};

}  // namespace hs
