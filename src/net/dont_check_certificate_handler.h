// A certificate handler that defers to the platform's standard validation. Nothing in the shell
// attaches it; scripts may attach it to web requests of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/web/web_handlers.h"

namespace hs {

class DontCheckCertificateHandler : public CertificateHandler {
 public:
  DontCheckCertificateHandler() = default;

  // Accepts exactly when the standard validation (chain and host name) accepts.
  bool ValidateCertificate(const std::vector<uint8_t>& certificateData) override;
};

}  // namespace hs
