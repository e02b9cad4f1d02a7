/*
 * Builds a web request on the main thread, hands it to a transfer engine and passes its body to a
 * download handler. The setters fill one shared transfer object until Send, which resets the
 * handler, links it to the engine and adds the transfer. The handler then gets the status, the
 * announced length, the pieces and the end of the transfer; the three handlers here fix a byte
 * limit in Begin and refuse a piece that would pass it. The main thread reads the outcome from the
 * shared object, and Release cancels or frees it. UTF-8 scanning, certificate decisions and form
 * building serve these steps.
 */
#include "platform/web/web_request.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/core/dispatcher.h"
#include "platform/core/large_buffer.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/web/web_transfer.h"

namespace hs {

namespace {

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for a negative char, which a byte of 0x80
           // or above would be where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// RFC 9110 token characters.
bool IsToken(std::string_view s) {
  // std::all_of is true for an empty range, so the empty string has to be turned away here.
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// curl takes the scheme in any case and leading blanks before it.
bool IsFileUrl(std::string_view url) {
  while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
  return url.size() >= 5 && IEquals(url.substr(0, 5), "file:");
}

// A tracked transfer whose end the main thread may not see yet: its ticket has not settled.
bool Unsettled(const detail::WebTransfer& t) {
  // A ticket of 0 means the dispatcher does not track the transfer, so such a request depends on
  // its done flag alone.
  return t.ticket != 0 && !t.settled;
}

std::string BodyTooLarge(uint64_t limit) {
  return "response body larger than " + std::to_string(limit) + " bytes";
}

// Guards the setters: once Send has added the transfer, the engine works with the same object, so
// its configuration must not change any more.
void RequireNotSent(const detail::WebTransfer& t, const char* what) {
  if (t.sent) throw std::logic_error(std::string("web request: ") + what + " after Send");
}

}  // namespace

WebRequest::WebRequest(std::string method, std::string url)
    : t_(std::make_shared<detail::WebTransfer>()) {
  // The method must be a single token: "GET" passes, while "GE T" fails on its blank and an empty
  // string fails too.
  if (!IsToken(method)) {
    throw std::invalid_argument("web request: \"" + method + "\" is not an HTTP method");
  }
  t_->method = std::move(method);
  t_->url = std::move(url);
  // A request without a handler of its own keeps its body in memory; SetDownloadHandler can
  // replace this one before Send, also with null.
  t_->handler = std::make_shared<DownloadHandlerBuffer>();
}

WebRequest::~WebRequest() {
  Release();
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_unique<WebRequest>(kHttpVerbGET, std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url) {
  return std::make_unique<WebRequest>(kHttpVerbPOST, std::move(url));
}

const std::string& WebRequest::method() const {
  return t_->method;
}
const std::string& WebRequest::url() const {
  return t_->url;
}

// Checks name and value before anything is stored, so a refused header leaves the request as it
// was. Names compare without case, and setting a name again replaces its value in place, keeping
// the first spelling and position.
void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  RequireNotSent(*t_, "SetRequestHeader");
  if (!IsToken(name)) {
    throw std::invalid_argument("web request: header name \"" + std::string(name) +
                                "\" is not a valid HTTP header name");
  }
  // The length 3 is given explicitly because a string_view made from the bare literal would end
  // before the NUL and not search for it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw std::invalid_argument(
        "web request: the value of header \"" + std::string(name) +
        "\" contains a line break or NUL and is refused (header injection)");
  }
  if (IEquals(name, "Content-Length") || IEquals(name, "Transfer-Encoding")) {
    throw std::invalid_argument("web request: header \"" + std::string(name) +
                                "\" is set by the facility from the body");
  }
  if (IEquals(name, "Range")) {
    // curl honours ranges of file:// URLs only through its range option, so every URL gets it.
    std::string_view v = value;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    // "bytes=0-99" stores "0-99". Another unit, or "bytes=" with nothing behind it, clears a range
    // that an earlier call stored. The header itself still goes into the list below, so
    // GetRequestHeader finds it.
    if (v.size() > 6 && IEquals(v.substr(0, 6), "bytes="))
      t_->range = std::string(v.substr(6));
    else
      t_->range.reset();
  }
  for (auto& [n, v] : t_->headers) {
    if (IEquals(n, name)) {
      v = std::string(value);
      return;
    }
  }
  t_->headers.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
  for (const auto& [n, v] : t_->headers) {
    if (IEquals(n, name)) return v;
  }
  return std::nullopt;
}

const std::vector<std::pair<std::string, std::string>>& WebRequest::requestHeaders() const {
  return t_->headers;
}

// A raw body and a form exclude each other, and the later call wins. The flag hasRawBody is kept
// apart from the bytes so that an empty body still differs from no body.
void WebRequest::SetRawBody(std::vector<uint8_t> body) {
  RequireNotSent(*t_, "SetRawBody");
  t_->rawBody = std::move(body);
  t_->hasRawBody = true;
  t_->form.reset();
}

void WebRequest::SetRawBody(std::string_view body) {
  // Copies by length, so NUL bytes inside the text stay part of the body.
  SetRawBody(std::vector<uint8_t>(body.begin(), body.end()));
}

void WebRequest::SetForm(std::shared_ptr<const WebForm> form) {
  RequireNotSent(*t_, "SetForm");
  t_->form = std::move(form);
  t_->rawBody.clear();
  t_->hasRawBody = false;
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
  RequireNotSent(*t_, "SetDownloadHandler");
  t_->handler = std::move(handler);
}

const std::shared_ptr<DownloadHandler>& WebRequest::downloadHandler() const {
  return t_->handler;
}

void WebRequest::SetCertificateHandler(std::shared_ptr<CertificateHandler> handler) {
  RequireNotSent(*t_, "SetCertificateHandler");
  t_->certHandler = std::move(handler);
}

const std::shared_ptr<CertificateHandler>& WebRequest::certificateHandler() const {
  return t_->certHandler;
}

void WebRequest::set_trustedCertificates(std::string pemFile) {
  RequireNotSent(*t_, "set_trustedCertificates");
  t_->caFile = std::move(pemFile);
}

void WebRequest::set_waitForSharedConnection(bool wait) {
  RequireNotSent(*t_, "set_waitForSharedConnection");
  t_->pipeWait = wait;
}

void WebRequest::set_timeout(int seconds) {
  RequireNotSent(*t_, "set_timeout");
  t_->timeoutSeconds = seconds > 0 ? seconds : 0;
}

int WebRequest::timeout() const {
  return t_->timeoutSeconds;
}

void WebRequest::set_connectTimeout(double seconds) {
  RequireNotSent(*t_, "set_connectTimeout");
  // Written as a test for greater than 0 so that a NaN, for which every comparison is false,
  // becomes 0 just as a negative value does.
  t_->connectTimeoutSeconds = seconds > 0 ? seconds : 0;
}

double WebRequest::connectTimeout() const {
  return t_->connectTimeoutSeconds;
}

// Starts the transfer, once per request. The order matters: the refusals come first, then the
// transfer is prepared, the handler is reset and linked, and the engine gets the transfer last.
void WebRequest::Send() {
  if (t_->sent) throw std::logic_error("web request: a request is sent once");
  if (t_->released) throw std::logic_error("web request: the request was released");
  auto& rt = Runtime::Current();
  auto& service = rt.State<detail::WebService>();
  // A request with a certificate handler gets an engine of its own, because its handshake waits
  // for an answer from the main thread and would hold up other transfers on a shared one.
  auto engine =
      t_->certHandler ? service.ownEngine(rt.dispatcher()) : service.engine(rt.dispatcher());
  if (t_->handler) {
    // Checked before Begin, which would otherwise wipe the body that another running request is
    // still filling.
    std::lock_guard lock(t_->handler->linkMutex_);
    if (t_->handler->busy_) {
      throw std::logic_error("web request: the response handler is in use by another request");
    }
  }
  // A setting of 0 or less falls back to 30 seconds.
  t_->stallSeconds = rt.settings().webStallSeconds > 0 ? rt.settings().webStallSeconds : 30;
  t_->engine = engine;
  t_->certWeak = t_->certHandler;
  detail::PrepareEasy(*t_);
  t_->activeHandler = t_->handler;
  if (auto& h = t_->activeHandler) {
    // Begin runs before the engine knows the transfer, so no piece can arrive while the handler
    // still holds the state of an earlier one. It is called without linkMutex_ held.
    h->Begin();
    std::lock_guard lock(h->linkMutex_);
    h->busy_ = true;
    // The transfer holds the handler through activeHandler and the handler holds this callback, so
    // strong pointers here would form a cycle that is never freed. Once the engine or the transfer
    // is gone, waking does nothing.
    std::weak_ptr<detail::WebTransferEngine> weakEngine = engine;
    std::weak_ptr<detail::WebTransfer> weakTransfer = t_;
    h->wake_ = [weakEngine, weakTransfer] {
      auto e = weakEngine.lock();
      auto t = weakTransfer.lock();
      if (e && t) e->Unpause(t);
    };
  }
  t_->sent = true;
  // A local file is engine work like a file read, which a lockstep frame waits for; a network
  // transfer stays on real time.
  if (IsFileUrl(t_->url)) t_->ticket = rt.dispatcher().Track();
  // Comes last: from here on the transfer thread may use the transfer, so every field set above
  // must already be in place.
  engine->Add(t_);
}

bool WebRequest::sent() const {
  return t_->sent;
}

bool WebRequest::isDone() const {
  // For a local file both conditions count: the transfer may have set done on its own thread while
  // the ticket is still open, and the request then stays unfinished for the main thread. The
  // acquire load makes what was written before done visible.
  return t_->done.load(std::memory_order_acquire) && !Unsettled(*t_);
}

WebRequestResult WebRequest::result() const {
  // Result, error and connectionLost hold back the outcome until the ticket settles, so that they
  // agree with isDone.
  if (Unsettled(*t_)) return WebRequestResult::InProgress;
  std::lock_guard lock(t_->mutex);
  return t_->result;
}

int64_t WebRequest::responseCode() const {
  // Read without the ticket test, as downloadedBytes is, so both can show progress while isDone is
  // still false.
  return t_->responseCode.load();
}

std::string WebRequest::error() const {
  if (Unsettled(*t_)) return {};
  std::lock_guard lock(t_->mutex);
  return t_->error;
}

bool WebRequest::connectionLost() const {
  if (Unsettled(*t_)) return false;
  std::lock_guard lock(t_->mutex);
  return t_->connectionLost;
}

uint64_t WebRequest::downloadedBytes() const {
  return t_->downloaded.load();
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  std::lock_guard lock(t_->mutex);
  // The first header of that name is returned; a repeated one, such as Set-Cookie, has to be read
  // through responseHeaders.
  for (const auto& [n, v] : t_->responseHeaderList) {
    if (IEquals(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> WebRequest::responseHeaders() const {
  std::lock_guard lock(t_->mutex);
  return t_->responseHeaderList;
}

// Can be called repeatedly, and the destructor calls it too. The shared transfer object itself
// stays, so the getters keep working after it.
void WebRequest::Release() {
  if (!t_ || t_->released) return;
  t_->released = true;
  if (t_->sent && !t_->done.load(std::memory_order_acquire)) {
    // The transfer thread owns the curl handle until it has taken the transfer out.
    t_->cancelled.store(true);
    if (auto engine = t_->engine.lock()) engine->Cancel(t_);
  } else {
    // Not sent, or already done: no transfer is under way, so the resources are freed right here.
    t_->FreeResources();
  }
  // Drops the request's own references; a transfer still being cancelled keeps its handler through
  // activeHandler.
  t_->handler.reset();
  t_->certHandler.reset();
}

// Registers fn for one of three states: still running (onDone), finished with an open ticket
// (afterSettle), or fully finished, when fn is posted to the dispatcher instead of being called
// from here.
void WebRequest::OnDone(std::function<void()> fn) {
  if (!t_->sent) throw std::logic_error("web request: waiting for a request that was not sent");
  {
    // The test of done and the push share one hold of the mutex, so a completion that takes the
    // same mutex cannot fall between them and miss fn.
    std::lock_guard lock(t_->mutex);
    if (!t_->done.load(std::memory_order_acquire)) {
      t_->onDone.push_back(std::move(fn));
      return;
    }
  }
  if (Unsettled(*t_)) {
    t_->afterSettle.push_back(std::move(fn));
    return;
  }
  Runtime::Current().dispatcher().Post(std::move(fn));
}

// ---- Handlers ---------------------------------------------------------------------------------

namespace {

// The end of the run of ASCII bytes at s[i], found 32 bytes at a time.
size_t AsciiRunEnd(const unsigned char* s, size_t i, size_t n) {
  while (i + 32 <= n) {
    uint64_t w[4];
    std::memcpy(w, s + i, 32);
    // A byte is ASCII when its top bit is clear, so one mask over the four joined words tests 32
    // bytes. On a hit the byte loop below finds the exact place: with 40 bytes and the first
    // non-ASCII one at 35, the block loop stops at 32 and the byte loop at 35.
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
    i += 32;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

struct Sequence {
  size_t length;  // of the valid sequence, or of its maximal bad subpart (at least 1)
  bool valid;
  bool cut;  // a valid beginning that the end of the input cuts short
};

// The multi-byte sequence that starts at s[i] (s[i] is not ASCII).
Sequence ReadSequence(const unsigned char* s, size_t i, size_t n) {
  unsigned char c = s[i];
  size_t len = 0;
  // The range allowed for the second byte. Some lead bytes narrow it: E0 and F0 to shut out
  // overlong forms, ED to shut out surrogates, F4 to stay within U+10FFFF. Later bytes always use
  // 80 to BF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each counts as an error one
  // byte long.
  if (len == 0) return {1, false, false};
  // A maximal valid prefix of a sequence counts as one error, as the Unicode standard advises.
  size_t k = 1;
  while (k < len && i + k < n) {
    unsigned char b = s[i + k];
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    ++k;
  }
  // E2 82 at the end of the input gives length 2 and cut, since a third byte may follow. E2 82 41
  // also gives length 2 but is not cut: the 41 broke the sequence and is read next as ASCII.
  return {k, k == len, k < len && i + k == n};
}

}  // namespace

// Alternates between copying a run of ASCII and handling one multi-byte sequence. For the bytes 61
// E2 82 it appends "a" and returns 1 when more may come; with `final` it adds one U+FFFD and
// returns 3. The caller must offer the unconsumed bytes again, in front of the next piece.
size_t AppendUtf8Text(std::string_view in, std::string& out, bool final) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size(), i = 0;
  while (i < n) {
    size_t start = i;
    i = AsciiRunEnd(s, i, n);
    if (i > start) out.append(in.data() + start, i - start);
    if (i >= n) break;
    Sequence seq = ReadSequence(s, i, n);
    if (seq.cut && !final) return i;  // the rest of it has not arrived yet
    if (seq.valid)
      out.append(in.data() + i, seq.length);
    else
      out.append(kReplacement, 3);
    i += seq.length;
  }
  return n;
}

size_t ValidUtf8Prefix(std::string_view in, bool final, bool& valid) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size(), i = 0;
  valid = true;
  while (i < n) {
    i = AsciiRunEnd(s, i, n);
    if (i >= n) break;
    Sequence seq = ReadSequence(s, i, n);
    if (!seq.valid) {
      // A cut sequence stays valid only while more input may come. For 61 E2 82 the result is 1 in
      // both cases, with `valid` true before the end and false at the end.
      valid = !final && seq.cut;
      return i;
    }
    i += seq.length;
  }
  return n;
}

std::string DecodeUtf8Text(std::string_view in) {
  std::string out;
  // A starting size only: an ill-formed byte turns into three, so the text can grow longer than
  // its input.
  out.reserve(in.size());
  AdviseHugePages(out.data(), out.capacity());
  AppendUtf8Text(in, out, true);
  return out;
}

SharedBuffer DecodeUtf8TextLater(SharedBuffer bytes) {
  // The closure owns `bytes`, which keeps the source buffer alive until the text is made.
  return SharedBuffer::Deferred(
      [bytes = std::move(bytes)] { return SharedBuffer(DecodeUtf8Text(bytes.view())); });
}

SharedBuffer Utf8TextOf(SharedBuffer bytes) {
  bool valid = true;
  ValidUtf8Prefix(bytes.view(), true, valid);
  return valid ? bytes : DecodeUtf8TextLater(std::move(bytes));
}

std::optional<std::string> DownloadHandler::text() const {
  auto bytes = data();
  if (!bytes) return std::nullopt;
  return DecodeUtf8Text(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool DownloadHandler::busy() const {
  std::lock_guard lock(linkMutex_);
  return busy_;
}

void DownloadHandler::WakeTransfer() {
  // The callback is copied under the lock and called after it, so that the engine is not entered
  // with linkMutex_ held.
  std::function<void()> wake;
  {
    std::lock_guard lock(linkMutex_);
    wake = wake_;
  }
  if (wake) wake();
}

namespace detail {

// A thread beside a large reserved body buffer. It faults the pages in writable at most kLead bytes
// ahead of what the writer has filled (so a wrong announced length commits little memory), and
// checks the filled part as UTF-8 behind the writer: neither costs the transfer thread.
class BufferHelper {
 public:
  // Work goes in steps of 4 MiB, with pages prepared at most 64 MiB ahead of the filled part.
  static constexpr size_t kStep = size_t{4} << 20;
  static constexpr size_t kLead = size_t{64} << 20;

  BufferHelper(const char* begin, size_t capacity)
      : begin_(begin), capacity_(capacity), thread_([this] { Run(); }) {}
  ~BufferHelper() {
    // After Finish the thread is already joined. Otherwise the transfer was dropped half way, and
    // the thread must end before the buffer it reads can go.
    if (!thread_.joinable()) return;
    stop_.store(true);
    Wake();
    thread_.join();
  }

  // Writer: `filled` bytes are in the buffer.
  void Filled(size_t filled) {
    // Wakes the thread only when the fill level enters another 4 MiB step: going from 0 to 3 MiB
    // does nothing, going on to 5 MiB wakes it. Bytes left unannounced are covered by Finish.
    if (filled / kStep == notified_ / kStep) return;
    notified_ = filled;
    filled_.store(filled, std::memory_order_release);
    Wake();
  }

  struct Check {
    size_t checked;
    bool valid;
  };
  // Writer: the body ends at `filled`. Checks the rest, ends the thread and gives the verdict.
  Check Finish(size_t filled) {
    // `filled_` is stored before `final_`, and Run loads them in the opposite order, so a thread
    // that sees the end also sees the final length.
    filled_.store(filled, std::memory_order_release);
    final_.store(true, std::memory_order_release);
    Wake();
    thread_.join();
    // Plain members of the helper thread, readable here because join has ended it.
    return {checked_, valid_};
  }

 private:
  void Wake() {
    // The counter changes before the notification, so a thread that has not begun to wait yet sees
    // a new value and does not sleep through it.
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_one();
  }

  void Run() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<uintptr_t>(begin_);
    uintptr_t at = (base + page - 1) & ~(page - 1);
    const uintptr_t last = (base + capacity_) & ~(page - 1);
    bool populate = true;
    size_t checkedFor = 0;  // the filled length the last check ran to
    bool finalChecked = false;
    while (!stop_.load()) {
      // The generation is read before the flags. A change that comes after these loads also raises
      // the counter, and the wait at the bottom then returns at once.
      uint64_t generation = generation_.load(std::memory_order_acquire);
      bool final = final_.load(std::memory_order_acquire);
      size_t filled = filled_.load(std::memory_order_acquire);
      uintptr_t limit = std::min(last, base + filled + kLead);
      // Preparing pages goes before checking, so that the writer does not catch up. The loop
      // starts over after each step and so notices a stop or the end of the body soon.
      if (populate && !final && at < limit) {
        size_t n = std::min<size_t>(kStep, limit - at);
        // An old kernel without this advice: the writer faults the pages in itself.
        populate = madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) == 0;
        at += n;
        continue;
      }
      // The end needs one more pass even when no bytes were added, because an earlier pass may
      // have left out a cut sequence that is now ill-formed. After an ill-formed sequence nothing
      // further is checked.
      if (valid_ && (filled != checkedFor || (final && !finalChecked))) {
        checkedFor = filled;
        finalChecked = final;
        checked_ +=
            ValidUtf8Prefix(std::string_view(begin_ + checked_, filled - checked_), final, valid_);
        continue;
      }
      if (final) return;
      generation_.wait(generation);
    }
  }

  const char* const begin_;
  const size_t capacity_;
  size_t notified_ = 0;  // writer side
  std::atomic<size_t> filled_{0};
  std::atomic<bool> final_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> generation_{0};
  size_t checked_ = 0;  // helper side until joined
  bool valid_ = true;
  // Declared last, so every member that Run uses is initialised before the thread starts.
  std::thread thread_;
};

}  // namespace detail

// Constructor and destructor are defined here because the unique_ptr member needs the complete
// BufferHelper type, which the header only declares.
DownloadHandlerBuffer::DownloadHandlerBuffer() = default;

DownloadHandlerBuffer::~DownloadHandlerBuffer() = default;

// Called with mutex_ held. It waits for the helper thread, which must no longer use the buffer
// when the buffer moves or is handed out.
void DownloadHandlerBuffer::FinishHelper() {
  if (!helper_) return;
  auto check = helper_->Finish(buffer_.size());
  checked_ = check.checked;
  valid_ = check.valid;
  helper_.reset();
}

void DownloadHandlerBuffer::Begin() {
  uint64_t limit = maxBytes_ ? *maxBytes_ : Runtime::Current().settings().webBodyLimit;
  std::lock_guard lock(mutex_);
  // The helper goes first, since its thread reads the memory that clear() gives up.
  helper_.reset();
  buffer_.clear();
  checked_ = 0;
  valid_ = true;
  limit_ = limit;
  tooLarge_ = false;
}

void DownloadHandlerBuffer::ReceiveContentLength(uint64_t length) {
  // Reserving once keeps a single copy of the body (growth by doubling would briefly hold two).
  // A wildly wrong length must not cost more than the body could plausibly need.
  static constexpr uint64_t kMaxReserve = uint64_t{4} << 30;
  std::lock_guard lock(mutex_);
  if (length > limit_) {
    tooLarge_ = true;  // refused with the first piece, before anything is kept
    return;
  }
  // Without a usable length the buffer simply grows in ReceiveData.
  if (length == 0 || length > kMaxReserve) return;
  FinishHelper();
  try {
    buffer_.reserve(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    // Not an error yet: the body may be shorter than announced, and ReceiveData tries again with
    // what it really needs.
    return;
  }
  static constexpr size_t kHelpFrom = size_t{32} << 20;
  // Below 32 MiB no helper is started, and ReceiveData checks each piece itself. The same happens
  // when the thread cannot be started.
  if (buffer_.capacity() < kHelpFrom) return;
  try {
    helper_ = std::make_unique<detail::BufferHelper>(buffer_.data(), buffer_.capacity());
  } catch (const std::system_error&) {
  }
}

DownloadHandler::Receive DownloadHandlerBuffer::ReceiveData(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  // Subtracting from the limit cannot wrap, because the buffer never holds more than the limit,
  // while adding the sizes could. With a limit of 100 and 90 bytes held, a piece of 11 is refused
  // whole.
  if (tooLarge_ || size > limit_ - buffer_.size()) {
    tooLarge_ = true;
    return Receive::Refused;
  }
  const size_t needed = buffer_.size() + size;
  if (needed > buffer_.capacity()) {
    // More than announced: the buffer moves, so its helper must be done with it first. It grows by
    // doubling (its pages move, they are not copied), but never past the limit.
    FinishHelper();
    // With capacity 10, 12 bytes needed and a limit of 15, doubling gives 20 and the limit cuts it
    // to 15. The result still covers `needed`, which passed the limit test above.
    uint64_t grown = std::max<uint64_t>(needed, uint64_t{2} * buffer_.capacity());
    try {
      buffer_.reserve(static_cast<size_t>(std::min(grown, limit_)));
    } catch (const std::bad_alloc&) {
      return Receive::Refused;
    }
  }
  buffer_.append(data, size);
  if (helper_) {
    helper_->Filled(buffer_.size());
  } else if (valid_) {
    // Checking each piece while it is still in the cache is cheaper than a pass at the end.
    checked_ += ValidUtf8Prefix(buffer_.view().substr(checked_), false, valid_);
  }
  return Receive::Taken;
}

std::optional<std::vector<uint8_t>> DownloadHandlerBuffer::data() const {
  std::lock_guard lock(mutex_);
  return std::vector<uint8_t>(buffer_.data(), buffer_.data() + buffer_.size());
}

std::optional<std::string> DownloadHandlerBuffer::text() const {
  std::lock_guard lock(mutex_);
  return DecodeUtf8Text(buffer_.view());
}

std::vector<uint8_t> DownloadHandlerBuffer::ReadFrom(size_t offset) const {
  std::lock_guard lock(mutex_);
  if (offset >= buffer_.size()) return {};
  return std::vector<uint8_t>(buffer_.data() + offset, buffer_.data() + buffer_.size());
}

size_t DownloadHandlerBuffer::size() const {
  std::lock_guard lock(mutex_);
  return buffer_.size();
}

bool DownloadHandlerBuffer::StartsWith(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return buffer_.view().starts_with(prefix);
}

std::string DownloadHandlerBuffer::error() const {
  std::lock_guard lock(mutex_);
  return tooLarge_ ? BodyTooLarge(limit_) : std::string();
}

void DownloadHandlerBuffer::Complete() {
  std::lock_guard lock(mutex_);
  FinishHelper();
}

DownloadHandlerBuffer::Body DownloadHandlerBuffer::TakeBody() {
  std::lock_guard lock(mutex_);
  FinishHelper();
  bool valid = valid_;
  // Checks what is left after `checked_` as the end of the body, so a sequence still cut short
  // makes it invalid.
  if (valid) ValidUtf8Prefix(buffer_.view().substr(checked_), true, valid);
  Body body;
  body.data = SharedBuffer(std::exchange(buffer_, {}));
  // A valid body shares one buffer for bytes and text; any other gets its text when that is first
  // read.
  body.text = valid ? body.data : DecodeUtf8TextLater(body.data);
  checked_ = 0;
  valid_ = true;
  return body;
}

void DownloadHandlerStream::SetMaxBytes(std::optional<uint64_t> maxBytes,
                                        std::optional<uint64_t> wholeMaxBytes) {
  std::lock_guard lock(mutex_);
  maxBytes_ = maxBytes;
  wholeMaxBytes_ = wholeMaxBytes;
}

bool DownloadHandlerStream::tooLarge() const {
  std::lock_guard lock(mutex_);
  return tooLarge_;
}

void DownloadHandlerStream::Begin() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  received_ = 0;
  held_ = false;
  limit_ = maxBytes_.value_or(UINT64_MAX);
  tooLarge_ = false;
}

void DownloadHandlerStream::ReceiveStatus(int64_t status) {
  std::lock_guard lock(mutex_);
  // With limits of 1000 and 5000, a partial answer (206) keeps 1000 and a whole one (200) gets
  // 5000. The status comes before the first piece, so nothing has been counted against the old
  // limit.
  if (status == 200 && wholeMaxBytes_) limit_ = *wholeMaxBytes_;
}

void DownloadHandlerStream::ReceiveContentLength(uint64_t length) {
  std::lock_guard lock(mutex_);
  if (length > limit_) tooLarge_ = true;  // refused with the first piece
}

DownloadHandler::Receive DownloadHandlerStream::ReceiveData(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (tooLarge_ || size > limit_ - received_) {
    tooLarge_ = true;
    return Receive::Refused;
  }
  // With a capacity of 100 and 80 bytes waiting, a piece of 30 is held back. It is not counted in
  // received_, so offering it again does not count it twice.
  if (!pending_.empty() && pending_.size() + size > capacity_) {
    held_ = true;
    return Receive::Later;
  }
  pending_.insert(pending_.end(), data, data + size);
  received_ += size;
  return Receive::Taken;
}

size_t DownloadHandlerStream::Take(std::vector<uint8_t>& out) {
  size_t n;
  bool wake;
  {
    std::lock_guard lock(mutex_);
    n = pending_.size();
    // An empty `out` takes the storage over by swapping, without copying the bytes.
    if (out.empty())
      out.swap(pending_);
    else
      out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    wake = std::exchange(held_, false);
  }
  // Done after mutex_ is released, as the woken transfer needs that mutex to offer its piece
  // again.
  if (wake) WakeTransfer();
  return n;
}

std::vector<uint8_t> DownloadHandlerStream::Take() {
  std::vector<uint8_t> out;
  Take(out);
  return out;
}

std::string DownloadHandlerStream::error() const {
  std::lock_guard lock(mutex_);
  return tooLarge_ ? BodyTooLarge(limit_) : std::string();
}

uint64_t DownloadHandlerStream::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t DownloadHandlerStream::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

DownloadHandlerFile::~DownloadHandlerFile() {
  Close();
}

uint64_t DownloadHandlerFile::Open() {
  Close();
  // Opened without O_TRUNC, so bytes of an earlier download stay and can be continued from their
  // length, which is returned.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path_);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // Saved first, because closing the file may overwrite errno.
    int err = errno;
    Close();
    throw std::system_error(err, std::generic_category(), "cannot read the length of " + path_);
  }
  return static_cast<uint64_t>(st.st_size);
}

void DownloadHandlerFile::SetOffset(uint64_t offset) {
  offset_ = offset;
}

void DownloadHandlerFile::SetMaxBytes(std::optional<uint64_t> maxBytes,
                                      std::optional<uint64_t> wholeMaxBytes) {
  maxBytes_ = maxBytes;
  wholeMaxBytes_ = wholeMaxBytes;
}

void DownloadHandlerFile::Truncate() {
  if (::ftruncate(fd_, 0) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot truncate " + path_);
}

void DownloadHandlerFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // The value -1 makes a second Close harmless; the transfer thread closes the file in Complete,
  // and the destructor calls Close again.
  fd_ = -1;
}

void DownloadHandlerFile::Begin() {
  start_.store(offset_);
  limit_ = maxBytes_.value_or(UINT64_MAX);
  discard_ = false;
  restart_ = false;
  written_.store(0);
  std::lock_guard lock(mutex_);
  tooLarge_ = false;
  writeError_.clear();
}

void DownloadHandlerFile::ReceiveStatus(int64_t status) {
  if (status >= 300) {
    discard_ = true;  // an error page is not part of the file
    return;
  }
  if (status != 200) return;
  if (wholeMaxBytes_) limit_ = *wholeMaxBytes_;
  // A server that ignores the range sends the whole file: it starts at 0, once the body is known
  // to fit (the old bytes stay when it does not).
  restart_ = start_.load() > 0;
}

void DownloadHandlerFile::ReceiveContentLength(uint64_t length) {
  if (discard_ || length <= limit_) return;
  std::lock_guard lock(mutex_);
  tooLarge_ = true;  // refused with the first piece
}

DownloadHandler::Receive DownloadHandlerFile::ReceiveData(const uint8_t* data, size_t size) {
  // Claims the bytes without writing them, so an error answer can run to its end and the request
  // reports its status.
  if (discard_) return Receive::Taken;
  const uint64_t written = written_.load(std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    if (!writeError_.empty()) return Receive::Refused;
    if (tooLarge_ || size > limit_ - written) {
      tooLarge_ = true;
      return Receive::Refused;
    }
  }
  // Cleared as it is read, so the file is emptied once, by the first piece that passed the limit
  // test. Until then start_ keeps the old offset, which Complete relies on.
  if (std::exchange(restart_, false)) {
    if (::ftruncate(fd_, 0) != 0) {
      std::lock_guard lock(mutex_);
      writeError_ = std::strerror(errno);
      return Receive::Refused;
    }
    start_.store(0);
  }
  // With a start of 1000 and 500 bytes written, the piece goes to 1500. Since pwrite takes a
  // position, no file offset has to be kept.
  auto at = static_cast<off_t>(start_.load(std::memory_order_relaxed) + written);
  for (size_t done = 0; done < size;) {
    ssize_t n = ::pwrite(fd_, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 has no errno and is treated as an I/O error, since retrying might never end. A
    // short write just continues behind the bytes already stored.
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      // What part of the piece did reach the file counts, so the file stays a prefix.
      written_.store(written + done, std::memory_order_release);
      std::lock_guard lock(mutex_);
      writeError_ = std::strerror(err);
      return Receive::Refused;
    }
    done += static_cast<size_t>(n);
  }
  // Published after the bytes are in the file, so a reader of received() never sees a count ahead
  // of the writes.
  written_.store(written + size, std::memory_order_release);
  return Receive::Taken;
}

void DownloadHandlerFile::Complete() {
  bool cut;
  {
    std::lock_guard lock(mutex_);
    cut = tooLarge_;
  }
  // A body longer than the file can be belongs to some other file: what it wrote goes.
  if (cut && fd_ >= 0) (void)::ftruncate(fd_, static_cast<off_t>(start_.load()));
  Close();
}

std::string DownloadHandlerFile::error() const {
  std::lock_guard lock(mutex_);
  // A write error is named first, as it is the more specific reason.
  if (!writeError_.empty()) return "cannot write " + path_ + ": " + writeError_;
  return tooLarge_ ? BodyTooLarge(limit_) : std::string();
}

std::string DownloadHandlerFile::writeError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

bool CertificateHandler::ValidateCertificate(const std::vector<uint8_t>&) {
  return false;
}

bool CertificateHandler::Decide(const std::vector<uint8_t>& certificateData, bool platformAccepts) {
  // Holds only during this one decision: it is set before the handler is asked and cleared
  // afterwards, so no later code sees a verdict about another certificate.
  platformAccepts_ = platformAccepts;
  bool accept = false;
  try {
    accept = ValidateCertificate(certificateData);
  } catch (const std::exception& e) {
    Log::LogError(std::string("Certificate handler failed: ") + e.what());
  } catch (...) {
    Log::LogError("Certificate handler failed");
  }
  platformAccepts_ = false;
  return accept;
}

// ---- Form -------------------------------------------------------------------------------------

namespace {
// Run on every string that goes into a part header, before the part is added, so a refused call
// leaves the form as it was. A field's value and file contents are body bytes and may hold line
// breaks.
void RequireHeaderSafe(std::string_view s, const char* what) {
  if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw std::invalid_argument(std::string("web form: the ") + what +
                                " contains a line break or NUL");
  }
}
}  // namespace

WebForm& WebForm::AddField(std::string name, std::string value) {
  RequireHeaderSafe(name, "field name");
  parts_.push_back(Part{std::move(name), std::move(value), std::nullopt, {}, {}});
  return *this;
}

WebForm& WebForm::AddBinaryData(std::string fieldName, std::vector<uint8_t> contents,
                                std::string fileName, std::string mimeType) {
  RequireHeaderSafe(fieldName, "field name");
  RequireHeaderSafe(fileName, "file name");
  RequireHeaderSafe(mimeType, "content type");
  parts_.push_back(Part{std::move(fieldName),
                        std::string(contents.begin(), contents.end()),
                        std::move(fileName),
                        std::move(mimeType),
                        {}});
  return *this;
}

WebForm& WebForm::AddFile(std::string fieldName, std::filesystem::path path,
                          std::optional<std::string> fileName, std::string mimeType) {
  RequireHeaderSafe(fieldName, "field name");
  // For "/tmp/a.txt" the default is "a.txt". The derived name is checked too, since a file name on
  // disk may contain a line break.
  std::string name = fileName ? *fileName : path.filename().string();
  RequireHeaderSafe(name, "file name");
  RequireHeaderSafe(mimeType, "content type");
  // The content stays empty; the path tells the sender to read the bytes from disk.
  parts_.push_back(
      Part{std::move(fieldName), {}, std::move(name), std::move(mimeType), std::move(path)});
  return *this;
}

}  // namespace hs
