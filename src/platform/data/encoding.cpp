/*
 * Converts text between UTF-8 and GBK through iconv, and checks, repairs, measures and compares
 * UTF-8 text with its own decoder. The conversions are strict and throw with a byte offset,
 * whereas the repairing, measuring and comparing calls accept any bytes and read ill-formed
 * sequences as U+FFFD. Both paths apply the same well-formedness rules, written once in
 * FirstInvalidUtf8 and once in SequenceAt, so a change to one must be made in the other. Nothing
 * is shared between calls: each conversion opens its own iconv descriptor.
 */
#include "platform/data/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace hs::encoding {
namespace {

// Owns one iconv descriptor, hence not copyable: two copies would close it twice. The encoding
// names are kept as bare pointers for error messages and must outlive the object; the callers pass
// literals.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {
    cd_ = iconv_open(to, from);
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // Throwing from the constructor means the destructor does not run, so iconv_close never gets
      // the invalid descriptor.
      throw std::runtime_error(std::string("encoding: no converter from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Convert(std::string_view in) {
    std::string out;
    // A first guess that spares most growth; the E2BIG branch doubles it when it is too small. The
    // 16 keeps it above zero for short input.
    out.resize(in.size() * 2 + 16);
    // iconv's interface is not const-correct; it only reads the input.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    while (srcLeft > 0) {
      // Recomputed from `done` each round, because the resize below may move the buffer.
      char* dst = out.data() + done;
      size_t dstLeft = out.size() - done;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      // Recorded before the error check: iconv has already written and consumed part of the text
      // when it stops with E2BIG, and the next round continues from there.
      done = static_cast<size_t>(dst - out.data());
      if (r != static_cast<size_t>(-1)) break;
      // iconv leaves srcLeft at the start of the sequence it stopped on: with 10 bytes of input
      // and 4 left, the offset is 6.
      size_t offset = in.size() - srcLeft;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else if (errno == EILSEQ) {
        throw std::runtime_error(std::string("encoding: cannot convert ") + from_ + " to " + to_ +
                                 " at byte " + std::to_string(offset));
      } else if (errno == EINVAL) {
        throw std::runtime_error(std::string("encoding: incomplete ") + from_ +
                                 " sequence at byte " + std::to_string(offset));
      } else {
        throw std::runtime_error(std::string("encoding: conversion from ") + from_ + " failed");
      }
    }
    out.resize(done);
    return out;
  }

 private:
  iconv_t cd_;
  const char* to_;
  const char* from_;
};

size_t FirstInvalidUtf8(std::string_view s);

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  // glibc's UTF-8 decoder accepts surrogates; reject them (and other ill-formed input) up front.
  if (size_t bad = FirstInvalidUtf8(utf8); bad != std::string_view::npos) {
    throw std::runtime_error("encoding: input is not valid UTF-8 at byte " + std::to_string(bad));
  }
  // Well-formed characters that GBK lacks still fail, inside Convert, with their byte offset.
  return Converter("GBK", "UTF-8").Convert(utf8);
}

std::string GbkToUtf8(std::string_view gbk) {
  return Converter("UTF-8", "GBK").Convert(gbk);
}

namespace {

// Offset of the first byte that does not start a well-formed sequence, or npos.
size_t FirstInvalidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms. They, stray
    // continuation bytes and anything above 0xF4 end in the last branch.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // Must come before the reads below, which rely on all `len` bytes being present. A sequence
    // cut off by the end is reported at its lead byte.
    if (i + len > n) return i;
    // Only the second byte has the narrowed range; later ones may be anything from 0x80 to 0xBF.
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  return FirstInvalidUtf8(s) == std::string_view::npos;
}

namespace {

// Length of the well-formed sequence at s[i] (0 when ill-formed); `partial` gets the length of
// its maximal well-formed prefix (at least 1), which is what one U+FFFD replaces.
size_t SequenceAt(std::string_view s, size_t i, size_t& partial, uint32_t& codePoint) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  unsigned char c = p[i];
  partial = 1;
  if (c < 0x80) {
    codePoint = c;
    return 1;
  }
  size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    codePoint = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    codePoint = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    codePoint = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= n) return 0;
    unsigned char b = p[i + k];
    unsigned char bl = k == 1 ? lo : 0x80;
    unsigned char bh = k == 1 ? hi : 0xBF;
    if (b < bl || b > bh) return 0;
    codePoint = (codePoint << 6) | (b & 0x3F);
    // Counts the bytes accepted so far. For E2 82 41 it reaches 2 before 41 fails, so the caller
    // skips two bytes and reads 41 afresh as "A".
    partial = k + 1;
  }
  return len;
}

// Reads UTF-16 code units from UTF-8 text; an ill-formed sequence reads as U+FFFD.
class Utf16Reader {
 public:
  explicit Utf16Reader(std::string_view s) : s_(s) {}
  bool Next(uint16_t& unit) {
    if (pendingTrail_) {
      unit = pendingTrail_;
      pendingTrail_ = 0;
      return true;
    }
    if (pos_ >= s_.size()) return false;
    size_t partial = 0;
    uint32_t cp = 0;
    size_t len = SequenceAt(s_, pos_, partial, cp);
    if (len == 0) {
      pos_ += partial;
      unit = 0xFFFD;
      return true;
    }
    pos_ += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Splits a code point above U+FFFF into a surrogate pair: U+1F600 leaves 0xF600, giving
      // 0xD83D now and 0xDE00 on the next call.
      unit = static_cast<uint16_t>(0xD800 + (cp >> 10));
      pendingTrail_ = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      unit = static_cast<uint16_t>(cp);
    }
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  // Zero means none is waiting; a real trail unit is at least 0xDC00.
  uint16_t pendingTrail_ = 0;
};

}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t partial = 0;
    uint32_t cp = 0;
    size_t len = SequenceAt(bytes, i, partial, cp);
    if (len == 0) {
      // U+FFFD in UTF-8. `partial` is at least 1, so the loop always advances.
      out += "\xEF\xBF\xBD";
      i += partial;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  Utf16Reader reader(utf8);
  uint16_t unit = 0;
  while (reader.Next(unit)) ++units;
  return units;
}

// Not the same as comparing bytes: U+1F600 starts with unit 0xD83D and sorts before U+FF5E, though
// its UTF-8 bytes sort after. A result of 0 does not prove equal bytes, since different ill-formed
// sequences all read as U+FFFD.
int CompareOrdinal(std::string_view a, std::string_view b) {
  Utf16Reader ra(a);
  Utf16Reader rb(b);
  while (true) {
    uint16_t ua = 0;
    uint16_t ub = 0;
    bool ha = ra.Next(ua);
    bool hb = rb.Next(ub);
    // Both readers have advanced before this test, so they stay in step. When one text is a prefix
    // of the other, the shorter sorts first.
    if (!ha || !hb) return ha ? 1 : (hb ? -1 : 0);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

}  // namespace hs::encoding
