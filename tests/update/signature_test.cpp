/*
 * Checks Ed25519 signing and the rule that a downloaded App runs when its signature fits the
 * public key found in the app's resources. The fixture packs a script, signed or not, installs the
 * result in the Loader's root folder as a finished download and calls Loader::Init.
 * VerifyDownloadedApp then tells whether an App was downloaded and is valid, while LoadTrustedApp
 * gives the downloaded text, the packaged copy or nothing. Packing creates the key files on first
 * use, so a key must have been packed with before its public half can be shipped.
 */
#include "update/signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/loader.h"
#include "platform/data/crypto.h"
#include "support/files.h"
#include "support/runtime_fixture.h"
#include "update/packer.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WriteFile;

// Each rejected case changes one thing against the valid one: the last letter of the message, a
// single signature bit, the public key, or the signature being empty. A private key of the wrong
// length throws instead of yielding a signature.
TEST(Ed25519Test, SignsAndVerifies) {
  auto pair = crypto::Ed25519GenerateKeyPair();
  EXPECT_EQ(pair.publicKey, crypto::Ed25519PublicKey(pair.privateKey));
  auto msg = crypto::AsBytes("message");
  auto sig = crypto::Ed25519Sign(pair.privateKey, msg);
  EXPECT_TRUE(crypto::Ed25519Verify(pair.publicKey, msg, sig));
  EXPECT_FALSE(crypto::Ed25519Verify(pair.publicKey, crypto::AsBytes("messagf"), sig));
  auto bad = sig;
  bad[10] ^= 1;
  EXPECT_FALSE(crypto::Ed25519Verify(pair.publicKey, msg, bad));
  EXPECT_FALSE(crypto::Ed25519Verify(crypto::Ed25519GenerateKeyPair().publicKey, msg, sig));
  EXPECT_FALSE(crypto::Ed25519Verify(pair.publicKey, msg, {}));
  EXPECT_THROW(crypto::Ed25519Sign(std::vector<uint8_t>(5), msg), std::invalid_argument);
}

class SignedAppTest : public testing::RuntimeTest {
 protected:
  SignedAppTest() {
    base = rt->persistentDataPath() / "signing";
    WriteFile(base / "content/assets/resources/app.bytes", "downloaded");
    rt->resources().Add("AssetsVersions/Android/AssetsVersion", TextAsset::FromText("v", "1"));
    rt->resources().Add("AssetsConfig",
                        TextAsset::FromText("c", R"(["assets/resources/app.bytes"])"));
  }
  // Packs the content (signed with `key` when given) and installs it as a finished download.
  void Install(std::optional<fs::path> key) {
    PackOptions o;
    o.contentDir = base / "content";
    o.outDir = base / "out";
    o.version = "1";
    o.signKey = key;
    // Output and root folder are both emptied, so a signature or bundle from an earlier Install
    // cannot survive and affect the next check.
    fs::remove_all(base / "out");
    PackResult r = Pack(o);
    fs::remove_all(Loader::rootPath());
    for (auto& e : fs::recursive_directory_iterator(r.platformDir)) {
      if (!e.is_regular_file()) continue;
      // The relative path is appended straight to the root string, which therefore has to end in a
      // separator.
      fs::path to = Loader::rootPath() + fs::relative(e.path(), r.platformDir).string();
      fs::create_directories(to.parent_path());
      fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
    }
    // Comes after the copying, so that the loader starts up with the new files in place.
    Loader::Init();
  }
  // The .pub file must already exist, so call this after an Install with the same key. The suffix
  // is appended, giving project.key.pub, and the added newline checks that white space at the end
  // of the setting is tolerated.
  void ShipPublicKey(const fs::path& privateKeyFile) {
    fs::path pub = privateKeyFile;
    pub += ".pub";
    rt->resources().Add("HotfixPublicKey", TextAsset::FromText("k", ReadFile(pub) + "\n"));
  }
  fs::path base;
};

TEST_F(SignedAppTest, PackGeneratesAKeyPairOnce) {
  fs::path key = base / "keys/project.key";
  Install(key);
  ASSERT_TRUE(fs::exists(key));
  fs::path pub = key;
  pub += ".pub";
  auto priv = AssetSignature::ReadKeyFile(key.string());
  // The .pub file holds just the Base64 text of the public key derived from the private one,
  // without a line end.
  EXPECT_EQ(crypto::Base64Encode(crypto::Ed25519PublicKey(priv)), ReadFile(pub));
  std::string first = ReadFile(key);
  Install(key);
  EXPECT_EQ(ReadFile(key), first) << "an existing key is used, not replaced";
}

// A bare file name has an empty parent path, so the packer must not try to create a folder for it.
TEST_F(SignedAppTest, AKeyNamedWithoutAFolderIsMadeInTheWorkingFolder) {
  const fs::path cwd = fs::current_path();
  fs::create_directories(base / "cwd");
  fs::current_path(base / "cwd");
  EXPECT_NO_THROW(Install(fs::path("bare.key")));
  // The working folder belongs to the whole process and must be restored for later tests.
  // EXPECT_NO_THROW catches a failing Install, so this line is still reached.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(base / "cwd/bare.key"));
  EXPECT_TRUE(fs::exists(base / "cwd/bare.key.pub"));
}

TEST_F(SignedAppTest, OnlyAValidlySignedDownloadedAppRuns) {
  fs::path projectKey = base / "project.key";
  fs::path otherKey = base / "other.key";
  Install(otherKey);  // makes the other key pair
  struct Case {
    const char* what;
    std::optional<fs::path> signWith;
    bool shipKey;
    bool packaged;
    std::optional<std::string> runs;  // text of the App the launch gets
    // Part of the expected rejection text; null means the App must be accepted and no error
    // logged.
    const char* reason;
  } cases[] = {
      {"signed with the project key", projectKey, true, true, "downloaded", nullptr},
      {"unsigned", std::nullopt, true, true, "packaged", "no signature"},
      {"signed with another key", otherKey, true, true, "packaged", "not valid"},
      {"no key setting shipped", projectKey, false, true, "packaged", "HotfixPublicKey"},
      {"unsigned without a packaged App", std::nullopt, true, false, std::nullopt, "no signature"},
  };
  for (auto& c : cases) {
    // The resources last across rounds, so the key and the packaged App of the previous case are
    // taken out first.
    rt->resources().Remove("HotfixPublicKey");
    rt->resources().Remove("app");
    Install(c.signWith);
    // It is the project key that gets shipped, whatever key signed the pack. Its files exist from
    // the first case on, which signs with it, so that case has to stay first.
    if (c.shipKey) ShipPublicKey(projectKey);
    if (c.packaged) rt->resources().Add("app", TextAsset::FromText("app", "packaged"));
    size_t errorsBefore = Errors().size();
    AppCheck check = VerifyDownloadedApp();
    EXPECT_TRUE(check.downloaded) << c.what;
    EXPECT_EQ(check.valid, c.reason == nullptr) << c.what;
    if (c.reason) {
      EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
    Ref<TextAsset> app = LoadTrustedApp();
    EXPECT_EQ(app ? std::optional<std::string>(app->text()) : std::nullopt, c.runs) << c.what;
    // Errors pile up over the rounds, so the difference is compared: a rejected App logs one error
    // across both calls above, not one for each.
    EXPECT_EQ(Errors().size() - errorsBefore, c.reason ? 1u : 0u) << c.what;
  }
}

TEST_F(SignedAppTest, TamperedOrRenamedAppIsRejected) {
  fs::path key = base / "project.key";
  WriteFile(base / "content/assets/resources/other.bytes", "other code");
  Install(key);
  ShipPublicKey(key);
  rt->resources().Add("app", TextAsset::FromText("app", "packaged"));
  // Proves the untouched install is valid, so that the rejections below come from the tampering.
  ASSERT_TRUE(VerifyDownloadedApp().valid);
  // A validly signed other asset put in place of the App's bundle file.
  std::string appFile = Loader::assetBundleMap().at("assets/resources/app.bytes");
  std::string otherFile = Loader::assetBundleMap().at("assets/resources/other.bytes");
  std::string otherBytes = ReadFile(otherFile);
  // Prefix lengths are computed from the path relative to the root, so the two files may have
  // different ones.
  size_t kOther =
      static_cast<size_t>(Loader::BundlePrefixLength(otherFile.substr(Loader::rootPath().size())));
  size_t kApp =
      static_cast<size_t>(Loader::BundlePrefixLength(appFile.substr(Loader::rootPath().size())));
  // The other bundle is placed behind a prefix of the App's length, so it starts where the loader
  // looks for it. Its own signature is genuine; what has to be noticed is that it belongs to a
  // different asset.
  WriteFile(appFile, std::string(kApp, '\0') + otherBytes.substr(kOther));
  EXPECT_FALSE(VerifyDownloadedApp().valid);
  EXPECT_EQ(LoadTrustedApp()->text(), "packaged");
  // One flipped byte in the script.
  Install(key);
  std::string bytes = ReadFile(appFile);
  auto at = bytes.find("downloaded");
  // Stops here if the script text cannot be found in the bundle, as the index below would then be
  // out of range.
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'D';
  WriteFile(appFile, bytes);
  EXPECT_FALSE(VerifyDownloadedApp().valid) << "the bundle checksum or the signature catches it";
}

// With nothing installed the packaged App loads although neither a signature nor a public key
// exists, and no error is logged.
TEST_F(SignedAppTest, APackagedAppNeedsNoSignature) {
  rt->resources().Add("app", TextAsset::FromText("app", "packaged"));
  Loader::Init();
  AppCheck check = VerifyDownloadedApp();
  EXPECT_FALSE(check.downloaded);
  EXPECT_EQ(LoadTrustedApp()->text(), "packaged");
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace hs
