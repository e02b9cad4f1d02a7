/*
 * Lower-cases UTF-8 text with ICU, whose case mapping works on UTF-16. LowerCase answers pure
 * ASCII with a byte loop; other text it decodes into runs of well-formed characters, which
 * AppendLowered maps and encodes back. Both buffers belong to one LowerCase call and are reused
 * from run to run.
 */
#include "platform/data/text_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace hs::text {
namespace {

// Lower-cases a run of UTF-16 text and appends it to `out` as UTF-8.
void AppendLowered(const std::vector<UChar>& run, std::vector<UChar>& scratch, std::string& out) {
  if (run.empty()) return;
  const auto length = static_cast<int32_t>(run.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(scratch.data(), static_cast<int32_t>(scratch.size()), run.data(), length,
                           "", &status);
  // On overflow ICU returns the length it needs, so the second call fits. The status is reset
  // first because ICU functions do nothing when handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    scratch.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    n = u_strToLower(scratch.data(), n, run.data(), length, "", &status);
  }
  if (U_FAILURE(status))
    throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(status));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(scratch.data(), i, n, c);
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t k = 0;
    U8_APPEND_UNSAFE(bytes, k, c);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(k));
  }
}

}  // namespace

std::string LowerCase(std::string_view utf8) {
  // The bound of 2^28 bytes also keeps the int32_t lengths and indexes that ICU takes from
  // overflowing.
  if (utf8.size() > kMaxLowerCaseBytes)
    throw std::length_error("text of " + std::to_string(utf8.size()) +
                            " bytes is too long to lower-case");
  std::string out;
  out.reserve(utf8.size());
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
    for (char c : utf8) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  }
  // Well-formed runs go through the case mapping whole (its rules look at neighbouring letters);
  // each ill-formed sequence is copied between them.
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  std::vector<UChar> run, scratch(utf8.size() + 16);
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // A negative c marks an ill-formed sequence. The pending run goes out first to keep the order:
    // 'A', 0xFF, 'B' gives 'a', 0xFF, 'b'.
    if (c < 0) {
      AppendLowered(run, scratch, out);
      run.clear();
      out.append(utf8.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    if (U_IS_BMP(c)) {
      run.push_back(static_cast<UChar>(c));
    } else {
      run.push_back(U16_LEAD(c));
      run.push_back(U16_TRAIL(c));
    }
  }
  AppendLowered(run, scratch, out);
  return out;
}

}  // namespace hs::text
