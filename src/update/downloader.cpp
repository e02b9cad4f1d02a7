#include "update/downloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "assets/load_asset_type.h"
#include "assets/loader.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "net/http.h"
#include "platform/archive/zstd_patch.h"
#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/data/crypto.h"
#include "platform/web/web_handlers.h"
#include "platform/web/web_request.h"
#include "update/batch_progress.h"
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

constexpr std::string_view kNoServerAddress =
    "no content server address: call Downloader.SetDownloadAssetsUrl(url) before UpdateCatalogs";

// Without SetDownloadAssetsUrl a catalog address is the bare file name, which the resolver reports
// as an unknown host; a callback that gave the request an address of its own still goes out.
bool HasNoServer(const HttpRequest& r, const std::string& name) {
  return S().serverAndPlatformUrl.empty() && r.url == UrlPath(name);
}

HttpRequest CatalogRequest(const std::string& name) {
  HttpRequest r;
  r.url = S().serverAndPlatformUrl + UrlPath(name);
  r.timeout = 15;
  r.trytimes = 3;
  r.maxBodyBytes = Runtime::Current().settings().catalogBodyLimit;
  return r;
}

// The target of an entry; a path that leaves the root folder is refused.
std::string EntryTarget(const std::string& root, const DownAssetsInfo& entry) {
  if (!UpdateManifest::IsSafePath(entry.path))
    throw std::runtime_error("bad path in the download list: \"" + Shown(entry.path) +
                             "\" does not name a file inside the root folder");
  return root + entry.path;
}

// Why a finished temporary file is not the entry: its length, or its digest when the manifest
// gives one (a file that does not match is deleted). None when it is.
std::optional<std::string> CheckLength(const std::string& temp, const DownAssetsInfo& entry) {
  std::error_code ec;
  auto length = static_cast<int64_t>(std::filesystem::file_size(temp, ec));
  if (!ec && length == entry.size) return std::nullopt;
  return "incomplete transfer of " + entry.path + ": " + std::to_string(ec ? 0 : length) + " of " +
         std::to_string(entry.size) + " bytes";
}
std::optional<std::string> CheckDigest(const std::string& temp, const DownAssetsInfo& entry,
                                       const std::optional<std::string>& actual) {
  if (actual && Lower(*actual) == Lower(*entry.md5)) return std::nullopt;
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  return "content of " + entry.path + " does not match its MD5 " + *entry.md5;
}

// The digest of a finished temporary file, when the manifest gives one and the length is right.
std::optional<Task<std::optional<std::string>>> StartDigest(const std::string& temp,
                                                            const DownAssetsInfo& entry) {
  if (!entry.md5 || CheckLength(temp, entry)) return std::nullopt;
  return FileHelper::GetMD5Async(temp);
}

// Opens the temporary file (its folder made first) and returns its length. A file longer than the
// entry is not a prefix of it and starts again.
int64_t OpenTemp(DownloadHandlerFile& handler, const DownAssetsInfo& entry) {
  const std::string& temp = handler.path();
  std::filesystem::path folder = std::filesystem::path(temp).parent_path();
  if (!std::filesystem::is_directory(folder)) FileHelper::CreateDir(folder.string());
  try {
    auto length = static_cast<int64_t>(handler.Open());
    if (length > entry.size) {
      handler.Truncate();
      length = 0;
    }
    return length;
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot open the temporary file " + temp + ": " + e.code().message());
  }
}

// Sends the request for the bytes the temporary file lacks (`length` of them are there).
void SendRange(WebRequest& request, DownloadHandlerFile& handler, const DownAssetsInfo& entry,
               int64_t length) {
  handler.SetOffset(static_cast<uint64_t>(length));
  // The part that is missing, or the whole file when the server ignores the range: a transfer
  // that brings more stops at once.
  handler.SetMaxBytes(static_cast<uint64_t>(entry.size - length),
                      static_cast<uint64_t>(entry.size));
  request.SetRequestHeader("Range",
                           "bytes=" + std::to_string(length) + "-" + std::to_string(entry.size));
  request.Send();
}

// A write into the temporary file that failed is a file system error, not a failed transfer.
void ThrowIfWriteFailed(const DownloadHandlerFile& handler) {
  std::string why = handler.writeError();
  if (!why.empty())
    throw std::runtime_error("cannot write the temporary file " + handler.path() + ": " + why);
}

std::string TransferError(const WebRequest& request) {
  return request.error() + ": " + Http::UrlForDisplay(request.url());
}

std::string WaitText(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", s);
  return text;
}

// The length of a file; 0 when it cannot be read.
int64_t LengthOf(const std::string& path) {
  std::error_code ec;
  auto length = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(length);
}

// Patches ---------------------------------------------------------------------------------------

// The earlier versions, in the root folder, of the entries of `list` that the manifest has patches
// for: a file of the same asset (its name without the version suffix) whose size is the patch's
// earlier size, not larger than the window a patch may use. Each folder is listed once.
std::map<std::string, PatchPlan> PlanPatches(const std::string& root, const UpdateConfig& config,
                                             const std::vector<DownAssetsInfo>& list) {
  std::map<std::string, PatchPlan> plans;
  const RuntimeSettings& settings = Runtime::Current().settings();
  if (!settings.downloadPatches || config.patches.empty()) return plans;
  const int64_t limit = int64_t{1} << std::min(settings.patchWindowLog, 31u);
  std::map<std::string_view, std::vector<const PatchInfo*>> byPath;
  for (const PatchInfo& p : config.patches) byPath[p.path].push_back(&p);
  // Folder (relative, "" or ending in "/") -> asset -> the files of it there.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> folders;
  auto filesOf = [&](const std::string& folder) -> auto& {
    auto [it, fresh] = folders.try_emplace(folder);
    if (!fresh) return it->second;
    std::error_code ec;
    for (std::filesystem::directory_iterator d(root + folder, ec), end; !ec && d != end;
         d.increment(ec)) {
      if (!d->is_regular_file(ec)) continue;
      std::string rel = folder + d->path().filename().string();
      if (auto asset = UpdateManifest::AssetOfVersionedPath(rel))
        it->second[*asset].push_back(std::move(rel));
    }
    return it->second;
  };
  for (const DownAssetsInfo& entry : list) {
    auto patches = byPath.find(entry.path);
    if (patches == byPath.end() || !entry.md5 || entry.size > limit) continue;
    auto asset = UpdateManifest::AssetOfVersionedPath(entry.path);
    if (!asset) continue;
    const size_t slash = entry.path.rfind('/');
    const auto& files = filesOf(slash == std::string::npos ? "" : entry.path.substr(0, slash + 1));
    auto candidates = files.find(*asset);
    if (candidates == files.end()) continue;
    std::optional<PatchPlan> best;
    for (const PatchInfo* p : patches->second) {
      if (Lower(p->md5) != Lower(*entry.md5) || p->oldSize > limit || p->patchSize >= entry.size ||
          (best && best->info.patchSize <= p->patchSize))
        continue;
      for (const std::string& rel : candidates->second) {
        if (rel == entry.path || LengthOf(root + rel) != p->oldSize) continue;
        best = PatchPlan{*p, root + rel};
        break;
      }
    }
    if (best) plans.emplace(entry.path, std::move(*best));
  }
  return plans;
}

// The file at `path`, which must be `size` bytes long.
Bytes ReadExactly(const std::string& path, int64_t size, const char* what) {
  std::ifstream in(path, std::ios::binary);
  Bytes b(static_cast<size_t>(size));
  if (in) in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!in || LengthOf(path) != size)
    throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
  return b;
}

std::string Md5Of(std::span<const uint8_t> bytes) {
  return crypto::ToHex(crypto::Md5Digest(bytes));
}

// Makes the entry's file from its earlier version and the fetched patch into `out` (the entry's
// temporary file), written only once it is known to be the entry; why not, when it cannot. Runs
// on a worker.
std::optional<std::string> ApplyPatchFile(const PatchPlan& plan, const std::string& patchFile,
                                          const DownAssetsInfo& entry, const std::string& out,
                                          unsigned windowLog) {
  try {
    const Bytes old = ReadExactly(plan.oldFile, plan.info.oldSize, "earlier file");
    if (Md5Of(old) != Lower(plan.info.oldMd5))
      return "the earlier file " + plan.oldFile + " does not match the patch's MD5 " +
             plan.info.oldMd5;
    const Bytes patch = ReadExactly(patchFile, plan.info.patchSize, "patch");
    const Bytes made = zstd_patch::Apply(old, patch, static_cast<size_t>(entry.size), windowLog);
    if (Md5Of(made) != Lower(*entry.md5))
      return "the patched file does not match its MD5 " + *entry.md5;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(made.data()),
               static_cast<std::streamsize>(made.size()));
    if (!file.flush()) {
      file.close();
      std::error_code ec;
      std::filesystem::remove(out, ec);
      return "cannot write " + out;
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

Task<std::optional<std::string>> ApplyPatchAsync(PatchPlan plan, std::string patchFile,
                                                 DownAssetsInfo entry, std::string out) {
  const unsigned windowLog = Runtime::Current().settings().patchWindowLog;
  auto work = [&] { return ApplyPatchFile(plan, patchFile, entry, out, windowLog); };
  co_return co_await RunOnWorker(work);
}

// Where a patch is fetched to: its place in the root folder, as a temporary file.
std::string PatchTemp(const PatchPlan& plan) {
  return Loader::rootPath() + plan.info.patch + ".temp";
}

// The patch of an entry as a file of the server, fetched like one.
DownAssetsInfo PatchEntry(const PatchPlan& plan) {
  DownAssetsInfo e(plan.info.patch);
  e.size = plan.info.patchSize;
  return e;
}

// An entry that gives up its patch: one info line, the patch's temporary file goes, and the bytes
// still counted for the patch make way for the whole file's.
void GiveUpPatch(DownloadStatus& status, const PatchPlan& plan, const DownAssetsInfo& entry,
                 int64_t patchReceived, const std::string& temp, const std::string& why) {
  Log::LogInfo("[Downloader] " + plan.info.path + ": not patched (" + why +
               "); fetching the whole file");
  std::error_code ec;
  std::filesystem::remove(PatchTemp(plan), ec);
  status.TotalBytes -= std::max<int64_t>(0, plan.countedBytes - patchReceived);
  status.TotalBytes += std::max<int64_t>(0, entry.size - LengthOf(temp));
}

// How an entry goes on after its transfer lost the connection: a new request for the bytes the
// temporary file lacks, after a wait, while the entry has gone less than the budget without its
// temporary file growing past its longest length. A transfer that made it grow starts the budget
// and the waits again, so a server that resets every few megabytes still completes the entry
// however large it is, and one that restarts the file each time (200 to the range) runs out. An
// error status, a refused body or a write error is the entry's outcome at once.
class Reconnects {
 public:
  using Clock = Dispatcher::Clock;

  // After a failed transfer that left the temporary file `length` bytes long: the wait before the
  // next request, or none when the entry fails.
  std::optional<Clock::duration> Next(const WebRequest& request, int64_t length) {
    Runtime& rt = Runtime::Current();
    const RuntimeSettings& settings = rt.settings();
    if (!request.connectionLost() || !(settings.downloadRetrySeconds > 0)) return std::nullopt;
    const Clock::time_point now = rt.dispatcher().Now();
    if (length > longest_ || !since_) {
      longest_ = std::max(longest_, length);
      since_ = now;
      step_ = 0;
    }
    const std::vector<double>& waits = settings.downloadRetryWaits;
    double wait = waits.empty() ? 0 : waits[std::min(step_, waits.size() - 1)];
    wait = wait > 0 ? std::min(wait, 86400.0) : 0;
    elapsed_ = std::chrono::duration<double>(now - *since_).count();
    if (!(elapsed_ + wait <= settings.downloadRetrySeconds)) return std::nullopt;
    ++step_;
    ++count_;
    Log::LogWarning("[Downloader] " + TransferError(request) + ": reconnecting in " +
                    WaitText(wait) + " s (reconnect " + std::to_string(count_) + ")");
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
  }

  bool reconnecting() const { return count_ > 0; }

  // Follows the error of an entry that gave up reconnecting.
  std::string Summary() const {
    if (!since_) return {};
    return " (gave up after " + std::to_string(count_) + " reconnects and " + Seconds(elapsed_) +
           " seconds without new data)";
  }

 private:
  std::optional<Clock::time_point> since_;  // since when the file has not grown
  int64_t longest_ = 0;
  size_t step_ = 0;  // of the waits
  int count_ = 0;
  double elapsed_ = 0;
};

// A request for an entry: the file handler, and the short connect time-out of a reconnect.
std::shared_ptr<WebRequest> EntryRequest(const std::string& url, const std::string& temp,
                                         const Reconnects& reconnects,
                                         std::shared_ptr<DownloadHandlerFile>& handler) {
  std::shared_ptr<WebRequest> request = WebRequest::Get(url);
  // The transfer writes into the temporary file as the body arrives.
  handler = std::make_shared<DownloadHandlerFile>(temp);
  request->SetDownloadHandler(handler);
  if (reconnects.reconnecting())
    request->set_connectTimeout(Runtime::Current().settings().downloadReconnectTimeout);
  return request;
}

// A batch of up to `max` transfers at once. It runs on the main thread from the completions of its
// transfers (posted work, served between frames and, in lockstep, settled like all tracked work);
// the routine that owns it only reads the progress once a frame and ends with it.
class ConcurrentBatch : public std::enable_shared_from_this<ConcurrentBatch> {
 public:
  ConcurrentBatch(std::shared_ptr<DownloadStatus> status, Downloader::CreateWebRequest createReqCb,
                  size_t max)
      : status_(std::move(status)),
        createReqCb_(std::move(createReqCb)),
        max_(max),
        root_(Loader::rootPath()),
        url_(S().serverAndPlatformUrl),
        list_(status_->DownloadList),
        dispatcher_(Runtime::Current().dispatcher()) {}
  ConcurrentBatch(const ConcurrentBatch&) = delete;
  ConcurrentBatch& operator=(const ConcurrentBatch&) = delete;
  // A routine stopped before the end stops its transfers (their temporary files stay).
  ~ConcurrentBatch() {
    for (auto& t : running_) {
      if (t->request) t->request->Release();
      if (t->reconnect) dispatcher_.Cancel(t->reconnect);
    }
  }

  bool ended() const { return ended_; }

  // Starts entries until `max` transfers run, the list ends or a transfer failed.
  void Fill() {
    if (filling_) return;  // an entry that finished at once, within this loop
    filling_ = true;
    while (!failure_ && running_.size() < max_ && next_ < list_.size()) {
      const DownAssetsInfo& entry = list_[next_++];
      auto t = std::make_shared<Transfer>();
      t->entry = &entry;
      try {
        t->target = EntryTarget(root_, entry);
        if (File::Exists(t->target)) continue;
        t->temp = t->target + ".temp";
        if (auto plan = status_->Patches.find(entry.path); plan != status_->Patches.end()) {
          t->patch = plan->second;
          t->patchEntry = PatchEntry(plan->second);
          t->temp = PatchTemp(plan->second);
        }
        running_.push_back(t);
        Start(t);
      } catch (const std::exception& e) {
        Drop(t);
        Fail(e.what());
      }
    }
    filling_ = false;
    End();
  }

  // The bytes of the transfers in flight, as far as they got.
  void ReadProgress() {
    int64_t sum = kept_;
    for (const auto& t : running_) sum += Received(*t);
    status_->TempDownloadedBytes = sum;
  }

 private:
  struct Transfer {
    const DownAssetsInfo* entry = nullptr;
    std::string target, temp;  // the temporary file of what is fetched: the entry or its patch
    std::optional<PatchPlan> patch;  // while the patch is fetched and applied
    DownAssetsInfo patchEntry;
    std::optional<Task<std::optional<std::string>>> applied;
    const DownAssetsInfo& Fetching() const { return patch ? patchEntry : *entry; }
    std::shared_ptr<WebRequest> request;
    std::shared_ptr<DownloadHandlerFile> handler;  // none while waiting to reconnect
    std::optional<Task<std::optional<std::string>>> digest;
    bool restarted = false;
    Reconnects reconnects;
    int64_t earlier = 0;     // bytes received by the entry's earlier requests
    uint64_t reconnect = 0;  // the timer of a reconnect
  };

  // Every byte the entry received in this batch.
  static int64_t Received(const Transfer& t) {
    return t.earlier + (t.handler ? static_cast<int64_t>(t.handler->received()) : 0);
  }

  void Start(const std::shared_ptr<Transfer>& t) {
    const DownAssetsInfo& entry = t->Fetching();
    t->request = EntryRequest(url_ + UrlPath(entry.path), t->temp, t->reconnects, t->handler);
    // Over HTTP/2 every transfer of the batch shares one connection.
    t->request->set_waitForSharedConnection(true);
    if (createReqCb_) createReqCb_(t->request);
    const int64_t length = OpenTemp(*t->handler, entry);
    if (length >= entry.size) {
      t->handler->Close();
      Verify(t);
      return;
    }
    SendRange(*t->request, *t->handler, entry, length);
    // Weak both: the request keeps this callback until it runs, and the transfer keeps the request.
    t->request->OnDone([weak = weak_from_this(), weakTransfer = std::weak_ptr<Transfer>(t)] {
      auto self = weak.lock();
      auto transfer = weakTransfer.lock();
      if (self && transfer) self->Guarded(transfer, [&] { self->Transferred(transfer); });
    });
  }

  // Runs a step of an entry; a file system error there fails the batch like a failed transfer.
  template <class Fn>
  void Guarded(const std::shared_ptr<Transfer>& t, Fn&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      Drop(t);
      Fail(e.what());
    }
    Fill();
  }

  void Transferred(const std::shared_ptr<Transfer>& t) {
    WebRequest& request = *t->request;
    if (request.result() != WebRequestResult::Success) {
      ThrowIfWriteFailed(*t->handler);
      if (request.responseCode() == 416 && !t->restarted && !failure_) {
        auto again = std::make_shared<Transfer>(*t);
        again->restarted = true;
        Drop(t);
        running_.push_back(again);
        try {
          std::filesystem::resize_file(again->temp, 0);
          Start(again);
        } catch (...) {
          Drop(again);
          throw;
        }
        return;
      }
      // Once the batch has failed, a transfer ends as it is instead of prolonging the batch.
      std::optional<Dispatcher::Clock::duration> wait;
      if (!failure_) wait = t->reconnects.Next(request, LengthOf(t->temp));
      if (wait) {
        Reconnect(t, *wait);
        return;
      }
      // A patch the server refuses gives way to the whole file; a lost connection fails the batch
      // as it would fail the whole file's transfer.
      if (t->patch && !failure_ && !request.connectionLost()) {
        FallBack(t, TransferError(request));
        return;
      }
      std::string error = TransferError(request) + t->reconnects.Summary();
      // What reached the temporary file counts as received, as after a failed DownloadAssets.
      kept_ += Received(*t);
      Drop(t);
      Fail(std::move(error));
      return;
    }
    Verify(t);
  }

  void Reconnect(const std::shared_ptr<Transfer>& t, Dispatcher::Clock::duration wait) {
    t->earlier = Received(*t);
    t->request->Release();
    t->handler.reset();
    t->reconnect = dispatcher_.After(
        wait, [weak = weak_from_this(), weakTransfer = std::weak_ptr<Transfer>(t)] {
          auto self = weak.lock();
          auto transfer = weakTransfer.lock();
          if (!self || !transfer) return;
          transfer->reconnect = 0;
          // A failure of the batch meanwhile dropped the transfer.
          self->Guarded(transfer, [&] { self->Start(transfer); });
        });
  }

  void Verify(const std::shared_ptr<Transfer>& t) {
    if (auto failure = CheckLength(t->temp, t->Fetching())) {
      if (t->patch && !failure_) {
        FallBack(t, *failure);
        return;
      }
      Drop(t);
      Fail(std::move(*failure));
      return;
    }
    if (t->patch) {
      ApplyPatch(t);
      return;
    }
    if (!t->entry->md5) {
      Finished(t);
      return;
    }
    t->digest = FileHelper::GetMD5Async(t->temp);
    t->digest->state()->OnCompleted([weak = weak_from_this(), weakTransfer = std::weak_ptr(t)] {
      auto self = weak.lock();
      auto transfer = weakTransfer.lock();
      if (!self || !transfer) return;
      self->Guarded(transfer, [&] {
        auto& done = *transfer;
        if (auto failure = CheckDigest(done.temp, *done.entry, done.digest->Result())) {
          self->Drop(transfer);
          self->Fail(std::move(*failure));
          return;
        }
        self->Finished(transfer);
      });
    });
  }

  // The entry's file, made on a worker from its earlier version and the fetched patch.
  void ApplyPatch(const std::shared_ptr<Transfer>& t) {
    t->applied = ApplyPatchAsync(*t->patch, t->temp, *t->entry, t->target + ".temp");
    t->applied->state()->OnCompleted([weak = weak_from_this(), weakTransfer = std::weak_ptr(t)] {
      auto self = weak.lock();
      auto transfer = weakTransfer.lock();
      if (!self || !transfer) return;
      self->Guarded(transfer, [&] {
        std::optional<std::string> why = transfer->applied->Result();
        if (!why) {
          std::error_code ec;
          std::filesystem::remove(transfer->temp, ec);
          transfer->temp = transfer->target + ".temp";
          self->Finished(transfer);
        } else if (!self->failure_) {
          self->FallBack(transfer, *why);
        } else {
          self->Drop(transfer);
        }
      });
    });
  }

  // The entry's patch did not make it: the whole file comes instead, in the same place.
  void FallBack(const std::shared_ptr<Transfer>& t, const std::string& why) {
    const int64_t received = Received(*t);
    status_->RecordDownloadedBytes += received;
    GiveUpPatch(*status_, *t->patch, *t->entry, received, t->target + ".temp", why);
    if (t->request) t->request->Release();
    // The same transfer (its place in the batch), started over for the whole file.
    Transfer whole;
    whole.entry = t->entry;
    whole.target = t->target;
    whole.temp = t->target + ".temp";
    *t = std::move(whole);
    Start(t);
  }

  void Finished(const std::shared_ptr<Transfer>& t) {
    File::Move(t->temp, t->target, true);
    status_->DownloadedFiles += 1;
    status_->RecordDownloadedBytes += Received(*t);
    Drop(t);
    ReadProgress();
  }

  void Drop(const std::shared_ptr<Transfer>& t) {
    if (t->request) t->request->Release();
    std::erase(running_, t);
  }

  // The first failure is the batch's; the transfers still running end as they will, and those
  // waiting to reconnect end now with what they have.
  void Fail(std::string error) {
    if (!failure_) failure_ = std::move(error);
    std::vector<std::shared_ptr<Transfer>> waiting;
    for (const auto& t : running_)
      if (t->reconnect) waiting.push_back(t);
    for (const auto& t : waiting) {
      dispatcher_.Cancel(std::exchange(t->reconnect, 0));
      kept_ += Received(*t);
      Drop(t);
    }
  }

  void End() {
    if (ended_ || filling_ || !running_.empty()) return;
    if (!failure_ && next_ < list_.size()) return;
    ended_ = true;
    ReadProgress();
    if (failure_) {
      status_->IsNetworkError = true;
      status_->Error = *failure_;
    }
    status_->IsDone = true;
  }

  std::shared_ptr<DownloadStatus> status_;
  Downloader::CreateWebRequest createReqCb_;
  const size_t max_;
  const std::string root_, url_;
  const std::vector<DownAssetsInfo> list_;
  Dispatcher& dispatcher_;
  size_t next_ = 0;
  int64_t kept_ = 0;                                // bytes of failed transfers
  std::vector<std::shared_ptr<Transfer>> running_;  // sent or being verified
  std::optional<std::string> failure_;
  bool filling_ = false;
  bool ended_ = false;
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
    if (HasNoServer(md5Request, GetMD5TxtFileName()))
      co_return HttpResult(true, std::string(kNoServerAddress), 0);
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
  if (HasNoServer(jsonRequest, name)) co_return HttpResult(true, std::string(kNoServerAddress), 0);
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
  std::map<std::string, PatchPlan> plans;
  if (auto config = UpdateManifest::Stored(); config && !list.empty())
    plans = PlanPatches(root, *config, list);
  std::shared_ptr<DownloadStatus> status;
  for (auto& entry : list) {
    std::string target = root + entry.path;
    if (File::Exists(target)) continue;
    if (!status) status = std::make_shared<DownloadStatus>();
    if (auto plan = plans.find(entry.path); plan != plans.end()) {
      // The patch's bytes are what this entry will fetch.
      plan->second.countedBytes =
          std::max<int64_t>(0, plan->second.info.patchSize - LengthOf(PatchTemp(plan->second)));
      status->TotalBytes += plan->second.countedBytes;
      status->Patches.insert(*plan);
    } else {
      const int64_t have = LengthOf(target + ".temp");
      status->TotalBytes += have < entry.size ? entry.size - have : 0;
    }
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
  BatchProgress progress("download");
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
    }
    if (status) progress.Show(*status, error || !more);
    if (error || !more) co_return;
    co_yield batch.Current();
  }
}

Routine Downloader::DownloadAssetsConcurrently(std::shared_ptr<DownloadStatus> status,
                                               CreateWebRequest createReqCb,
                                               std::optional<int> maxTransfers) {
  const int max = maxTransfers.value_or(kDefaultTransfers);
  if (max < 1 || max > kMaxTransfers)
    throw std::invalid_argument("DownloadAssetsConcurrently: maxTransfers must be 1 to " +
                                std::to_string(kMaxTransfers) + ", not " + std::to_string(max));
  return RunConcurrently(std::move(status), std::move(createReqCb), static_cast<size_t>(max));
}

Routine Downloader::RunConcurrently(std::shared_ptr<DownloadStatus> status,
                                    CreateWebRequest createReqCb, size_t maxTransfers) {
  if (!status || status->DownloadList.empty()) co_return;
  auto batch = std::make_shared<ConcurrentBatch>(status, std::move(createReqCb), maxTransfers);
  BatchProgress progress("download");
  batch->Fill();
  while (!batch->ended()) {
    progress.Show(*status, false);
    co_yield nullptr;
    if (!batch->ended()) batch->ReadProgress();
  }
  progress.Show(*status, true);
}

namespace {

struct FetchOutcome {
  std::optional<std::string> error;
  bool connectionLost = false;  // and the reconnects gave up
};

// Fetches `entry` from the server into `temp`, resuming what is there, and checks its length and
// digest (when listed); the file stays there for the caller. The entry's bytes show in the
// status's TempDownloadedBytes as they arrive.
Routine FetchFile(std::shared_ptr<DownloadStatus> status, DownAssetsInfo entry, std::string temp,
                  Downloader::CreateWebRequest createReqCb, std::shared_ptr<FetchOutcome> outcome) {
  // A server that rejects the range (416) gets one more request for the whole file.
  bool restarted = false;
  Reconnects reconnects;
  int64_t earlier = 0;  // bytes received by the entry's earlier requests
  for (;;) {
    std::shared_ptr<DownloadHandlerFile> handler;
    std::shared_ptr<WebRequest> request =
        EntryRequest(S().serverAndPlatformUrl + UrlPath(entry.path), temp, reconnects, handler);
    if (createReqCb) createReqCb(request);
    const int64_t length = OpenTemp(*handler, entry);
    std::optional<Task<std::optional<std::string>>> digest;
    if (length < entry.size) {
      SendRange(*request, *handler, entry, length);
      // The transfer writes the file; each frame only reads how far it got.
      for (;;) {
        co_yield nullptr;
        bool done = request->isDone();
        if (auto received = earlier + static_cast<int64_t>(handler->received()); received > 0)
          status->TempDownloadedBytes = received;
        if (done) break;
      }
      // The digest of a finished file is made on a worker while the frame passes, so the outcome
      // in the next frame need not wait for it.
      if (request->result() == WebRequestResult::Success) digest = StartDigest(temp, entry);
      co_yield nullptr;
      if (request->result() != WebRequestResult::Success) {
        ThrowIfWriteFailed(*handler);
        if (request->responseCode() == 416 && !restarted) {
          restarted = true;
          std::filesystem::resize_file(temp, 0);
          status->TempDownloadedBytes = earlier;
          continue;
        }
        // A lost connection waits in the entry's frames and asks again for the rest.
        if (auto wait = reconnects.Next(*request, LengthOf(temp))) {
          earlier += static_cast<int64_t>(handler->received());
          request->Release();
          const auto until = Runtime::Current().dispatcher().Now() + *wait;
          while (Runtime::Current().dispatcher().Now() < until) co_yield nullptr;
          continue;
        }
        outcome->error = TransferError(*request) + reconnects.Summary();
        outcome->connectionLost = request->connectionLost();
        request->Release();
        co_return;
      }
    } else {
      handler->Close();
      digest = StartDigest(temp, entry);
      co_yield nullptr;
    }
    request->Release();
    if ((outcome->error = CheckLength(temp, entry))) co_return;
    if (entry.md5) {
      if (!digest) digest = FileHelper::GetMD5Async(temp);
      if (!digest->IsCompleted()) co_yield Yield(*digest);
      outcome->error = CheckDigest(temp, entry, digest->Result());
    }
    co_return;
  }
}

}  // namespace

Routine Downloader::RunBatch(std::shared_ptr<DownloadStatus> status, CreateWebRequest createReqCb) {
  if (!status || status->DownloadList.empty()) co_return;
  const std::string root = Loader::rootPath();
  const std::vector<DownAssetsInfo> list = status->DownloadList;
  // What an entry's transfers brought counts as downloaded once they end, whatever their outcome.
  auto record = [&status] {
    status->RecordDownloadedBytes += status->TempDownloadedBytes;
    status->TempDownloadedBytes = 0;
  };
  for (const DownAssetsInfo& entry : list) {
    const std::string target = EntryTarget(root, entry);
    if (File::Exists(target)) continue;
    const std::string temp = target + ".temp";
    auto planned = status->Patches.find(entry.path);
    if (planned != status->Patches.end()) {
      const PatchPlan plan = planned->second;
      auto outcome = std::make_shared<FetchOutcome>();
      Routine fetch = FetchFile(status, PatchEntry(plan), PatchTemp(plan), createReqCb, outcome);
      while (fetch.MoveNext()) co_yield fetch.Current();
      const int64_t received = status->TempDownloadedBytes;
      record();
      // A patch the server refuses, or one cut short, gives way to the whole file; a lost
      // connection fails the batch as it would fail the whole file's transfer.
      std::optional<std::string> why = outcome->error;
      if (why && outcome->connectionLost) {
        status->IsNetworkError = true;
        status->Error = *why;
        status->IsDone = true;
        co_return;
      }
      if (!why) {
        Task<std::optional<std::string>> applied =
            ApplyPatchAsync(plan, PatchTemp(plan), entry, temp);
        if (!applied.IsCompleted()) co_yield Yield(applied);
        why = applied.Result();
      }
      if (!why) {
        std::error_code ec;
        std::filesystem::remove(PatchTemp(plan), ec);
        File::Move(temp, target, true);
        status->DownloadedFiles += 1;
        continue;
      }
      GiveUpPatch(*status, plan, entry, received, temp, *why);
    }
    auto outcome = std::make_shared<FetchOutcome>();
    Routine fetch = FetchFile(status, entry, temp, createReqCb, outcome);
    while (fetch.MoveNext()) co_yield fetch.Current();
    if (outcome->error) {
      status->IsNetworkError = true;
      status->Error = *outcome->error;
      status->IsDone = true;
      co_return;
    }
    File::Move(temp, target, true);
    status->DownloadedFiles += 1;
    record();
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
    auto progress = std::make_shared<BatchProgress>("extract " + zip.path);
    const auto members = static_cast<int64_t>(zip.files.size());
    auto extracted = std::make_shared<int64_t>(0);
    auto callback = std::make_shared<OnUnzipCallback>(
        static_cast<int32_t>(members), message,
        [unzipProgress, progress, members, extracted](const std::string& m, double fraction) {
          if (unzipProgress) unzipProgress(m, fraction);
          *extracted += 1;
          progress->Show(*extracted, members, false);
        });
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
    progress->Show(*extracted, members, true);
    if (!ok) co_return false;
  }
  if (unzipProgress) unzipProgress("解压完成...", 1);
  co_return true;
}

}  // namespace hs
