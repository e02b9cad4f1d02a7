// The certificate handler the HTTP client attaches for a request's certificate callback.
#pragma once

#include <cstdint>
#include <vector>

#include "net/http_request.h"
#include "platform/web/web_handlers.h"

namespace hs {

class HttpsWebRequestCert : public CertificateHandler {
 public:
  HttpsWebRequestCert() = default;
  explicit HttpsWebRequestCert(CertificateCallback cb) : certificateCb(std::move(cb)) {}

  // The callback's answer; without a callback the certificate is refused.
  bool ValidateCertificate(const std::vector<uint8_t>& certificateData) override;

  CertificateCallback certificateCb;
};

}  // namespace hs
