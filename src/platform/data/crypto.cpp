/*
 * Wraps OpenSSL and libsodium for MD5 digests, hex and Base64 text, AES in ECB mode and Ed25519
 * keys and signatures. The text decoders answer malformed input with nullopt and the one-shot
 * verification answers it with false, while the AES and signing code throws. Library contexts sit
 * in owning pointers, so a throw halfway still frees them. Md5 takes its data in pieces and ends
 * with one Final. Ed25519StreamSigner needs the whole message twice: Update calls, SecondPass, the
 * same Update calls again, then Finish.
 */
#include "platform/data/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace hs::crypto {
namespace {

// One deleter serves both context types: overload resolution picks the matching OpenSSL free
// function.
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, CtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Picks the cipher from the key length in bytes, so 16 gives AES-128 and 32 gives AES-256. Any
// other length throws, which makes this the one place where key lengths are checked. The returned
// object is static in OpenSSL and must not be freed.
const EVP_CIPHER* AesEcbFor(size_t keyLength) {
  switch (keyLength) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      throw std::invalid_argument("AES key must be 16, 24 or 32 bytes long, got " +
                                  std::to_string(keyLength) + " bytes");
  }
}

constexpr size_t kAesBlock = 16;

bool IsBase64Space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

// The digest context plus a flag that Final sets, so that a finished context is not fed or
// finalised again.
struct Md5::Impl {
  MdCtx ctx{EVP_MD_CTX_new()};
  bool finished = false;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx.get(), EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5: cannot initialise the digest context");
  }
}
// Defined here because Impl is complete only in this file. A moved-from Md5 has a null impl_,
// which Update and Final report with the same logic_error as a finished digest.
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Update(const void* data, size_t n) {
  if (!impl_ || impl_->finished) throw std::logic_error("MD5: Update after Final");
  // An empty view may carry a null pointer, so it stops here and OpenSSL never sees it. The check
  // above comes first: even an empty Update after Final throws.
  if (n == 0) return;
  if (EVP_DigestUpdate(impl_->ctx.get(), data, n) != 1) {
    throw std::runtime_error("MD5: digest update failed");
  }
}

std::array<uint8_t, 16> Md5::Final() {
  if (!impl_ || impl_->finished) throw std::logic_error("MD5: Final called twice");
  std::array<uint8_t, 16> out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx.get(), out.data(), &len) != 1 || len != out.size()) {
    throw std::runtime_error("MD5: digest finalisation failed");
  }
  impl_->finished = true;
  return out;
}

std::array<uint8_t, 16> Md5Digest(std::string_view data) {
  Md5 md5;
  md5.Update(data);
  return md5.Final();
}

std::array<uint8_t, 16> Md5Digest(std::span<const uint8_t> data) {
  Md5 md5;
  md5.Update(data);
  return md5.Final();
}

// Writes two digits per byte, high nibble first: 0xAF gives digits[10] and digits[15], so "af", or
// "AF" with upper set.
std::string ToHex(std::span<const uint8_t> bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// Reads digit pairs of either case: "2f" gives 2 * 16 + 15 = 47. An odd length or any other
// character, a space or the x of a "0x" prefix included, gives nullopt. Empty text is valid and
// gives an empty vector.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]);
    int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  // Every started group of 3 bytes becomes 4 characters: 1 byte gives 4 * (3 / 3) = 4, and 4 bytes
  // give 4 * (6 / 3) = 8. EVP_EncodeBlock also writes a NUL after its output. The next slice
  // overwrites it, and the last one falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; encode in slices that are multiples of 3 bytes.
  constexpr size_t kSlice = 3u << 20;
  // Since full slices are multiples of 3 bytes, padding can appear only at the end of the last
  // one, and the pieces join into one valid text.
  size_t written = 0;
  for (size_t pos = 0; pos < bytes.size(); pos += kSlice) {
    size_t n = std::min(kSlice, bytes.size() - pos);
    int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            bytes.data() + pos, static_cast<int>(n));
    written += static_cast<size_t>(w);
  }
  out.resize(written);
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(AsBytes(bytes));
}

// Returns nullopt for malformed text, but an empty vector for text that is empty or holds only
// whitespace.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  // Line breaks and spaces are skipped (texts often arrive wrapped); anything else is checked
  // strictly before OpenSSL decodes, since EVP_DecodeBlock is lenient about padding.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (!IsBase64Space(c)) clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  // Counts the '=' signs, to cut their bytes off the result later. In "QQ==" they stand at 2 and
  // 3, where i + 2 is not below 4, so both pass. "Q===" fails at index 1, since 3 < 4, and "QQ=Q"
  // fails because a letter follows padding.
  size_t padding = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    if (c == '=') {
      // Padding: at most two, only in the last quartet, nothing but padding after it.
      if (i + 2 < clean.size()) return std::nullopt;
      ++padding;
    } else if (padding > 0 || !IsBase64Char(c)) {
      return std::nullopt;
    }
  }
  std::vector<uint8_t> out(clean.size() / 4 * 3);
  if (clean.empty()) return out;
  // A multiple of 4, so no quartet is split between two calls. For "QQ==" the single call writes 3
  // bytes, and taking off 2 for the padding leaves the one byte 0x41.
  constexpr size_t kSlice = 4u << 20;
  size_t written = 0;
  for (size_t pos = 0; pos < clean.size(); pos += kSlice) {
    size_t n = std::min(kSlice, clean.size() - pos);
    int w = EVP_DecodeBlock(out.data() + written,
                            reinterpret_cast<const unsigned char*>(clean.data() + pos),
                            static_cast<int>(n));
    if (w < 0) return std::nullopt;
    written += static_cast<size_t>(w);
  }
  // EVP_DecodeBlock counts padding as zero bytes.
  out.resize(written - padding);
  return out;
}

// Only the throw of AesEcbFor matters here; the cipher it returns is dropped. It lets a caller
// reject a bad key length before there is data to process.
void RequireAesKeyLength(size_t keyLength) {
  AesEcbFor(keyLength);
}

// Encrypts with the PKCS#7 padding that OpenSSL applies by default, so the result is always longer
// than the input: 0 or 5 bytes give 16, and 16 bytes give 32.
std::vector<uint8_t> AesEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> plain) {
  const EVP_CIPHER* cipher = AesEcbFor(key.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr) != 1) {
    throw std::runtime_error("AES: cannot initialise the encryption");
  }
  // Padding adds at most one block, so this room suffices; the final resize cuts it to what was
  // written.
  std::vector<uint8_t> out(plain.size() + kAesBlock);
  size_t written = 0;
  // OpenSSL takes the length as an int, so large input goes in by pieces. The context carries over
  // between calls, so the cut points do not affect the result.
  constexpr size_t kSlice = 1u << 30;
  for (size_t pos = 0; pos < plain.size(); pos += kSlice) {
    size_t n = std::min(kSlice, plain.size() - pos);
    int w = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data() + written, &w, plain.data() + pos,
                          static_cast<int>(n)) != 1) {
      throw std::runtime_error("AES: encryption failed");
    }
    written += static_cast<size_t>(w);
  }
  // Writes the last block, made of the leftover bytes and the padding. With empty input the loop
  // does not run and this call produces the whole output.
  int w = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &w) != 1) {
    throw std::runtime_error("AES: encryption failed");
  }
  out.resize(written + static_cast<size_t>(w));
  return out;
}

std::vector<uint8_t> AesEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> cipher) {
  const EVP_CIPHER* algo = AesEcbFor(key.size());
  // Padding makes even an empty plain text 16 bytes long, so empty cipher text cannot be the
  // result of an encryption here.
  if (cipher.empty()) throw std::runtime_error("AES: cipher text is empty");
  if (cipher.size() % kAesBlock != 0) {
    throw std::runtime_error("AES: cipher text of " + std::to_string(cipher.size()) +
                             " bytes is not a whole number of 16-byte blocks");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), algo, nullptr, key.data(), nullptr) != 1) {
    throw std::runtime_error("AES: cannot initialise the decryption");
  }
  std::vector<uint8_t> out(cipher.size() + kAesBlock);
  size_t written = 0;
  constexpr size_t kSlice = 1u << 30;
  for (size_t pos = 0; pos < cipher.size(); pos += kSlice) {
    size_t n = std::min(kSlice, cipher.size() - pos);
    int w = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data() + written, &w, cipher.data() + pos,
                          static_cast<int>(n)) != 1) {
      throw std::runtime_error("AES: decryption failed");
    }
    written += static_cast<size_t>(w);
  }
  // DecryptUpdate holds back the last block, since it may be padding. This call checks and strips
  // it: a single 16-byte block yields nothing in the loop and 0 to 15 bytes here.
  int w = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &w) != 1) {
    throw std::runtime_error("AES: bad PKCS#7 padding (wrong key or damaged cipher text)");
  }
  out.resize(written + static_cast<size_t>(w));
  return out;
}

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr size_t kEd25519KeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

// Builds an OpenSSL key from the raw 32-byte seed. The length is checked first so that a wrong
// size gets a message of its own.
PkeyPtr PrivateKey(std::span<const uint8_t> key) {
  if (key.size() != kEd25519KeySize)
    throw std::invalid_argument("an Ed25519 private key has 32 bytes, not " +
                                std::to_string(key.size()));
  PkeyPtr k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!k) throw std::runtime_error("OpenSSL refused the Ed25519 private key");
  return k;
}

std::vector<uint8_t> RawPublic(EVP_PKEY* k) {
  std::vector<uint8_t> out(kEd25519KeySize);
  // In and out: the room in the buffer before the call, the length written after it.
  size_t n = out.size();
  if (EVP_PKEY_get_raw_public_key(k, out.data(), &n) != 1 || n != kEd25519KeySize)
    throw std::runtime_error("cannot read the Ed25519 public key");
  return out;
}

}  // namespace

Ed25519KeyPair Ed25519GenerateKeyPair() {
  // Must start as null, so that EVP_PKEY_keygen allocates the key itself; PkeyPtr then takes
  // ownership.
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw std::runtime_error("Ed25519 key generation failed");
  PkeyPtr k(raw);
  Ed25519KeyPair pair;
  pair.privateKey.resize(kEd25519KeySize);
  size_t n = pair.privateKey.size();
  if (EVP_PKEY_get_raw_private_key(k.get(), pair.privateKey.data(), &n) != 1 ||
      n != kEd25519KeySize)
    throw std::runtime_error("cannot read the generated Ed25519 private key");
  pair.publicKey = RawPublic(k.get());
  return pair;
}

std::vector<uint8_t> Ed25519PublicKey(std::span<const uint8_t> privateKey) {
  // The temporary key lives until the end of the full expression, long enough for RawPublic to
  // copy the bytes out.
  return RawPublic(PrivateKey(privateKey).get());
}

std::vector<uint8_t> Ed25519Sign(std::span<const uint8_t> privateKey,
                                 std::span<const uint8_t> message) {
  PkeyPtr k = PrivateKey(privateKey);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  std::vector<uint8_t> sig(kEd25519SignatureSize);
  size_t n = sig.size();
  // The digest argument is null because Ed25519 fixes its own hash, and the message goes in with
  // one call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &n, message.data(), message.size()) != 1)
    throw std::runtime_error("Ed25519 signing failed");
  sig.resize(n);
  return sig;
}

// Answers false for every failure, wrong sizes and an unusable key included, so a caller cannot
// tell a malformed signature from one that does not match.
bool Ed25519Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> signature) {
  if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize)
    return false;
  PkeyPtr k(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!k || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1)
    return false;
  // Compared with 1 because OpenSSL may return a negative number on errors, which would count as
  // true in a plain test.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

// Ed25519 as RFC 8032 builds it, step by step: r = H(prefix || M), R = rB, k = H(R || A || M),
// S = r + k a. OpenSSL signs only a message held whole; libsodium offers the steps.
struct Ed25519StreamSigner::Impl {
  std::array<uint8_t, 64> expanded{};  // H(seed): the clamped scalar a, then the prefix
  std::array<uint8_t, 32> publicKey{};
  std::array<uint8_t, 32> r{};
  std::array<uint8_t, 32> R{};
  crypto_hash_sha512_state hash{};
  uint64_t firstLength = 0;
  uint64_t secondLength = 0;
  // 1 while the message feeds the hash for r, 2 while it feeds the hash for k.
  int pass = 1;  // 3 once finished

  // Wipes the values from which the private key could be derived; the public key and R are no
  // secrets. Being in the destructor, it also covers a signer dropped before Finish or one whose
  // constructor throws.
  ~Impl() {
    sodium_memzero(expanded.data(), expanded.size());
    sodium_memzero(r.data(), r.size());
    sodium_memzero(&hash, sizeof hash);
  }
};

Ed25519StreamSigner::Ed25519StreamSigner(std::span<const uint8_t> privateKey)
    : impl_(std::make_unique<Impl>()) {
  if (privateKey.size() != kEd25519KeySize)
    throw std::invalid_argument("an Ed25519 private key has 32 bytes, not " +
                                std::to_string(privateKey.size()));
  // A negative result alone means failure: sodium_init returns 1 when the library was already
  // initialised.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  auto pub = Ed25519PublicKey(privateKey);
  std::copy(pub.begin(), pub.end(), impl_->publicKey.begin());
  crypto_hash_sha512(impl_->expanded.data(), privateKey.data(), privateKey.size());
  // The clamping of the scalar in the first half: 248 clears the three lowest bits, 127 clears the
  // top bit and 64 sets the one below it. A last byte of 0x80 thus becomes 0x00, then 0x40.
  impl_->expanded[0] &= 248;
  impl_->expanded[31] &= 127;
  impl_->expanded[31] |= 64;
  crypto_hash_sha512_init(&impl_->hash);
  // Starts r's hash with the prefix, the second half of the expanded key, so the message bytes
  // from Update follow it directly.
  crypto_hash_sha512_update(&impl_->hash, impl_->expanded.data() + 32, 32);
}

Ed25519StreamSigner::~Ed25519StreamSigner() = default;

// Feeds whichever hash the current pass has open, and counts the bytes per pass for the comparison
// in Finish.
void Ed25519StreamSigner::Update(std::span<const uint8_t> bytes) {
  if (impl_->pass > 2) throw std::logic_error("Ed25519 signer already finished");
  crypto_hash_sha512_update(&impl_->hash, bytes.data(), bytes.size());
  (impl_->pass == 1 ? impl_->firstLength : impl_->secondLength) += bytes.size();
}

// Closes the hash of the first pass, derives r and R, and opens the hash for k with R and the
// public key. From here the caller must feed the same message again, in the same order; how it is
// cut into pieces does not matter.
void Ed25519StreamSigner::SecondPass() {
  if (impl_->pass != 1) throw std::logic_error("Ed25519 signer: second pass started twice");
  std::array<uint8_t, 64> h{};
  crypto_hash_sha512_final(&impl_->hash, h.data());
  // Brings the 64-byte hash down to a 32-byte scalar below the group order. The multiplication
  // that follows must not clamp it, since Finish adds this very r into S and R has to match.
  crypto_core_ed25519_scalar_reduce(impl_->r.data(), h.data());
  sodium_memzero(h.data(), h.size());
  // r is reduced and so never zero in practice; zero would make R the identity.
  if (crypto_scalarmult_ed25519_base_noclamp(impl_->R.data(), impl_->r.data()) != 0)
    throw std::runtime_error("Ed25519 signing failed");
  crypto_hash_sha512_init(&impl_->hash);
  crypto_hash_sha512_update(&impl_->hash, impl_->R.data(), impl_->R.size());
  crypto_hash_sha512_update(&impl_->hash, impl_->publicKey.data(), impl_->publicKey.size());
  impl_->pass = 2;
}

std::vector<uint8_t> Ed25519StreamSigner::Finish() {
  if (impl_->pass != 2) throw std::logic_error("Ed25519 signer finished without a second pass");
  // Set before the length check, so a signer that fails it is spent and cannot be finished again.
  impl_->pass = 3;
  if (impl_->firstLength != impl_->secondLength)
    throw std::logic_error("Ed25519 signer: the second pass is not the message of the first");
  std::array<uint8_t, 64> h{};
  crypto_hash_sha512_final(&impl_->hash, h.data());
  std::array<uint8_t, 32> k{}, ka{};
  crypto_core_ed25519_scalar_reduce(k.data(), h.data());
  // The product is taken modulo the group order, as is the sum below, so S comes out in the
  // reduced form that verification expects.
  crypto_core_ed25519_scalar_mul(ka.data(), k.data(), impl_->expanded.data());
  std::vector<uint8_t> sig(kEd25519SignatureSize);
  std::copy(impl_->R.begin(), impl_->R.end(), sig.begin());
  // The signature is R in bytes 0 to 31 and S in bytes 32 to 63.
  crypto_core_ed25519_scalar_add(sig.data() + 32, impl_->r.data(), ka.data());
  // S and k can be computed from public data, so a leftover k * a would reveal both r and the
  // private scalar.
  sodium_memzero(ka.data(), ka.size());
  return sig;
}

}  // namespace hs::crypto
