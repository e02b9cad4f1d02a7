// The hot update: server address, catalog update, resumable download batches, package extraction
// and clean-up of the root folder. All members are class-level; the state lives in the Runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/update_manifest.h"
#include "io/zip_utility.h"
#include "net/http_request.h"
#include "net/http_result.h"
#include "platform/core/routine.h"
#include "platform/core/task.h"
#include "update/download_status.h"

namespace hs {

class WebRequest;

class Downloader {
 public:
  static constexpr std::string_view HotfixResourcesRemote = "HotfixResourcesRemote";
  static constexpr std::string_view UpdateJsonName = UpdateManifest::UpdateJsonName;
  static constexpr std::string_view MD5TxtName = UpdateManifest::MD5TxtName;

  using CreateHttpRequest = std::function<void(HttpRequest&)>;
  using CreateWebRequest = std::function<void(const std::shared_ptr<WebRequest>&)>;
  using UnzipProgress = std::function<void(const std::string&, double)>;

  class OnUnzipCallback : public ZipUtility::UnzipCallback {
   public:
    OnUnzipCallback(int32_t totalNum, std::string msg, UnzipProgress cb)
        : message(std::move(msg)), zipTotalNum(totalNum), onUnzip(std::move(cb)) {}
    void OnPostUnzip(ZipUtility::ZipEntry& _entry) override;
    // Packages of tools that write no folder entries extract all the same.
    bool MakesMissingFolders() const override { return true; }

   private:
    std::string message;
    int32_t unzipNum = 0;
    int32_t zipTotalNum = 0;
    UnzipProgress onUnzip;
  };

  static const std::optional<std::string>& UpdateMD5();
  static void SetDownloadAssetsUrl(const std::string& url);
  static std::optional<UpdateConfig> GetUpdateConfig();
  static std::string GetFormatSize(int64_t size, std::string_view space);

  static Task<HttpResult> UpdateCatalogs(CreateHttpRequest createReqCb,
                                         std::optional<std::string> assetsVersion);
  static std::vector<ZipConfig> GetZipConfigs();

  // Null when nothing is to be fetched.
  static std::shared_ptr<DownloadStatus> GetDownloadStatus();
  static Routine DownloadAssets(std::shared_ptr<DownloadStatus> status,
                                CreateWebRequest createReqCb);

  // The same batch with up to `maxTransfers` transfers at once (none: kDefaultTransfers; more than
  // kMaxTransfers, or fewer than 1, is refused with std::invalid_argument). Each finished transfer
  // starts the next entry from its completion on the main thread, not a frame later; the routine
  // ends in the first frame after the batch. A failed transfer starts no more entries and lets the
  // running ones end before the batch is done with the first failure.
  static constexpr int kDefaultTransfers = 8;
  static constexpr int kMaxTransfers = 64;
  static Routine DownloadAssetsConcurrently(std::shared_ptr<DownloadStatus> status,
                                            CreateWebRequest createReqCb,
                                            std::optional<int> maxTransfers = std::nullopt);

  static Task<bool> UnZipAllFileAsync(std::vector<ZipConfig> zips, UnzipProgress unzipProgress);
  static int64_t DeleteAllInvalidAssets(bool isDeleteZip);
  // The same rule over the whole root folder tree: deletes every regular file that the manifest
  // neither lists (files, packages, package members, the temporary file of a listed file) nor is,
  // and the folders this leaves empty. Links are neither followed nor deleted. Returns the bytes
  // deleted; 0 without a manifest.
  static int64_t DeleteStaleAssets();

  // The address every server file is relative to; empty before SetDownloadAssetsUrl.
  static std::string serverAndPlatformUrl();

 private:
  static std::string GetAssetsVersion();
  static std::string GetMD5TxtFileName();
  static std::string GetUpdateJsonFileName();
  static std::string GetUpdateJsonFullName();
  static std::optional<std::string> GetUpdateJsonMD5();
  static std::vector<DownAssetsInfo> GetDownAssetsInfos();
  // DownloadAssets without its guard: a per-entry problem leaves it as an error.
  static Routine RunBatch(std::shared_ptr<DownloadStatus> status, CreateWebRequest createReqCb);
  static Routine RunConcurrently(std::shared_ptr<DownloadStatus> status,
                                 CreateWebRequest createReqCb, size_t maxTransfers);
};

}  // namespace hs
