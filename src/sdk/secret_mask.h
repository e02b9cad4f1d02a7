// Secrets of the SDK traffic (purchase keys and numbers, access tokens) never reach a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hs::Vorta {

// The text with the value of every secret key replaced by "***": "accessKey", "transNo" and any key
// ending in "token" (any case, underscores ignored). Finds them as JSON members, as JSON inside
// JSON strings (escaped quotes) and as key=value pairs, so a message can be logged as it came.
std::string MaskSecrets(std::string_view text);

// MaskSecrets of the text (ill-formed UTF-8 replaced), cut to at most `maxBytes` on a character
// boundary (marked with "...").
std::string MaskedExcerpt(std::string_view text, std::size_t maxBytes = 512);

// The text of a JSON mapper error without the pieces of the input it quotes: a quoted piece of a
// secret value has no key beside it by which it could be masked.
std::string JsonErrorReason(std::string_view what);

}  // namespace hs::Vorta
