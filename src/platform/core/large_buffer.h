// Memory for large buffers that are filled once, front to back: response bodies, whole files.
//
// The first touch of fresh memory is what such a buffer costs beyond the copy into it: 256 MiB in
// 4 KiB pages is 65536 page faults, in 2 MiB huge pages 128. So above kMapFrom bytes a buffer is a
// mapping of its own, aligned to the huge page size and advised for transparent huge pages before
// anything touches it (in the kernel's "madvise" mode nothing else gets them), and it grows by
// moving its pages to a larger mapping instead of copying them.
#pragma once

#include <cstddef>
#include <string_view>

namespace hs {

inline constexpr size_t kHugePageSize = size_t{2} << 20;

// Advises the kernel to back the whole huge pages inside [data, data + size) with huge pages when
// they are first touched. Advice only: ignored below 4 huge pages and where the kernel has none.
void AdviseHugePages(const void* data, size_t size);

// Whether the memory at `p` lies in a mapping advised for huge pages (reads /proc/self/smaps; for
// checks, not for hot paths). False where that file is missing.
bool AdvisedForHugePages(const void* p);

class LargeBuffer {
 public:
  // From this capacity on the buffer is a mapping of its own.
  static constexpr size_t kMapFrom = size_t{4} << 20;

  LargeBuffer() = default;
  explicit LargeBuffer(size_t capacity) { reserve(capacity); }
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  // Whether the bytes live in a mapping of their own (advised for huge pages).
  bool mapped() const { return mapped_; }

  // Makes room for at least `capacity` bytes, keeping the contents (their address may change).
  // Throws std::bad_alloc when the memory cannot be had; the buffer is then unchanged.
  void reserve(size_t capacity);
  // Appends, growing the capacity to at least twice its size when it must grow.
  void append(const void* bytes, size_t n);
  // Sets the size to `n` (at most the capacity): bytes written through data() become contents.
  void set_size(size_t n);
  // Frees the memory.
  void clear();

 private:
  void Free();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapLength_ = 0;  // of the mapping, a whole number of pages
  bool mapped_ = false;
};

}  // namespace hs
