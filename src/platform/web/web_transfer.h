// Internals of the web request facility shared by its source files: one transfer's state and the
// engine that runs the curl multi handle on the web transfer thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/web/web_request.h"

namespace hs {

class Dispatcher;

namespace detail {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

class WebTransferEngine;

// One request. Fields above `sent` belong to the main thread until Send; from Send on the transfer
// thread owns the curl handle and the fields marked (T) until `done` is set, after which the main
// thread may read them.
struct WebTransfer : std::enable_shared_from_this<WebTransfer> {
  using Clock = std::chrono::steady_clock;

  ~WebTransfer();

  // Request description (main thread).
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> range;  // from a "Range: bytes=..." header
  std::vector<uint8_t> rawBody;
  bool hasRawBody = false;
  std::shared_ptr<const WebForm> form;
  std::shared_ptr<DownloadHandler> handler;         // the main thread's view
  std::shared_ptr<CertificateHandler> certHandler;  // main thread only: it may hold script state
  std::shared_ptr<DownloadHandler> activeHandler;   // (T) the handler the transfer writes into
  std::weak_ptr<CertificateHandler> certWeak;       // (T) locked only on the main thread
  int timeoutSeconds = 0;
  double connectTimeoutSeconds = 0;
  double stallSeconds = 30;
  std::string caFile;     // empty: the system's CA store
  bool pipeWait = false;  // wait to share a connection being opened (HTTP/2)
  bool sent = false;
  bool released = false;
  // A local file:// transfer is tracked work of the dispatcher (set at Send, 0 when untracked):
  // the main thread sees it done only once the continuation of its ticket ran (`settled`), at the
  // place of the frame where a lockstep frame waits for it. Callbacks asked for between the end and
  // that point wait for it in `afterSettle`.
  uint64_t ticket = 0;
  bool settled = false;
  std::vector<std::function<void()>> afterSettle;

  // Curl resources; the easy handle is destroyed first (it uses the others).
  std::unique_ptr<curl_mime, CurlMimeDeleter> mime;
  std::unique_ptr<curl_slist, CurlSlistDeleter> headerList;
  std::unique_ptr<CURL, CurlEasyDeleter> easy;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string host;  // for the certificate handler's host-name check

  // Transfer-thread bookkeeping (T).
  Clock::time_point lastActivity;
  curl_off_t lastDown = -1, lastUp = -1;
  bool paused = false;
  bool stalled = false;
  bool refused = false;  // the response handler refused data
  bool lengthAnnounced = false;

  std::weak_ptr<WebTransferEngine> engine;
  std::atomic<bool> cancelled{false};

  // Shared with the main thread while the transfer runs.
  std::atomic<bool> done{false};
  std::atomic<int64_t> responseCode{0};
  std::atomic<uint64_t> downloaded{0};
  mutable std::mutex mutex;  // guards the fields below
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> responseHeaderList;
  std::vector<std::function<void()>> onDone;
  WebRequestResult result = WebRequestResult::InProgress;
  std::string error;
  bool connectionLost = false;

  // Frees the curl handle, the body and the handler (never while the transfer thread uses them).
  void FreeResources();
  // (T) Records the outcome, marks the transfer done and posts the done callbacks.
  void Finish(WebRequestResult r, std::string text, bool lost, Dispatcher& dispatcher);
};

// Main thread, at Send: makes the curl handle for the request's description (throws on a form file
// that cannot be read).
void PrepareEasy(WebTransfer& t);

// The curl multi handle and the thread that drives it.
class WebTransferEngine : public std::enable_shared_from_this<WebTransferEngine> {
 public:
  explicit WebTransferEngine(Dispatcher& dispatcher);
  ~WebTransferEngine();
  WebTransferEngine(const WebTransferEngine&) = delete;
  WebTransferEngine& operator=(const WebTransferEngine&) = delete;

  void Start();
  // Ends every transfer with a connection error and joins the thread.
  void Shutdown();

  void Add(std::shared_ptr<WebTransfer> t);
  void Cancel(const std::shared_ptr<WebTransfer>& t);
  void Unpause(const std::shared_ptr<WebTransfer>& t);

  Dispatcher& dispatcher() { return dispatcher_; }
  bool stopping() const { return stopping_.load(); }

  // Easy handles for new requests, reused once their request has ended (any thread).
  CURL* TakeEasy();
  void ReturnEasy(CURL* h);

  // The main-thread answer of a certificate handler, waited for on the transfer thread.
  bool AskCertificateHandler(WebTransfer& t, std::vector<uint8_t> der, bool platformAccepts);

  // Transfers added and not yet ended (any thread; exact on the main thread between sends).
  int inFlight() const { return inFlight_.load(); }

 private:
  void Loop();
  void Complete(const std::shared_ptr<WebTransfer>& t, CURLcode code);
  void Remove(const std::shared_ptr<WebTransfer>& t);

  Dispatcher& dispatcher_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> inFlight_{0};
  std::mutex mutex_;
  std::deque<std::shared_ptr<WebTransfer>> toAdd_;
  std::deque<std::shared_ptr<WebTransfer>> toCancel_;
  std::deque<std::shared_ptr<WebTransfer>> toUnpause_;
  std::mutex easyMutex_;
  std::vector<CURL*> idleEasy_;
  // Transfer thread only.
  std::vector<std::shared_ptr<WebTransfer>> active_;
};

// The Runtime's service slot for the facility: the engine is made on the first send.
//
// A request with a certificate handler runs on a transfer thread of its own, since its transfer
// waits in the TLS handshake for the main thread's answer (libcurl cannot pause a handshake), and
// that wait must hold no other transfer. It loses nothing by it: such a request never shares a
// connection anyway. An idle one of these threads is kept for the next such request.
class WebService {
 public:
  WebService();
  ~WebService();
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;
  std::shared_ptr<WebTransferEngine> engine(Dispatcher& dispatcher);
  // Main thread: an engine with no transfer in flight, for one request that will wait for its
  // certificate handler.
  std::shared_ptr<WebTransferEngine> ownEngine(Dispatcher& dispatcher);

 private:
  std::shared_ptr<WebTransferEngine> engine_;
  std::vector<std::shared_ptr<WebTransferEngine>> own_;
};

}  // namespace detail
}  // namespace hs
