// Log excerpts of the SDK traffic: masked (see platform/native/secret_mask.h), bounded, and text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/native/secret_mask.h"

namespace hs::Vorta {

// MaskSecrets of the text (ill-formed UTF-8 replaced), cut to at most `maxBytes` on a character
// boundary (marked with "...").
std::string MaskedExcerpt(std::string_view text, std::size_t maxBytes = 512);

// The text of a JSON mapper error without the pieces of the input it quotes: a quoted piece of a
// secret value has no key beside it by which it could be masked.
std::string JsonErrorReason(std::string_view what);

}  // namespace hs::Vorta
