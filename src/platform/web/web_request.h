// The web request facility: HTTP(S) and file:// transfers on libcurl. One multi handle runs on the
// web transfer thread; the main thread builds a request, sends it, and then only polls it and reads
// its results (or awaits Done()).
//
// Every transfer that receives no data for the Runtime's stall time ends with a connection error,
// so a server that stops sending never leaves a request waiting forever; the request's own
// time-out (0 = none) bounds the whole transfer.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/web_form.h"
#include "platform/web/web_handlers.h"

namespace hs {

enum class WebRequestResult {
  InProgress = 0,
  Success = 1,
  ConnectionError = 2,      // no connection, TLS refusal, time-out, stall, reset, abort
  ProtocolError = 3,        // the server answered with an HTTP status of 400 or above
  DataProcessingError = 4,  // the response handler refused the body, or it could not be decoded
};

namespace detail {
struct WebTransfer;
}

class WebRequest {
 public:
  static constexpr const char* kHttpVerbGET = "GET";
  static constexpr const char* kHttpVerbPOST = "POST";
  static constexpr const char* kHttpVerbPUT = "PUT";
  static constexpr const char* kHttpVerbHEAD = "HEAD";
  static constexpr const char* kHttpVerbDELETE = "DELETE";

  // The request starts with an in-memory response handler. A method with characters outside an
  // HTTP token is refused (std::invalid_argument).
  WebRequest(std::string method, std::string url);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  static std::unique_ptr<WebRequest> Get(std::string url);
  static std::unique_ptr<WebRequest> Post(std::string url);

  const std::string& method() const;
  const std::string& url() const;

  // Sets (or replaces, names ignoring case) a request header. A name that is not an HTTP token, a
  // value with a line break or NUL (header injection), and the framing headers Content-Length and
  // Transfer-Encoding are refused with std::invalid_argument. "Range: bytes=..." becomes the
  // transfer's byte range, which also works for file:// URLs.
  void SetRequestHeader(std::string_view name, std::string_view value);
  std::optional<std::string> GetRequestHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& requestHeaders() const;

  // The request body: raw bytes (sent as application/octet-stream unless a Content-Type header is
  // set) or a form. Setting one replaces the other.
  void SetRawBody(std::vector<uint8_t> body);
  void SetRawBody(std::string_view body);
  void SetForm(std::shared_ptr<const WebForm> form);

  // Replaces the response handler (null: keep no body).
  void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
  const std::shared_ptr<DownloadHandler>& downloadHandler() const;
  // Without a certificate handler the standard validation (chain against the system's CA store,
  // host name) applies; with one, the handler's answer decides.
  void SetCertificateHandler(std::shared_ptr<CertificateHandler> handler);
  const std::shared_ptr<CertificateHandler>& certificateHandler() const;

  // Certificates (a PEM file) trusted instead of the system's CA store by the standard validation;
  // empty: the system's store.
  void set_trustedCertificates(std::string pemFile);
  // Whether the transfer waits for a connection to the same server that is being opened, to share
  // it when the server multiplexes (HTTP/2), instead of opening one of its own.
  void set_waitForSharedConnection(bool wait);

  // Seconds for the whole transfer; 0 (or below) means none.
  void set_timeout(int seconds);
  int timeout() const;
  // Seconds to wait for the connection to be made; 0 (or below) means libcurl's default (300 s).
  void set_connectTimeout(double seconds);
  double connectTimeout() const;

  // Starts the transfer. Needs a Runtime; a request is sent once (std::logic_error otherwise). A
  // URL that cannot be parsed, or whose scheme is not http, https or file, ends as a connection
  // error; redirects are followed to http and https only.
  void Send();
  bool sent() const;
  bool isDone() const;
  WebRequestResult result() const;
  // The HTTP status, known as soon as the response headers have arrived (0 before, and for
  // file://).
  int64_t responseCode() const;
  // The failure text; empty while in progress and on success.
  std::string error() const;
  // Whether the transfer failed at the connection: refused, reset or cut short, stalled, timed out,
  // a name that did not resolve, a handshake that broke off. Another attempt may get through. False
  // on success, for an error status, a refused body, an abort, a refused certificate and file://.
  bool connectionLost() const;
  // Body bytes received so far.
  uint64_t downloadedBytes() const;
  // Response headers of the final response (names as the server wrote them).
  std::optional<std::string> GetResponseHeader(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> responseHeaders() const;

  // Aborts a transfer in flight and frees its buffers; the outcome read so far stays readable.
  void Release();

  // Main thread, after Send: runs `fn` on the main thread once the request is done (soon, when it
  // already is). Before Send it is refused (std::logic_error): nothing would ever run it.
  void OnDone(std::function<void()> fn);

  struct DoneAwaiter {
    WebRequest& request;
    bool await_ready() const { return request.isDone(); }
    void await_suspend(std::coroutine_handle<> h) {
      request.OnDone([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  // co_await request.Done(): resumes on the main thread once the request is done.
  DoneAwaiter Done() { return DoneAwaiter{*this}; }

 private:
  std::shared_ptr<detail::WebTransfer> t_;
};

}  // namespace hs
