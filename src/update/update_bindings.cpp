#include "update/update_bindings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/script/bind.h"
#include "platform/web/web_request.h"
#include "update/downloader.h"

namespace hs {
namespace {

using script::ScriptDomain;

// Callbacks cross as shared objects: the script may keep what it is handed.
using HttpRequestCallback = std::function<void(std::shared_ptr<HttpRequest>)>;
using WebRequestCallback = std::function<void(std::shared_ptr<WebRequest>)>;
using ProgressCallback = std::function<void(std::string, double)>;

Downloader::CreateHttpRequest AdaptHttp(HttpRequestCallback cb) {
  if (!cb) return nullptr;
  return [cb = std::move(cb)](HttpRequest& request) {
    // The script edits a copy, which then replaces the request.
    auto copy = std::make_shared<HttpRequest>(request);
    cb(copy);
    request = *copy;
  };
}

Downloader::CreateWebRequest AdaptWeb(WebRequestCallback cb) {
  if (!cb) return nullptr;
  return [cb = std::move(cb)](const std::shared_ptr<WebRequest>& request) { cb(request); };
}

}  // namespace

void RegisterUpdateBindings(ScriptDomain& d) {
  d.RegisterProcedure<std::shared_ptr<HttpRequest>>();
  d.RegisterProcedure<std::shared_ptr<WebRequest>>();
  d.RegisterProcedure<std::string, double>();

  d.Class<DownAssetsInfo>("DownAssetsInfo")
      .Constructor<>()
      .Constructor<std::string>()
      .Field("path", &DownAssetsInfo::path)
      .Field("size", &DownAssetsInfo::size)
      .Field("md5", &DownAssetsInfo::md5);
  d.Class<ZipConfig, DownAssetsInfo>("ZipConfig")
      .Constructor<>()
      .Constructor<std::string>()
      .Field("files", &ZipConfig::files);
  d.Class<UpdateConfig>("UpdateConfig")
      .Constructor<>()
      .Field("files", &UpdateConfig::files)
      .Field("zips", &UpdateConfig::zips);
  d.Class<DownloadStatus>("DownloadStatus")
      .Constructor<>()
      .Field("DownloadList", &DownloadStatus::DownloadList)
      .Field("IsDone", &DownloadStatus::IsDone)
      .Field("IsNetworkError", &DownloadStatus::IsNetworkError)
      .Field("Error", &DownloadStatus::Error)
      .Field("TotalFiles", &DownloadStatus::TotalFiles)
      .Field("DownloadedFiles", &DownloadStatus::DownloadedFiles)
      .Field("TotalBytes", &DownloadStatus::TotalBytes)
      .Field("RecordDownloadedBytes", &DownloadStatus::RecordDownloadedBytes)
      .Field("TempDownloadedBytes", &DownloadStatus::TempDownloadedBytes)
      .Field("DownloadSpeed", &DownloadStatus::DownloadSpeed)
      .Property("DownloadedBytes", [](const DownloadStatus& s) { return s.DownloadedBytes(); })
      .Property("Progress", [](const DownloadStatus& s) { return s.Progress(); })
      .Property("Precent", [](const DownloadStatus& s) { return s.Precent(); });

  d.Class<Downloader>("Downloader")
      .Constant("HotfixResourcesRemote", std::string(Downloader::HotfixResourcesRemote))
      .Constant("UpdateJsonName", std::string(Downloader::UpdateJsonName))
      .Constant("MD5TxtName", std::string(Downloader::MD5TxtName))
      .StaticProperty("UpdateMD5", [] { return Downloader::UpdateMD5(); })
      .StaticFunction("SetDownloadAssetsUrl",
                      [](std::string url) { Downloader::SetDownloadAssetsUrl(url); })
      .StaticFunction("GetUpdateConfig",
                      []() -> std::shared_ptr<UpdateConfig> {
                        auto config = Downloader::GetUpdateConfig();
                        if (!config) return nullptr;
                        return std::make_shared<UpdateConfig>(std::move(*config));
                      })
      .StaticFunction("GetFormatSize",
                      [](int64_t size, std::optional<std::string> space) {
                        return Downloader::GetFormatSize(size, space.value_or(""));
                      })
      .StaticFunction("UpdateCatalogs",
                      [](HttpRequestCallback cb, std::optional<std::string> assetsVersion) {
                        return Downloader::UpdateCatalogs(AdaptHttp(std::move(cb)),
                                                          std::move(assetsVersion));
                      })
      .StaticFunction("GetZipConfigs", [] { return Downloader::GetZipConfigs(); })
      .StaticFunction("GetDownloadStatus", [] { return Downloader::GetDownloadStatus(); })
      .StaticFunction(
          "DownloadAssets",
          [](std::shared_ptr<DownloadStatus> status,
             WebRequestCallback cb) -> std::shared_ptr<IEnumerator> {
            return Downloader::DownloadAssets(std::move(status), AdaptWeb(std::move(cb))).Share();
          })
      .StaticFunction("DownloadAssetsConcurrently",
                      [](std::shared_ptr<DownloadStatus> status, WebRequestCallback cb,
                         std::optional<int> maxTransfers) -> std::shared_ptr<IEnumerator> {
                        return Downloader::DownloadAssetsConcurrently(
                                   std::move(status), AdaptWeb(std::move(cb)), maxTransfers)
                            .Share();
                      })
      .StaticFunction("UnZipAllFileAsync",
                      [](std::vector<ZipConfig> zips, ProgressCallback cb) {
                        Downloader::UnzipProgress progress;
                        if (cb) {
                          progress = [cb = std::move(cb)](const std::string& m, double f) {
                            cb(m, f);
                          };
                        }
                        return Downloader::UnZipAllFileAsync(std::move(zips), std::move(progress));
                      })
      .StaticFunction(
          "DeleteAllInvalidAssets",
          [](bool isDeleteZip) { return Downloader::DeleteAllInvalidAssets(isDeleteZip); })
      .StaticFunction("DeleteStaleAssets", [] { return Downloader::DeleteStaleAssets(); });
}

}  // namespace hs
