// The result record of the HTTP client: a failure text and status, or the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hs {

struct HttpResult {
  bool isNetworkError = false;
  std::optional<std::string> error;
  int64_t responseCode = 0;
  std::optional<std::string> text;
  std::optional<std::vector<uint8_t>> data;

  // A success without a body.
  HttpResult() = default;
  // A failure.
  HttpResult(bool isNetworkError, std::optional<std::string> error, int64_t responseCode);
  // A success with its body.
  HttpResult(std::optional<std::string> text, std::optional<std::vector<uint8_t>> data);

  bool IsOk() const { return !isNetworkError; }
};

}  // namespace hs
