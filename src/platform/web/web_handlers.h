// Response and certificate handlers of the web request facility.
//
// A response handler receives the body on the web transfer thread as it arrives and hands it to the
// main thread: the in-memory handler keeps the whole body once; the stream handler keeps only what
// the main thread has not taken yet, and holds the transfer back while that is more than its
// capacity, so a transfer of any size stays within a small constant of memory. Both stop a body
// that passes their byte limit on the transfer thread, as it arrives (or as soon as its announced
// length passes it), with the error "response body larger than N bytes". The file handler writes
// the body into a file on the transfer thread and keeps none of it.
//
// A certificate handler decides on the server certificate during the TLS handshake. The facility
// asks it on the main thread (the transfer waits for the answer), so a handler may call script
// code. Its request waits on a transfer thread of its own: no other transfer waits with it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/large_buffer.h"
#include "platform/core/shared_buffer.h"

namespace hs {

class WebRequest;

namespace detail {
class WebTransferEngine;
struct WebTransfer;
class BufferHelper;
}  // namespace detail

// Body bytes as text: UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string DecodeUtf8Text(std::string_view bytes);
// Appends the text of `bytes` to `out`; unless `final`, stops before a sequence that the end cuts
// short (its rest may come with the next piece). Returns how many bytes it consumed.
size_t AppendUtf8Text(std::string_view bytes, std::string& out, bool final);
// The text of `bytes`, made when it is first read (most bodies that are not UTF-8 are bundles,
// archives and images that nobody reads as text).
SharedBuffer DecodeUtf8TextLater(SharedBuffer bytes);
// The text of `bytes`: the same buffer when they are valid UTF-8, else DecodeUtf8TextLater.
SharedBuffer Utf8TextOf(SharedBuffer bytes);
// How many leading bytes of `bytes` are valid UTF-8. Unless `final`, a sequence that the end cuts
// short is left out without counting as ill-formed; `valid` is false when an ill-formed sequence
// ends the prefix.
size_t ValidUtf8Prefix(std::string_view bytes, bool final, bool& valid);

class DownloadHandler {
 public:
  enum class Receive {
    Taken,    // the bytes are the handler's now
    Later,    // no room: hold the transfer and offer the same bytes again after WakeTransfer()
    Refused,  // stop the transfer with a data-processing error (see error())
  };

  DownloadHandler() = default;
  DownloadHandler(const DownloadHandler&) = delete;
  DownloadHandler& operator=(const DownloadHandler&) = delete;
  virtual ~DownloadHandler() = default;

  // Main thread, when a request carrying this handler is sent: forget any earlier transfer.
  virtual void Begin() {}
  // Transfer thread, before the first piece of the body: the HTTP status of the answer the body
  // belongs to (0 for file://), then the body length the server announced, when it announced one.
  virtual void ReceiveStatus(int64_t status) { (void)status; }
  virtual void ReceiveContentLength(uint64_t length) { (void)length; }
  // Transfer thread: the next piece of the body.
  virtual Receive ReceiveData(const uint8_t* data, size_t size) = 0;
  // Transfer thread: the transfer has ended, whatever its outcome.
  virtual void Complete() {}

  // Main thread, once the request is done: the body as bytes and as text, or none when this handler
  // does not keep it.
  virtual std::optional<std::vector<uint8_t>> data() const { return std::nullopt; }
  virtual std::optional<std::string> text() const;
  // Why the handler refused data; empty when it did not.
  virtual std::string error() const { return {}; }

  // Whether a request that has not finished carries this handler.
  bool busy() const;

 protected:
  // Main thread: asks the transfer to offer again the bytes this handler answered Later to.
  void WakeTransfer();

 private:
  friend class WebRequest;
  friend class detail::WebTransferEngine;
  friend struct detail::WebTransfer;
  mutable std::mutex linkMutex_;
  std::function<void()> wake_;
  bool busy_ = false;
};

// The default handler: keeps the whole body in memory, reserved once from the announced length. It
// checks the body as UTF-8 while it arrives, so that a valid body is its own text and is kept once.
// A body longer than its limit is refused; the memory it holds never passes the limit.
class DownloadHandlerBuffer : public DownloadHandler {
 public:
  DownloadHandlerBuffer();
  ~DownloadHandlerBuffer() override;

  // The most body bytes a transfer may bring; none (the default) means the Runtime's
  // `webBodyLimit`, read when the request is sent. Main thread, before Send.
  void set_maxBytes(std::optional<uint64_t> maxBytes) { maxBytes_ = maxBytes; }

  void Begin() override;
  void ReceiveContentLength(uint64_t length) override;
  Receive ReceiveData(const uint8_t* data, size_t size) override;
  void Complete() override;

  // A copy of everything received so far (also while the transfer runs).
  std::optional<std::vector<uint8_t>> data() const override;
  std::optional<std::string> text() const override;
  // The bytes received so far from `offset` on: what arrived since a reader had seen `offset`.
  std::vector<uint8_t> ReadFrom(size_t offset) const;
  size_t size() const;
  // Whether the bytes received so far begin with `prefix`.
  bool StartsWith(std::string_view prefix) const;

  struct Body {
    SharedBuffer data;
    // The same buffer as `data` when the body is valid UTF-8; otherwise made when first read.
    SharedBuffer text;
  };
  // Moves the body out (after the transfer), leaving the handler empty.
  Body TakeBody();

  std::string error() const override;

 private:
  // Takes the helper's verdict on the body so far and ends it.
  void FinishHelper();

  std::optional<uint64_t> maxBytes_;
  uint64_t limit_ = UINT64_MAX;  // of the transfer under way
  bool tooLarge_ = false;

  // Faults in the pages of a large body ahead of it and checks it behind, on a thread of its own.
  std::unique_ptr<detail::BufferHelper> helper_;
  mutable std::mutex mutex_;
  LargeBuffer buffer_;
  size_t checked_ = 0;  // bytes of buffer_ known to be valid UTF-8
  bool valid_ = true;   // no ill-formed sequence seen so far
};

// Hands the body over as it arrives: Take() moves out what came since the last Take(). While more
// than `capacity` bytes wait, the transfer is held (a piece larger than the capacity is still taken
// when nothing waits), so memory stays bounded however long the body is.
class DownloadHandlerStream : public DownloadHandler {
 public:
  static constexpr size_t kDefaultCapacity = size_t{4} << 20;
  explicit DownloadHandlerStream(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Limits the body to `maxBytes` bytes (none: no limit). A server may answer a range request with
  // the whole resource (status 200) instead of the part: such a body may have `wholeMaxBytes`
  // bytes when given. Main thread, before Send.
  void SetMaxBytes(std::optional<uint64_t> maxBytes,
                   std::optional<uint64_t> wholeMaxBytes = std::nullopt);
  // Whether the last transfer was stopped for passing the limit.
  bool tooLarge() const;

  void Begin() override;
  void ReceiveStatus(int64_t status) override;
  void ReceiveContentLength(uint64_t length) override;
  Receive ReceiveData(const uint8_t* data, size_t size) override;
  std::string error() const override;

  // Main thread: appends what arrived since the last call to `out`; returns how many bytes.
  size_t Take(std::vector<uint8_t>& out);
  std::vector<uint8_t> Take();
  // Bytes handed in by the transfer so far, taken or not.
  uint64_t received() const;
  // Bytes waiting to be taken.
  size_t pending() const;
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  std::optional<uint64_t> maxBytes_, wholeMaxBytes_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> pending_;
  uint64_t received_ = 0;
  uint64_t limit_ = UINT64_MAX;  // of the transfer under way
  bool tooLarge_ = false;
  bool held_ = false;
};

// Writes the body into a file as it arrives, on the transfer thread: the main thread only reads how
// far it got, and no body is held in memory. The file is opened on the main thread and written
// from `offset` on (the bytes before it are kept); an answer of 200 to a range request is the whole
// resource, and starts the file again at 0. The body of an error status (300 and above) is not
// written. A body that passes the limit stops the transfer, and the file is cut back to where its
// body started (so a refused whole-file answer leaves the old bytes). The file is closed on the
// transfer thread when the transfer ends.
class DownloadHandlerFile : public DownloadHandler {
 public:
  // One transfer per handler.
  explicit DownloadHandlerFile(std::string path) : path_(std::move(path)) {}
  ~DownloadHandlerFile() override;

  const std::string& path() const { return path_; }
  // Main thread: opens (creating) the file for writing and returns its length; throws
  // std::system_error when it cannot.
  uint64_t Open();
  // Main thread, before Send: the body is written from `offset` on. Like the stream handler's
  // limits: `maxBytes` for the body, `wholeMaxBytes` for an answer of 200 to a range request.
  void SetOffset(uint64_t offset);
  void SetMaxBytes(std::optional<uint64_t> maxBytes,
                   std::optional<uint64_t> wholeMaxBytes = std::nullopt);
  // Main thread: drops the file's content.
  void Truncate();
  // Main thread, when no transfer will use the file.
  void Close();

  void Begin() override;
  void ReceiveStatus(int64_t status) override;
  void ReceiveContentLength(uint64_t length) override;
  Receive ReceiveData(const uint8_t* data, size_t size) override;
  void Complete() override;
  std::string error() const override;

  // Body bytes written into the file by the transfer so far (any thread).
  uint64_t received() const { return written_.load(std::memory_order_acquire); }
  // Why writing into the file failed (the system's text); empty when it did not.
  std::string writeError() const;

 private:
  const std::string path_;
  int fd_ = -1;
  uint64_t offset_ = 0;
  std::optional<uint64_t> maxBytes_, wholeMaxBytes_;
  // Transfer thread while a transfer runs.
  std::atomic<uint64_t> start_{0};  // where this transfer's body starts in the file
  uint64_t limit_ = UINT64_MAX;
  bool discard_ = false;
  bool restart_ = false;
  std::atomic<uint64_t> written_{0};
  mutable std::mutex mutex_;  // guards the outcome below
  bool tooLarge_ = false;
  std::string writeError_;
};

class CertificateHandler {
 public:
  CertificateHandler() = default;
  CertificateHandler(const CertificateHandler&) = delete;
  CertificateHandler& operator=(const CertificateHandler&) = delete;
  virtual ~CertificateHandler() = default;

  // Main thread, during the handshake: whether to go on with this server certificate (DER bytes).
  // The base refuses every certificate.
  virtual bool ValidateCertificate(const std::vector<uint8_t>& certificateData);

  // The facility's entry: records the platform's own verdict for this certificate, then asks
  // ValidateCertificate. An exception counts as a refusal.
  bool Decide(const std::vector<uint8_t>& certificateData, bool platformAccepts);

 protected:
  // Whether the platform's standard validation (the chain against the system's CA store and the
  // host name) accepts the certificate being decided on now.
  bool platformAccepts() const { return platformAccepts_; }

 private:
  bool platformAccepts_ = false;
};

}  // namespace hs
