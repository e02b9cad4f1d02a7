#include "assets/update_manifest.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>

#include <filesystem>
#include <system_error>
#include <tuple>

#include "assets/loader.h"
#include "io/file_helper.h"
#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "util/string_extension.h"

namespace hs {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Which file a path named when it was read: another file, or the same one written since, differs
// in one of these.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileId& o) const {
    auto key = [](const FileId& f) {
      return std::tuple(f.device, f.inode, f.size, f.modified.tv_sec, f.modified.tv_nsec,
                        f.changed.tv_sec, f.changed.tv_nsec);
    };
    return key(*this) == key(o);
  }
};

// None when nothing but a folder is at `path`, as File::Exists.
std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct StoredState {
  std::string path;
  FileId id;
  std::shared_ptr<const UpdateConfig> config;
};

StoredState& Cache() {
  return Runtime::Current().State<StoredState>();
}

}  // namespace

std::string UpdateManifest::GetAssetsVersion() {
  std::string platform = FileHelper::GetPlatformFolder();
  std::string path =
      std::string(Loader::AssetsVersionsFileName) + "/" + platform + "/" + "AssetsVersion";
  Ref<TextAsset> asset = Runtime::Current().resources().Load<TextAsset>(path);
  if (auto* text = asset.get()) return text->text();
  Log::LogWarning("未生成指定平台的资源版本信息:" + platform);
  return {};
}

std::string UpdateManifest::GetMD5TxtFileName() {
  return Loader::GetUpdateAssetsVersion(MD5TxtName, GetAssetsVersion());
}

std::string UpdateManifest::GetUpdateJsonFileName() {
  return Loader::GetUpdateAssetsVersion(UpdateJsonName, GetAssetsVersion());
}

std::string UpdateManifest::GetUpdateJsonFullName() {
  return Loader::rootPath() + GetUpdateJsonFileName();
}

std::optional<std::string> UpdateManifest::GetUpdateJsonMD5() {
  std::optional<std::string> text = FileHelper::ReadAllText(GetUpdateJsonFullName());
  if (!text) return std::nullopt;
  return Lower(StringExtension::GetMD5_16(*text));
}

std::optional<UpdateConfig> UpdateManifest::GetUpdateConfig() {
  auto stored = Stored();
  if (!stored) return std::nullopt;
  return *stored;
}

std::shared_ptr<const UpdateConfig> UpdateManifest::Stored() {
  auto& cache = Cache();
  std::string full = GetUpdateJsonFullName();
  std::optional<FileId> id = IdOf(full);
  if (!id) {
    cache.config.reset();
    return nullptr;
  }
  if (cache.config && cache.path == full && cache.id == *id) return cache.config;
  cache.config.reset();
  // Taken before the read: a file replaced in between is mapped as read and found changed by the
  // next call, so the record may be mapped once more but never outlives its file.
  std::optional<std::string> text = FileHelper::ReadAllText(full);
  if (!text) return nullptr;
  auto config = std::make_shared<const UpdateConfig>(Parse(*text));
  cache = {std::move(full), *id, config};
  return config;
}

void UpdateManifest::SetStored(UpdateConfig config) {
  auto& cache = Cache();
  std::string full = GetUpdateJsonFullName();
  std::optional<FileId> id = IdOf(full);
  if (!id) {
    cache.config.reset();
    return;
  }
  cache = {std::move(full), *id, std::make_shared<const UpdateConfig>(std::move(config))};
}

std::shared_ptr<const UpdateConfig> UpdateManifest::GetUpdateConfigOrSetAside() {
  try {
    return Stored();
  } catch (const JsonError& e) {
    std::string full = GetUpdateJsonFullName();
    std::error_code ec;
    std::filesystem::rename(full, full + ".bad", ec);
    Log::LogError("the stored update manifest " + full + " does not map and is not used" +
                  (ec ? " (it cannot be moved aside: " + ec.message() + ")" : "") + ": " +
                  e.what());
    return nullptr;
  }
}

bool UpdateManifest::IsSafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return false;
  size_t start = 0;
  std::string_view segment;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    segment = path.substr(start, end - start);
    if (segment == "..") return false;
    start = end + 1;
  }
  // The last segment names the file; an empty one or "." would name a folder.
  return !segment.empty() && segment != ".";
}

UpdateConfig UpdateManifest::Parse(std::string_view text) {
  auto config = FromJson<UpdateConfig>(text);
  std::erase_if(config.files, [](const DownAssetsInfo& f) { return !IsSafePath(f.path); });
  std::erase_if(config.zips, [](const ZipConfig& z) { return !IsSafePath(z.path); });
  for (auto& zip : config.zips) {
    std::erase_if(zip.files, [](const std::string& f) { return !IsSafePath(f); });
  }
  return config;
}

}  // namespace hs
