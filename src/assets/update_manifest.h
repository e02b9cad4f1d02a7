// The update manifest: the records it is read into, and the names and the stored copy of it in the
// root folder. It sits here rather than with the downloader because the loader reads it too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/json_mapper.h"

namespace hs {

struct DownAssetsInfo {
  DownAssetsInfo() = default;
  explicit DownAssetsInfo(std::string p) : path(std::move(p)) {}

  std::string path;
  int64_t size = 0;
  // Lower-case 32-digit MD5 of the file, written by `hotshell pack`; manifests without it stay
  // valid and their files are checked by length only.
  std::optional<std::string> md5;
};
HS_JSON_FIELDS(DownAssetsInfo, path, size, md5)

struct ZipConfig : DownAssetsInfo {
  ZipConfig() = default;
  explicit ZipConfig(std::string p) : DownAssetsInfo(std::move(p)) {}
  std::vector<std::string> files;
};
inline auto HsJsonFields(const ZipConfig*) {
  return std::tuple{JsonField<ZipConfig, std::string>{"path", &ZipConfig::path},
                    JsonField<ZipConfig, int64_t>{"size", &ZipConfig::size},
                    JsonField<ZipConfig, std::optional<std::string>>{"md5", &ZipConfig::md5},
                    JsonField{"files", &ZipConfig::files}};
}

// A file of the manifest that a client holding an earlier version of the asset can make from that
// version and a patch (a zstd frame with the old file as its prefix). Clients that know nothing of
// patches read past the manifest's "patches" member and fetch whole files.
struct PatchInfo {
  std::string path;    // the new file, as listed in `files`
  std::string oldMd5;  // lower-case MD5 of the earlier file the patch applies to
  int64_t oldSize = 0;
  std::string patch;  // the patch file, relative to the platform folder
  int64_t patchSize = 0;
  std::string md5;  // the new file's MD5, as listed in `files`
};
HS_JSON_FIELDS(PatchInfo, path, oldMd5, oldSize, patch, patchSize, md5)

struct UpdateConfig {
  std::vector<DownAssetsInfo> files;
  std::vector<ZipConfig> zips;
  std::vector<PatchInfo> patches;
};
HS_JSON_FIELDS(UpdateConfig, files, zips, patches)

class UpdateManifest {
 public:
  static constexpr std::string_view UpdateJsonName = "Update.json";
  static constexpr std::string_view MD5TxtName = "MD5.txt";

  // The assets version packaged with the application ("AssetsVersions/Android/AssetsVersion"),
  // exactly as stored; empty (with a warning) when the build has none.
  static std::string GetAssetsVersion();
  static std::string GetMD5TxtFileName();
  static std::string GetUpdateJsonFileName();
  // Loader::rootPath() + GetUpdateJsonFileName().
  static std::string GetUpdateJsonFullName();
  // GetMD5_16 of the stored copy's text, lower case; none without a copy.
  static std::optional<std::string> GetUpdateJsonMD5();
  // A record of the stored copy of its own; none without a copy. Text that does not map throws
  // JsonError.
  static std::optional<UpdateConfig> GetUpdateConfig();
  // The stored copy as mapped once and shared by the loader, the download list and the clean-ups:
  // it is mapped again only when the file is another one than the one mapped (its device, inode,
  // size, modification or change time differ), so it is never stale. Null without a copy; text
  // that does not map throws JsonError.
  static std::shared_ptr<const UpdateConfig> Stored();
  // The manifest just stored as the copy (its record mapped from the very bytes written), so that
  // the next reader does not map it again.
  static void SetStored(UpdateConfig config);
  // GetUpdateConfig for the loader's set-up, which must not fail on a damaged copy: one that does
  // not map is moved aside (its name + ".bad") with one error line and reads as none, so the
  // packaged resources serve and the next catalog update fetches the manifest again.
  static std::shared_ptr<const UpdateConfig> GetUpdateConfigOrSetAside();
  // Maps manifest text and drops the entries whose path leaves the root folder.
  static UpdateConfig Parse(std::string_view text);
  // False for an absolute path, a drive or backslash path, one with a ".." segment or a NUL, and
  // one that names a folder (ending in "/" or ".").
  static bool IsSafePath(std::string_view path);
  // The asset of a versioned file path: the path without its version suffix, "-" and 16
  // lower-case hexadecimal digits in front of the extension ("ui/main.bundle" of
  // "ui/main-0123456789abcdef.bundle"); none for a path without one.
  static std::optional<std::string> AssetOfVersionedPath(std::string_view path);
  static constexpr size_t kVersionSuffixLength = 17;
};

}  // namespace hs
