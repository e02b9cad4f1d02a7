/*
 * Makes the hot update usable from scripts: the manifest types, the download status and the static
 * operations of Downloader. RegisterUpdateBindings declares the callback signatures first, then
 * the data classes, then Downloader, whose functions take and return those classes. The lambdas in
 * between hold no update logic; they turn nil into an empty value, wrap script callbacks in the
 * function types Downloader expects, and put results into shared objects that a script can hold on
 * to.
 */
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

// The request arrives as a plain reference that the script must not keep, so the callback gets a
// shared copy instead. An empty callback becomes an empty function, not a wrapper, because a
// wrapper would look set to Downloader and throw std::bad_function_call when run.
Downloader::CreateHttpRequest AdaptHttp(HttpRequestCallback cb) {
  if (!cb) return nullptr;
  return [cb = std::move(cb)](HttpRequest& request) {
    // The script edits a copy, which then replaces the request.
    auto copy = std::make_shared<HttpRequest>(request);
    cb(copy);
    // The copy is read back once, right after the callback returns. Edits a script makes later to
    // an object it kept change nothing, and if the callback throws, the request stays as it was.
    request = *copy;
  };
}

// Unlike AdaptHttp this needs no copy: the request is already shared, so the script edits the live
// object and may keep it alive by holding it. The empty callback is passed on as empty for the
// same reason as there.
Downloader::CreateWebRequest AdaptWeb(WebRequestCallback cb) {
  if (!cb) return nullptr;
  return [cb = std::move(cb)](const std::shared_ptr<WebRequest>& request) { cb(request); };
}

}  // namespace

void RegisterUpdateBindings(ScriptDomain& d) {
  // These three argument lists are those of HttpRequestCallback, WebRequestCallback and
  // ProgressCallback. When an alias changes its arguments, its line here has to change with it.
  d.RegisterProcedure<std::shared_ptr<HttpRequest>>();
  d.RegisterProcedure<std::shared_ptr<WebRequest>>();
  d.RegisterProcedure<std::string, double>();

  // Registered ahead of ZipConfig, which names it as its base class.
  d.Class<DownAssetsInfo>(
       "DownAssetsInfo",
       "One file of the update manifest: its path under the root folder, size and MD5.")
      .Constructor<>("A new empty entry.")
      .Constructor<std::string>({"A new entry for `path`.", "path"})
      .Field("path", &DownAssetsInfo::path,
             "Path relative to the root folder (and to the server address).")
      .Field("size", &DownAssetsInfo::size, "Size in bytes.")
      .Field("md5", &DownAssetsInfo::md5, "MD5 digest (hex) of the file.");
  // Naming DownAssetsInfo as the base gives a script the path, size and md5 of a package, so just
  // the member list is bound here.
  d.Class<ZipConfig, DownAssetsInfo>(
       "ZipConfig", "One zip package of the update manifest and the files it holds.")
      .Constructor<>("A new empty package entry.")
      .Constructor<std::string>({"A new package entry for `path`.", "path"})
      .Field("files", &ZipConfig::files, "The member files of the package.");
  d.Class<UpdateConfig>("UpdateConfig",
                        "The update manifest: the files and the zip packages of an assets version.")
      .Constructor<>("A new empty manifest.")
      .Field("files", &UpdateConfig::files, "The files (DownAssetsInfo).")
      .Field("zips", &UpdateConfig::zips, "The packages (ZipConfig).");
  // The counters are bound as fields, while the last three entries are getters that call the
  // method on each read and so follow the counters. With 600 recorded and 150 temporary bytes of
  // 1000, DownloadedBytes is 750 and Progress 0.75; if 1 of 4 files is finished at that moment,
  // Precent is 0.25.
  d.Class<DownloadStatus>(
       "DownloadStatus",
       "The state of one download batch, shared by the running routine and whoever watches it.")
      .Constructor<>("A new empty status.")
      .Field("DownloadList", &DownloadStatus::DownloadList, "The entries this batch fetches.")
      .Field("IsDone", &DownloadStatus::IsDone, "True once the batch has fetched every entry.")
      .Field("IsNetworkError", &DownloadStatus::IsNetworkError,
             "True when the batch stopped on a failed transfer.")
      .Field("Error", &DownloadStatus::Error, "The failure text, \"\" when none.")
      .Field("TotalFiles", &DownloadStatus::TotalFiles, "Number of files of the batch.")
      .Field("DownloadedFiles", &DownloadStatus::DownloadedFiles, "Files fetched so far.")
      .Field("TotalBytes", &DownloadStatus::TotalBytes,
             "Bytes the batch has to fetch (only those missing when it was made).")
      .Field("RecordDownloadedBytes", &DownloadStatus::RecordDownloadedBytes,
             "Bytes received by the finished transfers of this batch.")
      .Field("TempDownloadedBytes", &DownloadStatus::TempDownloadedBytes,
             "Bytes received so far by the entries in progress, over all their requests.")
      .Field("DownloadSpeed", &DownloadStatus::DownloadSpeed,
             "Free for the caller; no shell operation writes it.")
      .Property(
          "DownloadedBytes", [](const DownloadStatus& s) { return s.DownloadedBytes(); },
          "RecordDownloadedBytes + TempDownloadedBytes.")
      .Property(
          "Progress", [](const DownloadStatus& s) { return s.Progress(); },
          "DownloadedBytes / TotalBytes, from 0 to 1 over the batch.")
      .Property(
          "Precent", [](const DownloadStatus& s) { return s.Precent(); },
          "DownloadedFiles / TotalFiles.");

  // No constructor is bound, since everything here is static. UpdateMD5 is a property and not a
  // constant because UpdateCatalogs changes it while the program runs; the names above it are
  // fixed and are copied into strings once, at registration.
  d.Class<Downloader>("Downloader",
                      "The hot update: content server address, catalog update, resumable download "
                      "batches, package extraction and clean-up of the root folder.")
      .Constant("HotfixResourcesRemote", std::string(Downloader::HotfixResourcesRemote),
                "\"HotfixResourcesRemote\": the folder in the persistent data folder that Debug "
                "mode downloads from.")
      .Constant("UpdateJsonName", std::string(Downloader::UpdateJsonName),
                "\"Update.json\": the update manifest's name before versioning.")
      .Constant("MD5TxtName", std::string(Downloader::MD5TxtName),
                "\"MD5.txt\": the digest file's name before versioning.")
      .StaticProperty(
          "UpdateMD5", [] { return Downloader::UpdateMD5(); },
          "Digest of the update manifest the client holds, set by UpdateCatalogs; nil until then.")
      .StaticFunction("SetDownloadAssetsUrl",
                      [](std::string url) { Downloader::SetDownloadAssetsUrl(url); },
                      {"Sets the content server address every server file is relative to (its "
                       "platform folder appended); Debug mode uses the local HotfixResourcesRemote "
                       "folder instead and Editor mode none.",
                       "url"})
      .StaticFunction(
          "GetUpdateConfig",
          []() -> std::shared_ptr<UpdateConfig> {
            auto config = Downloader::GetUpdateConfig();
            // A null pointer stands for the missing manifest, so a script has to test the result
            // before it reads files or zips. Otherwise the value is moved into a shared object
            // that outlives this call.
            if (!config) return nullptr;
            return std::make_shared<UpdateConfig>(std::move(*config));
          },
          "The stored update manifest, or nil when there is none.")
      .StaticFunction(
          "GetFormatSize",
          [](int64_t size, std::optional<std::string> space) {
            // A script may leave out `space`; nil then becomes the empty string, so Downloader
            // gets a string either way.
            return Downloader::GetFormatSize(size, space.value_or(""));
          },
          {"`size` bytes as a short text with its unit (as Http.GetFormatSize).", "size, space"})
      .StaticFunction(
          "UpdateCatalogs",
          [](HttpRequestCallback cb, std::optional<std::string> assetsVersion) {
            // Both arguments are optional for the script. A nil callback reaches Downloader as an
            // empty function, and a nil version stays an empty optional, so what it means is
            // decided there and not here.
            return Downloader::UpdateCatalogs(AdaptHttp(std::move(cb)), std::move(assetsVersion));
          },
          {"A task of the HttpResult of the catalog update: fetches the digest file "
           "(MD5-<version>.txt) and, when it differs from the stored manifest's, the update "
           "manifest, which it stores; createRequest(request) may change each HttpRequest first. A "
           "failed result leaves UpdateMD5 and the manifest as they were.",
           "createRequest, assetsVersion"})
      .StaticFunction(
          "GetZipConfigs", [] { return Downloader::GetZipConfigs(); },
          "The packages of the stored manifest whose files are on disk, in manifest order.")
      .StaticFunction(
          "GetDownloadStatus", [] { return Downloader::GetDownloadStatus(); },
          "A new batch of the manifest's files that are not on disk yet, or nil when nothing is to "
          "be fetched (and in Editor mode).")
      .StaticFunction(
          "DownloadAssets",
          [](std::shared_ptr<DownloadStatus> status,
             WebRequestCallback cb) -> std::shared_ptr<IEnumerator> {
            // Share turns the returned routine into the shared IEnumerator the script passes to
            // StartCoroutine. Moving the status gives up just this lambda's reference: the
            // script's own one points to the same object, which is how it can watch progress while
            // the routine runs.
            return Downloader::DownloadAssets(std::move(status), AdaptWeb(std::move(cb))).Share();
          },
          {"A routine for StartCoroutine that fetches the batch's files one by one, resuming each "
           "from its .temp file with a byte range; createRequest(request) may change each "
           "WebRequest before it is sent (reconnects too: a transfer whose connection breaks off "
           "asks again for the rest, after 1, 2, 4, 8 s, until its file has not grown for 180 "
           "s). The status shows progress and errors.",
           "status, createRequest"})
      .StaticFunction(
          "DownloadAssetsConcurrently",
          [](std::shared_ptr<DownloadStatus> status, WebRequestCallback cb,
             std::optional<int> maxTransfers) -> std::shared_ptr<IEnumerator> {
            // maxTransfers is handed on unchecked, nil included; the default and the range given
            // in the description are applied by Downloader, so a change to them there needs the
            // text below changed too.
            return Downloader::DownloadAssetsConcurrently(std::move(status),
                                                          AdaptWeb(std::move(cb)), maxTransfers)
                .Share();
          },
          {"A routine of the same shape as DownloadAssets that keeps up to maxTransfers (nil: 8; "
           "1 to 64, else it raises) transfers at once, not paced by frames: each finished "
           "transfer "
           "starts the next entry. The status fields sum the transfers in flight; after a failed "
           "transfer no new entry starts, the running ones end and the status reports the first "
           "failure.",
           "status, createRequest, maxTransfers"})
      .StaticFunction("UnZipAllFileAsync",
                      [](std::vector<ZipConfig> zips, ProgressCallback cb) {
                        // Stays empty when the script gives no callback, so that no wrapper around
                        // an empty function is ever called. Otherwise the wrapper owns the
                        // callback and passes it the message by value, so the script's string does
                        // not depend on the one the extraction holds.
                        Downloader::UnzipProgress progress;
                        if (cb) {
                          progress = [cb = std::move(cb)](const std::string& m, double f) {
                            cb(m, f);
                          };
                        }
                        // The package list came in by value and moves into the task, which
                        // therefore does not depend on the script's list while it extracts.
                        return Downloader::UnZipAllFileAsync(std::move(zips), std::move(progress));
                      },
                      {"A task that extracts the packages under the persistent data folder, "
                       "calling progress(message, fraction); its value is true when all succeeded.",
                       "zips, progress"})
      .StaticFunction(
          "DeleteAllInvalidAssets",
          [](bool isDeleteZip) { return Downloader::DeleteAllInvalidAssets(isDeleteZip); },
          {"Deletes the root folder's files the stored manifest does not list (package files too "
           "when isDeleteZip); returns the bytes deleted.",
           "isDeleteZip"})
      .StaticFunction(
          "DeleteStaleAssets", [] { return Downloader::DeleteStaleAssets(); },
          "Deletes every file of the root folder tree that the manifest neither lists nor is "
          "(package members and .temp files of listed files stay), and the folders left empty; "
          "returns the bytes deleted (0 without a manifest).");
}

}  // namespace hs
