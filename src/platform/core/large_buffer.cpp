/*
 * Holds a buffer's bytes in a realloc block while it is small and in an anonymous mapping of its
 * own from kMapFrom on. append grows through reserve, the one place that switches from heap to
 * mapping; only Free switches back, by emptying the buffer. mapped_ records which kind data_ is,
 * so it must change together with data_ and mapLength_, or Free would release the memory the wrong
 * way.
 */
#include "platform/core/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <utility>

namespace hs {

namespace {

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Works only when `to` is a power of two, since the mask clears the low bits: 5000 to 4096 gives
// 8192, and 8192 stays 8192.
uintptr_t RoundUp(uintptr_t v, uintptr_t to) {
  return (v + to - 1) & ~(to - 1);
}

// A fresh anonymous mapping of `length` bytes (whole pages) that starts on a huge page boundary,
// so that every whole huge page of it can be one.
char* MapAligned(size_t length) {
  // One extra huge page leaves room to slide the start up to a boundary. If raw is 0x300000,
  // aligned is 0x400000, and 0x100000 bytes are unmapped at each end.
  void* raw = mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto begin = reinterpret_cast<uintptr_t>(raw);
  auto aligned = RoundUp(begin, kHugePageSize);
  if (aligned > begin) munmap(raw, aligned - begin);
  auto tail = aligned + length;
  auto end = begin + length + kHugePageSize;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  auto* p = reinterpret_cast<char*>(aligned);
  madvise(p, length, MADV_HUGEPAGE);
  return p;
}

}  // namespace

void AdviseHugePages(const void* data, size_t size) {
  if (size < 4 * kHugePageSize) return;
  // The start rounds up and the end down, so the advice never reaches memory outside the caller's
  // range.
  auto begin = RoundUp(reinterpret_cast<uintptr_t>(data), kHugePageSize);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePageSize - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool AdvisedForHugePages(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    // A mapping's first line is "start-end perms ...", in hexadecimal without a prefix.
    if (auto dash = line.find('-');
        dash != std::string::npos && dash > 0 && line.find(':') > dash && std::isxdigit(line[0])) {
      uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
      uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
      // Each header line resets this, so a VmFlags line is judged against the mapping it belongs
      // to.
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) {
        if (flag == "hg") return true;
      }
      return false;
    }
  }
  return false;
}

LargeBuffer::~LargeBuffer() {
  Free();
}

// The source is left empty and unmapped, so its destructor releases nothing.
LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapLength_(std::exchange(other.mapLength_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapLength_ = std::exchange(other.mapLength_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void LargeBuffer::Free() {
  if (mapped_)
    munmap(data_, mapLength_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = mapLength_ = 0;
  mapped_ = false;
}

void LargeBuffer::clear() {
  Free();
}

void LargeBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity < kMapFrom) {
    // Still small (and so not mapped): the allocator serves it best.
    void* p = std::realloc(data_, capacity);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  // Keeps both the rounding to pages and the extra huge page in MapAligned from wrapping around.
  if (capacity > SIZE_MAX - kHugePageSize - PageSize()) throw std::bad_alloc();
  const size_t length = RoundUp(capacity, PageSize());
  char* p = MapAligned(length);
  if (!p) throw std::bad_alloc();
  if (mapped_) {
    // The old pages move to the start of the new mapping: nothing is copied, and huge pages stay
    // whole since both ends are aligned.
    void* moved = mremap(data_, mapLength_, mapLength_, MREMAP_MAYMOVE | MREMAP_FIXED, p);
    if (moved == MAP_FAILED) {
      std::memcpy(p, data_, size_);
      munmap(data_, mapLength_);
    }
  } else {
    if (size_ > 0) std::memcpy(p, data_, size_);
    std::free(data_);
  }
  data_ = p;
  // The rounding slack becomes usable: with 4096-byte pages, a request for 5000000 gives 5001216.
  capacity_ = length;
  mapLength_ = length;
  mapped_ = true;
}

// `bytes` must not point into this buffer, because growing can release the old memory before the
// copy.
void LargeBuffer::append(const void* bytes, size_t n) {
  if (n == 0) return;
  if (n > capacity_ - size_) {
    if (n > SIZE_MAX / 2 - size_) throw std::bad_alloc();
    size_t needed = size_ + n;
    // Doubling keeps repeated appends cheap; a first append to an empty buffer gets exactly n.
    reserve(needed > 2 * capacity_ ? needed : 2 * capacity_);
  }
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

// A larger n is cut to the capacity without an error, and shrinking keeps the memory.
void LargeBuffer::set_size(size_t n) {
  size_ = n <= capacity_ ? n : capacity_;
}

}  // namespace hs
