/*
 * Writes zip archives to a file descriptor and reads them from any InputStream, both by driving
 * libarchive handles held in a private Impl. A writer collects its settings, creates the handle at
 * the first entry or at Finish, then takes a header and its data for each entry; Finish writes the
 * directory and Close releases the handle before the descriptor. A reader opens its handle in the
 * constructor, and libarchive pulls bytes back through static callbacks that forward to the
 * stream. Both sides share one process-wide code page, and libarchive failures surface as
 * std::runtime_error carrying its error text where it has any.
 */
#include "platform/archive/zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/data/encoding.h"

namespace hs::zip {

namespace {

// Atomic because any thread may set it. A writer copies it once at construction, while a reader
// loads it on each open, so a Rewind picks up a page changed since the first pass.
std::atomic<int> gCodePage{kCodePageDefault};

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// libarchive may have no text for an error, as null or as an empty string, so the caller's
// fallback keeps the message meaningful. The text belongs to the handle and is copied here, before
// the handle can be freed.
std::string ArchiveError(archive* a, const char* fallback) {
  const char* e = archive_error_string(a);
  return e && *e ? std::string(e) : std::string(fallback);
}

class FileStream final : public InputStream {
 public:
  // Opening a folder read-only succeeds on POSIX and only the later reads would fail, so the
  // folder case is refused here. The destructor does not run when a constructor throws, hence the
  // explicit close before that throw.
  explicit FileStream(const std::filesystem::path& path) : path_(path.string()) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path_ + ": " + ErrnoText(errno));
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw std::runtime_error("cannot open " + path_ + ": it is a folder");
    }
  }
  ~FileStream() override { Close(); }

  size_t Read(void* buffer, size_t n) override {
    if (fd_ < 0) throw std::runtime_error("read from a closed stream");
    // A signal may interrupt the read before any byte arrives (EINTR), and only then is it
    // repeated. A short count is passed on as it is, so callers that need a full buffer must loop.
    for (;;) {
      ssize_t r = ::read(fd_, buffer, n);
      if (r >= 0) return static_cast<size_t>(r);
      if (errno != EINTR)
        throw std::runtime_error("cannot read " + path_ + ": " + ErrnoText(errno));
    }
  }
  bool CanSeek() const override { return fd_ >= 0; }
  std::optional<int64_t> Seek(int64_t offset, int whence) override {
    if (fd_ < 0) return std::nullopt;
    off_t r = ::lseek(fd_, offset, whence);
    if (r < 0) return std::nullopt;
    return static_cast<int64_t>(r);
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool IsClosed() const override { return fd_ < 0; }

 private:
  std::string path_;
  // Owned by the stream; -1 means closed, which makes Close repeatable and is what the other
  // methods test.
  int fd_ = -1;
};

class BytesStream final : public InputStream {
 public:
  explicit BytesStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t n) override {
    if (closed_) throw std::runtime_error("read from a closed stream");
    // pos_ never passes the size while the stream is open, since Seek clamps it, so this
    // subtraction cannot wrap. At the end k is 0, which callers read as the end of the data.
    size_t k = std::min(n, bytes_.size() - pos_);
    if (k) std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  bool CanSeek() const override { return !closed_; }
  std::optional<int64_t> Seek(int64_t offset, int whence) override {
    if (closed_) return std::nullopt;
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(pos_)
                                        : static_cast<int64_t>(bytes_.size());
    int64_t target = base + offset;
    if (target < 0) return std::nullopt;
    // Unlike lseek, a target past the end stops at the end, and the position reached is returned:
    // with 100 bytes, seeking to 150 gives 100. A target before the start fails and leaves the
    // position alone.
    pos_ = std::min(static_cast<size_t>(target), bytes_.size());
    return static_cast<int64_t>(pos_);
  }
  void Close() override {
    closed_ = true;
    // Clearing and shrinking asks for the archive's memory back at once, even while other owners
    // still hold the closed stream.
    bytes_.clear();
    bytes_.shrink_to_fit();
  }
  bool IsClosed() const override { return closed_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  bool closed_ = false;
};

struct ArchiveEntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, ArchiveEntryFree>;

}  // namespace

// The value is checked before the store, so a rejected page leaves the previous one in force.
void SetEntryNameCodePage(int codePage) {
  if (codePage != kCodePageDefault && codePage != kCodePageGbk && codePage != kCodePageUtf8) {
    throw std::invalid_argument("unsupported zip entry-name code page " + std::to_string(codePage));
  }
  gCodePage.store(codePage);
}

int EntryNameCodePage() {
  return gCodePage.load();
}

std::shared_ptr<InputStream> OpenFileStream(const std::filesystem::path& path) {
  return std::make_shared<FileStream>(path);
}

std::shared_ptr<InputStream> MemoryStream(std::vector<uint8_t> bytes) {
  return std::make_shared<BytesStream>(std::move(bytes));
}

// ---- Writer -----------------------------------------------------------------------------------

struct ZipWriter::Impl {
  std::string path;
  // Owned here and not by libarchive: archive_write_open_fd does not close the descriptor it is
  // given, so this struct or ZipWriter::Close has to.
  int fd = -1;
  archive* a = nullptr;
  // Set once Open has configured the handle fully; from then on level and password are frozen.
  bool opened = false;
  // Set only after libarchive has written the directory without error; Release uses it to decide
  // whether the file may still receive bytes.
  bool finished = false;
  int level = 6;
  std::string password;
  int codePage = kCodePageDefault;

  // The handle goes first, because freeing it may still write to the descriptor, and the
  // descriptor number must not have been closed or reused by then.
  ~Impl() {
    Release();
    if (fd >= 0) ::close(fd);
  }

  void Release() {
    if (a) {
      // Without Finish the file must stay unfinished, yet libarchive frees an open entry's
      // compressor only when it closes the archive: let it close onto /dev/null.
      if (!finished && fd >= 0) {
        int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink >= 0) {
          ::dup2(sink, fd);
          ::close(sink);
        } else {
          // Without a sink the handle is marked as failed instead, so that freeing it does not try
          // to complete the archive in the real file.
          archive_write_fail(a);
        }
      }
      archive_write_free(a);
      a = nullptr;
    }
  }
};

// The descriptor is opened here, but no libarchive handle exists yet, which leaves room for
// SetLevel and SetPassword. The code page is fixed at this point, so later changes to the
// process-wide value do not affect this writer.
ZipWriter::ZipWriter(const std::filesystem::path& output) : impl_(std::make_unique<Impl>()) {
  impl_->path = output.string();
  impl_->codePage = EntryNameCodePage();
  impl_->fd = ::open(impl_->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (impl_->fd < 0) {
    throw std::runtime_error("cannot create " + impl_->path + ": " + ErrnoText(errno));
  }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::SetLevel(int level) {
  if (level < 0 || level > 9) {
    throw std::invalid_argument("zip compression level must be 0 to 9, not " +
                                std::to_string(level));
  }
  if (impl_->opened) throw std::logic_error("zip level set after the first entry");
  impl_->level = level;
}

void ZipWriter::SetPassword(const std::string& password) {
  if (impl_->opened) throw std::logic_error("zip password set after the first entry");
  impl_->password = password;
}

// Runs at most once with effect. Options go in before archive_write_open_fd because libarchive
// accepts them only on a handle that is not yet open, which is also why the setters refuse calls
// after the first entry.
void ZipWriter::Open() {
  if (impl_->opened) return;
  if (impl_->fd < 0) throw std::logic_error("zip writer is closed");
  archive* a = archive_write_new();
  if (!a) throw std::bad_alloc();
  impl_->a = a;
  // Anything but ARCHIVE_OK throws, warnings included, so an option this libarchive build cannot
  // honour stops the writer instead of being dropped silently.
  auto check = [&](int r, const char* what) {
    if (r != ARCHIVE_OK) throw std::runtime_error(std::string(what) + ": " + ArchiveError(a, "?"));
  };
  check(archive_write_set_format_zip(a), "zip format");
  // Level 0 selects the store method and sets no level; level 9, for instance, selects deflate and
  // then passes "zip:compression-level=9".
  if (impl_->level == 0) {
    check(archive_write_set_options(a, "zip:compression=store"), "zip compression");
  } else {
    check(archive_write_set_options(a, "zip:compression=deflate"), "zip compression");
    std::string lv = "zip:compression-level=" + std::to_string(impl_->level);
    check(archive_write_set_options(a, lv.c_str()), "zip compression level");
  }
  if (impl_->codePage == kCodePageGbk) {
    check(archive_write_set_options(a, "zip:hdrcharset=GBK"), "zip entry-name code page");
  } else if (impl_->codePage == kCodePageUtf8) {
    check(archive_write_set_options(a, "zip:hdrcharset=UTF-8"), "zip entry-name code page");
  }
  // An empty password means no encryption at all, not encryption with an empty key.
  if (!impl_->password.empty()) {
    check(archive_write_set_options(a, "zip:encryption=zipcrypt"), "zip encryption");
    check(archive_write_set_passphrase(a, impl_->password.c_str()), "zip password");
  }
  check(archive_write_open_fd(a, impl_->fd), "zip writer");
  impl_->opened = true;
}

void ZipWriter::PutNextEntry(const ZipEntry& entry) {
  if (impl_->finished) throw std::logic_error("zip writer already finished");
  if (entry.Name.empty()) throw std::invalid_argument("zip entry without a name");
  // The conversion result is discarded; only whether it throws matters. Checking before Open and
  // before the header means a bad name leaves the archive untouched, and the caller may go on with
  // another entry.
  if (impl_->codePage == kCodePageGbk) {
    try {
      (void)encoding::Utf8ToGbk(entry.Name);
    } catch (const std::exception& e) {
      throw std::runtime_error("entry name \"" + entry.Name + "\" cannot be written in GBK (" +
                               e.what() + ")");
    }
  }
  Open();
  EntryPtr e(archive_entry_new());
  if (!e) throw std::bad_alloc();
  archive_entry_set_pathname_utf8(e.get(), entry.Name.c_str());
  if (entry.IsDirectory()) {
    archive_entry_set_filetype(e.get(), AE_IFDIR);
    archive_entry_set_perm(e.get(), 0755);
    archive_entry_set_size(e.get(), 0);
  } else {
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // A negative size is left undeclared for entries whose length is not known beforehand. Any
    // other value is a promise to libarchive, including the default 0, which declares an empty
    // file, so callers with data must set the real size or -1.
    if (entry.Size >= 0) archive_entry_set_size(e.get(), entry.Size);
  }
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(entry.DateTime.time_since_epoch()).count();
  archive_entry_set_mtime(e.get(), static_cast<time_t>(secs), 0);
  int r = archive_write_header(impl_->a, e.get());
  // A warning counts as failure here too, since libarchive can report a name it could not convert
  // fully as a mere warning.
  if (r != ARCHIVE_OK) {
    throw std::runtime_error("cannot write zip entry \"" + entry.Name +
                             "\": " + ArchiveError(impl_->a, "header rejected"));
  }
}

void ZipWriter::Write(const void* data, size_t n) {
  if (!impl_->opened || impl_->finished)
    throw std::logic_error("zip data written outside an entry");
  const char* p = static_cast<const char*>(data);
  // libarchive may accept fewer bytes than offered, so the loop advances by what it took. A result
  // of 0, as when data runs past the declared size, is an error; treating it as progress would
  // loop forever.
  while (n > 0) {
    la_ssize_t w = archive_write_data(impl_->a, p, n);
    if (w <= 0) throw std::runtime_error("cannot write zip data: " + ArchiveError(impl_->a, "?"));
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void ZipWriter::Finish() {
  if (impl_->finished) return;
  // Opens the handle when no entry was ever added, so that an empty writer still produces a valid
  // archive holding just the end record.
  Open();
  int r = archive_write_close(impl_->a);
  if (r != ARCHIVE_OK) {
    throw std::runtime_error("cannot finish zip archive " + impl_->path + ": " +
                             ArchiveError(impl_->a, "?"));
  }
  impl_->finished = true;
}

// Releasing comes before closing because libarchive may write while it is freed. A failing close
// is reported only for a finished archive, where it can mean lost data; an unfinished file is
// incomplete anyway. Setting fd to -1 before the throw keeps the destructor from closing it again.
void ZipWriter::Close() {
  impl_->Release();
  if (impl_->fd >= 0) {
    int r = ::close(impl_->fd);
    impl_->fd = -1;
    if (r != 0 && impl_->finished) {
      throw std::runtime_error("cannot close " + impl_->path + ": " + ErrnoText(errno));
    }
  }
}

// ---- Reader -----------------------------------------------------------------------------------

// Only an end-of-central-directory record with no entries (and its comment).
bool IsEmptyArchive(InputStream& s) {
  uint8_t head[22];
  if (!s.Seek(0, SEEK_SET)) return false;
  size_t n = 0;
  // Read may return less than asked, so the loop gathers the 22 bytes of the fixed end record or
  // stops at the end of the stream; anything shorter cannot be an archive.
  while (n < sizeof(head)) {
    size_t r = s.Read(head + n, sizeof(head) - n);
    if (r == 0) break;
    n += r;
  }
  if (n < sizeof(head) || std::memcmp(head, "PK\x05\x06", 4) != 0) return false;
  // Zip numbers are little-endian: bytes 03 00 give 3.
  auto le16 = [&](int at) { return head[at] | (head[at + 1] << 8); };
  bool noEntries = le16(8) == 0 && le16(10) == 0 && le16(12) == 0 && le16(14) == 0;
  auto end = s.Seek(0, SEEK_END);
  // The stream must end exactly where the record's comment does. A comment of 3 bytes requires a
  // length of 25; one stray byte more and the archive is not taken as empty.
  return noEntries && end && *end == 22 + le16(20);
}

struct ZipReader::Impl {
  std::shared_ptr<InputStream> stream;
  std::string password;
  archive* a = nullptr;
  // Marks a valid archive without entries, for which no handle is kept; GetNextEntry then reports
  // the end instead of a closed reader.
  bool empty = false;
  // Must outlive each ReadCb call, because libarchive is handed a pointer into it and uses the
  // bytes after the callback has returned.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);

  ~Impl() {
    // The handle is freed before the stream is closed, as its callbacks point back at this object
    // and its stream. No close callback is registered, so freeing the handle does not close the
    // stream itself.
    if (a) archive_read_free(a);
    if (stream) stream->Close();
  }

  static la_ssize_t ReadCb(archive* a, void* client, const void** out) {
    auto* self = static_cast<Impl*>(client);
    // Exceptions must not travel through libarchive's C frames. The message is stored on the
    // handle and comes back out through ArchiveError when the calling reader method throws.
    try {
      size_t n = self->stream->Read(self->buffer.data(), self->buffer.size());
      *out = self->buffer.data();
      return static_cast<la_ssize_t>(n);
    } catch (const std::exception& e) {
      archive_set_error(a, EIO, "%s", e.what());
      return -1;
    }
  }
  static la_int64_t SeekCb(archive*, void* client, la_int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(client);
    auto r = self->stream->Seek(offset, whence);
    return r ? *r : ARCHIVE_FATAL;
  }
  static la_int64_t SkipCb(archive*, void* client, la_int64_t request) {
    auto* self = static_cast<Impl*>(client);
    if (!self->stream->CanSeek()) return 0;  // libarchive then reads past the bytes itself
    auto before = self->stream->Seek(0, SEEK_CUR);
    auto after = self->stream->Seek(request, SEEK_CUR);
    // Reports the distance really moved, since a stream may stop at its end: at 90 of 100 bytes, a
    // request for 50 on a memory stream returns 10. If either seek fails, 0 tells libarchive that
    // nothing was skipped.
    if (!before || !after) return 0;
    return *after - *before;
  }
};

ZipReader::ZipReader(std::shared_ptr<InputStream> stream, const std::string& password)
    : impl_(std::make_unique<Impl>()) {
  if (!stream) throw std::invalid_argument("zip reader without a stream");
  impl_->stream = std::move(stream);
  impl_->password = password;
  Open();
}

void ZipReader::Open() {
  archive* a = archive_read_new();
  if (!a) throw std::bad_alloc();
  impl_->a = a;
  bool seekable = impl_->stream->CanSeek();
  // A stream that can seek must hold a whole archive: the central directory is read first, so an
  // archive whose end was cut off is refused before anything is extracted. Forward-only streams
  // can only be read member by member.
  if (seekable)
    archive_read_support_format_zip_seekable(a);
  else
    archive_read_support_format_zip_streamable(a);
  int cp = EntryNameCodePage();
  if (cp == kCodePageGbk)
    archive_read_set_options(a, "zip:hdrcharset=GBK");
  else if (cp == kCodePageUtf8)
    archive_read_set_options(a, "zip:hdrcharset=UTF-8");
  if (!impl_->password.empty()) archive_read_add_passphrase(a, impl_->password.c_str());
  archive_read_set_callback_data(a, impl_.get());
  archive_read_set_read_callback(a, &Impl::ReadCb);
  archive_read_set_skip_callback(a, &Impl::SkipCb);
  if (seekable) archive_read_set_seek_callback(a, &Impl::SeekCb);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    // The text is copied before either path below frees the handle that owns it.
    std::string msg = "not a readable zip archive: " + ArchiveError(a, "unrecognised data");
    // libarchive does not recognise an archive without entries (only the end record); it is a
    // valid archive all the same.
    if (seekable && IsEmptyArchive(*impl_->stream)) {
      archive_read_free(a);
      impl_->a = nullptr;
      impl_->empty = true;
      return;
    }
    // Also closes the stream, so a failed open, from the constructor or from Rewind, leaves
    // nothing held open.
    Close();
    throw std::runtime_error(msg);
  }
}

bool ZipReader::CanRewind() const {
  return impl_->stream && !impl_->stream->IsClosed() && impl_->stream->CanSeek();
}

void ZipReader::Rewind() {
  if (!CanRewind()) throw std::logic_error("zip reader cannot rewind this stream");
  // Only the handle is dropped; the stream stays open for the second pass. If the seek then fails,
  // the reader has no handle and GetNextEntry throws.
  if (impl_->a) archive_read_free(impl_->a);
  impl_->a = nullptr;
  impl_->empty = false;
  if (!impl_->stream->Seek(0, SEEK_SET)) throw std::runtime_error("cannot rewind the zip stream");
  Open();
}

ZipReader::~ZipReader() = default;

std::optional<ZipEntry> ZipReader::GetNextEntry() {
  if (impl_->empty) return std::nullopt;
  if (!impl_->a) throw std::logic_error("zip reader is closed");
  archive_entry* e = nullptr;
  int r = archive_read_next_header(impl_->a, &e);
  if (r == ARCHIVE_EOF) return std::nullopt;
  // libarchive's codes fall with severity, so ARCHIVE_WARN and milder results still yield the
  // entry, while ARCHIVE_FAILED and ARCHIVE_FATAL throw. The writer is stricter and accepts only
  // ARCHIVE_OK.
  if (r < ARCHIVE_WARN) {
    throw std::runtime_error("damaged zip entry header: " + ArchiveError(impl_->a, "?"));
  }
  ZipEntry out;
  const char* name = archive_entry_pathname_utf8(e);
  // The UTF-8 form is null when the stored name cannot be converted; the unconverted form is tried
  // next, and an empty name is the last resort.
  if (!name) name = archive_entry_pathname(e);
  out.Name = name ? name : "";
  out.Size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
  out.DateTime =
      std::chrono::system_clock::time_point(std::chrono::seconds(archive_entry_mtime(e)));
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
      out.Type = EntryType::File;
      break;
    case AE_IFDIR:
      out.Type = EntryType::Directory;
      break;
    case AE_IFLNK:
      out.Type = EntryType::SymbolicLink;
      break;
    default:
      out.Type = EntryType::Other;
      break;
  }
  // Comes after the switch on purpose: a hard link can carry a regular file type, yet it must not
  // be handed out as a plain file.
  if (archive_entry_hardlink(e) != nullptr) out.Type = EntryType::Other;
  out.IsEncrypted = archive_entry_is_data_encrypted(e) != 0;
  return out;
}

size_t ZipReader::Read(void* buffer, size_t n) {
  if (!impl_->a) throw std::logic_error("zip reader is closed");
  la_ssize_t r = archive_read_data(impl_->a, buffer, n);
  if (r < 0) throw std::runtime_error("damaged zip entry data: " + ArchiveError(impl_->a, "?"));
  return static_cast<size_t>(r);
}

void ZipReader::Close() {
  // Cleared so that a closed reader of an empty archive throws from GetNextEntry like any other
  // closed reader, rather than still reporting a normal end.
  impl_->empty = false;
  if (impl_->a) {
    archive_read_free(impl_->a);
    impl_->a = nullptr;
  }
  if (impl_->stream) impl_->stream->Close();
}

}  // namespace hs::zip
