/*
 * The certificate bytes go unread; the answer is whatever platformAccepts() returns.
 */
#include "net/dont_check_certificate_handler.h"

namespace hs {

bool DontCheckCertificateHandler::ValidateCertificate(const std::vector<uint8_t>&) {
  return platformAccepts();
}

}  // namespace hs
