/*
 * Turns a content folder into the files a content server hands out. ReadContent loads the assets
 * into memory, Classify picks their object types and ReadDeps builds the dependency graph. Pack
 * then assembles the bundles, the dependency manifest bundle and the zip packages in maps keyed by
 * output path, and writes them through WriteFile near its end. Each stage relies on the one
 * before: the versioned name in Source::file must be set before a prefix, a package or a manifest
 * entry can be made from it. Bad input ends the run with an exception.
 */
#include "update/packer.h"

#include <fnmatch.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "assets/loader.h"
#include "assets/update_manifest.h"
#include "io/file.h"
#include "io/file_helper.h"
#include "platform/archive/zip.h"
#include "platform/audio/audio_clip.h"
#include "platform/content/asset_bundle.h"
#include "platform/content/scene_template.h"
#include "platform/data/crypto.h"
#include "platform/data/json_mapper.h"
#include "platform/data/text_case.h"
#include "update/signature.h"
#include "util/string_extension.h"

namespace hs {

namespace fs = std::filesystem;

namespace {

// Filled in stages: ReadContent sets path and content, Classify the type, and Pack the versioned
// file name once it builds the bundle.
struct Source {
  std::string path;  // source path: relative, "/", lower case
  Bytes content;
  std::string file;  // versioned file path relative to the platform folder
  BundleObjectType type = BundleObjectType::TextAsset;
};

// Audio files go into their bundles as clips and templates as templates; each must load, so a
// damaged one fails the pack (naming it) rather than a player's load.
void Classify(Source& s) {
  // The path is already in lower case here, so "Door.PREFAB" is recognised as well.
  const std::string ext = fs::path(s.path).extension().string();
  if (ext == SceneTemplate::Extension) {
    try {
      SceneTemplate::Load(fs::path(s.path).stem().string(), s.content);
    } catch (const std::exception& e) {
      throw std::runtime_error("content file '" + s.path +
                               "' is not a valid template: " + e.what());
    }
    s.type = BundleObjectType::SceneTemplate;
    return;
  }
  // A file that matches no audio extension keeps the TextAsset type that ReadContent gave it.
  for (const char* audio : AudioClipExtensions())
    if (ext == audio) {
      // The decoded clip is dropped; the call matters only because it throws on bad data. The
      // bundle receives the original bytes.
      AudioClip::Decode("check", s.content, s.path);
      s.type = BundleObjectType::AudioClip;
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

// Writes only when the bytes differ, so an unchanged run leaves files (and their times) alone.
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

// The file as the client stores it: the prefix the loader skips, then the bundle data.
Bytes WithPrefix(const std::string& relative, const Bytes& bundle) {
  // The prefix is zero bytes, and its length is computed from the path. It must therefore be the
  // versioned path, the same one the reading side passes to BundlePrefixLength; another name could
  // give another length and shift the bundle data.
  Bytes out(static_cast<size_t>(Loader::BundlePrefixLength(relative)), 0);
  out.insert(out.end(), bundle.begin(), bundle.end());
  return out;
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
      // Skipping the entry alone would still let the iterator descend, and ordinary names inside a
      // hidden folder would be packed.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), dir).generic_string();
    std::string key = Lower(rel);
    // Paths are compared in lower case, so "A.txt" and "a.txt" would become the same asset; the
    // first spelling is kept for the message.
    if (auto [pos, fresh] = seen.emplace(key, rel); !fresh)
      throw std::runtime_error("content files '" + pos->second + "' and '" + rel +
                               "' differ only in case");
    if (!UpdateManifest::IsSafePath(key))
      throw std::runtime_error("content file '" + rel + "' has a path the client refuses");
    out.push_back(Source{key, ReadFile(it->path()), {}, BundleObjectType::TextAsset});
  }
  // Directory iteration has no fixed order. Sorting makes the order of the manifest entries and
  // package members repeatable from run to run.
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

// Hashes the bytes passed in, which for a source file are its raw content, not the finished
// bundle. Adding a signature thus changes the bundle's MD5 in the manifest but not its file name.
std::string VersionSuffix(const std::vector<uint8_t>& content) {
  return "-" + crypto::ToHex(crypto::Md5Digest(content)).substr(0, 16);
}

PackResult Pack(const PackOptions& o) {
  if (o.version.empty()) throw std::invalid_argument("pack: --version must not be empty");
  // The version becomes part of the manifest and digest file names, so a separator in it would
  // point into another folder.
  if (o.version.find_first_of("/\\") != std::string::npos || o.version == "." || o.version == "..")
    throw std::invalid_argument("pack: --version '" + o.version + "' must not contain a path");
  if (o.outDir.empty()) throw std::invalid_argument("pack: --out is required");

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
      // The trailing newline does no harm, since ReadKeyFile trims white space before decoding.
      WriteFile(*o.signKey, ToBytes(crypto::Base64Encode(pair.privateKey) + "\n"));
      fs::permissions(*o.signKey, fs::perms::owner_read | fs::perms::owner_write);
      WriteFile(pub, ToBytes(crypto::Base64Encode(pair.publicKey)));
      result.generatedKey = true;
    }
    // A key generated just now is read back from its file too, so new and existing keys pass the
    // same decoding and length check.
    privateKey = AssetSignature::ReadKeyFile(o.signKey->string());
  }

  // Zip packages, checked before anything is written.
  std::vector<std::vector<const Source*>> packages;
  for (auto& glob : o.zipGlobs) {
    // Members are pointers into sources, so that vector must not grow or be reordered from here
    // on. The file names they lead to are filled in by the bundle loop below. A source matched by
    // several globs goes into several packages.
    std::vector<const Source*> members;
    for (auto& s : sources)
      if (fnmatch(Lower(glob).c_str(), s.path.c_str(), 0) == 0) members.push_back(&s);
    if (members.empty())
      throw std::runtime_error("pack: --zip '" + glob + "' matches no content file");
    packages.push_back(std::move(members));
  }

  result.platformDir = o.outDir / platform;
  UpdateConfig config;
  std::map<std::string, Bytes> stored;  // versioned path -> file bytes
  for (auto& s : sources) {
    // The asset is stored under its source path and the signature beside it under that path plus
    // the suffix. VerifyDownloadedApp finds both starting from the bundle's name, which is also
    // the source path.
    std::vector<BundleEntry> entries{{s.path, s.type, s.content}};
    if (privateKey)
      entries.push_back({s.path + std::string(AssetSignature::SignatureSuffix),
                         BundleObjectType::RawBytes,
                         AssetSignature::Sign(*privateKey, s.path, s.content)});
    Bytes bundle = AssetBundle::Build(s.path, entries);
    // The name comes before the prefix, because the prefix length depends on it.
    s.file = VersionedName(s.path, VersionSuffix(s.content));
    Bytes file = WithPrefix(s.file, bundle);
    DownAssetsInfo info(s.file);
    // Size and MD5 cover the file as served, prefix included, not just the bundle data.
    info.size = static_cast<int64_t>(file.size());
    info.md5 = crypto::ToHex(crypto::Md5Digest(file));
    config.files.push_back(info);
    stored[s.file] = std::move(file);
  }
  {
    Bytes manifestData = AssetBundleManifest("AssetBundleManifest", graph).Serialize();
    Bytes bundle = AssetBundle::Build(manifestName, {{std::string(AssetBundle::ManifestObjectName),
                                                      BundleObjectType::Manifest, manifestData}});
    // Named by the hash of the serialized graph, so a changed dependency gives a new file name
    // even when no asset changed.
    std::string file = manifestName + VersionSuffix(manifestData);
    Bytes bytes = WithPrefix(file, bundle);
    DownAssetsInfo info(file);
    info.size = static_cast<int64_t>(bytes.size());
    info.md5 = crypto::ToHex(crypto::Md5Digest(bytes));
    config.files.push_back(info);
    stored[file] = std::move(bytes);
  }

  std::map<std::string, Bytes> zips;
  for (size_t i = 0; i < packages.size(); ++i) {
    // The package is named after what it holds, so new content gives a new package name.
    crypto::Md5 id;
    // The newline keeps adjacent names apart: "ab", "c" and "a", "bc" would otherwise hash alike.
    for (const Source* m : packages[i]) id.Update(m->file + "\n");
    auto digest = id.Final();
    std::string path = "packages/package" + std::to_string(i + 1) + "-" +
                       crypto::ToHex(digest).substr(0, 16) + ".zip";
    // The zip is built in a scratch file, read back into memory and removed; the real file is
    // written later with the other outputs.
    fs::path scratch = result.platformDir / (path + ".building");
    fs::create_directories(scratch.parent_path());
    Bytes zipBytes;
    {
      zip::ZipWriter w(scratch);
      w.SetLevel(6);
      std::set<std::string> folders;
      for (const Source* m : packages[i]) {
        std::string name = std::string(Loader::HotfixResources) + "/" + m->file;
        // Emits a folder entry for each parent before the file: "r/assets/a.txt" gives "r/" and
        // then "r/assets/". The set keeps a folder shared by several members from being added
        // twice.
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
          std::string folder = name.substr(0, slash + 1);
          if (!folders.insert(folder).second) continue;
          zip::ZipEntry e;
          e.Name = folder;
          e.Type = zip::EntryType::Directory;
          w.PutNextEntry(e);
        }
        // These are the same bytes as the separately served file, prefix included, so an extracted
        // member matches the size and MD5 listed for it in config.files.
        const Bytes& data = stored.at(m->file);
        zip::ZipEntry e;
        e.Name = name;
        e.Size = static_cast<int64_t>(data.size());
        w.PutNextEntry(e);
        w.Write(data.data(), data.size());
      }
      w.Finish();
    }
    zipBytes = ReadFile(scratch);
    fs::remove(scratch);
    ZipConfig zc(path);
    zc.size = static_cast<int64_t>(zipBytes.size());
    zc.md5 = crypto::ToHex(crypto::Md5Digest(zipBytes));
    for (const Source* m : packages[i]) zc.files.push_back(m->file);
    config.zips.push_back(zc);
    zips[path] = std::move(zipBytes);
  }

  // Bundles and packages go out before the manifest that lists them, so a newly written manifest
  // does not name files still to come.
  for (auto& [file, bytes] : stored) WriteFile(result.platformDir / file, bytes);
  for (auto& [file, bytes] : zips) WriteFile(result.platformDir / file, bytes);

  std::string manifestText = ToJson(config);
  result.updateJsonName = Loader::GetUpdateAssetsVersion(UpdateManifest::UpdateJsonName, o.version);
  result.md5TxtName = Loader::GetUpdateAssetsVersion(UpdateManifest::MD5TxtName, o.version);
  // The digest is taken from the very string that is written as the manifest; formatting the JSON
  // again or differently in between would break the match.
  result.digest = Lower(StringExtension::GetMD5_16(manifestText));
  WriteFile(result.platformDir / result.updateJsonName, ToBytes(manifestText));
  // The digest file last: a client that sees the new digest finds the manifest already there.
  WriteFile(result.platformDir / result.md5TxtName, ToBytes(result.digest));
  result.files = config.files.size();
  result.zips = config.zips.size();
  return result;
}

}  // namespace hs
