// Secrets of the native SDK calls (payment keys, order numbers, access tokens) never reach a log
// line in clear.
#pragma once

#include <string>
#include <string_view>

namespace hs {

// The text with the value of every secret key replaced by "***": "accessKey", "transNo" and any key
// ending in "token" (any case, underscores ignored). Finds them as JSON members, as JSON inside
// JSON strings (escaped quotes) and as key=value pairs, so a message can be logged as it came. Keys
// are judged as JSON reads them: "tr\u0061nsNo" is "transNo", at any depth of escaping.
std::string MaskSecrets(std::string_view text);

}  // namespace hs
