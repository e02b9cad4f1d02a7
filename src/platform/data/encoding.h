// Text encodings: UTF-8 and GBK (the code page of zip entry names), over iconv.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hs::encoding {

// Throws std::runtime_error naming the byte offset when the input cannot be converted.
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Bytes read as UTF-8 text the way a lenient decoder does: each ill-formed sequence (maximal
// subpart) becomes U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

// Length in UTF-16 code units (what "characters" count in most UI runtimes); an ill-formed byte
// counts as one unit.
size_t Utf16Length(std::string_view utf8);

// Ordinal (UTF-16 code unit by code unit) comparison of two UTF-8 texts: <0, 0, >0.
int CompareOrdinal(std::string_view a, std::string_view b);

}  // namespace hs::encoding
