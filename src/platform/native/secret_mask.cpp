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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character at `p`, into `c`, and how many bytes it takes. A key may be written with escapes
// ("tr\u0061nsNo"), at any depth of JSON held in JSON strings ("\\u0061"), so a run of
// backslashes before "u" and four hexadecimal digits is the character they stand for (beyond ASCII
// it reads as DEL: neither a key character nor an end of a value). Any other run of backslashes is
// one character '\\', taken whole so that a long run is read once; what follows it is left to the
// caller, as the run may be an escape or literal backslashes, depending on the depth.
inline size_t CharAt(std::string_view text, size_t p, char& c) {
  c = text[p];
  if (c != '\\') return 1;
  size_t q = p;
  while (q < text.size() && text[q] == '\\') ++q;
  if (q == text.size() || text[q] != 'u' || q + 5 > text.size()) return q - p;
  unsigned v = 0;
  for (size_t h = q + 1; h < q + 5; ++h) {
    int d = HexValue(text[h]);
    if (d < 0) return q - p;
    v = v * 16 + static_cast<unsigned>(d);
  }
  c = v < 0x80 ? static_cast<char>(v) : '\x7f';
  return q + 5 - p;
}

// Whether a word that starts right after a run of backslashes is a secret key: "\ntransNo" is
// "transNo" after literal backslashes, and "\naccessKey" is "accessKey" after a line break.
bool IsSecretAfterBackslash(std::string_view key) {
  constexpr std::string_view kShortEscapes = "bfnrt";
  return IsSecretKey(key) ||
         (kShortEscapes.find(key.front()) != std::string_view::npos && IsSecretKey(key.substr(1)));
}

bool EndsBareValue(char c) {
  return IsSpace(c) || c == ',' || c == '}' || c == ']' || c == ')' || c == '&' || c == ';' ||
         c == '"';
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  // A key is read whole, so each one read here starts a word; whether a run of backslashes (not
  // an escaped key character) comes right before it matters.
  bool afterBackslashes = false;
  char c = 0;
  std::string decoded;  // a key written with escapes, as JSON reads it
  auto skipSpaces = [&](size_t k) {
    while (k < n) {
      size_t len = CharAt(text, k, c);
      if (!IsSpace(c)) break;
      k += len;
    }
    return k;
  };
  while (i < n) {
    if (text[i] != '\\' && !IsKeyChar(text[i])) {  // the common case, without escapes
      out += text[i++];
      afterBackslashes = false;
      continue;
    }
    size_t len = CharAt(text, i, c);
    if (!IsKeyChar(c)) {
      out.append(text.substr(i, len));
      i += len;
      afterBackslashes = c == '\\';
      continue;
    }
    // Keys are judged on their decoded text, which is copied only for keys written with escapes.
    size_t j = i;
    while (j < n && IsKeyChar(text[j])) ++j;
    bool escaped = false;
    while (j < n && text[j] == '\\') {
      len = CharAt(text, j, c);
      if (!IsKeyChar(c)) break;
      if (!escaped) decoded.assign(text.substr(i, j - i));
      escaped = true;
      decoded += c;
      for (j += len; j < n && IsKeyChar(text[j]); ++j) decoded += text[j];
    }
    std::string_view key = escaped ? std::string_view(decoded) : text.substr(i, j - i);
    out.append(text.substr(i, j - i));
    i = j;
    bool secret = afterBackslashes ? IsSecretAfterBackslash(key) : IsSecretKey(key);
    afterBackslashes = false;
    if (!secret) continue;

    // The key's closing quote (escaped or not), then ':' or '=' between optional spaces.
    size_t k = j;
    while (k < n && text[k] == '\\') ++k;
    if (k < n && text[k] == '"')
      ++k;
    else
      k = j;
    k = skipSpaces(k);
    if (k >= n) continue;
    len = CharAt(text, k, c);
    if (c != ':' && c != '=') continue;
    k = skipSpaces(k + len);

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
    // A bare value goes on through escapes ("TN\u002dESC", "TN\\nESC"), up to an escaped quote.
    size_t end = k;
    while (end < n) {
      len = CharAt(text, end, c);
      if (EndsBareValue(c) || (c == '\\' && (end + len == n || text[end + len] == '"'))) break;
      end += len;
    }
    if (end == k) continue;
    out.append(text.substr(j, k - j));
    out += kMask;
    i = end;
  }
  return out;
}

}  // namespace hs
