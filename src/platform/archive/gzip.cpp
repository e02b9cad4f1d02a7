/*
 * Packs bytes into a single gzip member, and unpacks one or more members joined end to end.
 * Compress writes a fixed header, runs zlib's raw deflate and appends the checksum and length
 * itself, while Decompress leaves checking them to zlib. Each keeps its zlib stream in a small
 * owner whose destructor ends it, also when an error is thrown midway. Output grows in steps and
 * is cut to the bytes really written.
 */
#include "platform/archive/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hs::gzip {

namespace {

constexpr size_t kChunk = 64 * 1024;

struct Deflater {
  z_stream s{};
  explicit Deflater(int level) {
    // Raw deflate: the header is our own fixed one, not zlib's (which names the OS).
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("gzip: cannot start the deflate stream");
    }
  }
  ~Deflater() { deflateEnd(&s); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

struct Inflater {
  z_stream s{};
  Inflater() {
    // 16 + MAX_WBITS: gzip wrapper only, so zlib checks the header, the CRC-32 and the length.
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) {
      throw std::runtime_error("gzip: cannot start the inflate stream");
    }
  }
  ~Inflater() { inflateEnd(&s); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Low byte first: 0x12345678 is written as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string Why(const z_stream& s, const char* fallback) {
  return s.msg ? std::string(s.msg) : std::string(fallback);
}

}  // namespace

std::vector<uint8_t> Compress(std::span<const uint8_t> data, int level) {
  if (level < 0 || level > 9) throw std::invalid_argument("gzip: level must be 0 to 9");
  Deflater d(level);
  std::vector<uint8_t> out(std::begin(kHeader), std::end(kHeader));
  // The estimate usually saves the loop from growing the buffer; the last 8 bytes are for the
  // checksum and the length.
  out.resize(sizeof(kHeader) + deflateBound(&d.s, static_cast<uLong>(data.size())) + 8);
  size_t done = sizeof(kHeader);
  const uint8_t* in = data.data();
  size_t left = data.size();
  uLong crc = crc32(0L, Z_NULL, 0);
  int r = Z_OK;
  do {
    // zlib counts in 32-bit units; feed very large inputs in slices.
    uInt slice = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    d.s.next_in = const_cast<Bytef*>(in);
    d.s.avail_in = slice;
    crc = crc32(crc, in, slice);
    in += slice;
    left -= slice;
    // Z_FINISH goes only with the last slice. Empty input still passes through once, with a slice
    // of 0 bytes, and yields a complete empty stream.
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (out.size() - done < kChunk) out.resize(out.size() + kChunk);
      d.s.next_out = out.data() + done;
      d.s.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - done, 1u << 30));
      uInt before = d.s.avail_out;
      r = deflate(&d.s, flush);
      if (r == Z_STREAM_ERROR) throw std::runtime_error("gzip: " + Why(d.s, "deflate failed"));
      done += before - d.s.avail_out;
    } while (d.s.avail_in > 0 || (flush == Z_FINISH && r != Z_STREAM_END));
  } while (left > 0);
  out.resize(done);
  PutLe32(out, static_cast<uint32_t>(crc));
  // The length field holds the size modulo 2^32: 5 GiB of input is stored as 1073741824.
  PutLe32(out, static_cast<uint32_t>(data.size() & 0xFFFFFFFFu));
  return out;
}

std::vector<uint8_t> Decompress(std::span<const uint8_t> data, size_t maxOutput) {
  if (data.empty()) throw std::runtime_error("gzip: no data (a gzip member has a 10-byte header)");
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < data.size()) {
    // The start of the first member is left for inflate to judge; from the second on, the two
    // magic bytes are checked here, which tells stray bytes from a damaged member.
    if (pos > 0 && (data.size() - pos < 2 || data[pos] != 0x1F || data[pos + 1] != 0x8B)) {
      throw std::runtime_error("gzip: trailing bytes after the last member");
    }
    Inflater inf;
    int r = Z_OK;
    while (r != Z_STREAM_END) {
      size_t avail = data.size() - pos;
      if (avail == 0) throw std::runtime_error("gzip: data ends before the member does");
      inf.s.next_in = const_cast<Bytef*>(data.data() + pos);
      inf.s.avail_in = static_cast<uInt>(std::min<size_t>(avail, 1u << 30));
      uInt inBefore = inf.s.avail_in;
      do {
        size_t done = out.size();
        // The subtraction cannot wrap, because each round adds at most this room and so done never
        // passes maxOutput.
        size_t room = std::min(kChunk, maxOutput - done);
        if (room == 0) {
          throw std::runtime_error("gzip: output exceeds the limit of " +
                                   std::to_string(maxOutput) + " bytes");
        }
        out.resize(done + room);
        inf.s.next_out = out.data() + done;
        inf.s.avail_out = static_cast<uInt>(room);
        r = inflate(&inf.s, Z_NO_FLUSH);
        // Cut back to the bytes written, since the next round takes size() as its write offset.
        out.resize(done + (room - inf.s.avail_out));
        if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR || r == Z_STREAM_ERROR) {
          throw std::runtime_error("gzip: " + Why(inf.s, "damaged data"));
        }
        if (r == Z_BUF_ERROR && inf.s.avail_in == 0) break;  // needs more input
      } while (r != Z_STREAM_END && (inf.s.avail_in > 0 || inf.s.avail_out == 0));
      // Counts only what inflate consumed, so after the end of a member pos stands on the first
      // byte of the next.
      pos += inBefore - inf.s.avail_in;
    }
  }
  return out;
}

}  // namespace hs::gzip
