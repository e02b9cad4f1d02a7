// The shell's HTTP client: Get, Post and Upload with attempts, pauses on game time and time-outs,
// plus the reachability checks and the speed probes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_request.h"
#include "net/http_result.h"
#include "platform/core/task.h"

namespace hs {

class WebRequest;

class Http {
 public:
  static constexpr std::string_view UnConnectNetwork = "网络未连接!";

  // Each checks the network once, then makes up to `trytimes` attempts with a pause of `loopDelay`
  // seconds of scaled game time between them, and completes with the result of the first success
  // or of the last attempt. The request is read again on every attempt (headers, certificate
  // callback, handler, Post parameters, time-out); keep it alive through the shared pointer.
  // Preparing an attempt may fail the task (an absent query value, a header with a line break, a
  // value JSON cannot write); transfer failures are results.
  static Task<HttpResult> Get(std::shared_ptr<const HttpRequest> info);
  static Task<HttpResult> Post(std::shared_ptr<const HttpRequest> info);
  static Task<HttpResult> Upload(std::shared_ptr<const HttpRequest> info);
  static Task<HttpResult> Get(HttpRequest info);
  static Task<HttpResult> Post(HttpRequest info);
  static Task<HttpResult> Upload(HttpRequest info);

  // `url` without the user name and password an address may carry, for error lines and logs.
  static std::string UrlForDisplay(std::string_view url);

  // Reachability, read afresh on every call.
  static bool ConnectNetwork();
  static bool ConnectDataNetwork();
  static bool ConnectWifiOrCable();

  // Pings `ip`, waiting 100 ms at a time while it has not answered, until the waits add up to
  // `timeout` seconds; completes with the round-trip milliseconds, or -1 when none came.
  static Task<int32_t> NetSpeedPing(std::string ip, float timeout);
  // Units per second for `size` units moved in `ms` milliseconds (at least 1 ms), truncated.
  static int64_t NormalizedNetSpeed(int64_t ms, int64_t size);
  static std::string GetFormatSize(int64_t size, std::string_view space);

  // The query form of `url` with `parameters`: "?k=v&k2=v2" appended as written, unencoded.
  static std::string GetUrl(const std::string& url,
                            const std::optional<HttpParameters>& parameters);

 private:
  enum class Kind { Get, Post, Upload };
  static Task<HttpResult> Run(Kind kind, std::shared_ptr<const HttpRequest> info);
  static void SetRequestHeader(WebRequest& webRequest, const std::optional<HttpHeaders>& headers);
  static void SetUploadBody(WebRequest& webRequest,
                            const std::optional<HttpParameters>& parameters);
  static void SetCertificateHandler(WebRequest& webRequest, const CertificateCallback& cb);
  static void SetDownloadHandler(WebRequest& webRequest,
                                 const std::shared_ptr<DownloadHandler>& handler);
  static int32_t GetTrytimes(int32_t times);
  static float GetLoopDelay(float delay);
  static int32_t GetTimeout(int32_t timeout);
  static HttpResult Return(WebRequest& webRequest, bool ownsHandler);
  static bool IsError(const WebRequest& webRequest);
};

}  // namespace hs
