// The engine's text asset: a text and its raw bytes. Every file of the resources folder that no
// other asset loader claims loads as one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"

namespace hs {

class TextAsset : public Object {
 public:
  // `bytes` none stands for an asset without raw data (a test fixture, a damaged import).
  TextAsset(std::string name, std::optional<std::vector<uint8_t>> bytes)
      : Object(std::move(name)), bytes_(std::move(bytes)) {}

  static std::shared_ptr<TextAsset> FromText(std::string name, std::string_view text) {
    return std::make_shared<TextAsset>(std::move(name),
                                       std::vector<uint8_t>(text.begin(), text.end()));
  }

  // The bytes read as UTF-8, without a leading byte-order mark; empty when the bytes are none.
  std::string text() const {
    if (!bytes_) return {};
    std::string_view s(reinterpret_cast<const char*>(bytes_->data()), bytes_->size());
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    return std::string(s);
  }

  const std::optional<std::vector<uint8_t>>& bytes() const { return bytes_; }

  // The file it was read from, as messages show it ("Resources/App.bytes"); empty when unknown.
  const std::string& origin() const { return origin_; }
  void set_origin(std::string origin) { origin_ = std::move(origin); }

 private:
  std::optional<std::vector<uint8_t>> bytes_;
  std::string origin_;
};

}  // namespace hs
