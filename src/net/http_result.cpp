/*
 * Fills a result from one side only: a failure leaves the body unset, and a body leaves the
 * failure fields at their success defaults.
 */
#include "net/http_result.h"

#include <utility>

namespace hs {

HttpResult::HttpResult(bool isNetworkError_, std::optional<std::string> error_,
                       int64_t responseCode_)
    : isNetworkError(isNetworkError_), error(std::move(error_)), responseCode(responseCode_) {}

HttpResult::HttpResult(std::optional<SharedBuffer> text_, std::optional<SharedBuffer> data_)
    : text(std::move(text_)), data(std::move(data_)) {}

}  // namespace hs
