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
#include "platform/data/json_events.h"
#include "util/string_extension.h"

namespace hs {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Maps the plain form of a manifest (the one `hotshell pack` writes: entries whose members have
// the expected kinds, each key once) straight from the events, without a document in between.
// Anything else stops it, and the mapper reads the text instead: null members, numbers with a
// fraction, a repeated key, wrong kinds, text that does not parse. Both give the same record
// wherever this one gives one.
class PlainManifest final : public JsonEvents {
 public:
  UpdateConfig config;

  bool StartObject() override {
    switch (at_) {
      case At::Start:
        at_ = At::Top;
        return true;
      case At::FilesList:
        config.files.emplace_back();
        Enter(At::File);
        return true;
      case At::ZipsList:
        config.zips.emplace_back();
        Enter(At::Zip);
        return true;
      case At::PatchesList:
        config.patches.emplace_back();
        Enter(At::Patch);
        return true;
      case At::Unknown:
      case At::Skip:
        return Skip();
      default:
        return false;
    }
  }
  bool Key(std::string_view key) override {
    if (at_ == At::Skip) return true;
    if (at_ == At::Top) {
      if (key == "files") return Member(kFiles, At::FilesKey);
      if (key == "zips") return Member(kZips, At::ZipsKey);
      if (key == "patches") return Member(kPatches, At::PatchesKey);
    } else if (at_ == At::File || at_ == At::Zip) {
      if (key == "path") return Member(kPath, At::PathKey);
      if (key == "size") return Member(kSize, At::SizeKey);
      if (key == "md5") return Member(kMd5, At::Md5Key);
      if (at_ == At::Zip && key == "files") return Member(kMembers, At::MembersKey);
    } else if (at_ == At::Patch) {
      if (key == "path") return Member(kPath, At::PathKey);
      if (key == "md5") return Member(kMd5, At::Md5Key);
      if (key == "oldMd5") return Member(kOldMd5, At::OldMd5Key);
      if (key == "oldSize") return Member(kOldSize, At::OldSizeKey);
      if (key == "patch") return Member(kPatch, At::PatchKey);
      if (key == "patchSize") return Member(kPatchSize, At::PatchSizeKey);
    } else {
      return false;
    }
    // A member the record does not list: its value is read past.
    valueOf_ = at_;
    at_ = At::Unknown;
    return true;
  }
  bool EndObject() override {
    if (at_ == At::Skip) return Unskip();
    if (at_ == At::File || at_ == At::Zip || at_ == At::Patch) {
      at_ = parentOf_;
      return true;
    }
    return at_ == At::Top && (at_ = At::End, true);
  }
  bool StartArray(size_t size) override {
    switch (at_) {
      case At::FilesKey:
        config.files.reserve(size);
        at_ = At::FilesList;
        return true;
      case At::ZipsKey:
        config.zips.reserve(size);
        at_ = At::ZipsList;
        return true;
      case At::MembersKey:
        config.zips.back().files.reserve(size);
        at_ = At::MembersList;
        return true;
      case At::PatchesKey:
        config.patches.reserve(size);
        at_ = At::PatchesList;
        return true;
      case At::Unknown:
      case At::Skip:
        return Skip();
      default:
        return false;
    }
  }
  bool EndArray() override {
    switch (at_) {
      case At::FilesList:
      case At::ZipsList:
      case At::PatchesList:
        at_ = At::Top;
        return true;
      case At::MembersList:
        at_ = At::Zip;
        return true;
      case At::Skip:
        return Unskip();
      default:
        return false;
    }
  }
  bool String(std::string_view value) override {
    switch (at_) {
      case At::PathKey:
        (valueOf_ == At::Patch ? config.patches.back().path : Entry().path) = value;
        return Back();
      case At::Md5Key:
        if (valueOf_ == At::Patch)
          config.patches.back().md5 = value;
        else
          Entry().md5 = std::string(value);
        return Back();
      case At::OldMd5Key:
        config.patches.back().oldMd5 = value;
        return Back();
      case At::PatchKey:
        config.patches.back().patch = value;
        return Back();
      case At::MembersList:
        config.zips.back().files.emplace_back(value);
        return true;
      default:
        return Scalar();
    }
  }
  bool Integer(int64_t value) override {
    switch (at_) {
      case At::SizeKey:
        Entry().size = value;
        return Back();
      case At::OldSizeKey:
        config.patches.back().oldSize = value;
        return Back();
      case At::PatchSizeKey:
        config.patches.back().patchSize = value;
        return Back();
      default:
        return Scalar();
    }
  }
  bool OtherScalar() override { return Scalar(); }

  bool Done() const { return at_ == At::End; }

 private:
  enum class At {
    Start,
    Top,
    FilesKey,
    FilesList,
    ZipsKey,
    ZipsList,
    PatchesKey,
    PatchesList,
    File,
    Zip,
    Patch,
    PathKey,
    SizeKey,
    Md5Key,
    MembersKey,
    MembersList,
    OldMd5Key,
    OldSizeKey,
    PatchKey,
    PatchSizeKey,
    Unknown,
    Skip,
    End
  };
  // Keys seen in the object being read, so that a repeated one stops the reading.
  enum : unsigned {
    kFiles = 1,
    kZips = 2,
    kPath = 4,
    kSize = 8,
    kMd5 = 16,
    kMembers = 32,
    kPatches = 64,
    kOldMd5 = 128,
    kOldSize = 256,
    kPatch = 512,
    kPatchSize = 1024
  };

  void Enter(At record) {
    parentOf_ = at_;
    at_ = record;
    seen_ = 0;
  }
  bool Member(unsigned key, At next) {
    unsigned& seen = at_ == At::Top ? topSeen_ : seen_;
    if (seen & key) return false;
    seen |= key;
    valueOf_ = at_;
    at_ = next;
    return true;
  }
  DownAssetsInfo& Entry() {
    return valueOf_ == At::File ? config.files.back()
                                : static_cast<DownAssetsInfo&>(config.zips.back());
  }
  bool Back() {
    at_ = valueOf_;
    return true;
  }
  // A scalar is the value of an unknown member, an element of a skipped container, or wrong.
  bool Scalar() {
    if (at_ == At::Skip) return true;
    if (at_ != At::Unknown) return false;
    return Back();
  }
  // An object or array inside an unknown member's value, or that value itself: read past.
  bool Skip() {
    skip_ = at_ == At::Skip ? skip_ + 1 : 1;
    at_ = At::Skip;
    return true;
  }
  bool Unskip() {
    if (--skip_ == 0) at_ = valueOf_;
    return true;
  }

  At at_ = At::Start;
  At valueOf_ = At::Top;   // where a member's value returns to
  At parentOf_ = At::Top;  // the list a record belongs to
  unsigned topSeen_ = 0, seen_ = 0;
  int skip_ = 0;
};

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
  // Without the asset the version is empty, and the names built from it keep the dash, as in
  // "Update-.json".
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
  // One pass over the characters: every downloaded file of a manifest comes through here.
  std::string_view segment;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '/';
    if (c == ':' || c == '\0') return false;
    if (c != '/' && c != '\\') continue;
    segment = path.substr(start, i - start);
    if (segment == "..") return false;
    start = i + 1;
  }
  // The last segment names the file; an empty one or "." would name a folder.
  return !segment.empty() && segment != ".";
}

UpdateConfig UpdateManifest::Parse(std::string_view text) {
  // The manifest's own nesting is 4 levels; a deeper document is the mapper's to judge.
  constexpr size_t kPlainDepth = 64;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view body = text.starts_with(kByteOrderMark) ? text.substr(3) : text;
  PlainManifest plain;
  UpdateConfig config = ReadJsonEvents(body, plain, kPlainDepth) && plain.Done()
                            ? std::move(plain.config)
                            : FromJson<UpdateConfig>(text);
  std::erase_if(config.files, [](const DownAssetsInfo& f) { return !IsSafePath(f.path); });
  std::erase_if(config.zips, [](const ZipConfig& z) { return !IsSafePath(z.path); });
  for (auto& zip : config.zips) {
    std::erase_if(zip.files, [](const std::string& f) { return !IsSafePath(f); });
  }
  std::erase_if(config.patches, [](const PatchInfo& p) {
    return !IsSafePath(p.path) || !IsSafePath(p.patch) || p.patch == p.path || p.patchSize < 0 ||
           p.oldSize < 0;
  });
  return config;
}

std::optional<std::string> UpdateManifest::AssetOfVersionedPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) dot = path.size();
  if (dot < start + kVersionSuffixLength) return std::nullopt;
  const size_t at = dot - kVersionSuffixLength;
  if (path[at] != '-') return std::nullopt;
  for (size_t i = at + 1; i < dot; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(path[i])) ||
        std::isupper(static_cast<unsigned char>(path[i])))
      return std::nullopt;
  return std::string(path.substr(0, at)) + std::string(path.substr(dot));
}

}  // namespace hs
