#include "platform/web/web_transfer.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/core/dispatcher.h"

namespace hs::detail {

namespace {

using Clock = std::chrono::steady_clock;

// If the initialisation throws, call_once leaves the flag unset and the next caller tries again.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl could not be initialised");
    }
  });
}

bool IEquals(std::string_view a, std::string_view b) {
  // The size test must come first: this form of std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The end also loses CR and LF, because curl passes header lines with their line ending. The
  // result is a view into the caller's buffer.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Failures of the way to the server, not of the server's answer or of this side: another attempt
// may get through once the network is back.
bool LostConnection(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:  // a handshake that a reset or a time-out broke off
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

std::string FormatSeconds(double s) {
  std::ostringstream out;
  // Default stream formatting drops trailing zeros: 30.0 gives "30" and 2.5 gives "2.5".
  out << s;
  return out.str();
}

void Check(CURLcode code, const char* what) {
  if (code != CURLE_OK) {
    throw std::runtime_error(std::string("web request: ") + what + ": " + curl_easy_strerror(code));
  }
}

template <class V>
void Set(CURL* h, CURLoption option, V value, const char* what) {
  // curl_easy_setopt is variadic and converts nothing, so callers must pass the exact type the
  // option expects, such as 1L and not 1.
  Check(curl_easy_setopt(h, option, value), what);
}

// ---- Callbacks (transfer thread) --------------------------------------------------------------

size_t OnBody(char* ptr, size_t size, size_t nmemb, void* user) {
  // Returning n lets curl go on, the pause value makes it hold this chunk, and the error value
  // aborts the transfer. Without a handler the bytes are counted and dropped.
  auto* t = static_cast<WebTransfer*>(user);
  size_t n = size * nmemb;
  t->lastActivity = Clock::now();
  auto* handler = t->activeHandler.get();
  if (!handler) {
    t->downloaded.fetch_add(n);
    return n;
  }
  try {
    // Status and length go to the handler once, before its first data. The flag matters after a
    // pause, when curl delivers the same chunk again.
    if (!t->lengthAnnounced) {
      t->lengthAnnounced = true;
      // OnHeader stored this from the status line; a file transfer has none and leaves it 0.
      const int64_t status = t->responseCode.load();
      handler->ReceiveStatus(status);
      curl_off_t length = -1;
      // For a file:// range curl counts to the range's stated end, which may lie past the file's.
      const bool lengthKnown = status != 0 || !t->range;
      if (lengthKnown &&
          curl_easy_getinfo(t->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length >= 0) {
        handler->ReceiveContentLength(static_cast<uint64_t>(length));
      }
    }
    switch (handler->ReceiveData(reinterpret_cast<const uint8_t*>(ptr), n)) {
      case DownloadHandler::Receive::Taken:
        t->downloaded.fetch_add(n);
        return n;
      case DownloadHandler::Receive::Later:
        // The chunk is not counted yet, since curl keeps it and delivers it again after Unpause.
        // The flag also exempts the transfer from Loop's stall check.
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      case DownloadHandler::Receive::Refused:
        break;
    }
  } catch (...) {
  }
  // Reached on a refusal and on an exception, which must not unwind through curl's C code. The
  // flag tells Complete that the handler, not the network, ended the transfer.
  t->refused = true;
  return CURL_WRITEFUNC_ERROR;
}

size_t OnHeader(char* buffer, size_t size, size_t nitems, void* user) {
  auto* t = static_cast<WebTransfer*>(user);
  size_t n = size * nitems;
  t->lastActivity = Clock::now();
  std::string_view line(buffer, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or an interim answer): its headers replace the last ones.
    auto trimmed = Trim(line);
    // For "HTTP/1.1 404 Not Found" the digits after the first space build 4, 40, 404, and the next
    // space ends the loop. A line without a space gives 0.
    int64_t code = 0;
    auto space = trimmed.find(' ');
    if (space != std::string_view::npos) {
      for (size_t i = space + 1;
           i < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[i])); ++i) {
        code = code * 10 + (trimmed[i] - '0');
      }
    }
    std::lock_guard lock(t->mutex);
    t->statusLine = std::string(trimmed);
    t->responseHeaderList.clear();
    t->responseCode.store(code);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::lock_guard lock(t->mutex);
    // Splitting at the first colon keeps later ones in the value: "X: a:b" gives "X" and "a:b".
    // Repeated names stay separate entries, and the blank line that ends the headers has no colon
    // and adds nothing.
    t->responseHeaderList.emplace_back(std::string(Trim(line.substr(0, colon))),
                                       std::string(Trim(line.substr(colon + 1))));
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<WebTransfer*>(user);
  // curl also calls this when nothing has moved, so only a changed counter counts as activity.
  // This is what keeps a long upload from looking stalled.
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastActivity = Clock::now();
  }
  // A nonzero answer makes curl abort the transfer.
  return t->cancelled.load() ? 1 : 0;
}

// Takes the place of OpenSSL's own chain verification during the handshake: 1 lets the handshake
// go on, 0 fails it. It blocks the transfer thread until AskCertificateHandler returns.
int OnVerify(X509_STORE_CTX* ctx, void* arg) {
  auto* t = static_cast<WebTransfer*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(ctx);
  std::vector<uint8_t> der;
  if (leaf) {
    // The first call only measures the DER encoding. The second writes it and advances the pointer
    // it is given, hence the separate variable.
    int len = i2d_X509(leaf, nullptr);
    if (len > 0) {
      der.resize(static_cast<size_t>(len));
      unsigned char* out = der.data();
      i2d_X509(leaf, &out);
    }
  }
  // The platform's own verdict, for handlers that defer to it: chain and host name.
  if (X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx); param && !t->host.empty()) {
    unsigned char probe[16];
    // A certificate lists addresses and DNS names separately, so a literal address needs the IP
    // check. The parsed bytes in probe are not used.
    bool isIp = inet_pton(AF_INET, t->host.c_str(), probe) == 1 ||
                inet_pton(AF_INET6, t->host.c_str(), probe) == 1;
    if (isIp)
      X509_VERIFY_PARAM_set1_ip_asc(param, t->host.c_str());
    else
      X509_VERIFY_PARAM_set1_host(param, t->host.c_str(), t->host.size());
  }
  // X509_verify_cert reads the expected host from the context, so the parameters above must be set
  // before it runs.
  bool platformAccepts = leaf && X509_verify_cert(ctx) == 1;
  bool accept = false;
  if (auto engine = t->engine.lock(); engine && leaf) {
    accept = engine->AskCertificateHandler(*t, std::move(der), platformAccepts);
  }
  // The handshake reads the verdict from the context's error, so it must agree with our answer.
  X509_STORE_CTX_set_error(ctx, accept ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
  return accept ? 1 : 0;
}

CURLcode OnSslContext(CURL*, void* sslctx, void* user) {
  // The transfer pointer given as CURLOPT_SSL_CTX_DATA travels on to OnVerify as its argument.
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), OnVerify, user);
  return CURLE_OK;
}

// Gives the host part of the URL, or an empty string when it cannot be parsed. The string from
// curl_url_get belongs to the caller and needs curl_free.
std::string HostOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string host;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
      host = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(u);
  // An IPv6 host comes in brackets; "[::1]" becomes "::1", the form inet_pton accepts.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

// ---- WebTransfer ------------------------------------------------------------------------------

WebTransfer::~WebTransfer() {
  FreeResources();
}

void WebTransfer::FreeResources() {
  // The handle must go first, because its options still point at the header list, the form and
  // rawBody freed below. A second call finds everything empty and does nothing.
  if (easy) {
    // A handle goes back to the engine for the next request: a fresh one costs more than a reset.
    if (auto e = engine.lock())
      e->ReturnEasy(easy.release());
    else
      easy.reset();
  }
  headerList.reset();
  mime.reset();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(rawBody);
  form.reset();
  if (activeHandler) {
    // The lock's scope ends before activeHandler is reset, since that may destroy the handler
    // along with this mutex.
    std::lock_guard lock(activeHandler->linkMutex_);
    activeHandler->busy_ = false;
    activeHandler->wake_ = nullptr;
  }
  activeHandler.reset();
}

void WebTransfer::Finish(WebRequestResult r, std::string text, bool lost, Dispatcher& dispatcher) {
  if (activeHandler) {
    try {
      activeHandler->Complete();
    } catch (...) {
    }
    std::lock_guard lock(activeHandler->linkMutex_);
    activeHandler->busy_ = false;
    activeHandler->wake_ = nullptr;
  }
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex);
    result = r;
    error = std::move(text);
    connectionLost = lost;
    callbacks.swap(onDone);
    done.store(true, std::memory_order_release);
  }
  if (ticket) {
    dispatcher.Finish(ticket, [self = weak_from_this(), callbacks = std::move(callbacks)] {
      std::vector<std::function<void()>> later;
      if (auto t = self.lock()) {
        t->settled = true;
        later.swap(t->afterSettle);
      }
      for (auto& fn : callbacks) fn();
      for (auto& fn : later) fn();
    });
    return;
  }
  for (auto& fn : callbacks) dispatcher.Post(std::move(fn));
}

void PrepareEasy(WebTransfer& t) {
  GlobalInit();
  static constexpr long kBufferSize = 512L * 1024L;
  auto engine = t.engine.lock();
  t.easy.reset(engine ? engine->TakeEasy() : curl_easy_init());
  // A reused handle may still hold the buffer of a transfer that failed early; curl then refuses a
  // new buffer size, and a fresh handle is the way out.
  if (t.easy && curl_easy_setopt(t.easy.get(), CURLOPT_BUFFERSIZE, kBufferSize) != CURLE_OK) {
    t.easy.reset(curl_easy_init());
    if (t.easy) Set(t.easy.get(), CURLOPT_BUFFERSIZE, kBufferSize, "buffer size");
  }
  if (!t.easy) throw std::runtime_error("web request: libcurl could not make a handle");
  CURL* h = t.easy.get();
  Set(h, CURLOPT_URL, t.url.c_str(), "URL");
  Set(h, CURLOPT_PRIVATE, static_cast<void*>(&t), "private");
  Set(h, CURLOPT_ERRORBUFFER, t.errorBuffer, "error buffer");
  Set(h, CURLOPT_NOSIGNAL, 1L, "no signals");
  Set(h, CURLOPT_PROTOCOLS_STR, "http,https,file", "protocols");
  Set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "redirect protocols");
  Set(h, CURLOPT_FOLLOWLOCATION, 1L, "redirects");
  Set(h, CURLOPT_MAXREDIRS, 32L, "redirect limit");
  Set(h, CURLOPT_USERAGENT, "hotshell/1.0", "user agent");
  Set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "proxy headers");
  Set(h, CURLOPT_TCP_KEEPALIVE, 1L, "keep-alive");
  Set(h, CURLOPT_WRITEFUNCTION, OnBody, "body callback");
  Set(h, CURLOPT_WRITEDATA, static_cast<void*>(&t), "body callback");
  Set(h, CURLOPT_HEADERFUNCTION, OnHeader, "header callback");
  Set(h, CURLOPT_HEADERDATA, static_cast<void*>(&t), "header callback");
  Set(h, CURLOPT_XFERINFOFUNCTION, OnProgress, "progress callback");
  Set(h, CURLOPT_XFERINFODATA, static_cast<void*>(&t), "progress callback");
  Set(h, CURLOPT_NOPROGRESS, 0L, "progress callback");
  if (!t.caFile.empty()) Set(h, CURLOPT_CAINFO, t.caFile.c_str(), "trusted certificates");
  if (t.pipeWait) Set(h, CURLOPT_PIPEWAIT, 1L, "connection sharing");
  if (t.timeoutSeconds > 0) {
    Set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.timeoutSeconds) * 1000L, "time-out");
  }
  // A reused handle keeps no connect time-out of an earlier request: 0 is curl's default.
  Set(h, CURLOPT_CONNECTTIMEOUT_MS, std::lround(t.connectTimeoutSeconds * 1000),
      "connect time-out");

  const bool hasBody = t.hasRawBody || (t.form != nullptr);
  if (t.method == "GET" && !hasBody) {
    Set(h, CURLOPT_HTTPGET, 1L, "method");
  } else if (t.method == "HEAD") {
    Set(h, CURLOPT_NOBODY, 1L, "method");
  } else if (t.method != "POST" && !hasBody) {
    Set(h, CURLOPT_CUSTOMREQUEST, t.method.c_str(), "method");
  }

  bool userContentType = false;
  bool userExpect = false;
  // The list is owned from its first line on, so that a throw below cannot leak it.
  t.headerList.reset();
  auto append = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(t.headerList.get(), line.c_str());
    if (!head) throw std::bad_alloc();
    if (head != t.headerList.get()) {
      (void)t.headerList.release();  // null: this was the first line
      t.headerList.reset(head);
    }
  };
  for (const auto& [name, value] : t.headers) {
    if (t.range && IEquals(name, "Range")) continue;
    if (IEquals(name, "Content-Type")) userContentType = true;
    if (IEquals(name, "Expect")) userExpect = true;
    // "Name;" is curl's spelling of a header with an empty value ("Name:" would remove it).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // An Expect: 100-continue round trip only slows uploads down.
  if (!userExpect) append("Expect:");

  if (t.form) {
    t.mime.reset(curl_mime_init(h));
    if (!t.mime) throw std::bad_alloc();
    for (const auto& part : t.form->parts()) {
      curl_mimepart* p = curl_mime_addpart(t.mime.get());
      if (!p) throw std::bad_alloc();
      Check(curl_mime_name(p, part.name.c_str()), "form field name");
      if (!part.path.empty()) {
        if (curl_mime_filedata(p, part.path.c_str()) != CURLE_OK) {
          throw std::runtime_error("web request: cannot read form file " + part.path.string());
        }
      } else {
        Check(curl_mime_data(p, part.content.data(), part.content.size()), "form data");
      }
      if (part.fileName) Check(curl_mime_filename(p, part.fileName->c_str()), "form file name");
      if (!part.mimeType.empty()) Check(curl_mime_type(p, part.mimeType.c_str()), "form type");
    }
    Set(h, CURLOPT_MIMEPOST, t.mime.get(), "form");
    if (t.method != "POST") Set(h, CURLOPT_CUSTOMREQUEST, t.method.c_str(), "method");
  } else if (t.hasRawBody || t.method == "POST") {
    Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.rawBody.size()), "body size");
    Set(h, CURLOPT_POSTFIELDS,
        t.rawBody.empty() ? "" : reinterpret_cast<const char*>(t.rawBody.data()), "body");
    if (!userContentType) {
      // curl would call any body a urlencoded form; say what we know instead.
      append(t.rawBody.empty() ? "Content-Type:" : "Content-Type: application/octet-stream");
    }
    if (t.method != "POST") Set(h, CURLOPT_CUSTOMREQUEST, t.method.c_str(), "method");
  }
  Set(h, CURLOPT_HTTPHEADER, t.headerList.get(), "headers");
  if (t.range) Set(h, CURLOPT_RANGE, t.range->c_str(), "range");

  if (t.certHandler) {
    t.host = HostOf(t.url);
    // The handler decides instead of the standard checks, on a connection of its own: a reused
    // connection or a resumed TLS session would skip the handshake it must see.
    Set(h, CURLOPT_SSL_VERIFYPEER, 1L, "certificate check");
    Set(h, CURLOPT_SSL_VERIFYHOST, 0L, "certificate check");
    Set(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext, "certificate handler");
    Set(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&t), "certificate handler");
    Set(h, CURLOPT_FRESH_CONNECT, 1L, "fresh connection");
    Set(h, CURLOPT_FORBID_REUSE, 1L, "no reuse");
    Set(h, CURLOPT_SSL_SESSIONID_CACHE, 0L, "no TLS session reuse");
  }
}

// ---- WebTransferEngine ------------------------------------------------------------------------

WebTransferEngine::WebTransferEngine(Dispatcher& dispatcher) : dispatcher_(dispatcher) {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("web request: libcurl could not make a multi handle");
}

WebTransferEngine::~WebTransferEngine() {
  // The thread must be joined before the multi handle it drives is destroyed.
  Shutdown();
  for (CURL* h : idleEasy_) curl_easy_cleanup(h);
  curl_multi_cleanup(multi_);
}

CURL* WebTransferEngine::TakeEasy() {
  {
    std::lock_guard lock(easyMutex_);
    if (!idleEasy_.empty()) {
      CURL* h = idleEasy_.back();
      idleEasy_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

// The handle must have left the multi handle by now. Up to 16 are kept; a seventeenth is closed.
void WebTransferEngine::ReturnEasy(CURL* h) {
  static constexpr size_t kKeep = 16;
  // Every option goes back to its default, so the handle refers to nothing of its last request.
  curl_easy_reset(h);
  {
    std::lock_guard lock(easyMutex_);
    if (idleEasy_.size() < kKeep) {
      idleEasy_.push_back(h);
      return;
    }
  }
  curl_easy_cleanup(h);
}

void WebTransferEngine::Start() {
  thread_ = std::thread([this] { Loop(); });
}

void WebTransferEngine::Shutdown() {
  if (!thread_.joinable()) return;
  // Set before the wake-up, so that the woken loop sees it. AskCertificateHandler checks it too,
  // which lets a waiting handshake end.
  stopping_.store(true);
  curl_multi_wakeup(multi_);
  thread_.join();
}

void WebTransferEngine::Add(std::shared_ptr<WebTransfer> t) {
  // Counted before it is queued, so the transfer cannot end and lower the count first; ownEngine
  // relies on this number to find idle engines.
  inFlight_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    toAdd_.push_back(std::move(t));
  }
  curl_multi_wakeup(multi_);
}

// Takes effect in Loop's next round. It does not set the `cancelled` flag, which Complete needs to
// report an abort.
void WebTransferEngine::Cancel(const std::shared_ptr<WebTransfer>& t) {
  {
    std::lock_guard lock(mutex_);
    toCancel_.push_back(t);
  }
  curl_multi_wakeup(multi_);
}

void WebTransferEngine::Unpause(const std::shared_ptr<WebTransfer>& t) {
  {
    std::lock_guard lock(mutex_);
    // Queued because curl_easy_pause has to run on the thread that drives the handle.
    toUnpause_.push_back(t);
  }
  curl_multi_wakeup(multi_);
}

bool WebTransferEngine::AskCertificateHandler(WebTransfer& t, std::vector<uint8_t> der,
                                              bool platformAccepts) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool given = false;
    bool accept = false;
  };
  // Shared with the posted job, which may still write its answer after the wait below has given
  // up.
  auto answer = std::make_shared<Answer>();
  dispatcher_.Post([answer, handler = t.certWeak, der = std::move(der), platformAccepts] {
    bool accept = false;
    // A handler that is already gone answers no. Decide runs before the lock is taken, so the
    // waiting thread can keep checking its exit conditions.
    if (auto h = handler.lock()) accept = h->Decide(der, platformAccepts);
    {
      std::lock_guard lock(answer->mutex);
      answer->given = true;
      answer->accept = accept;
    }
    answer->cv.notify_all();
  });
  // The main thread answers within a frame; a main thread that never does must not hold the
  // transfer forever, so the stall time bounds the wait.
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(t.stallSeconds));
  std::unique_lock lock(answer->mutex);
  while (!answer->given) {
    if (stopping_.load() || t.cancelled.load() || Clock::now() >= deadline) {
      // Restarts the stall clock, so time spent waiting for the answer is not blamed on the
      // server.
      t.lastActivity = Clock::now();
      return false;
    }
    // Cancelling and stopping do not signal this condition variable, so the wait wakes every 20 ms
    // to check for them.
    answer->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  t.lastActivity = Clock::now();
  return answer->accept;
}

void WebTransferEngine::Remove(const std::shared_ptr<WebTransfer>& t) {
  curl_multi_remove_handle(multi_, t->easy.get());
  std::erase(active_, t);
}

void WebTransferEngine::Complete(const std::shared_ptr<WebTransfer>& t, CURLcode code) {
  auto keep = t;  // `t` may refer to an element of active_
  Remove(keep);
  long status = 0;
  curl_easy_getinfo(keep->easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 0) keep->responseCode.store(status);
  WebRequestResult result;
  std::string text;
  bool lost = false;
  if (keep->cancelled.load()) {
    result = WebRequestResult::ConnectionError;
    text = "Request aborted";
  } else if (keep->stalled) {
    result = WebRequestResult::ConnectionError;
    lost = true;
    text =
        "Transfer stalled: no data received for " + FormatSeconds(keep->stallSeconds) + " seconds";
  } else if (code == CURLE_OK || (keep->refused && status >= 400)) {
    // An error status is the outcome, also when the handler refused the error page.
    if (status >= 400) {
      result = WebRequestResult::ProtocolError;
      std::lock_guard lock(keep->mutex);
      text = keep->statusLine.empty() ? "HTTP error " + std::to_string(status) : keep->statusLine;
    } else {
      result = WebRequestResult::Success;
    }
  } else if (keep->refused) {
    result = WebRequestResult::DataProcessingError;
    std::string why = keep->activeHandler ? keep->activeHandler->error() : std::string();
    text = "The response handler refused the data" + (why.empty() ? "" : ": " + why);
  } else {
    result = code == CURLE_BAD_CONTENT_ENCODING ? WebRequestResult::DataProcessingError
                                                : WebRequestResult::ConnectionError;
    lost = LostConnection(code);
    text = curl_easy_strerror(code);
    if (keep->errorBuffer[0]) text += std::string(": ") + keep->errorBuffer;
  }
  keep->Finish(result, std::move(text), lost, dispatcher_);
  if (keep->cancelled.load()) keep->FreeResources();
  inFlight_.fetch_sub(1);
}

void WebTransferEngine::Loop() {
  auto lastEvent = Clock::now() - std::chrono::seconds(1);
  // Swapped with the queues and cleared each round, so a round allocates nothing: the loop turns
  // without sleeping for a while after each request.
  std::deque<std::shared_ptr<WebTransfer>> add, cancel, unpause;
  while (!stopping_.load()) {
    {
      std::lock_guard lock(mutex_);
      add.swap(toAdd_);
      cancel.swap(toCancel_);
      unpause.swap(toUnpause_);
    }
    if (!add.empty()) lastEvent = Clock::now();
    for (auto& t : add) {
      t->lastActivity = Clock::now();
      CURLMcode mc = curl_multi_add_handle(multi_, t->easy.get());
      if (mc != CURLM_OK) {
        t->Finish(WebRequestResult::ConnectionError,
                  std::string("Cannot start the transfer: ") + curl_multi_strerror(mc), false,
                  dispatcher_);
        inFlight_.fetch_sub(1);
        continue;
      }
      active_.push_back(t);
    }
    for (auto& t : cancel) {
      if (std::find(active_.begin(), active_.end(), t) != active_.end()) {
        Complete(t, CURLE_ABORTED_BY_CALLBACK);
      } else if (t->done.load()) {
        t->FreeResources();
      }
    }
    if (!unpause.empty()) lastEvent = Clock::now();
    for (auto& t : unpause) {
      if (t->paused && std::find(active_.begin(), active_.end(), t) != active_.end()) {
        t->paused = false;
        t->lastActivity = Clock::now();
        curl_easy_pause(t->easy.get(), CURLPAUSE_CONT);
      }
    }
    add.clear();
    cancel.clear();
    unpause.clear();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = std::find_if(active_.begin(), active_.end(),
                             [easy](const auto& t) { return t->easy.get() == easy; });
      if (it != active_.end()) Complete(*it, code);
      lastEvent = Clock::now();
    }

    // Stall watchdog: a transfer held back by its own handler is waiting for us, not the server.
    auto now = Clock::now();
    std::vector<std::shared_ptr<WebTransfer>> stalled;
    for (auto& t : active_) {
      if (t->paused) continue;
      if (std::chrono::duration<double>(now - t->lastActivity).count() > t->stallSeconds) {
        stalled.push_back(t);
      }
    }
    for (auto& t : stalled) {
      t->stalled = true;
      Complete(t, CURLE_OPERATION_TIMEDOUT);
    }

    // Right after a request starts or ends, the next one usually follows at once: waiting without
    // sleeping for a moment saves the thread's wake-up on each request of a batch.
    static constexpr auto kSpin = std::chrono::milliseconds(1);
    curl_multi_poll(multi_, nullptr, 0, Clock::now() - lastEvent < kSpin ? 0 : 100, nullptr);
  }

  // Shutting down: every transfer still running or waiting ends now.
  std::deque<std::shared_ptr<WebTransfer>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(toAdd_);
    toCancel_.clear();
    toUnpause_.clear();
  }
  for (auto& t : pending) {
    t->Finish(WebRequestResult::ConnectionError, "The web request facility shut down", false,
              dispatcher_);
  }
  auto running = active_;
  for (auto& t : running) {
    curl_multi_remove_handle(multi_, t->easy.get());
    t->Finish(WebRequestResult::ConnectionError, "The web request facility shut down", false,
              dispatcher_);
  }
  active_.clear();
}

// ---- WebService -------------------------------------------------------------------------------

WebService::WebService() = default;

WebService::~WebService() {
  // Others may still hold a pointer to an engine, so the threads are stopped here and not left to
  // the engines' destructors.
  if (engine_) engine_->Shutdown();
  for (auto& e : own_) e->Shutdown();
}

std::shared_ptr<WebTransferEngine> WebService::ownEngine(Dispatcher& dispatcher) {
  // Only the main thread adds transfers, so an engine seen idle here stays idle until it is used.
  std::shared_ptr<WebTransferEngine> idle;
  // Keeps the first idle engine and the busy ones. With three idle, the first is returned and the
  // other two are shut down. The returned engine counts as idle until Add, so a second call before
  // that gives the same one.
  std::erase_if(own_, [&idle](const std::shared_ptr<WebTransferEngine>& e) {
    if (e->inFlight() != 0) return false;
    if (!idle) {
      idle = e;
      return false;
    }
    e->Shutdown();  // one idle thread is enough to keep
    return true;
  });
  if (idle) return idle;
  auto e = std::make_shared<WebTransferEngine>(dispatcher);
  e->Start();
  own_.push_back(e);
  return e;
}

std::shared_ptr<WebTransferEngine> WebService::engine(Dispatcher& dispatcher) {
  // The dispatcher of the first call stays in use; later calls' argument has no effect.
  if (!engine_) {
    engine_ = std::make_shared<WebTransferEngine>(dispatcher);
    engine_->Start();
  }
  return engine_;
}

}  // namespace hs::detail
