// Signed downloaded code: the hotfix script "App" served from a downloaded bundle runs only with a
// valid Ed25519 signature made with the project's signing key (`hotshell pack --sign-key`).
//
// The packer stores the signature in the asset's own bundle as a raw-bytes object named after the
// asset with ".sig" appended. It signs the source path together with the bytes, so a signed asset
// cannot be passed off under another path. The public key ships in the packaged resources as the
// setting "HotfixPublicKey" (a text asset: Base64 of the 32-byte key), not in the code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/text_asset.h"
#include "platform/core/object.h"
#include "platform/data/crypto.h"

namespace hs {

class AssetSignature {
 public:
  static constexpr std::string_view PublicKeySetting = "HotfixPublicKey";
  static constexpr std::string_view SignatureSuffix = ".sig";

  // What is signed for the asset at `sourcePath`.
  static std::vector<uint8_t> Message(std::string_view sourcePath,
                                      const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> Sign(const std::vector<uint8_t>& privateKey,
                                   std::string_view sourcePath, const std::vector<uint8_t>& bytes);

  // Key files: Base64 text of the raw key (surrounding white space ignored). Reading throws with
  // the path when the file is missing or not a 32-byte key.
  static std::vector<uint8_t> ReadKeyFile(const std::string& path);
  // The packaged public key; none when the setting is absent or not a 32-byte key.
  static std::optional<std::vector<uint8_t>> PackagedPublicKey();
};

// Sign for an asset too large to hold, read twice: Update with all of its bytes, SecondPass,
// Update with all of them again, Finish. The signature is the one Sign makes.
class AssetSigner {
 public:
  AssetSigner(const std::vector<uint8_t>& privateKey, std::string_view sourcePath);
  void Update(std::span<const uint8_t> bytes) { signer_.Update(bytes); }
  void SecondPass();
  std::vector<uint8_t> Finish() { return signer_.Finish(); }

 private:
  std::vector<uint8_t> head_;  // what the message has in front of the asset's bytes
  crypto::Ed25519StreamSigner signer_;
};

// The outcome of checking the hotfix script the launch is about to run.
struct AppCheck {
  bool downloaded = false;  // "App" resolves to a downloaded bundle
  bool valid = false;       // downloaded and validly signed
  std::string reason;       // why a downloaded App was rejected
  Ref<TextAsset> asset;     // the verified downloaded App (when valid)
};

// Checks the downloaded "App" (after Loader::Init). Reads its bundle once and hands back the very
// bytes it verified, so nothing can change between check and use.
AppCheck VerifyDownloadedApp();

// What the launch should run: the downloaded App when it is validly signed; otherwise (after an
// error line saying why, for a downloaded one) the packaged App; none when there is neither.
Ref<TextAsset> LoadTrustedApp();
// The same for a downloaded App already checked (`check.downloaded`).
Ref<TextAsset> TrustedApp(const AppCheck& check);

}  // namespace hs
