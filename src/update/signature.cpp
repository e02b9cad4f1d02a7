/*
 * Builds and signs the message that ties an asset's bytes to its source path, and decides which
 * App script the launch gets. LoadTrustedApp calls VerifyDownloadedApp, which finds the bundle
 * through the Loader's maps and checks its signature with the packaged key; TrustedApp then turns
 * the AppCheck into an asset or falls back. The Loader's maps must be filled before either runs.
 */
#include "update/signature.h"

#include <fstream>
#include <stdexcept>

#include "assets/loader.h"
#include "assets/loader_internal.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/data/crypto.h"

namespace hs {

namespace {

std::string Trim(std::string s) {
  auto ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && ws(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && ws(s[i])) ++i;
  return s.substr(i);
}

// Bad Base64 and a wrong length give the same empty result, so callers cannot tell them apart. 32
// raw bytes are 44 Base64 characters; a text that decodes to 31 or 33 bytes is refused.
std::optional<std::vector<uint8_t>> DecodeKey(const std::string& text) {
  auto key = crypto::Base64Decode(Trim(text));
  if (!key || key->size() != 32) return std::nullopt;
  return key;
}

// The packaged App that a rejected download falls back to.
Ref<TextAsset> PackagedApp(const std::string& sourcePath) {
  // The loader's built-in branch, without its bundle index.
  std::string rel = sourcePath.starts_with("assets/resources/")
                        ? loader_detail::RelativeResourcePath(sourcePath)
                        : std::string("App");
  // Loading from the packaged resources and not through the Loader keeps the rejected bundle from
  // being picked again.
  return Runtime::Current().resources().Load<TextAsset>(rel);
}

}  // namespace

std::vector<uint8_t> AssetSignature::Message(std::string_view sourcePath,
                                             const std::vector<uint8_t>& bytes) {
  constexpr std::string_view tag = "hotshell-asset-signature-v1";
  std::vector<uint8_t> m(tag.begin(), tag.end());
  // The zero bytes part the fields: without them path "ab" with bytes "c" would give the same
  // message as path "a" with bytes "bc".
  m.push_back(0);
  m.insert(m.end(), sourcePath.begin(), sourcePath.end());
  m.push_back(0);
  m.insert(m.end(), bytes.begin(), bytes.end());
  return m;
}

std::vector<uint8_t> AssetSignature::Sign(const std::vector<uint8_t>& privateKey,
                                          std::string_view sourcePath,
                                          const std::vector<uint8_t>& bytes) {
  return crypto::Ed25519Sign(privateKey, Message(sourcePath, bytes));
}

std::vector<uint8_t> AssetSignature::ReadKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the key file '" + path + "'");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto key = DecodeKey(text);
  if (!key) throw std::runtime_error("key file '" + path + "' is not Base64 of a 32-byte key");
  return *key;
}

std::optional<std::vector<uint8_t>> AssetSignature::PackagedPublicKey() {
  Ref<TextAsset> setting =
      Runtime::Current().resources().Load<TextAsset>(std::string(PublicKeySetting));
  if (!setting) return std::nullopt;
  return DecodeKey(setting->text());
}

AppCheck VerifyDownloadedApp() {
  AppCheck check;
  const auto& names = Loader::resourceNameMap();
  auto named = names.find("app");
  if (named == names.end() || named->second.empty()) return check;
  const std::string sourcePath = named->second;
  auto mapped = Loader::assetBundleMap().find(sourcePath);
  if (mapped == Loader::assetBundleMap().end() || mapped->second.empty()) return check;
  // From here on each early return leaves valid false and sets a reason, which TrustedApp logs.
  check.downloaded = true;
  const std::string& full = mapped->second;

  auto key = AssetSignature::PackagedPublicKey();
  if (!key) {
    check.reason = "the packaged resources hold no signing key setting '" +
                   std::string(AssetSignature::PublicKeySetting) + "'";
    return check;
  }
  std::string root = Loader::rootPath();
  // The prefix test comes first because the substr below cuts root.size() characters off, which
  // yields the path under the root only when the full path starts with it.
  if (!full.starts_with(root) || !File::Exists(full)) {
    check.reason = "its bundle file '" + full + "' is missing";
    return check;
  }
  std::optional<Bytes> bytes;
  try {
    bytes = FileHelper::ReadBytes(full, Loader::BundlePrefixLength(full.substr(root.size())));
  } catch (const std::exception& e) {
    check.reason = std::string("its bundle file cannot be read: ") + e.what();
    return check;
  }
  Ref<AssetBundle> bundle = bytes ? AssetBundle::LoadFromMemory(*bytes) : nullptr;
  if (!bundle) {
    check.reason = "its bundle file '" + full + "' is not a valid bundle";
    return check;
  }
  std::string name = bundle->name();
  Ref<TextAsset> app = bundle->LoadAsset<TextAsset>(name);
  Ref<RawBytesAsset> sig =
      bundle->LoadAsset<RawBytesAsset>(name + std::string(AssetSignature::SignatureSuffix));
  std::vector<uint8_t> signature = sig ? sig->bytes() : std::vector<uint8_t>{};
  // Both objects must be loaded before this call, and the text asset is still read below, so it
  // has to outlive the unload.
  bundle->Unload(false);
  // The message to verify is rebuilt with sourcePath from the name map, not the bundle's own name,
  // so a script signed for another path fails here.
  if (!app || !app->bytes()) {
    check.reason = "its bundle holds no text asset '" + name + "'";
  } else if (!sig) {
    check.reason = "it carries no signature";
  } else if (!crypto::Ed25519Verify(*key, AssetSignature::Message(sourcePath, *app->bytes()),
                                    signature)) {
    check.reason = "its signature is not valid for the project's signing key";
  } else {
    check.valid = true;
    app->set_origin(full);
    check.asset = app;
  }
  return check;
}

Ref<TextAsset> LoadTrustedApp() {
  AppCheck check = VerifyDownloadedApp();
  if (!check.downloaded) return Loader::LoadAsset<TextAsset>("App");
  return TrustedApp(check);
}

Ref<TextAsset> TrustedApp(const AppCheck& check) {
  if (check.valid) return check.asset;
  Log::LogError("the downloaded App is not run: " + check.reason +
                "; falling back to the packaged App");
  // at() throws when the map has no "app" entry; a check with downloaded set means
  // VerifyDownloadedApp found one.
  return PackagedApp(Loader::resourceNameMap().at("app"));
}

}  // namespace hs
