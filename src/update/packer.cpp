#include "update/packer.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "assets/loader.h"
#include "assets/update_manifest.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "platform/animation/animation_assets.h"
#include "platform/archive/zip.h"
#include "platform/archive/zstd_patch.h"
#include "platform/audio/audio_clip.h"
#include "platform/content/asset_bundle.h"
#include "platform/content/scene_template.h"
#include "platform/data/crypto.h"
#include "platform/data/json_mapper.h"
#include "platform/data/text_case.h"
#include "platform/render/image_conversion.h"
#include "update/signature.h"
#include "util/string_extension.h"

namespace hs {

namespace fs = std::filesystem;

namespace {

// Every file passes through one buffer of this size, so packing takes the same memory for content
// of any size.
constexpr size_t kChunk = size_t{1} << 20;

// The length of the version suffix, so a file's prefix is known before its digest.
constexpr size_t kSuffixLength = UpdateManifest::kVersionSuffixLength;

struct Source {
  std::string path;  // source path: relative, "/", lower case
  fs::path origin;   // the content file
  uint64_t size = 0;
  fs::file_time_type modified;
  std::string file;  // versioned file path relative to the platform folder
  fs::path staged;   // the finished bundle file, before it takes its place
  BundleObjectType type = BundleObjectType::TextAsset;
};

// Reads the file in pieces into `buffer`, handing each to `take`; gives the bytes read.
template <class Take>
uint64_t ReadPieces(const fs::path& p, std::vector<uint8_t>& buffer, Take&& take) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read '" + p.string() + "'");
  uint64_t total = 0;
  while (in.read(reinterpret_cast<char*>(buffer.data()),
                 static_cast<std::streamsize>(buffer.size())) ||
         in.gcount() > 0) {
    auto n = static_cast<size_t>(in.gcount());
    total += n;
    take(std::span<const uint8_t>(buffer.data(), n));
  }
  if (in.bad()) throw std::runtime_error("cannot read '" + p.string() + "'");
  return total;
}

// A content file read in pieces. One changed since it was listed would give a bundle whose size,
// digest and signature disagree: that fails the pack.
template <class Take>
void ReadSource(const Source& s, std::vector<uint8_t>& buffer, Take&& take) {
  uint64_t seen = 0;
  uint64_t total = ReadPieces(s.origin, buffer, [&](std::span<const uint8_t> b) {
    seen += b.size();
    if (seen <= s.size) take(b);  // the bundle announced this size
  });
  std::error_code ec;
  if (total != s.size || fs::last_write_time(s.origin, ec) != s.modified || ec)
    throw std::runtime_error("content file '" + s.path + "' changed while it was packed");
}

// The file's first bytes, up to one past `max`: enough for a format's own size check to speak.
Bytes Head(const Source& s, size_t max) {
  std::ifstream in(s.origin, std::ios::binary);
  Bytes head(static_cast<size_t>(std::min<uint64_t>(s.size, uint64_t{max} + 1)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (static_cast<size_t>(in.gcount()) != head.size())
    throw std::runtime_error("cannot read '" + s.origin.string() + "'");
  return head;
}

// Audio files go into their bundles as clips, images as textures, templates as templates and
// animation clips and controllers as theirs; each must load, so a damaged one fails the pack
// (naming it) rather than a player's load.
void Classify(Source& s) {
  const std::string ext = fs::path(s.path).extension().string();
  if (ext == SceneTemplate::Extension) {
    try {
      SceneTemplate::Load(fs::path(s.path).stem().string(), Head(s, SceneTemplate::MaxBytes));
    } catch (const std::exception& e) {
      throw std::runtime_error("content file '" + s.path +
                               "' is not a valid template: " + e.what());
    }
    s.type = BundleObjectType::SceneTemplate;
    return;
  }
  if (ext == AnimationAssets::ClipExtension || ext == AnimationAssets::ControllerExtension) {
    const bool clip = ext == AnimationAssets::ClipExtension;
    try {
      const Bytes head = Head(s, AnimationAssets::MaxBytes);
      const std::string name = fs::path(s.path).stem().string();
      if (clip)
        AnimationAssets::ParseClip(name, head);
      else
        // Clip paths are found when the controller loads; here any path stands for a clip.
        AnimationAssets::ParseController(name, head, [](const std::string& path) {
          return std::make_shared<AnimationClip>(fs::path(path).filename().string());
        });
    } catch (const std::exception& e) {
      throw std::runtime_error("content file '" + s.path + "' is not a valid animation " +
                               (clip ? "clip: " : "controller: ") + e.what());
    }
    s.type = clip ? BundleObjectType::AnimationClip : BundleObjectType::AnimatorController;
    return;
  }
  for (const char* audio : AudioClipExtensions())
    if (ext == audio) {
      AudioClip::CheckDecodes(s.origin, s.path);
      s.type = BundleObjectType::AudioClip;
      return;
    }
  for (const char* image : ImageExtensions())
    if (ext == image) {
      ImageConversion::CheckDecodes(s.origin, s.path);
      s.type = BundleObjectType::Texture2D;
      return;
    }
}

// The client's lookups lower-case this way, so the source paths written here are what they find.
std::string Lower(std::string_view s) {
  return text::LowerCase(s);
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read '" + p.string() + "'");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both files hold the same bytes (read piece by piece).
bool SameBytes(const fs::path& a, const fs::path& b, std::vector<uint8_t>& buffer) {
  std::error_code ec;
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec) ||
      fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
    return false;
  std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
  const size_t half = buffer.size() / 2;
  char* pa = reinterpret_cast<char*>(buffer.data());
  char* pb = pa + half;
  while (ia && ib) {
    ia.read(pa, static_cast<std::streamsize>(half));
    ib.read(pb, static_cast<std::streamsize>(half));
    if (ia.gcount() != ib.gcount() || std::memcmp(pa, pb, static_cast<size_t>(ia.gcount())) != 0)
      return false;
    if (ia.gcount() == 0) break;
  }
  return !ia.bad() && !ib.bad();
}

// Moves a finished file into place, only when its bytes differ, so an unchanged run leaves files
// (and their times) alone.
void Place(const fs::path& staged, const fs::path& p, std::vector<uint8_t>& buffer) {
  if (SameBytes(staged, p, buffer)) {
    fs::remove(staged);
    return;
  }
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  fs::rename(staged, p);
}

// Writes only when the bytes differ, as Place.
void WriteFile(const fs::path& p, const Bytes& bytes) {
  // With the error_code overloads a missing target counts as "different" instead of throwing.
  // Comparing sizes first avoids reading a file that cannot match.
  std::error_code ec;
  if (fs::is_regular_file(p, ec) && fs::file_size(p, ec) == bytes.size() && ReadFile(p) == bytes)
    return;
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // The bytes go to a sibling file first and the rename then puts it in place whole, so a reader
  // of the target does not meet a half-written file.
  fs::path tmp = p;
  tmp += ".partial";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Write errors may surface only when the buffer is emptied, so the flush is what gets checked;
    // a failed open is caught here too, because the stream is already in a failed state.
    if (!out.flush()) throw std::runtime_error("cannot write '" + tmp.string() + "'");
  }
  fs::rename(tmp, p);
}

Bytes ToBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Puts the suffix before the last dot of the file name, ignoring dots in folders. With suffix
// "-x", "v1.2/a.b.txt" becomes "v1.2/a.b-x.txt" and "v1.2/readme" becomes "v1.2/readme-x".
std::string VersionedName(const std::string& path, const std::string& suffix) {
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return folder + name + suffix;
  return folder + name.substr(0, dot) + suffix + name.substr(dot);
}

std::string SuffixOf(std::array<uint8_t, 16> digest) {
  return "-" + crypto::ToHex(digest).substr(0, 16);
}

// The file as the client stores it: the prefix the loader skips, then the bundle data.
Bytes WithPrefix(const std::string& relative, const Bytes& bundle) {
  // The prefix is zero bytes, and its length is computed from the path. It must therefore be the
  // versioned path, the same one the reading side passes to BundlePrefixLength; another name could
  // give another length and shift the bundle data.
  Bytes out(static_cast<size_t>(Loader::BundlePrefixLength(relative)), 0);
  out.insert(out.end(), bundle.begin(), bundle.end());
  return out;
}

// Files of the run that have not taken their places yet: they go when the pack fails.
class Staging {
 public:
  explicit Staging(fs::path dir) : dir_(std::move(dir)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Staging() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  fs::path Next() { return dir_ / std::to_string(++count_); }

 private:
  fs::path dir_;
  size_t count_ = 0;
};

// An open output file that counts and digests what goes into it.
class Output {
 public:
  explicit Output(const fs::path& p) : path_(p), out_(p, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write '" + p.string() + "'");
  }
  void Put(std::span<const uint8_t> b) {
    out_.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    md5_.Update(b);
    size_ += b.size();
  }
  // The size and digest text, once the file is complete on disk.
  std::pair<int64_t, std::string> Close() {
    out_.close();
    if (!out_) throw std::runtime_error("cannot write '" + path_.string() + "'");
    return {static_cast<int64_t>(size_), crypto::ToHex(md5_.Final())};
  }

 private:
  fs::path path_;
  std::ofstream out_;
  crypto::Md5 md5_;
  uint64_t size_ = 0;
};

// Streams one source into its bundle file: the prefix, the asset, its signature when signing.
// The signature needs the asset read once before.
DownAssetsInfo StageSource(Source& s, const std::optional<Bytes>& key, Staging& staging,
                           std::vector<uint8_t>& buffer) {
  std::optional<AssetSigner> signer;
  if (key) {
    signer.emplace(*key, s.path);
    ReadSource(s, buffer, [&](std::span<const uint8_t> b) { signer->Update(b); });
    signer->SecondPass();
  }
  s.staged = staging.Next();
  Output out(s.staged);
  const std::string placeholder = VersionedName(s.path, std::string(kSuffixLength, '0'));
  out.Put(Bytes(static_cast<size_t>(Loader::BundlePrefixLength(placeholder)), 0));
  AssetBundleWriter w([&out](std::span<const uint8_t> b) { out.Put(b); }, s.path, key ? 2 : 1);
  w.BeginObject(s.type, s.path, s.size);
  crypto::Md5 content;
  ReadSource(s, buffer, [&](std::span<const uint8_t> b) {
    content.Update(b);
    if (signer) signer->Update(b);
    w.Write(b);
  });
  if (signer) {
    Bytes sig = signer->Finish();
    w.BeginObject(BundleObjectType::RawBytes, s.path + std::string(AssetSignature::SignatureSuffix),
                  sig.size());
    w.Write(sig);
  }
  w.Finish();
  s.file = VersionedName(s.path, SuffixOf(content.Final()));
  DownAssetsInfo info(s.file);
  auto [size, md5] = out.Close();
  info.size = size;
  info.md5 = md5;
  return info;
}

std::vector<Source> ReadContent(const fs::path& dir) {
  if (!fs::is_directory(dir))
    throw std::invalid_argument("content folder '" + dir.string() + "' is not a folder");
  std::vector<Source> out;
  std::map<std::string, std::string> seen;  // lower-case path -> original
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    if (name.starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), dir).generic_string();
    std::string key = Lower(rel);
    if (auto [pos, fresh] = seen.emplace(key, rel); !fresh)
      throw std::runtime_error("content files '" + pos->second + "' and '" + rel +
                               "' differ only in case");
    if (!UpdateManifest::IsSafePath(key))
      throw std::runtime_error("content file '" + rel + "' has a path the client refuses");
    std::error_code ec;
    Source s;
    s.path = key;
    s.origin = it->path();
    s.size = fs::file_size(it->path(), ec);
    if (!ec) s.modified = fs::last_write_time(it->path(), ec);
    if (ec) throw std::runtime_error("cannot read '" + it->path().string() + "'");
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(),
            [](const Source& a, const Source& b) { return a.path < b.path; });
  return out;
}

AssetBundleManifest::Graph ReadDeps(const std::optional<fs::path>& file,
                                    const std::set<std::string>& sources) {
  AssetBundleManifest::Graph g;
  // Every source gets a node, even without dependencies or a dependency file.
  for (auto& s : sources) g[s];
  if (!file) return g;
  Bytes raw = ReadFile(*file);
  // Parsing runs with exceptions off, so malformed text comes back as a discarded value and is
  // reported with the file's name below.
  auto j = nlohmann::json::parse(raw.begin(), raw.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object())
    throw std::runtime_error("dependency file '" + file->string() +
                             "' is not a JSON object of source path -> list of source paths");
  for (auto& [name, deps] : j.items()) {
    std::string key = Lower(name);
    if (!sources.contains(key))
      throw std::runtime_error("dependency file '" + file->string() + "' names '" + name +
                               "', which is not in the content folder");
    if (!deps.is_array())
      throw std::runtime_error("dependency file '" + file->string() + "': the value of '" + name +
                               "' is not a list");
    for (auto& d : deps) {
      if (!d.is_string() || !sources.contains(Lower(d.get<std::string>())))
        throw std::runtime_error("dependency file '" + file->string() + "': '" + name +
                                 "' depends on " + d.dump() +
                                 ", which is not in the content folder");
      std::string dep = Lower(d.get<std::string>());
      auto& list = g[key];
      // Self-references and repeats are dropped: "A.txt": ["b.txt", "B.TXT", "a.txt"] leaves a.txt
      // with the single dependency b.txt.
      if (dep != key && std::find(list.begin(), list.end(), dep) == list.end()) list.push_back(dep);
    }
  }
  return g;
}

}  // namespace

std::string VersionSuffix(const std::vector<uint8_t>& content) {
  return SuffixOf(crypto::Md5Digest(content));
}

namespace {

// The version of a catalog file name made by Loader::GetUpdateAssetsVersion(base, v), if it is one.
std::optional<std::string> VersionOf(std::string_view base, const std::string& name) {
  const std::string marked = Loader::GetUpdateAssetsVersion(base, "\x01");
  const size_t at = marked.find('\x01');
  std::string_view head = std::string_view(marked).substr(0, at),
                   tail = std::string_view(marked).substr(at + 1);
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return std::nullopt;
  return name.substr(head.size(), name.size() - head.size() - tail.size());
}

void DropOlderVersions(PackResult& result, const std::string& current, size_t keep) {
  const fs::path& dir = result.platformDir;
  // Each version's files by its catalog, the catalog included. A catalog that does not map is
  // left alone and takes no place in the order: nothing says which files are its own.
  std::map<std::string, std::set<std::string>> listed;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    auto v = VersionOf(UpdateManifest::UpdateJsonName, e.path().filename().string());
    if (!v) continue;
    std::set<std::string> names = {e.path().filename().string(),
                                   Loader::GetUpdateAssetsVersion(UpdateManifest::MD5TxtName, *v)};
    try {
      UpdateConfig config = UpdateManifest::Parse(File::ReadAllText(e.path().string()));
      for (const auto& f : config.files) names.insert(f.path);
      for (const auto& z : config.zips) names.insert(z.path);
      for (const auto& p : config.patches) names.insert(p.patch);
    } catch (const std::exception&) {
      continue;
    }
    listed[*v] = std::move(names);
  }
  std::vector<std::string> versions;
  for (const auto& [v, _] : listed) versions.push_back(v);
  std::sort(versions.begin(), versions.end(), VersionBefore);
  std::set<std::string> kept = {current};
  for (auto it = versions.rbegin(); it != versions.rend() && kept.size() < keep; ++it)
    kept.insert(*it);

  std::set<std::string> keepFiles, dropFiles;
  for (const std::string& v : versions) {
    bool drop = !kept.contains(v);
    (drop ? dropFiles : keepFiles).insert(listed[v].begin(), listed[v].end());
    if (drop) result.droppedVersions.push_back(v);
  }
  std::set<fs::path> emptied;
  for (const std::string& name : dropFiles) {
    if (keepFiles.contains(name) || !UpdateManifest::IsSafePath(name)) continue;
    fs::path file = dir / name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
    uint64_t size = fs::file_size(file, ec);
    if (ec || !fs::remove(file, ec)) continue;
    ++result.removedFiles;
    result.removedBytes += size;
    emptied.insert(file.parent_path());
  }
  // Folders the removal left empty, deepest first; never the platform folder.
  while (!emptied.empty()) {
    fs::path folder = *emptied.rbegin();
    emptied.erase(std::prev(emptied.end()));
    std::error_code ec;
    if (folder == dir || !folder.native().starts_with(dir.native())) continue;
    if (fs::is_empty(folder, ec) && !ec && fs::remove(folder, ec))
      emptied.insert(folder.parent_path());
  }
}

// One earlier version's file of an asset, as its manifest lists it.
struct Earlier {
  fs::path file;
  std::string md5;
  int64_t size = 0;
};

// The files of the previous versions by asset, newest version first, each content once.
std::map<std::string, std::vector<Earlier>> ReadPrevious(const PackOptions& o, PackResult& result) {
  if (o.previous.size() > kMaxPreviousVersions)
    throw std::invalid_argument("pack: at most " + std::to_string(kMaxPreviousVersions) +
                                " --previous folders");
  struct Version {
    std::string name;
    fs::path dir;
    UpdateConfig config;
  };
  std::vector<Version> versions;
  std::set<fs::path> seen;  // manifests, so a folder given twice counts once
  const std::string platform = FileHelper::GetPlatformFolder();
  for (const fs::path& folder : o.previous) {
    const fs::path dir = folder / platform;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
      throw std::invalid_argument("pack: --previous '" + folder.string() +
                                  "' is not an output folder of a pack (it has no " + platform +
                                  " folder)");
    size_t found = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      auto v = VersionOf(UpdateManifest::UpdateJsonName, e.path().filename().string());
      if (!v) continue;
      ++found;
      // The manifest of the version packed now is read before the new one replaces it: it lists
      // what clients of that version hold.
      if (!seen.insert(fs::weakly_canonical(e.path())).second) continue;
      try {
        versions.push_back({*v, dir, UpdateManifest::Parse(File::ReadAllText(e.path().string()))});
      } catch (const std::exception& err) {
        throw std::runtime_error("pack: the manifest '" + e.path().string() +
                                 "' does not map: " + err.what());
      }
    }
    if (found == 0)
      throw std::invalid_argument("pack: --previous '" + folder.string() +
                                  "' holds no update manifest");
  }
  std::stable_sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) {
    return VersionBefore(b.name, a.name);
  });
  if (versions.size() > kMaxPreviousVersions) versions.resize(kMaxPreviousVersions);
  std::map<std::string, std::vector<Earlier>> byAsset;
  for (const Version& v : versions) {
    result.previousVersions.push_back(v.name);
    for (const DownAssetsInfo& f : v.config.files) {
      auto asset = UpdateManifest::AssetOfVersionedPath(f.path);
      // Without a digest nothing says which earlier file a client holds.
      if (!asset || !f.md5) continue;
      auto& list = byAsset[*asset];
      const std::string md5 = Lower(*f.md5);
      if (std::any_of(list.begin(), list.end(), [&](const Earlier& e) { return e.md5 == md5; }))
        continue;
      std::error_code ec;
      const fs::path file = v.dir / f.path;
      if (!fs::is_regular_file(file, ec) ||
          fs::file_size(file, ec) != static_cast<uint64_t>(f.size))
        continue;
      list.push_back({file, md5, f.size});
    }
  }
  return byAsset;
}

// A patch to make: the new file (staged, or in memory) against one earlier file.
struct PatchJob {
  const DownAssetsInfo* next = nullptr;
  fs::path nextFile;
  const Bytes* nextBytes = nullptr;
  const Earlier* earlier = nullptr;
  fs::path staged;
  std::optional<PatchInfo> info;  // none when the patch is not small enough
};

void MakePatch(PatchJob& job, const PackOptions& o) {
  Bytes old = ReadFile(job.earlier->file);
  // The earlier file must be the one its manifest lists, or clients holding that one could not use
  // the patch.
  if (crypto::ToHex(crypto::Md5Digest(old)) != job.earlier->md5) return;
  Bytes read;
  if (!job.nextBytes) read = ReadFile(job.nextFile);
  const Bytes& next = job.nextBytes ? *job.nextBytes : read;
  Bytes patch = zstd_patch::Make(old, next, o.patchLevel, o.patchWindowLog);
  if (static_cast<double>(patch.size()) > o.patchRatio * static_cast<double>(next.size())) return;
  WriteFile(job.staged, patch);
  PatchInfo info;
  info.path = job.next->path;
  info.oldMd5 = job.earlier->md5;
  info.oldSize = job.earlier->size;
  info.patch = job.next->path + "." + job.earlier->md5.substr(0, 16) + ".patch";
  info.patchSize = static_cast<int64_t>(patch.size());
  info.md5 = *job.next->md5;
  job.info = std::move(info);
}

// Makes the jobs' patches, several at once; the first error fails the pack once all have ended.
void MakePatches(std::vector<PatchJob>& jobs, const PackOptions& o) {
  unsigned threads = o.patchJobs;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = static_cast<unsigned>(std::min<size_t>(threads, jobs.size()));
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(jobs.size());
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      try {
        MakePatch(jobs[i], o);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!errors[i]) continue;
    try {
      std::rethrow_exception(errors[i]);
    } catch (const std::exception& e) {
      throw std::runtime_error("pack: cannot make the patch of '" + jobs[i].next->path +
                               "' against '" + jobs[i].earlier->file.string() + "': " + e.what());
    }
  }
}

}  // namespace

PackResult Pack(const PackOptions& o) {
  if (o.version.empty()) throw std::invalid_argument("pack: --version must not be empty");
  if (o.version.find_first_of("/\\") != std::string::npos || o.version == "." || o.version == "..")
    throw std::invalid_argument("pack: --version '" + o.version + "' must not contain a path");
  if (o.outDir.empty()) throw std::invalid_argument("pack: --out is required");
  if (!(o.patchRatio > 0 && o.patchRatio <= 1))
    throw std::invalid_argument("pack: the patch ratio must be above 0 and at most 1");

  std::vector<Source> sources = ReadContent(o.contentDir);
  for (auto& s : sources) Classify(s);
  std::set<std::string> names;
  for (auto& s : sources) names.insert(s.path);
  const std::string platform = FileHelper::GetPlatformFolder();
  const std::string manifestName = Lower(platform);
  if (names.contains(manifestName))
    throw std::runtime_error("content file '" + manifestName +
                             "' clashes with the dependency manifest bundle");
  AssetBundleManifest::Graph graph = ReadDeps(o.depsFile, names);

  PackResult result;
  std::optional<Bytes> privateKey;
  if (o.signKey) {
    if (!fs::exists(*o.signKey)) {
      auto pair = crypto::Ed25519GenerateKeyPair();
      fs::path pub = *o.signKey;
      pub += ".pub";
      if (o.signKey->has_parent_path()) fs::create_directories(o.signKey->parent_path());
      WriteFile(*o.signKey, ToBytes(crypto::Base64Encode(pair.privateKey) + "\n"));
      fs::permissions(*o.signKey, fs::perms::owner_read | fs::perms::owner_write);
      WriteFile(pub, ToBytes(crypto::Base64Encode(pair.publicKey)));
      result.generatedKey = true;
    }
    privateKey = AssetSignature::ReadKeyFile(o.signKey->string());
  }

  // Zip packages, checked before anything is written.
  std::vector<std::vector<const Source*>> packages;
  for (auto& glob : o.zipGlobs) {
    std::vector<const Source*> members;
    for (auto& s : sources)
      if (fnmatch(Lower(glob).c_str(), s.path.c_str(), 0) == 0) members.push_back(&s);
    if (members.empty())
      throw std::runtime_error("pack: --zip '" + glob + "' matches no content file");
    packages.push_back(std::move(members));
  }

  result.platformDir = o.outDir / platform;
  // Bundles and packages are made beside their places (one file system, so a move is a rename)
  // and take them only once the whole run has succeeded.
  Staging staging(result.platformDir / ".packing");
  std::vector<uint8_t> buffer(kChunk);
  UpdateConfig config;
  std::map<std::string, fs::path> placed;  // versioned path -> staged file
  for (auto& s : sources) {
    config.files.push_back(StageSource(s, privateKey, staging, buffer));
    placed[s.file] = s.staged;
  }
  std::pair<std::string, Bytes> manifestBundle;
  {
    Bytes manifestData = AssetBundleManifest("AssetBundleManifest", graph).Serialize();
    Bytes bundle = AssetBundle::Build(manifestName, {{std::string(AssetBundle::ManifestObjectName),
                                                      BundleObjectType::Manifest, manifestData}});
    std::string file = manifestName + VersionSuffix(manifestData);
    Bytes bytes = WithPrefix(file, bundle);
    DownAssetsInfo info(file);
    info.size = static_cast<int64_t>(bytes.size());
    info.md5 = crypto::ToHex(crypto::Md5Digest(bytes));
    config.files.push_back(info);
    manifestBundle = {file, std::move(bytes)};
  }

  for (size_t i = 0; i < packages.size(); ++i) {
    // The package is named after what it holds, so new content gives a new package name.
    crypto::Md5 id;
    for (const Source* m : packages[i]) id.Update(m->file + "\n");
    auto digest = id.Final();
    std::string path = "packages/package" + std::to_string(i + 1) + "-" +
                       crypto::ToHex(digest).substr(0, 16) + ".zip";
    fs::path scratch = staging.Next();
    {
      zip::ZipWriter w(scratch);
      w.SetLevel(6);
      std::set<std::string> folders;
      for (const Source* m : packages[i]) {
        std::string name = std::string(Loader::HotfixResources) + "/" + m->file;
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
          std::string folder = name.substr(0, slash + 1);
          if (!folders.insert(folder).second) continue;
          zip::ZipEntry e;
          e.Name = folder;
          e.Type = zip::EntryType::Directory;
          w.PutNextEntry(e);
        }
        zip::ZipEntry e;
        e.Name = name;
        e.Size = static_cast<int64_t>(fs::file_size(m->staged));
        w.PutNextEntry(e);
        ReadPieces(m->staged, buffer,
                   [&](std::span<const uint8_t> b) { w.Write(b.data(), b.size()); });
      }
      w.Finish();
      w.Close();
    }
    ZipConfig zc(path);
    crypto::Md5 md5;
    zc.size = static_cast<int64_t>(
        ReadPieces(scratch, buffer, [&](std::span<const uint8_t> b) { md5.Update(b); }));
    zc.md5 = crypto::ToHex(md5.Final());
    for (const Source* m : packages[i]) zc.files.push_back(m->file);
    config.zips.push_back(zc);
    placed[path] = scratch;
  }

  if (!o.previous.empty()) {
    // Read before anything takes its place: the previous folder may be this output folder.
    std::map<std::string, std::vector<Earlier>> earlier = ReadPrevious(o, result);
    std::vector<PatchJob> jobs;
    for (const DownAssetsInfo& f : config.files) {
      auto asset = UpdateManifest::AssetOfVersionedPath(f.path);
      auto it = asset ? earlier.find(*asset) : earlier.end();
      if (it == earlier.end()) continue;
      for (const Earlier& e : it->second) {
        if (e.md5 == *f.md5) continue;
        PatchJob job;
        job.next = &f;
        job.earlier = &e;
        if (f.path == manifestBundle.first)
          job.nextBytes = &manifestBundle.second;
        else
          job.nextFile = placed.at(f.path);
        job.staged = staging.Next();
        jobs.push_back(std::move(job));
      }
    }
    MakePatches(jobs, o);
    for (PatchJob& job : jobs) {
      if (!job.info) continue;
      result.patchBytes += static_cast<uint64_t>(job.info->patchSize);
      result.patchedFileBytes += static_cast<uint64_t>(job.next->size);
      placed[job.info->patch] = job.staged;
      config.patches.push_back(std::move(*job.info));
    }
    result.patches = config.patches.size();
  }

  for (auto& [file, staged] : placed) Place(staged, result.platformDir / file, buffer);
  WriteFile(result.platformDir / manifestBundle.first, manifestBundle.second);

  // Without patches the manifest is what clients of every age have read.
  Json manifestJson = ToJsonValue(config);
  if (config.patches.empty()) manifestJson.erase("patches");
  std::string manifestText = DumpJson(manifestJson, false);
  result.updateJsonName = Loader::GetUpdateAssetsVersion(UpdateManifest::UpdateJsonName, o.version);
  result.md5TxtName = Loader::GetUpdateAssetsVersion(UpdateManifest::MD5TxtName, o.version);
  result.digest = Lower(StringExtension::GetMD5_16(manifestText));
  WriteFile(result.platformDir / result.updateJsonName, ToBytes(manifestText));
  // The digest file last: a client that sees the new digest finds the manifest already there.
  WriteFile(result.platformDir / result.md5TxtName, ToBytes(result.digest));
  result.files = config.files.size();
  result.contentFiles = sources.size();
  result.dependencyManifest = manifestBundle.first;
  result.zips = config.zips.size();
  if (o.keep) DropOlderVersions(result, o.version, *o.keep);
  return result;
}

bool VersionBefore(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view x = a.substr(i, ie - i), y = b.substr(j, je - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal as numbers ("1.0" and "1.00"): still one order
}

}  // namespace hs
