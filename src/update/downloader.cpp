#include "update/downloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "assets/load_asset_type.h"
#include "assets/loader.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "io/file_ops.h"
#include "net/http.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/web/web_handlers.h"
#include "platform/web/web_request.h"
#include "util/string_extension.h"
#include "util/utility.h"

namespace hs {

namespace {

struct DownloaderState {
  std::optional<std::string> UpdateMD5;
  std::string serverUrl;
  std::string serverAndPlatformUrl;
};

DownloaderState& S() {
  return Runtime::Current().State<DownloaderState>();
}

LoadAssetType Mode() {
  return Runtime::Current().settings().assetMode;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A path for an error text: a NUL would end the text there.
std::string Shown(std::string_view path) {
  std::string out;
  for (char c : path) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

// A relative path as it goes into an address: every byte but the unreserved ones and the "/"
// separators percent-encoded, so names with spaces, "#", "%", "?", "+" or non-ASCII letters reach
// the server as they are on disk.
std::string UrlPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

HttpRequest CatalogRequest(const std::string& name) {
  HttpRequest r;
  r.url = S().serverAndPlatformUrl + UrlPath(name);
  r.timeout = 15;
  r.trytimes = 3;
  r.maxBodyBytes = Runtime::Current().settings().catalogBodyLimit;
  return r;
}

// The temporary file of a transfer, closed on every way out of the routine.
class TempFile {
 public:
  explicit TempFile(const std::string& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "r+b");
    if (!f_) f_ = std::fopen(path.c_str(), "w+b");
    if (!f_) Fail("cannot open");
  }
  ~TempFile() { Close(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int64_t Length() {
    std::error_code ec;
    auto n = std::filesystem::file_size(path_, ec);
    if (ec) Fail("cannot read the length of");
    return static_cast<int64_t>(n);
  }
  void SeekTo(int64_t offset) {
    if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) Fail("cannot seek in");
  }
  // Drops the content: the next bytes start the file anew.
  void Truncate() {
    std::FILE* f = std::freopen(path_.c_str(), "w+b", f_);
    if (!f) {
      f_ = nullptr;
      Fail("cannot truncate");
    }
    f_ = f;
  }
  void Append(const std::vector<uint8_t>& data) {
    if (data.empty()) return;
    if (std::fwrite(data.data(), 1, data.size(), f_) != data.size() || std::fflush(f_) != 0)
      Fail("cannot write");
  }
  void Close() {
    if (f_) {
      std::fclose(f_);
      f_ = nullptr;
    }
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + " the temporary file " + path_ + ": " +
                             std::strerror(errno));
  }
  std::string path_;
  std::FILE* f_ = nullptr;
};

}  // namespace

const std::optional<std::string>& Downloader::UpdateMD5() {
  return S().UpdateMD5;
}

std::string Downloader::serverAndPlatformUrl() {
  return S().serverAndPlatformUrl;
}

void Downloader::SetDownloadAssetsUrl(const std::string& url) {
  auto& s = S();
  switch (Mode()) {
    case LoadAssetType::Release:
      s.serverUrl = FileHelper::FormatDir(url);
      break;
    case LoadAssetType::Debug: {
      std::string local = "file:///" + FileHelper::DataPath(std::string(HotfixResourcesRemote));
      s.serverUrl = FileHelper::FormatDir(local);
      Log::LogInfo("已切换至本地目录模拟下载:" + local);
      break;
    }
    case LoadAssetType::Editor:
      return;
  }
  s.serverAndPlatformUrl = s.serverUrl + "/" + FileHelper::GetPlatformFolder() + "/";
}

std::optional<UpdateConfig> Downloader::GetUpdateConfig() {
  return UpdateManifest::GetUpdateConfig();
}

std::string Downloader::GetFormatSize(int64_t size, std::string_view space) {
  return Utility::GetFormatSize(size, space);
}

std::string Downloader::GetAssetsVersion() {
  return UpdateManifest::GetAssetsVersion();
}
std::string Downloader::GetMD5TxtFileName() {
  return UpdateManifest::GetMD5TxtFileName();
}
std::string Downloader::GetUpdateJsonFileName() {
  return UpdateManifest::GetUpdateJsonFileName();
}
std::string Downloader::GetUpdateJsonFullName() {
  return UpdateManifest::GetUpdateJsonFullName();
}
std::optional<std::string> Downloader::GetUpdateJsonMD5() {
  return UpdateManifest::GetUpdateJsonMD5();
}

Task<HttpResult> Downloader::UpdateCatalogs(CreateHttpRequest createReqCb,
                                            std::optional<std::string> assetsVersion) {
  if (Mode() == LoadAssetType::Editor) {
    S().UpdateMD5 = assetsVersion;
    co_return HttpResult();
  }
  if (!assetsVersion || assetsVersion->empty()) {
    HttpRequest md5Request = CatalogRequest(GetMD5TxtFileName());
    if (createReqCb) createReqCb(md5Request);
    HttpResult digest = co_await Http::Get(std::move(md5Request));
    if (digest.isNetworkError) co_return digest;
    std::string v = digest.text ? digest.text->str() : std::string();
    if (v == GetUpdateJsonMD5()) {
      S().UpdateMD5 = v;
      co_return digest;
    }
  } else if (*assetsVersion == GetUpdateJsonMD5()) {
    S().UpdateMD5 = *assetsVersion;
    co_return HttpResult();
  }

  std::string name = GetUpdateJsonFileName();
  HttpRequest jsonRequest = CatalogRequest(name);
  if (createReqCb) createReqCb(jsonRequest);
  HttpResult result = co_await Http::Get(std::move(jsonRequest));
  if (result.isNetworkError) co_return result;
  // A manifest that does not map would stop every later launch before the script could repair
  // it: it is refused like a failed request, and the stored copy stays.
  UpdateConfig parsed;
  try {
    parsed = UpdateManifest::Parse(result.data ? result.data->view() : std::string_view());
  } catch (const std::exception& e) {
    co_return HttpResult(true, "the update manifest " + name + " does not map: " + e.what(),
                         result.responseCode);
  }
  // Written beside the copy and renamed over it, so a crash mid-write never leaves a manifest
  // that the next launch cannot read.
  std::string full = Loader::rootPath() + name;
  std::string staged = full + ".new";
  Bytes body = result.data ? result.data->bytes() : Bytes();
  co_await FileHelper::CreateOrReplaceFileAsync(staged, std::move(body));
  std::filesystem::rename(staged, full);
  UpdateManifest::SetStored(std::move(parsed));
  S().UpdateMD5 = Lower(StringExtension::GetMD5_16(result.text ? result.text->view() : ""));
  co_return result;
}

std::vector<DownAssetsInfo> Downloader::GetDownAssetsInfos() {
  auto config = GetUpdateConfig();
  if (!config) return {};
  std::string root = Loader::rootPath();
  std::vector<std::string> missingOrder;
  std::map<std::string, DownAssetsInfo> missing;
  std::set<std::string> seen;
  for (const auto& f : config->files) {
    if (!seen.insert(f.path).second)
      throw std::runtime_error("the update manifest lists " + f.path + " twice");
    if (File::Exists(root + f.path)) continue;
    missingOrder.push_back(f.path);
    missing.emplace(f.path, f);
  }
  std::vector<DownAssetsInfo> needed;
  std::set<std::string> neededPaths;
  for (const auto& zip : config->zips) {
    for (const auto& member : zip.files) {
      auto it = missing.find(member);
      if (it == missing.end()) continue;
      if (neededPaths.insert(zip.path).second) needed.push_back(zip);
      missing.erase(it);
    }
  }
  for (const auto& path : missingOrder) {
    auto it = missing.find(path);
    if (it == missing.end() || neededPaths.count(path)) continue;
    neededPaths.insert(path);
    needed.push_back(it->second);
  }
  return needed;
}

std::vector<ZipConfig> Downloader::GetZipConfigs() {
  auto config = GetUpdateConfig();
  if (!config) return {};
  std::string root = Loader::rootPath();
  std::vector<ZipConfig> out;
  for (const auto& zip : config->zips) {
    if (File::Exists(FileHelper::FormatPath(root + zip.path))) out.push_back(zip);
  }
  return out;
}

std::shared_ptr<DownloadStatus> Downloader::GetDownloadStatus() {
  if (Mode() == LoadAssetType::Editor) return nullptr;
  auto list = GetDownAssetsInfos();
  std::string root = Loader::rootPath();
  std::shared_ptr<DownloadStatus> status;
  for (auto& entry : list) {
    std::string target = root + entry.path;
    if (File::Exists(target)) continue;
    if (!status) status = std::make_shared<DownloadStatus>();
    int64_t have = 0;
    std::error_code ec;
    auto tempSize = std::filesystem::file_size(target + ".temp", ec);
    if (!ec) have = static_cast<int64_t>(tempSize);
    status->TotalBytes += have < entry.size ? entry.size - have : 0;
    status->TotalFiles += 1;
    status->DownloadList.push_back(std::move(entry));
  }
  return status;
}

Routine Downloader::DownloadAssets(std::shared_ptr<DownloadStatus> status,
                                   CreateWebRequest createReqCb) {
  // A problem with one entry (a bad path, a file system error) ends the batch as a failed one,
  // so the script learns of it from the status instead of waiting for an IsDone that never comes.
  Routine batch = RunBatch(status, std::move(createReqCb));
  for (;;) {
    std::optional<std::string> error;
    bool more = false;
    try {
      more = batch.MoveNext();
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    if (error) {
      status->IsNetworkError = true;
      status->Error = *error;
      status->IsDone = true;
      co_return;
    }
    if (!more) co_return;
    co_yield batch.Current();
  }
}

Routine Downloader::RunBatch(std::shared_ptr<DownloadStatus> status, CreateWebRequest createReqCb) {
  if (!status || status->DownloadList.empty()) co_return;
  const std::string root = Loader::rootPath();
  const std::vector<DownAssetsInfo> list = status->DownloadList;
  for (const DownAssetsInfo& entry : list) {
    if (!UpdateManifest::IsSafePath(entry.path))
      throw std::runtime_error("bad path in the download list: \"" + Shown(entry.path) +
                               "\" does not name a file inside the root folder");
    const std::string target = root + entry.path;
    if (File::Exists(target)) continue;
    const std::string temp = target + ".temp";
    // A server that rejects the range (416) gets one more request for the whole file.
    bool restarted = false;
    for (;;) {
      std::shared_ptr<WebRequest> request =
          WebRequest::Get(S().serverAndPlatformUrl + UrlPath(entry.path));
      auto handler = std::make_shared<DownloadHandlerStream>();
      request->SetDownloadHandler(handler);
      if (createReqCb) createReqCb(request);

      std::filesystem::path folder = std::filesystem::path(temp).parent_path();
      if (!std::filesystem::is_directory(folder)) FileHelper::CreateDir(folder.string());
      TempFile file(temp);
      int64_t length = file.Length();
      if (length > entry.size) {
        // Longer than the file can be: it is not a prefix of it.
        file.Truncate();
        length = 0;
      }
      if (length < entry.size) {
        file.SeekTo(length);
        request->SetRequestHeader(
            "Range", "bytes=" + std::to_string(length) + "-" + std::to_string(entry.size));
        // The part that is missing, or the whole file when the server ignores the range: a
        // transfer that brings more stops at once.
        handler->SetMaxBytes(static_cast<uint64_t>(entry.size - length),
                             static_cast<uint64_t>(entry.size));
        request->Send();
        int64_t written = 0;
        bool checkedStatus = false;
        bool bodyIsFile = true;
        co_yield nullptr;
        for (;;) {
          bool done = request->isDone();
          std::vector<uint8_t> data = handler->Take();
          if (!data.empty() && !checkedStatus) {
            checkedStatus = true;
            int64_t code = request->responseCode();
            // An error page is not part of the file (file:// has no status).
            bodyIsFile = code == 0 || (code >= 200 && code < 300);
            // A server that ignores ranges sends the whole file: it starts at offset 0.
            if (bodyIsFile && length > 0 && code == 200) {
              file.Truncate();
              length = 0;
            }
          }
          if (!bodyIsFile) data.clear();
          file.Append(data);
          written += static_cast<int64_t>(data.size());
          if (!data.empty()) status->TempDownloadedBytes = written;
          if (done) {
            file.Close();
            break;
          }
          co_yield nullptr;
        }
        co_yield nullptr;
        if (request->result() != WebRequestResult::Success) {
          if (request->responseCode() == 416 && !restarted) {
            restarted = true;
            TempFile(temp).Truncate();
            status->TempDownloadedBytes = 0;
            continue;
          }
          // A server that sends more than the entry holds sends some other file: what this
          // transfer wrote is dropped.
          if (handler->tooLarge())
            std::filesystem::resize_file(temp, static_cast<uintmax_t>(length));
          status->IsNetworkError = true;
          status->Error = request->error() + ": " + Http::UrlForDisplay(request->url());
          request->Release();
          status->IsDone = true;
          co_return;
        }
      } else {
        file.Close();
        co_yield nullptr;
      }

      std::error_code ec;
      auto finalLength = static_cast<int64_t>(std::filesystem::file_size(temp, ec));
      if (ec || finalLength != entry.size) {
        status->IsNetworkError = true;
        status->Error = "incomplete transfer of " + entry.path + ": " +
                        std::to_string(ec ? 0 : finalLength) + " of " + std::to_string(entry.size) +
                        " bytes";
        request->Release();
        status->IsDone = true;
        co_return;
      }
      if (entry.md5) {
        Task<std::optional<std::string>> digest = FileHelper::GetMD5Async(temp);
        co_yield Yield(digest);
        std::optional<std::string> actual = digest.Result();
        if (!actual || Lower(*actual) != Lower(*entry.md5)) {
          std::filesystem::remove(temp, ec);
          status->IsNetworkError = true;
          status->Error = "content of " + entry.path + " does not match its MD5 " + *entry.md5;
          request->Release();
          status->IsDone = true;
          co_return;
        }
      }
      File::Move(temp, target, true);
      status->DownloadedFiles += 1;
      status->RecordDownloadedBytes += status->TempDownloadedBytes;
      status->TempDownloadedBytes = 0;
      request->Release();
      break;
    }
  }
  status->IsDone = true;
}

void Downloader::OnUnzipCallback::OnPostUnzip(ZipUtility::ZipEntry& /*_entry*/) {
  unzipNum += 1;
  if (onUnzip) onUnzip(message, static_cast<double>(unzipNum) / static_cast<double>(zipTotalNum));
}

Task<bool> Downloader::UnZipAllFileAsync(std::vector<ZipConfig> zips, UnzipProgress unzipProgress) {
  if (unzipProgress) unzipProgress("开始解压...", 0);
  std::string root = Loader::rootPath();
  for (const ZipConfig& zip : zips) {
    std::string message = "正在解压" + zip.path;
    if (unzipProgress) unzipProgress(message, 0);
    auto callback = std::make_shared<OnUnzipCallback>(static_cast<int32_t>(zip.files.size()),
                                                      message, unzipProgress);
    bool ok = false;
    try {
      // Read from the file as it is extracted: a package may be larger than the memory at hand.
      // A missing package gives no stream, and so false.
      std::string package = root + zip.path;
      ZipUtility::Stream stream = File::Exists(package) ? zip::OpenFileStream(package) : nullptr;
      ok = co_await ZipUtility::UnzipFileAsync(std::move(stream), FileHelper::ROOT_PATH(),
                                               std::nullopt, callback);
    } catch (const std::exception& e) {
      // A damaged package is a failed extraction, which the script handles, not a crash of it.
      Log::LogError("[Downloader.UnZipAllFileAsync]: " + zip.path + ": " + e.what());
    }
    if (!ok) co_return false;
  }
  if (unzipProgress) unzipProgress("解压完成...", 1);
  co_return true;
}

}  // namespace hs
