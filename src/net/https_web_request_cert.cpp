/*
 * Lets a request's own callback judge the server certificate, or the base class without one.
 */
#include "net/https_web_request_cert.h"

namespace hs {

bool HttpsWebRequestCert::ValidateCertificate(const std::vector<uint8_t>& certificateData) {
  if (certificateCb) return certificateCb(certificateData);
  return CertificateHandler::ValidateCertificate(certificateData);
}

}  // namespace hs
