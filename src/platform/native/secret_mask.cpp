#include "platform/native/secret_mask.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace hs {
namespace {

constexpr std::array<std::string_view, 3> kSecretKeys = {"accesskey", "transno", "accesstoken"};

bool KeyAt(std::string_view text, std::size_t at, std::string_view key) {
  if (text.size() - at < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != key[i]) return false;
  // A longer name ("accessKeyId") is another member; so is a name ending in the key.
  if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) return false;
  return true;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view key;
    for (auto k : kSecretKeys)
      if (KeyAt(text, i, k)) key = k;
    if (key.empty()) {
      out += text[i++];
      continue;
    }
    // The name, its closing quote (plain or escaped), the separator and the opening quote.
    std::size_t p = i + key.size();
    while (p < text.size() && (text[p] == '"' || text[p] == '\\')) ++p;
    while (p < text.size() && IsSpace(text[p])) ++p;
    if (p >= text.size() || (text[p] != ':' && text[p] != '=')) {
      out.append(text.substr(i, p - i));
      i = p;
      continue;
    }
    ++p;
    while (p < text.size() && IsSpace(text[p])) ++p;
    std::string_view closer;
    if (text.substr(p, 2) == "\\\"")
      closer = "\\\"";
    else if (p < text.size() && text[p] == '"')
      closer = "\"";
    p += closer.size();
    out.append(text.substr(i, p - i));
    std::size_t end = p;
    if (closer == "\"") {
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    } else if (!closer.empty()) {
      end = text.find(closer, p);
    } else {
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
             std::string_view(",;&}]\")\\").find(text[end]) == std::string_view::npos)
        ++end;
    }
    end = std::min(end, text.size());
    if (end > p) out += "***";
    i = end;
  }
  return out;
}

}  // namespace hs
