// An immutable byte buffer held by reference. A response body and its text are one buffer when the
// body is already valid UTF-8, so a large body is kept once however many records refer to it; when
// it is not, its text can be deferred: made on the first read, once for every copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/large_buffer.h"

namespace hs {

class SharedBuffer {
 public:
  SharedBuffer() = default;
  // Implicit: a record field of this type is filled from text or bytes as any other would be.
  SharedBuffer(std::string bytes) {  // NOLINT(google-explicit-constructor)
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    view_ = *owner;
    owner_ = std::move(owner);
  }
  SharedBuffer(const char* text) : SharedBuffer(std::string(text)) {}         // NOLINT
  SharedBuffer(std::string_view bytes) : SharedBuffer(std::string(bytes)) {}  // NOLINT
  SharedBuffer(const std::vector<uint8_t>& bytes)                             // NOLINT
      : SharedBuffer(std::string(bytes.begin(), bytes.end())) {}
  // Takes the buffer's memory as it is (huge pages and all), without a copy.
  explicit SharedBuffer(LargeBuffer bytes) {
    if (bytes.data() == nullptr) {
      *this = SharedBuffer(std::string());  // empty, yet with storage as any other
      return;
    }
    auto owner = std::make_shared<const LargeBuffer>(std::move(bytes));
    view_ = owner->view();
    owner_ = std::move(owner);
  }

  // A buffer made by `make` when it is first read (by any copy; `make` runs once, on the thread
  // that reads first). Until then it holds what `make` holds.
  static SharedBuffer Deferred(std::function<SharedBuffer()> make);
  // Whether this is a deferred buffer that nothing has read yet.
  bool pending() const;

  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(view().data()); }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }

  // Copies, for callers that need storage of their own.
  std::string str() const { return std::string(view()); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(begin(), end()); }

  // Whether both refer to the same storage (not merely equal contents). Makes nothing.
  bool SharesWith(const SharedBuffer& other) const;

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
  struct Later;
  // The storage, settled: what a deferred buffer was made into, or null while it is pending.
  const void* settledOwner() const;

  std::shared_ptr<const void> owner_;  // keeps view_ alive
  std::string_view view_;
  std::shared_ptr<Later> later_;  // set for a deferred buffer
};

struct SharedBuffer::Later {
  std::once_flag once;
  std::function<SharedBuffer()> make;
  SharedBuffer value;
  std::atomic<bool> done{false};

  const SharedBuffer& Get() {
    std::call_once(once, [this] {
      SharedBuffer made = make();
      // A deferred result settles too: this one then shares its storage.
      value = made.later_ ? made.later_->Get() : std::move(made);
      make = nullptr;  // lets go of what it held
      done.store(true, std::memory_order_release);
    });
    return value;
  }
};

inline SharedBuffer SharedBuffer::Deferred(std::function<SharedBuffer()> make) {
  SharedBuffer b;
  b.later_ = std::make_shared<Later>();
  b.later_->make = std::move(make);
  return b;
}

inline bool SharedBuffer::pending() const {
  return later_ && !later_->done.load(std::memory_order_acquire);
}

inline std::string_view SharedBuffer::view() const {
  return later_ ? later_->Get().view_ : view_;
}

inline const void* SharedBuffer::settledOwner() const {
  if (!later_) return owner_.get();
  return pending() ? nullptr : later_->value.owner_.get();
}

inline bool SharedBuffer::SharesWith(const SharedBuffer& other) const {
  if (later_ && later_ == other.later_) return true;
  const void* mine = settledOwner();
  return mine != nullptr && mine == other.settledOwner();
}

}  // namespace hs
