// File-system primitives under FileHelper, File and ZipUtility: whole-file reads through one
// descriptor, replacement by write-beside-and-rename, member files that appear only when
// complete, and folder listings that never follow symbolic links.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hs::fileops {

using Bytes = std::vector<uint8_t>;

enum class Access { Read, ReadWrite };

// An open descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void Reset();
  // Closes and reports a failing close (which can carry a delayed write error).
  void Close(const std::string& path);

 private:
  int fd_ = -1;
};

// Throws std::invalid_argument for a path the platform cannot name: one with a NUL character would
// otherwise reach the system cut short, naming another file.
void CheckPath(const std::string& path);

// Opens an existing file; throws std::runtime_error naming the path.
Fd OpenExisting(const std::string& path, Access access);

// The bytes from `position` to the end. Throws when `position` is negative or past the end.
Bytes ReadAll(const std::string& path, Access access, int64_t position = 0);
// Length of the file opened with `access` (so the same files fail as for ReadAll).
int64_t Size(const std::string& path, Access access);
// MD5 of the whole file as 32 lower-case hexadecimal digits, read in slices.
std::string Md5Hex(const std::string& path, Access access);

// Creates or truncates the file and writes `data`; the folder must exist.
void WriteAll(const std::string& path, std::span<const uint8_t> data);

// Replaces the content of `path` so that a crash at any moment leaves either the old or the new
// content under the name: the data goes to a file beside it, which is renamed over it. An existing
// file keeps its permission bits; a symbolic link keeps pointing at the replaced file. With
// `durable` the data reaches the disk before the rename. The folder must exist.
void ReplaceAtomically(const std::string& path, std::span<const uint8_t> data, bool durable);

// A file being written beside `target` that takes the target's name only on Commit; dropped
// (deleted) otherwise.
class PartFile {
 public:
  explicit PartFile(const std::string& target);
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void Write(const void* data, size_t n);
  void Commit(bool durable = false);
  const std::string& partPath() const { return part_; }

 private:
  std::string target_;
  std::string part_;
  Fd fd_;
  bool committed_ = false;
};

// The name a part file (of PartFile or ReplaceAtomically) stands in for, when `fileName` is exactly
// such a name: the target's name, ".hs-part-" and 12 lower-case hexadecimal digits. A process
// killed while writing leaves these behind; nothing else matches.
std::optional<std::string> PartTarget(const std::string& fileName);

struct Entry {
  std::string fullName;   // absolute, normalised
  std::string name;       // last component
  bool isFolder = false;  // a real folder; a symbolic link counts as a file, whatever it names
};

// Entries of `folder` in the order the platform lists them. Throws when it cannot be listed.
std::vector<Entry> List(const std::string& folder);

// `b` when it is absolute or `a` is empty, else `a` + "/" + `b` (no second "/" when `a` ends with
// one).
std::string JoinPath(const std::string& a, const std::string& b);
// The text after the last "/" (empty when the path ends with "/").
std::string LastComponent(const std::string& path);

// A folder exists at `path` (following a link to it).
bool IsFolder(const std::string& path);
bool IsSymlink(const std::string& path);

}  // namespace hs::fileops
