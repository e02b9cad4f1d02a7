/*
 * Sends GET, JSON POST and form upload requests through one coroutine, Run, which the public entry
 * points call with a Kind. Run gives up at once without a network; otherwise it builds a fresh
 * WebRequest for each attempt and awaits it. The first success or the last attempt goes to Return,
 * which turns it into an HttpResult and releases the request. A ping probe and speed and size
 * figures stand apart from this path.
 */
#include "net/http.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "net/https_web_request_cert.h"
#include "platform/core/frame_loop.h"
#include "platform/web/ping.h"
#include "platform/web/reachability.h"
#include "platform/web/web_request.h"
#include "util/utility.h"

namespace hs {

namespace {

// The text a query parameter is written as: text as it is, everything else in its JSON form.
std::string QueryText(const std::string& key, const Json& value) {
  // A null throws instead of becoming text. Run builds the address before its attempt loop, so
  // nothing has been sent yet.
  if (value.is_null()) {
    throw std::invalid_argument("Http: query parameter \"" + key + "\" has no value");
  }
  if (value.is_string()) return value.get<std::string>();
  return DumpJson(value);
}

}  // namespace

std::string Http::GetUrl(const std::string& url, const std::optional<HttpParameters>& parameters) {
  if (!parameters || parameters->empty()) return url;
  std::string query;
  for (const auto& [key, value] : *parameters) {
    query += key;
    query += '=';
    query += QueryText(key, value);
    query += '&';
  }
  // The empty case has returned above, so there is a trailing & to drop: a = "x" then n = 5 builds
  // a=x&n=5& and ends as ?a=x&n=5.
  query.pop_back();
  return url + "?" + query;
}

void Http::SetRequestHeader(WebRequest& webRequest, const std::optional<HttpHeaders>& headers) {
  if (!headers) return;
  for (const auto& [name, value] : *headers) webRequest.SetRequestHeader(name, value);
}

void Http::SetUploadBody(WebRequest& webRequest, const std::optional<HttpParameters>& parameters) {
  if (!parameters || parameters->empty()) return;
  Json body = Json::object();
  // Values keep their JSON types here, and a null is put in as it is, where GetUrl would throw.
  for (const auto& [key, value] : *parameters) body[key] = value;
  webRequest.SetRawBody(DumpJson(body));
}

void Http::SetCertificateHandler(WebRequest& webRequest, const CertificateCallback& cb) {
  if (cb) webRequest.SetCertificateHandler(std::make_shared<HttpsWebRequestCert>(cb));
}

void Http::SetDownloadHandler(WebRequest& webRequest,
                              const std::shared_ptr<DownloadHandler>& handler) {
  // A null leaves the handler already attached; Run relies on this to keep its own buffer when the
  // caller supplies none.
  if (handler) webRequest.SetDownloadHandler(handler);
}

// Zero and negative counts become 1, so the loop in Run makes at least one attempt.
int32_t Http::GetTrytimes(int32_t times) {
  return times < 2 ? 1 : times;
}

float Http::GetLoopDelay(float delay) {
  return delay > 0 ? delay : 0;
}

int32_t Http::GetTimeout(int32_t timeout) {
  return timeout;
}

bool Http::IsError(const WebRequest& webRequest) {
  return webRequest.result() != WebRequestResult::Success;
}

HttpResult Http::Return(WebRequest& webRequest, bool ownsHandler) {
  HttpResult result;
  auto handler = webRequest.downloadHandler();
  auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(handler.get());
  if (!IsError(webRequest)) {
    std::optional<SharedBuffer> data;
    std::optional<SharedBuffer> text;
    if (buffer && ownsHandler) {
      // Our own handler: move the body out instead of copying it.
      auto body = buffer->TakeBody();
      data = std::move(body.data);
      text = std::move(body.text);
    } else if (buffer) {
      // The caller's handler keeps its body: the result takes a copy, and its text as ours.
      data = SharedBuffer(*buffer->data());
      text = Utf8TextOf(*data);
    } else if (handler) {
      if (auto bytes = handler->data()) data = SharedBuffer(*bytes);
      if (auto t = handler->text()) text = SharedBuffer(std::move(*t));
    }
    result = HttpResult(std::move(text), std::move(data));
  } else {
    // The address goes with the text, so a wrong server or version shows in the error line.
    std::string error = webRequest.error() + ": " + UrlForDisplay(webRequest.url());
    int64_t code = webRequest.responseCode();
    // A failed body may be as long as the body limit: it becomes text only when it is a page.
    static constexpr std::string_view kPage = "<html>";
    std::optional<std::string> body;
    if (handler && (!buffer || buffer->StartsWith(kPage))) body = handler->text();
    // The match is exact and only at the start. Such a page replaces the error line and sets the
    // code to 0; any other body is dropped and the response code, such as 404, stays.
    if (body && body->starts_with(kPage)) {
      error = std::move(*body);
      code = 0;
    }
    result = HttpResult(true, std::move(error), code);
  }
  // Comes last, since the handler, error, address and code are all read from the request above.
  webRequest.Release();
  return result;
}

Task<HttpResult> Http::Run(Kind kind, std::shared_ptr<const HttpRequest> info) {
  if (!info) throw std::invalid_argument("Http: the request is null");
  if (!ConnectNetwork()) co_return HttpResult(true, std::string(UnConnectNetwork), 0);

  const std::string target = kind == Kind::Get ? GetUrl(info->url, info->parameters) : info->url;
  const int32_t attempts = GetTrytimes(info->trytimes);
  const float pause = GetLoopDelay(info->loopDelay);
  const std::shared_ptr<const WebForm> form = kind == Kind::Upload ? info->form : nullptr;

  for (int32_t i = 0; i < attempts; ++i) {
    // Only retries wait: 3 attempts with a delay of 2 pause twice, 2 game seconds each, and the
    // first goes out at once.
    if (i > 0 && pause > 0) co_await WaitGameSeconds(pause);
    auto request = std::make_unique<WebRequest>(
        kind == Kind::Get ? WebRequest::kHttpVerbGET : WebRequest::kHttpVerbPOST, target);
    SetRequestHeader(*request, info->headers);
    SetCertificateHandler(*request, info->certificateCallback);
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    buffer->set_maxBytes(info->maxBodyBytes);
    request->SetDownloadHandler(std::move(buffer));
    bool ownsHandler = true;
    if (kind == Kind::Get) {
      // Only GET honours a caller's handler. It displaces the buffer set above, along with that
      // buffer's maxBodyBytes bound, and the same handler serves every attempt.
      ownsHandler = info->handler == nullptr;
      SetDownloadHandler(*request, info->handler);
    } else if (kind == Kind::Post) {
      SetUploadBody(*request, info->parameters);
    } else if (form) {
      request->SetForm(form);
    }
    request->set_timeout(GetTimeout(info->timeout));
    request->Send();
    co_await request->Done();
    // The last attempt is returned even when it failed; earlier failures are dropped with their
    // request.
    if (!IsError(*request) || i == attempts - 1) co_return Return(*request, ownsHandler);
  }
  co_return HttpResult();  // not reached: there is always one attempt
}

Task<HttpResult> Http::Get(std::shared_ptr<const HttpRequest> info) {
  return Run(Kind::Get, std::move(info));
}
Task<HttpResult> Http::Post(std::shared_ptr<const HttpRequest> info) {
  return Run(Kind::Post, std::move(info));
}
Task<HttpResult> Http::Upload(std::shared_ptr<const HttpRequest> info) {
  return Run(Kind::Upload, std::move(info));
}
Task<HttpResult> Http::Get(HttpRequest info) {
  return Get(std::make_shared<const HttpRequest>(std::move(info)));
}
Task<HttpResult> Http::Post(HttpRequest info) {
  return Post(std::make_shared<const HttpRequest>(std::move(info)));
}
Task<HttpResult> Http::Upload(HttpRequest info) {
  return Upload(std::make_shared<const HttpRequest>(std::move(info)));
}

// Cuts the user part: in u:p@h/x the authority is u:p@h, its @ is at 3, and h/x remains. The last
// @ counts, so one inside a password goes too, while an @ after the authority is left alone.
std::string Http::UrlForDisplay(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

bool Http::ConnectNetwork() {
  return InternetReachability() != NetworkReachability::NotReachable;
}

bool Http::ConnectDataNetwork() {
  return InternetReachability() == NetworkReachability::ReachableViaCarrierDataNetwork;
}

bool Http::ConnectWifiOrCable() {
  return InternetReachability() == NetworkReachability::ReachableViaLocalAreaNetwork;
}

Task<int32_t> Http::NetSpeedPing(std::string ip, float timeout) {
  // The time-out counts waits, not clock time, as callers of this probe expect.
  if (std::isnan(timeout)) timeout = 0;  // would never be reached
  float elapsed = 0;
  Ping ping(std::move(ip));
  while (!ping.isDone()) {
    elapsed += 0.1f;
    co_await Delay(std::chrono::milliseconds(100));
    // Checked after the wait, so an unfinished ping gets at least one 100 ms wait even with a
    // time-out of 0; 0.25 gives up after the third, when elapsed is about 0.3.
    if (elapsed >= timeout) break;
  }
  co_return ping.time();
}

// Scales size to one second: 1024 in 500 ms gives 1000 / 500 * 1024 = 2048. Times below 1,
// negative ones included, count as 1 ms, which keeps the divisor positive.
int64_t Http::NormalizedNetSpeed(int64_t ms, int64_t size) {
  double m = ms > 1 ? static_cast<double>(ms) : 1.0;
  double rate = (1000.0 / m) * static_cast<double>(size);
  // Beyond the 64-bit range the rate saturates instead of being undefined.
  if (rate >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (rate <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rate);
}

std::string Http::GetFormatSize(int64_t size, std::string_view space) {
  return Utility::GetFormatSize(size, space);
}

}  // namespace hs
