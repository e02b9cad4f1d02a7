// An immutable byte buffer held by reference. A response body and its text are one buffer when the
// body is already valid UTF-8, so a large body is kept once however many records refer to it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hs {

class SharedBuffer {
 public:
  SharedBuffer() = default;
  // Implicit: a record field of this type is filled from text or bytes as any other would be.
  SharedBuffer(std::string bytes)  // NOLINT(google-explicit-constructor)
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  SharedBuffer(const char* text) : SharedBuffer(std::string(text)) {}         // NOLINT
  SharedBuffer(std::string_view bytes) : SharedBuffer(std::string(bytes)) {}  // NOLINT
  SharedBuffer(const std::vector<uint8_t>& bytes)                             // NOLINT
      : SharedBuffer(std::string(bytes.begin(), bytes.end())) {}

  std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(view().data()); }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }

  // Copies, for callers that need storage of their own.
  std::string str() const { return std::string(view()); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(begin(), end()); }

  // Whether both refer to the same storage (not merely equal contents).
  bool SharesWith(const SharedBuffer& other) const {
    return bytes_ != nullptr && bytes_ == other.bytes_;
  }

  friend bool operator==(const SharedBuffer& a, const SharedBuffer& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const SharedBuffer& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedBuffer& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const SharedBuffer& a, const std::string& b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedBuffer& b) {
    return out << b.view();
  }

 private:
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace hs
