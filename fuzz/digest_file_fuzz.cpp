// The catalog update on any digest file, manifest and stored copy, served from a local folder as
// in Debug mode. The input is the digest file, then "\n@@\n" and the manifest, then "\n@@\n" and
// the copy the client already holds (each part may be absent). Whatever the bytes, the update ends
// within its time with a result, and the stored copy is either kept or replaced by a manifest that
// reads; the loader's read of it never throws.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "assets/load_asset_type.h"
#include "assets/loader.h"
#include "assets/update_manifest.h"
#include "fuzz_support.h"
#include "io/file_helper.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/web/reachability.h"
#include "update/downloader.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fault("cannot write", path.string());
}

std::optional<std::string> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Env {
  fs::path base;
  std::unique_ptr<hs::Runtime> runtime;
  fs::path served;  // the server's platform folder
  Env() {
    std::setlocale(LC_ALL, "C.UTF-8");
    base = fs::temp_directory_path() / ("hs-digest-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(base);
    Write(base / "Resources/AssetsVersions/Android/AssetsVersion.txt", "v1");
    hs::RuntimeOptions o;
    o.captureLog = true;
    o.workerThreads = 2;
    o.resourcesPath = base / "Resources";
    o.persistentDataPath = base / "data";
    runtime = std::make_unique<hs::Runtime>(std::move(o));
    runtime->settings().assetMode = hs::LoadAssetType::Debug;
    runtime->settings().reachability = hs::NetworkReachability::ReachableViaLocalAreaNetwork;
    hs::Downloader::SetDownloadAssetsUrl("");
    served =
        fs::path(hs::FileHelper::DataPath(std::string(hs::Downloader::HotfixResourcesRemote))) /
        "Android";
  }
  ~Env() {
    runtime.reset();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

// The next part of `rest` up to the separator; none when `rest` is used up.
std::optional<std::string_view> Part(std::string_view& rest, bool& more) {
  if (!more) return std::nullopt;
  constexpr std::string_view kSeparator = "\n@@\n";
  size_t at = rest.find(kSeparator);
  std::string_view part = rest.substr(0, at);
  more = at != std::string_view::npos;
  rest = more ? rest.substr(at + kSeparator.size()) : std::string_view();
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  bool more = true;
  auto digest = Part(rest, more);
  auto manifest = Part(rest, more);
  auto copy = Part(rest, more);

  const fs::path stored = hs::UpdateManifest::GetUpdateJsonFullName();
  fs::remove_all(env.served);
  fs::remove_all(hs::Loader::rootPath());
  Write(env.served / "MD5-v1.txt", *digest);
  if (manifest) Write(env.served / "Update-v1.json", *manifest);
  if (copy) Write(stored, *copy);

  auto task = hs::Downloader::UpdateCatalogs(nullptr, std::nullopt);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!task.IsCompleted()) {
    if (std::chrono::steady_clock::now() > deadline) Fault("the catalog update hangs", "");
    env.runtime->player().Step(1.0f / 60);
    std::this_thread::yield();
  }
  hs::HttpResult result;
  try {
    result = task.Result();
  } catch (const std::exception& e) {
    Fault("the catalog update throws", e.what());
  }

  std::optional<std::string> now = Read(stored);
  std::optional<std::string> before = copy ? std::optional<std::string>(*copy) : std::nullopt;
  if (now != before) {
    // Replaced: only by a successful update, with the served manifest byte for byte.
    if (result.isNetworkError) Fault("a failed update changed the stored copy", "");
    if (!manifest || now != std::string(*manifest))
      Fault("the stored copy is not the served manifest", now.value_or("(none)"));
    try {
      (void)hs::UpdateManifest::GetUpdateConfig();
    } catch (const std::exception& e) {
      Fault("a stored manifest does not read", e.what());
    }
    // The next update compares the server's digest with the copy's: they must agree, or the
    // manifest is fetched on every launch. A byte-order mark is read past in the copy only.
    if (!now->starts_with("\xEF\xBB\xBF") &&
        hs::Downloader::UpdateMD5() != hs::UpdateManifest::GetUpdateJsonMD5())
      Fault("the digest is not the stored copy's", hs::Downloader::UpdateMD5().value_or(""));
  }
  try {
    (void)hs::UpdateManifest::GetUpdateConfigOrSetAside();
  } catch (const std::exception& e) {
    Fault("the loader's read of the stored copy throws", e.what());
  }
  env.runtime->log().ClearCapture();
  return 0;
}
