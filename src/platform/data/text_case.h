// Lower-casing of names and paths for the lookups that ignore case: full Unicode case mapping, the
// same for every index and every query, so that a key and a query that differ only in case meet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hs::text {

// Inputs past this many bytes are refused (a name or path never comes near it).
inline constexpr size_t kMaxLowerCaseBytes = size_t{1} << 28;

// `utf8` in lower case by the root locale's full case mapping (one letter may become several:
// "İ" gives "i̇"; a word-final capital sigma gives "ς"). Bytes that are not well-formed UTF-8 are
// kept as they are, so a name with such bytes still matches itself and only its valid letters are
// lower-cased. Throws std::length_error past kMaxLowerCaseBytes.
std::string LowerCase(std::string_view utf8);

}  // namespace hs::text
