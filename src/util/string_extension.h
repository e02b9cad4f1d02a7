// Text helpers: a symmetric cipher for short texts (AES-ECB, PKCS#7, Base64), MD5 digests in three
// printed forms, Base64 of text, and colour tags of the UI system's rich text. Text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hs {

class StringExtension {
 public:
  // None when `str` is none or empty. The key's UTF-8 bytes are the AES key: 16, 24 or 32 bytes,
  // else std::invalid_argument naming the length.
  static std::optional<std::string> AesEncrypt(std::optional<std::string_view> str,
                                               std::string_view key);
  // Also throws std::runtime_error when `str` is not Base64, not whole blocks, or its padding
  // does not check out (wrong key).
  static std::optional<std::string> AesDecrypt(std::optional<std::string_view> str,
                                               std::string_view key);

  static std::string GetMD5_16(std::string_view value);  // the middle 16 of GetMD5_32
  static std::string GetMD5_32(std::string_view value);  // upper-case hexadecimal
  static std::string GetMD5_Base64(std::string_view value);
  static std::string ToBase64(std::string_view value);
  // Throws std::runtime_error when `value` is not Base64.
  static std::string FromBase64(std::string_view value);

  // "[color=#" + hex + "]" + value + "[/color]"; `value` unchanged when either is none or empty.
  static std::optional<std::string> Color(std::optional<std::string_view> value,
                                          std::optional<std::string_view> hex);
  static std::optional<std::string> Red(std::optional<std::string_view> value);
  static std::optional<std::string> Glod(std::optional<std::string_view> value);
  static std::optional<std::string> Green(std::optional<std::string_view> value);
  static std::optional<std::string> Yellow(std::optional<std::string_view> value);
  static std::optional<std::string> White(std::optional<std::string_view> value);
  static std::optional<std::string> Black(std::optional<std::string_view> value);
  static std::optional<std::string> Blue(std::optional<std::string_view> value);
  static std::optional<std::string> BlueSea(std::optional<std::string_view> value);
  static std::optional<std::string> Gray(std::optional<std::string_view> value);
};

}  // namespace hs
