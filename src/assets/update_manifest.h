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

struct UpdateConfig {
  std::vector<DownAssetsInfo> files;
  std::vector<ZipConfig> zips;
};
HS_JSON_FIELDS(UpdateConfig, files, zips)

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
};

}  // namespace hs
