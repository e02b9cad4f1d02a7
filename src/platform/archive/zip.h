// Zip archives over libarchive: a writer onto a file and a reader over a stream, with deflate
// levels, traditional PKWARE encryption and a process-wide code page for entry names that carry no
// UTF-8 flag. The libarchive headers stay in zip.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hs::zip {

// Code pages for entry names without the UTF-8 flag.
inline constexpr int kCodePageDefault = 0;  // the process locale's charset (libarchive's default)
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageUtf8 = 65001;

// Process-wide, as a zip library's code page setting is. Other values throw std::invalid_argument.
void SetEntryNameCodePage(int codePage);
int EntryNameCodePage();

enum class EntryType { File, Directory, SymbolicLink, Other };

// The entry object that callbacks see. Names are UTF-8 and relative to the archive root.
struct ZipEntry {
  std::string Name;
  int64_t Size = 0;  // uncompressed bytes; -1 when the reader does not know it before the data
  std::chrono::system_clock::time_point DateTime;
  EntryType Type = EntryType::File;
  // Reader only: the entry's data is encrypted.
  bool IsEncrypted = false;

  bool IsDirectory() const {
    return Type == EntryType::Directory || (!Name.empty() && Name.back() == '/');
  }
  bool IsFile() const { return Type == EntryType::File && !IsDirectory(); }
};

// A readable byte stream. Reads run on whatever thread drives the reader (a worker for the
// asynchronous extraction), so implementations must not touch main-thread state.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Up to `n` bytes; 0 at the end. Throws std::runtime_error on failure or after Close.
  virtual size_t Read(void* buffer, size_t n) = 0;
  virtual bool CanSeek() const { return false; }
  // New absolute position (whence as for lseek), or none when this stream cannot seek.
  virtual std::optional<int64_t> Seek(int64_t /*offset*/, int /*whence*/) { return std::nullopt; }
  virtual void Close() {}
  virtual bool IsClosed() const = 0;
};

// A file opened for reading; throws std::runtime_error naming the path when it cannot be opened.
std::shared_ptr<InputStream> OpenFileStream(const std::filesystem::path& path);
std::shared_ptr<InputStream> MemoryStream(std::vector<uint8_t> bytes);

class ZipWriter {
 public:
  // Creates (or truncates) the output file at once; throws when it cannot be created.
  explicit ZipWriter(const std::filesystem::path& output);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Level 0 stores, 1 to 9 deflate. Both settings apply only before the first entry.
  void SetLevel(int level);
  // A non-empty password encrypts every entry with traditional PKWARE encryption.
  void SetPassword(const std::string& password);

  // Starts an entry; a name ending in "/" is a folder. Throws when the name cannot be written in
  // the entry-name code page (rather than writing a name with lost characters).
  void PutNextEntry(const ZipEntry& entry);
  void Write(const void* data, size_t n);
  void Flush() {}
  // Writes the central directory. The writer is unusable afterwards.
  void Finish();
  void Close();

 private:
  void Open();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ZipReader {
 public:
  // Takes the stream over: closing the reader closes it. Throws when the stream is not a zip
  // archive that can be opened.
  ZipReader(std::shared_ptr<InputStream> stream, const std::string& password);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The next entry, or none after the last. Throws on a damaged header.
  std::optional<ZipEntry> GetNextEntry();
  // The current entry's data: up to `n` bytes, 0 at its end. Throws on damaged data, a bad CRC, a
  // missing or wrong password.
  size_t Read(void* buffer, size_t n);
  // A reader over a seekable stream can start again at the first entry (one pass to look the
  // entries over, one to extract them).
  bool CanRewind() const;
  void Rewind();
  void Close();

 private:
  void Open();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hs::zip
