// The request record of the HTTP client: what to fetch and how often to try.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/json_mapper.h"
#include "platform/web/web_form.h"
#include "platform/web/web_handlers.h"

namespace hs {

// Decides on a server certificate from its DER bytes.
using CertificateCallback = std::function<bool(const std::vector<uint8_t>& certificateData)>;
// Maps in the order their entries are written (query text, JSON members, headers).
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpParameters = std::vector<std::pair<std::string, Json>>;  // a JSON null is an absent value

struct HttpRequest {
  std::string url;
  int32_t timeout = 15;  // seconds per attempt; 0 means none
  int32_t trytimes = 1;  // attempts; below 2 means one
  float loopDelay = 0;   // seconds of game time before each attempt after the first
  CertificateCallback certificateCallback;
  std::shared_ptr<DownloadHandler> handler;  // Get only: replaces the in-memory handler
  std::optional<HttpHeaders> headers;
  std::optional<HttpParameters> parameters;  // Get: the query; Post: the JSON body
  std::shared_ptr<const WebForm> form;       // Upload only: the body
  // The most bytes of the in-memory body; none means the Runtime's `webBodyLimit`. Not read when
  // `handler` replaces the in-memory handler.
  std::optional<uint64_t> maxBodyBytes;
};

}  // namespace hs
