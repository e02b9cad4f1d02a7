#include "sdk/secret_mask.h"

#include "platform/data/encoding.h"

namespace hs::Vorta {

std::string MaskedExcerpt(std::string_view text, std::size_t maxBytes) {
  // A log line is text even when the message was not.
  std::string masked =
      encoding::IsValidUtf8(text) ? MaskSecrets(text) : MaskSecrets(encoding::ToValidUtf8(text));
  if (masked.size() <= maxBytes) return masked;
  size_t cut = maxBytes;
  // Back off continuation bytes so the excerpt stays valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80) --cut;
  masked.resize(cut);
  masked += "...";
  return masked;
}

std::string JsonErrorReason(std::string_view what) {
  std::string reason(what);
  if (auto at = reason.find("; last read: "); at != std::string::npos) reason.resize(at);
  if (auto got = reason.find(", got "); got != std::string::npos) {
    auto kindEnd = reason.find(' ', got + 6);
    if (kindEnd != std::string::npos) reason.resize(kindEnd);
  }
  return reason;
}

}  // namespace hs::Vorta
