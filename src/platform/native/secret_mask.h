// Secrets of the native SDK calls (payment keys, order numbers, access tokens) never reach a log
// line in clear.
#pragma once

#include <string>
#include <string_view>

namespace hs {

// `text` with the value of every secret member masked as "***": the keys "accessKey", "transNo"
// and "accessToken" (any letter case) followed by ':' or '=', in JSON (also JSON held escaped in a
// JSON string), query or "key=value" form.
std::string MaskSecrets(std::string_view text);

}  // namespace hs
