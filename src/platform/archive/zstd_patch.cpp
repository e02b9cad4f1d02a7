#include "platform/archive/zstd_patch.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace hs::zstd_patch {

namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

void Check(size_t code, const char* what) {
  if (ZSTD_isError(code))
    throw std::runtime_error(std::string("zstd patch: ") + what + ": " + ZSTD_getErrorName(code));
}

unsigned WindowLogFor(size_t bytes) {
  unsigned log = 10;  // zstd's smallest window
  while (log < 31 && (size_t{1} << log) < bytes) ++log;
  return log;
}

}  // namespace

std::vector<uint8_t> Make(std::span<const uint8_t> previous, std::span<const uint8_t> next,
                          int level, unsigned maxWindowLog) {
  if (maxWindowLog < 10 || maxWindowLog > 31)
    throw std::invalid_argument("zstd patch: the window limit must be 2^10 to 2^31 bytes");
  const unsigned windowLog = std::min(WindowLogFor(previous.size() + next.size()), maxWindowLog);
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> c(ZSTD_createCCtx());
  if (!c) throw std::runtime_error("zstd patch: out of memory");
  Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level), "level");
  Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, static_cast<int>(windowLog)), "window");
  Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1), "long matching");
  Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1), "checksum");
  // One worker, as the zstd tool: its job-wise matching of the long window gives much smaller
  // patches of large files at levels 16 to 19 than the single-threaded parser, and the same
  // bytes for any number of workers. A library built without threads keeps the single thread.
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_nbWorkers, 1);
  Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1), "content size");
  Check(ZSTD_CCtx_refPrefix(c.get(), previous.data(), previous.size()), "previous file");
  std::vector<uint8_t> out(ZSTD_compressBound(next.size()));
  const size_t n = ZSTD_compress2(c.get(), out.data(), out.size(), next.data(), next.size());
  Check(n, "compress");
  out.resize(n);
  return out;
}

std::vector<uint8_t> Apply(std::span<const uint8_t> previous, std::span<const uint8_t> patch,
                           size_t expectedSize, unsigned maxWindowLog) {
  // The frame says how large its file is; one that says otherwise is refused before anything is
  // allocated for it.
  const unsigned long long declared = ZSTD_getFrameContentSize(patch.data(), patch.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) throw std::runtime_error("zstd patch: not a zstd frame");
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != expectedSize)
    throw std::runtime_error("zstd patch: the patch makes " + std::to_string(declared) +
                             " bytes, the file is listed with " + std::to_string(expectedSize));
  // The window the frame asks for, checked from its header: the decoder alone lets a frame that
  // declares its size use that size as its window, whatever the limit.
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, patch.data(), patch.size()) != 0)
    throw std::runtime_error("zstd patch: the patch's frame header is damaged or cut short");
  if (header.windowSize > (1ull << maxWindowLog))
    throw std::runtime_error("zstd patch: the patch asks for a window of " +
                             std::to_string(header.windowSize) + " bytes, more than the " +
                             std::to_string(1ull << maxWindowLog) + " allowed");
  std::unique_ptr<ZSTD_DCtx, FreeDCtx> d(ZSTD_createDCtx());
  if (!d) throw std::runtime_error("zstd patch: out of memory");
  Check(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, static_cast<int>(maxWindowLog)),
        "window limit");
  Check(ZSTD_DCtx_refPrefix(d.get(), previous.data(), previous.size()), "previous file");
  std::vector<uint8_t> out(expectedSize);
  ZSTD_inBuffer in{patch.data(), patch.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // Streaming, so the output can never pass `expectedSize` whatever the frame claims.
  size_t left = 1;
  while (left != 0) {
    left = ZSTD_decompressStream(d.get(), &o, &in);
    Check(left, "apply");
    if (left != 0 && in.pos == in.size)
      throw std::runtime_error("zstd patch: the patch ends early");
    if (left != 0 && o.pos == o.size) {
      // Room is full: any further byte of output would pass the listed size.
      uint8_t probe;
      ZSTD_outBuffer extra{&probe, 1, 0};
      left = ZSTD_decompressStream(d.get(), &extra, &in);
      Check(left, "apply");
      if (extra.pos != 0)
        throw std::runtime_error("zstd patch: the patch makes more than the listed " +
                                 std::to_string(expectedSize) + " bytes");
    }
  }
  if (in.pos != in.size) throw std::runtime_error("zstd patch: bytes after the patch's frame");
  if (o.pos != expectedSize)
    throw std::runtime_error("zstd patch: the patch makes " + std::to_string(o.pos) +
                             " bytes, the file is listed with " + std::to_string(expectedSize));
  return out;
}

}  // namespace hs::zstd_patch
