// Cryptography: MD5, hexadecimal and Base64 texts, AES in ECB mode with PKCS#7 padding.
// Backed by OpenSSL (and libsodium for the steps of a streamed Ed25519 signature); their headers
// stay in crypto.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hs::crypto {

// Streaming MD5. Final() may be called once; later Update/Final calls throw.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(Md5&&) noexcept;
  Md5& operator=(Md5&&) noexcept;
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t n);
  void Update(std::string_view s) { Update(s.data(), s.size()); }
  void Update(std::span<const uint8_t> bytes) { Update(bytes.data(), bytes.size()); }
  std::array<uint8_t, 16> Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::array<uint8_t, 16> Md5Digest(std::string_view data);
std::array<uint8_t, 16> Md5Digest(std::span<const uint8_t> data);

std::string ToHex(std::span<const uint8_t> bytes, bool upper = false);
// Hexadecimal text (either case, even length) to bytes; none when it is not hexadecimal.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

// Standard alphabet with "=" padding, no line breaks.
std::string Base64Encode(std::span<const uint8_t> bytes);
std::string Base64Encode(std::string_view bytes);
// Strict: standard alphabet, length a multiple of 4, padding only at the end. None otherwise.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// AES-128/192/256 by key length (16/24/32 bytes); other lengths throw std::invalid_argument
// naming the length. Encryption pads with PKCS#7, so the result is always whole blocks.
std::vector<uint8_t> AesEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> plain);
// Throws std::invalid_argument naming the length unless it is 16, 24 or 32 bytes.
void RequireAesKeyLength(size_t keyLength);
// Throws std::runtime_error when the cipher text is not whole blocks or its padding is wrong
// (a wrong key shows up as wrong padding most of the time).
std::vector<uint8_t> AesEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> cipher);

// Ed25519 signatures (signed downloaded code). Keys are the raw 32-byte forms: the private key is
// the seed. Sign throws std::invalid_argument for a key of another length; Verify is false for
// anything that is not a valid signature of the message under the key, never an error.
struct Ed25519KeyPair {
  std::vector<uint8_t> privateKey;
  std::vector<uint8_t> publicKey;
};
Ed25519KeyPair Ed25519GenerateKeyPair();
std::vector<uint8_t> Ed25519PublicKey(std::span<const uint8_t> privateKey);
std::vector<uint8_t> Ed25519Sign(std::span<const uint8_t> privateKey,
                                 std::span<const uint8_t> message);
bool Ed25519Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> signature);

// Ed25519 over a message too large to hold: the signature needs two hashes of the message, so it
// is fed twice, whole each time: Update calls, SecondPass, the same Update calls again, Finish.
// The result is the signature Ed25519Sign makes of that message. A second pass of another length
// than the first throws std::logic_error at Finish (its bytes cannot be checked).
class Ed25519StreamSigner {
 public:
  explicit Ed25519StreamSigner(std::span<const uint8_t> privateKey);
  ~Ed25519StreamSigner();
  Ed25519StreamSigner(const Ed25519StreamSigner&) = delete;
  Ed25519StreamSigner& operator=(const Ed25519StreamSigner&) = delete;

  void Update(std::span<const uint8_t> bytes);
  void SecondPass();
  std::vector<uint8_t> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Views of text as bytes, for the calls above.
inline std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string AsString(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace hs::crypto
