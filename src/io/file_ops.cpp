/*
 * Supplies the descriptor-level reads, writes, listings and path tests that the file classes build
 * on. Whole-file reads go through OpenExisting and then a loop that copes with short transfers.
 * Replacement writes go to a freshly named part file in the target's folder, which is renamed over
 * the target once complete; ReplaceAtomically does this in one call, and PartFile spreads it over
 * construction, Write and Commit. PartTarget recognises a part file by its name.
 */
#include "io/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>

#include "platform/core/large_buffer.h"
#include "platform/data/crypto.h"

namespace hs::fileops {

namespace fs = std::filesystem;

namespace {

std::runtime_error Failure(const std::string& what, const std::string& path, int err) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// write may take fewer bytes than asked: if 4 of 10 are taken, p moves on by 4 and 6 remain. An
// interrupted call is repeated.
void WriteFully(int fd, const void* data, size_t n, const std::string& path) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot write", path, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Reads exactly `n` bytes unless the file ends first; returns how many were read.
size_t ReadFully(int fd, void* data, size_t n, const std::string& path) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read", path, errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// PartName builds names from these constants and PartTarget parses them, so changing one also
// stops part files made earlier from being recognised.
constexpr std::string_view kPartSuffix = ".hs-part-";
constexpr size_t kPartDigits = 12;
constexpr std::string_view kHex = "0123456789abcdef";

std::string PartName(const std::string& target) {
  thread_local std::mt19937_64 rng{std::random_device{}() ^ reinterpret_cast<uintptr_t>(&target)};
  std::string suffix(kPartSuffix);
  uint64_t v = rng();
  // Takes four bits per digit from the low end: a value ending in hex 1a3 starts the digits with
  // 3a1.
  for (size_t i = 0; i < kPartDigits; ++i) suffix.push_back(kHex[(v >> (4 * i)) & 0xF]);
  return target + suffix;
}

// Creates a fresh file beside `target` (never an existing one).
Fd CreatePart(const std::string& target, std::string& partPath, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    partPath = PartName(target);
    // O_EXCL makes open fail with EEXIST when the name is taken, and then the loop draws another
    // name.
    int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return Fd(fd);
    if (errno != EEXIST) throw Failure("cannot create", target, errno);
  }
  throw std::runtime_error("cannot create " + target + ": no free name for its part file");
}

}  // namespace

// The system reads a path only up to the first NUL, so without this check a different file would
// be opened. An empty path passes.
void CheckPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw std::invalid_argument("path contains a NUL character: " +
                                path.substr(0, path.find('\0')));
  }
}

void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Fd::Close(const std::string& path) {
  if (fd_ < 0) return;
  int r = ::close(fd_);
  // Cleared before the throw, so a later Reset cannot close the same number again, which may by
  // then belong to another file.
  fd_ = -1;
  if (r != 0 && errno != EINTR) throw Failure("cannot close", path, errno);
}

Fd OpenExisting(const std::string& path, Access access) {
  CheckPath(path);
  int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) throw Failure("cannot open", path, errno);
  Fd out(fd);
  struct stat st {};
  // A folder opens without error when only reading is asked for, so it has to be refused here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw Failure("cannot open", path, EISDIR);
  return out;
}

Bytes ReadAll(const std::string& path, Access access, int64_t position) {
  Fd fd = OpenExisting(path, access);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw Failure("cannot read", path, errno);
  int64_t length = st.st_size;
  if (position < 0) {
    throw std::out_of_range("cannot read " + path + ": negative position " +
                            std::to_string(position));
  }
  // A position equal to the length is allowed and gives no bytes; with 10 bytes and position 4,
  // size becomes 6.
  if (position > length) {
    throw std::out_of_range("cannot read " + path + ": position " + std::to_string(position) +
                            " lies beyond the end of the file (" + std::to_string(length) +
                            " bytes)");
  }
  // Reserved and advised before the first touch, so a large file's pages can be huge ones.
  const auto size = static_cast<size_t>(length - position);
  Bytes out;
  out.reserve(size);
  AdviseHugePages(out.data(), size);
  out.resize(size);
  if (position > 0 && ::lseek(fd.get(), position, SEEK_SET) < 0) {
    throw Failure("cannot seek in", path, errno);
  }
  // A file that shrank meanwhile gives what is there; one that grew gives its old length.
  out.resize(ReadFully(fd.get(), out.data(), out.size(), path));
  fd.Close(path);
  return out;
}

int64_t Size(const std::string& path, Access access) {
  Fd fd = OpenExisting(path, access);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw Failure("cannot read", path, errno);
  return st.st_size;
}

std::string Md5Hex(const std::string& path, Access access) {
  Fd fd = OpenExisting(path, access);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  crypto::Md5 md5;
  std::vector<uint8_t> buf(256 * 1024);
  for (;;) {
    size_t n = ReadFully(fd.get(), buf.data(), buf.size(), path);
    if (n == 0) break;
    md5.Update(buf.data(), n);
    // ReadFully returns less than asked only at the end of the file. A file of exactly 512 KiB
    // fills the buffer twice and ends through the zero check above.
    if (n < buf.size()) break;
  }
  auto digest = md5.Final();
  return crypto::ToHex(digest);
}

void WriteAll(const std::string& path, std::span<const uint8_t> data) {
  CheckPath(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure("cannot write", path, errno);
  Fd f(fd);
  WriteFully(fd, data.data(), data.size(), path);
  f.Close(path);
}

void ReplaceAtomically(const std::string& path, std::span<const uint8_t> data, bool durable) {
  CheckPath(path);
  std::string target = path;
  std::error_code ec;
  // Renaming onto a link would replace the link, so the file it points to becomes the target.
  if (fs::is_symlink(path, ec)) target = fs::weakly_canonical(path).string();
  mode_t mode = 0666;
  bool keepMode = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failure("cannot write", path, EISDIR);
    // The file itself would refuse a plain write; do not let the rename get round that.
    if (::access(target.c_str(), W_OK) != 0) throw Failure("cannot write", path, errno);
    mode = st.st_mode & 07777;
    keepMode = true;
  }
  std::string part;
  Fd fd = CreatePart(target, part, mode);
  try {
    if (keepMode) ::fchmod(fd.get(), mode);  // the umask must not narrow the kept bits
    WriteFully(fd.get(), data.data(), data.size(), path);
    // fsync comes before the rename, so that after a power loss the name does not lead to contents
    // that never reached the disk. A failing close also stops the rename.
    if (durable && ::fsync(fd.get()) != 0) throw Failure("cannot write", path, errno);
    fd.Close(path);
    if (::rename(part.c_str(), target.c_str()) != 0) throw Failure("cannot replace", path, errno);
  } catch (...) {
    fd.Reset();
    ::unlink(part.c_str());
    throw;
  }
}

// Links are not resolved and the old permissions are not carried over, unlike in
// ReplaceAtomically.
PartFile::PartFile(const std::string& target) : target_(target) {
  CheckPath(target);
  fd_ = CreatePart(target, part_, 0666);
}

PartFile::~PartFile() {
  if (!committed_) {
    fd_.Reset();
    ::unlink(part_.c_str());
  }
}

void PartFile::Write(const void* data, size_t n) {
  WriteFully(fd_.get(), data, n, target_);
}

// Call it once, after the last Write. committed_ is set last, so if any step throws, the
// destructor still removes the part file.
void PartFile::Commit(bool durable) {
  if (durable && ::fsync(fd_.get()) != 0) throw Failure("cannot write", target_, errno);
  fd_.Close(target_);
  if (::rename(part_.c_str(), target_.c_str()) != 0) throw Failure("cannot create", target_, errno);
  committed_ = true;
}

std::optional<std::string> PartTarget(const std::string& fileName) {
  if (fileName.size() <= kPartSuffix.size() + kPartDigits) return std::nullopt;
  // For b.txt.hs-part-0123456789ab, 26 characters long, digits is 14 and suffix is 5, which leaves
  // b.txt.
  size_t digits = fileName.size() - kPartDigits;
  size_t suffix = digits - kPartSuffix.size();
  if (fileName.compare(suffix, kPartSuffix.size(), kPartSuffix) != 0) return std::nullopt;
  for (size_t i = digits; i < fileName.size(); ++i)
    if (kHex.find(fileName[i]) == std::string_view::npos) return std::nullopt;
  return fileName.substr(0, suffix);
}

std::vector<Entry> List(const std::string& folder) {
  CheckPath(folder);
  std::vector<Entry> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    Entry entry;
    entry.fullName = fs::absolute(e.path()).lexically_normal().string();
    entry.name = e.path().filename().string();
    // symlink_status looks at the link itself, so a link to a folder is listed as a non-folder,
    // and callers that recurse on isFolder do not leave the tree or run in circles.
    entry.isFolder = e.symlink_status().type() == fs::file_type::directory;
    out.push_back(std::move(entry));
  }
  return out;
}

// An absolute b replaces a. Otherwise a slash is added only where a lacks one, so a with an empty
// b gives a/.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (!b.empty() && b.front() == '/') return b;
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::string LastComponent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows links, so a link to a folder is a folder here although List does not mark it as one.
bool IsFolder(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymlink(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace hs::fileops
