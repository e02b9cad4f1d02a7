/*
 * Turns UTF-8, UTF-16 and UTF-32 bytes into UTF-8 and lower-cases UTF-8 text. Next reads one UTF-8
 * character and advances the caller's index, DecodeUnits assembles the wider units, and Append
 * writes a character out. DecodeWithByteOrderMark chooses among the decoders by the first bytes.
 * Ill-formed input does not stop the work: the decoders put U+FFFD in its place, while ToLower
 * keeps the original bytes.
 */
#include "io/text_codec.h"

#include <cwctype>

namespace hs::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one character at `i`; on ill-formed input gives U+FFFD and consumes the maximal
// subpart (at least one byte), as the Unicode standard recommends.
char32_t Next(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Requires `i` below s.size(). Every path advances `i` by at least one, which is what ends the
  // callers' loops.
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    // The narrowed ranges refuse overlong forms after E0 and F0, surrogates after ED, and values
    // above 10FFFF after F4.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  size_t k = i + 1;
  for (int n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      return kReplacement;
    }
    unsigned char cc = b(k);
    unsigned char l = n == 0 ? lo : 0x80, h = n == 0 ? hi : 0xBF;
    if (cc < l || cc > h) {
      // The offending byte is not consumed: E2 82 41 gives one U+FFFD, and the next call reads the
      // A.
      i = k;
      return kReplacement;
    }
    // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i = k;
  return cp;
}

template <size_t Width>
std::string DecodeUnits(std::string_view s, bool bigEndian) {
  std::string out;
  out.reserve(s.size());
  auto unit = [&](size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < Width; ++k) {
      uint32_t byte = static_cast<unsigned char>(s[at + k]);
      v |= bigEndian ? byte << (8 * (Width - 1 - k)) : byte << (8 * k);
    }
    return v;
  };
  size_t i = 0;
  for (; i + Width <= s.size(); i += Width) {
    uint32_t u = unit(i);
    if constexpr (Width == 2) {
      if (u >= 0xD800 && u <= 0xDBFF && i + 2 * Width <= s.size()) {
        uint32_t low = unit(i + Width);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          Append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          i += Width;
          continue;
        }
      }
    }
    // A surrogate that gets this far is unpaired, or stands in UTF-32, where none is allowed.
    bool bad = (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
    Append(out, bad ? kReplacement : static_cast<char32_t>(u));
  }
  if (i < s.size()) Append(out, kReplacement);  // a cut-off last unit
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string DecodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII as they are; decode the rest one character at a time.
    size_t start = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    out.append(bytes.substr(start, i - start));
    if (i >= bytes.size()) break;
    size_t before = i;
    char32_t c = Next(bytes, i);
    if (c == kReplacement && !StartsWith(bytes.substr(before), "\xEF\xBF\xBD")) {
      Append(out, kReplacement);
    } else {
      // Well-formed bytes, a genuine U+FFFD included, are copied without re-encoding.
      out.append(bytes.substr(before, i - before));
    }
  }
  return out;
}

std::string DecodeWithByteOrderMark(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) return DecodeUtf8(bytes.substr(3));
  // Must precede the UTF-16 test, since FF FE begins both marks. The sv suffix keeps the NULs in
  // the length; a plain literal would end at the first.
  if (StartsWith(bytes, "\xFF\xFE\x00\x00"sv)) return DecodeUnits<4>(bytes.substr(4), false);
  if (StartsWith(bytes, "\x00\x00\xFE\xFF"sv)) return DecodeUnits<4>(bytes.substr(4), true);
  if (StartsWith(bytes, "\xFF\xFE"sv)) return DecodeUnits<2>(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF"sv)) return DecodeUnits<2>(bytes.substr(2), true);
  return DecodeUtf8(bytes);
}

std::string ToLower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
      ++i;
      continue;
    }
    size_t before = i;
    char32_t cp = Next(utf8, i);
    if (cp == kReplacement) {
      out.append(utf8.substr(before, i - before));  // leave bytes we cannot read alone
      continue;
    }
    // towlower follows the current C locale, and the result may need a different number of bytes.
    Append(out, static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp))));
  }
  return out;
}

}  // namespace hs::text
