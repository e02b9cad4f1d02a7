#include "platform/native/secret_mask.h"

namespace hs {
namespace {

constexpr std::string_view kMask = "***";

// ASCII only, without the locale: this runs over every logged message.
bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `key` without its underscores, in any case, equals `word`, or ends with it when
// `suffix` is set.
bool KeyIs(std::string_view key, std::string_view word, bool suffix) {
  size_t w = word.size();
  size_t k = key.size();
  while (w > 0 && k > 0) {
    char c = key[--k];
    if (c == '_') continue;
    if (Lower(c) != word[--w]) return false;
  }
  if (w > 0) return false;
  if (suffix) return true;
  while (k > 0)
    if (key[--k] != '_') return false;
  return true;
}

bool IsSecretKey(std::string_view key) {
  return KeyIs(key, "token", true) || KeyIs(key, "accesskey", false) ||
         KeyIs(key, "transno", false);
}

// Where a quoted value that opened with `level` backslashes before its quote ends: the index of
// the closing run of backslashes, or npos. Unescaped text closes on a quote after an even run;
// text escaped `level` times closes on a quote after exactly that many.
size_t FindClose(std::string_view text, size_t from, size_t level) {
  for (size_t p = from; p < text.size(); ++p) {
    if (text[p] != '"') continue;
    size_t run = 0;
    while (p - run > from && text[p - run - 1] == '\\') ++run;
    if (level == 0 ? run % 2 == 0 : run == level) return p - run;
  }
  return std::string_view::npos;
}

bool EndsBareValue(char c) {
  return IsSpace(c) || c == ',' || c == '}' || c == ']' || c == ')' || c == '&' || c == ';' ||
         c == '"' || c == '\\';
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (!IsKeyChar(text[i]) || (i > 0 && IsKeyChar(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < n && IsKeyChar(text[j])) ++j;
    std::string_view key = text.substr(i, j - i);
    out.append(key);
    i = j;
    if (!IsSecretKey(key)) continue;

    // The key's closing quote (escaped or not), then ':' or '=' between optional spaces.
    size_t k = j;
    while (k < n && text[k] == '\\') ++k;
    if (k < n && text[k] == '"')
      ++k;
    else
      k = j;
    while (k < n && IsSpace(text[k])) ++k;
    if (k >= n || (text[k] != ':' && text[k] != '=')) continue;
    ++k;
    while (k < n && IsSpace(text[k])) ++k;

    size_t level = 0;
    while (k + level < n && text[k + level] == '\\') ++level;
    if (k + level < n && text[k + level] == '"') {
      size_t start = k + level + 1;
      size_t close = FindClose(text, start, level);
      out.append(text.substr(j, start - j));
      if (close == start) {  // an empty value hides nothing
        i = close;
        continue;
      }
      out += kMask;
      if (close == std::string_view::npos) return out;  // cut-off value: nothing of it stays
      i = close;
      continue;
    }
    size_t end = k;
    while (end < n && !EndsBareValue(text[end])) ++end;
    if (end == k) continue;
    out.append(text.substr(j, k - j));
    out += kMask;
    i = end;
  }
  return out;
}

}  // namespace hs
