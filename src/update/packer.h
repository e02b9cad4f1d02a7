// The content builder behind `hotshell pack`: turns a content folder into what the content server
// serves under "<out>/Android/": one versioned bundle file per source file (with its prefix), the
// dependency manifest bundle, the update manifest, the digest file and zip packages.
//
// Every file of the content folder (names beginning with "." excepted) is one asset; its path
// relative to the folder, in lower case, is its source path, so "assets/resources/app.bytes" there
// shadows the packaged asset "App". Audio files (".wav", ".ogg", ".flac", ...) are audio clip
// objects of their bundles, and one that does not decode fails the pack; templates (".prefab") are
// checked and stored typed as templates; every other file is a text asset. The output depends on
// the content alone: a second run with unchanged content writes byte-identical files. Every file is
// read in pieces through one fixed buffer, so packing takes the same memory for content of any
// size; only making a patch holds a file's two versions and the patch in memory, once per job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hs {

struct PackOptions {
  std::filesystem::path contentDir;
  std::filesystem::path outDir;
  std::string version;
  // Each glob (fnmatch, "*" also crosses "/") over source paths makes one zip package of the
  // matched files; a glob that matches nothing is an error.
  std::vector<std::string> zipGlobs;
  // JSON object: source path -> list of source paths it depends on (direct dependencies).
  std::optional<std::filesystem::path> depsFile;
  // The signing key file (Base64 of the 32-byte Ed25519 private key). When it does not exist, a
  // new key pair is generated: the private key there and the public key (the text of the packaged
  // setting "HotfixPublicKey") in the same path with ".pub" appended.
  std::optional<std::filesystem::path> signKey;
  // With a value, the files of older versions go once the new one is in place: every file that a
  // manifest in the output lists and none of the last `keep` versions does (the one packed now is
  // one of them, whatever its place in the order), with the catalogs of the versions dropped.
  // Versions are ordered as version numbers ("1.0.10" after "1.0.9"). Files no manifest lists stay.
  std::optional<size_t> keep;
  // Output folders of earlier packs (at most kMaxPreviousVersions of them). Every file of the new
  // version whose asset one of their newest kMaxPreviousVersions versions holds with other content
  // gets a patch against that file, listed in the manifest's "patches", where the patch is at most
  // `patchRatio` of the file.
  std::vector<std::filesystem::path> previous;
  double patchRatio = 0.6;
  // 12: on compressed content every level makes the same patch; on text 12 is within a fifth of
  // 19's size at 20 to 40 times its speed.
  int patchLevel = 12;
  // The window a patch may use, as clients allow it (a patch made here always applies there).
  unsigned patchWindowLog = 27;
  // Patches made at once (each holds both files in memory); 0: one per core, at most 8.
  unsigned patchJobs = 0;
};

inline constexpr size_t kMaxPreviousVersions = 8;

struct PackResult {
  std::filesystem::path platformDir;  // <out>/Android
  std::string updateJsonName;         // "Update-<v>.json"
  std::string md5TxtName;             // "MD5-<v>.txt"
  std::string digest;                 // the digest file's text
  size_t files = 0;                   // bundle files, the dependency manifest included
  size_t contentFiles = 0;            // files of the content folder
  std::string dependencyManifest;     // the dependency manifest's bundle file
  size_t zips = 0;
  bool generatedKey = false;
  // With `keep`: the versions whose files were dropped, and how many files and bytes went.
  std::vector<std::string> droppedVersions;
  size_t removedFiles = 0;
  uint64_t removedBytes = 0;
  // With `previous`: the versions patched against, the patches written, their bytes and the bytes
  // of the files they stand for.
  std::vector<std::string> previousVersions;
  size_t patches = 0;
  uint64_t patchBytes = 0;
  uint64_t patchedFileBytes = 0;
};

// Throws std::runtime_error (or std::invalid_argument for bad options) with a message that names
// the file or option at fault; nothing is written before the content has been read and checked.
PackResult Pack(const PackOptions& options);

// The suffix a versioned bundle file carries in front of its extension: "-" and the first 16
// lower-case hexadecimal digits of the MD5 of the asset's bytes (17 characters).
std::string VersionSuffix(const std::vector<uint8_t>& content);

// Orders version texts as version numbers: runs of digits compare by value, the rest by bytes.
bool VersionBefore(std::string_view a, std::string_view b);

}  // namespace hs
