// The result record of the HTTP client: a failure text and status, or the body. The body's text and
// bytes are one buffer when the body is valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/shared_buffer.h"

namespace hs {

struct HttpResult {
  bool isNetworkError = false;
  std::optional<std::string> error;
  int64_t responseCode = 0;
  std::optional<SharedBuffer> text;
  std::optional<SharedBuffer> data;

  // A success without a body.
  HttpResult() = default;
  // A failure.
  HttpResult(bool isNetworkError, std::optional<std::string> error, int64_t responseCode);
  // A success with its body.
  HttpResult(std::optional<SharedBuffer> text, std::optional<SharedBuffer> data);

  bool IsOk() const { return !isNetworkError; }
};

}  // namespace hs
