#include "io/zip_utility.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "io/file_ops.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"

namespace hs {

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipFileLog = "[ZipUtility.ZipFile]: ";
constexpr const char* kZipDirectoryLog = "[ZipUtility.ZipDirectory]: ";
constexpr const char* kUnzipFileLog = "[ZipUtility.UnzipFile]: ";
constexpr size_t kCopyBuffer = 64 * 1024;

// Entry names without the UTF-8 flag are GBK for every zip use in the process, from the first use
// of this class on.
void EnsureCodePage() {
  static std::once_flag once;
  std::call_once(once, [] { zip::SetEntryNameCodePage(zip::kCodePageGbk); });
}

// An entry that may not be extracted, or a failure while writing one: the run ends with false.
struct EntryFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Outcome { Folder, File };

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// The two parts with a "/" between them, or the second alone when the first is empty.
std::string JoinEntry(const std::string& a, const std::string& b) {
  return a.empty() ? b : a + "/" + b;
}

bool IsInside(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

struct Target {
  std::string path;
  fs::path folder;  // the folder to make, relative to the output folder and normal ("" for none)
  bool isFolder = false;
};

// What one run has learnt about the folders below the output folder, so that a member costs the
// look-ups of its own file only: the folders whose links were resolved and found to stay inside,
// and those found (or made) to be real folders, each step checked. The run never makes a link
// (link entries are not extracted), so nothing it does can change what it found.
struct KnownFolders {
  std::unordered_set<std::string> inside;
  std::unordered_set<std::string> made;
};

// Where an entry goes, refusing every way out of the output folder: absolute names, ".." steps,
// link entries, and links already on disk under the output folder.
Target ResolveTarget(const std::string& output, const fs::path& root, const zip::ZipEntry& e,
                     KnownFolders& known) {
  const std::string& name = e.Name;
  if (e.Type == zip::EntryType::SymbolicLink) {
    throw EntryFailure("entry " + Quoted(name) + " is a symbolic link; links are not extracted");
  }
  if (e.Type == zip::EntryType::Other) {
    throw EntryFailure("entry " + Quoted(name) + " is neither a file nor a folder");
  }
  if (name.front() == '/') {
    throw EntryFailure("entry " + Quoted(name) + " has an absolute name outside " + output);
  }
  fs::path rel = fs::path(name).lexically_normal();
  if (!rel.empty() && *rel.begin() == "..") {
    throw EntryFailure("entry " + Quoted(name) + " leads outside the output folder " + output);
  }
  // Written at the normal name: "a/../b.txt" needs no folder "a".
  Target t{fileops::JoinPath(output, rel.generic_string()), {}, e.IsDirectory()};
  t.folder = t.isFolder ? rel : rel.parent_path();
  if (known.inside.contains(t.folder.native())) return t;
  if (!IsInside(fs::weakly_canonical(root / t.folder), root)) {
    throw EntryFailure("entry " + Quoted(name) + " leads outside the output folder " + output +
                       " through a symbolic link");
  }
  known.inside.insert(t.folder.native());
  return t;
}

// Makes the target's folder and the missing folders above it, one step at a time, each one
// checked again as it is reached: a step that is a link must not lead out of the output folder.
// Many tools write no folder entries, so a member's folders cannot be left to the archive.
void MakeFolders(const fs::path& root, const Target& t, const std::string& name,
                 KnownFolders& known) {
  if (known.made.contains(t.folder.native())) return;
  fs::path at = root;
  fs::path rel;
  for (const auto& step : t.folder) {
    if (step.empty() || step == ".") continue;
    at /= step;
    rel /= step;
    if (known.made.contains(rel.native())) continue;
    auto status = fs::symlink_status(at);
    if (fs::is_symlink(status) && !IsInside(fs::weakly_canonical(at), root)) {
      throw EntryFailure("entry " + Quoted(name) +
                         " leads outside the output folder through a symbolic link");
    }
    if (!fs::exists(status)) {
      fs::create_directory(at);
    } else if (!fs::is_directory(at)) {
      throw fs::filesystem_error("cannot make the folder of entry " + Quoted(name), at,
                                 std::make_error_code(std::errc::not_a_directory));
    }
    known.made.insert(rel.native());
  }
  known.made.insert(t.folder.native());
}

// What one run may write: the settings' byte bound, and their multiple of the archive's size when
// the stream can tell it. Read on the caller's thread, before any work moves to a worker.
int64_t WriteLimit(zip::InputStream& stream) {
  RuntimeSettings defaults;
  Runtime* rt = Runtime::TryCurrent();
  const RuntimeSettings& s = rt ? rt->settings() : defaults;
  int64_t limit = s.unzipMaxBytes > 0 ? s.unzipMaxBytes : std::numeric_limits<int64_t>::max();
  if (s.unzipMaxRatio > 0 && stream.CanSeek()) {
    auto here = stream.Seek(0, SEEK_CUR);
    auto end = here ? stream.Seek(0, SEEK_END) : std::nullopt;
    if (here && end && stream.Seek(*here, SEEK_SET)) {
      double byRatio = s.unzipMaxRatio * static_cast<double>(*end);
      if (byRatio < static_cast<double>(limit)) limit = static_cast<int64_t>(byRatio);
    }
  }
  return limit;
}

// Holds a run to its limit, both on what the members declare and on what is written: declared
// sizes can lie.
class Budget {
 public:
  explicit Budget(int64_t limit) : limit_(limit) {}

  void Declare(const zip::ZipEntry& e) {
    if (e.Size <= 0) return;
    if (e.Size > limit_ - declared_) {
      throw EntryFailure("entry " + Quoted(e.Name) + " declares " + std::to_string(e.Size) +
                         " bytes; the archive's members pass the extraction limit of " +
                         std::to_string(limit_) + " bytes");
    }
    declared_ += e.Size;
  }
  void Spend(const zip::ZipEntry& e, size_t n) {
    if (static_cast<int64_t>(n) > limit_ - written_) {
      throw EntryFailure("entry " + Quoted(e.Name) + " inflates past the extraction limit of " +
                         std::to_string(limit_) + " bytes; it is not kept");
    }
    written_ += static_cast<int64_t>(n);
  }

 private:
  int64_t limit_;
  int64_t declared_ = 0;
  int64_t written_ = 0;
};

// Removes the part files that an extraction killed half-way left beside a member (only names of
// exactly our pattern, and only for the members being extracted). Each folder is listed once per
// run. Best effort: a folder that cannot be listed or a file that cannot go fails nothing.
class Leftovers {
 public:
  void Sweep(const std::string& target) {
    fs::path t(target);
    auto [folder, fresh] = parts_.try_emplace(t.parent_path().string());
    if (fresh) {
      try {
        if (fileops::IsFolder(folder->first)) {
          for (const auto& e : fileops::List(folder->first)) {
            if (e.isFolder) continue;
            if (auto of = fileops::PartTarget(e.name)) folder->second[*of].push_back(e.fullName);
          }
        }
      } catch (const std::exception&) {
      }
    }
    auto found = folder->second.find(t.filename().string());
    if (found == folder->second.end()) return;
    std::error_code ec;
    for (const auto& part : found->second) fs::remove(part, ec);
    folder->second.erase(found);
  }

 private:
  // folder -> member name -> its part files
  std::map<std::string, std::map<std::string, std::vector<std::string>>> parts_;
};

struct Run {
  Budget budget;
  Leftovers leftovers;
  KnownFolders known;
};

// A member as the survey found it, with its data when it is a file.
struct Kept {
  zip::ZipEntry entry;
  std::vector<uint8_t> data;
};

// What the survey may hold of an archive's members so that the extraction need not read the
// archive a second time: members of up to kKeepMemberBytes, kKeepBytes in all.
constexpr size_t kKeepMemberBytes = 64 * 1024;
constexpr size_t kKeepBytes = size_t{16} << 20;
constexpr size_t kKeepEntries = 100000;

// Reads the current member's data whole into `d`; false when it is more than may be kept.
// Declared sizes may lie, so the reading stops at the bound rather than at the size.
bool Keep(zip::ZipReader& reader, const zip::ZipEntry& e, std::vector<uint8_t>& d,
          size_t& keptBytes) {
  if (e.Size < 0 || e.Size > int64_t(kKeepMemberBytes) ||
      keptBytes + static_cast<size_t>(e.Size) > kKeepBytes)
    return false;
  d.resize(static_cast<size_t>(e.Size) + 1);
  size_t got = 0;
  for (;;) {
    size_t n = reader.Read(d.data() + got, d.size() - got);
    if (n == 0) break;
    got += n;
    if (got > kKeepMemberBytes || keptBytes + got > kKeepBytes) return false;
    if (got == d.size()) d.resize(std::min(d.size() * 2, kKeepMemberBytes + 1));
  }
  d.resize(got);
  keptBytes += got;
  return true;
}

// Looks every entry over before anything is written, when the stream allows a second pass: an
// archive whose members declare more than the limit is refused whole, and the leftovers of an
// interrupted extraction of these members go first. With `mayKeep`, an archive of small members
// is kept whole on the way and given back (the reader is then at its end); otherwise the reader
// is back at its start.
std::optional<std::vector<Kept>> Survey(zip::ZipReader& reader, const std::string& output,
                                        const fs::path& root, Run& run, bool mayKeep) {
  if (!reader.CanRewind()) return std::nullopt;
  Budget declared = run.budget;
  std::optional<std::vector<Kept>> kept;
  if (mayKeep) kept.emplace();
  size_t keptBytes = 0;
  while (auto entry = reader.GetNextEntry()) {
    if (kept && kept->size() == kKeepEntries) kept.reset();
    if (kept) kept->push_back(Kept{*entry, {}});
    if (entry->Name.empty() || !entry->IsFile()) continue;
    declared.Declare(*entry);
    try {
      run.leftovers.Sweep(ResolveTarget(output, root, *entry, run.known).path);
    } catch (const std::exception&) {
      // The extraction itself refuses such an entry when it comes to it.
    }
    if (!kept) continue;
    try {
      if (!Keep(reader, *entry, kept->back().data, keptBytes)) kept.reset();
    } catch (const std::exception&) {
      // Damaged data is the member's failure at its turn, and the reader may not go on after
      // it: look again without keeping.
      reader.Rewind();
      return Survey(reader, output, root, run, false);
    }
  }
  if (kept) return kept;
  reader.Rewind();
  return std::nullopt;
}

// Extracts one entry. Guarded failures come as EntryFailure; a folder that cannot be created
// is an ordinary error for the caller. Without `makeFolders` a member's folder must be there
// already (made by its folder entry, or before the run). A member `kept` by the survey is written
// from there instead of the reader.
Outcome Extract(zip::ZipReader& reader, const std::string& output, const fs::path& root,
                const zip::ZipEntry& entry, std::vector<uint8_t>& buffer, Run& run,
                bool makeFolders, const std::vector<uint8_t>* kept = nullptr) {
  Target t;
  try {
    t = ResolveTarget(output, root, entry, run.known);
  } catch (const EntryFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw EntryFailure(e.what());
  }
  if (t.isFolder) {
    MakeFolders(root, t, entry.Name, run.known);
    return Outcome::Folder;
  }
  run.budget.Declare(entry);
  run.leftovers.Sweep(t.path);
  try {
    if (makeFolders) MakeFolders(root, t, entry.Name, run.known);
    // The member appears under its name only once complete.
    fileops::PartFile part(t.path);
    if (kept) {
      run.budget.Spend(entry, kept->size());
      part.Write(kept->data(), kept->size());
    }
    while (!kept) {
      size_t n = reader.Read(buffer.data(), buffer.size());
      if (n == 0) break;
      run.budget.Spend(entry, n);
      part.Write(buffer.data(), n);
    }
    part.Commit();
  } catch (const EntryFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw EntryFailure("entry " + Quoted(entry.Name) + ": " + e.what());
  }
  return Outcome::File;
}

bool MakesFolders(const ZipUtility::UnzipCallback* cb) {
  return cb && cb->MakesMissingFolders();
}

// The output folder, made when missing, as a canonical path.
fs::path PrepareOutput(const std::string& output) {
  if (!fileops::IsFolder(output)) fs::create_directories(output);
  return fs::canonical(output);
}

// Closes the stream when the run ends before a reader took it over.
struct StreamGuard {
  ZipUtility::Stream stream;
  ~StreamGuard() {
    if (stream) stream->Close();
  }
};

// The synchronous run over a stream; `reported` tells whether OnFinished was called.
bool UnzipCore(ZipUtility::Stream stream, const std::string& output, const std::string& password,
               ZipUtility::UnzipCallback* cb, bool& reported) {
  StreamGuard guard{stream};
  Run run{Budget(WriteLimit(*stream)), {}, {}};
  fs::path root = PrepareOutput(output);
  zip::ZipReader reader(std::move(guard.stream), password);
  std::vector<uint8_t> buffer(kCopyBuffer);
  auto fail = [&](const std::string& why) {
    Log::LogError(kUnzipFileLog + why);
    reported = true;
    if (cb) cb->OnFinished(false);
    reader.Close();
    return false;
  };
  std::optional<std::vector<Kept>> kept;
  try {
    kept = Survey(reader, output, root, run, /*mayKeep=*/true);
  } catch (const EntryFailure& f) {
    return fail(f.what());
  }
  // One member: false when it failed the run.
  auto step = [&](zip::ZipEntry& entry, const std::vector<uint8_t>* data) {
    if (entry.Name.empty()) return true;
    if (cb && !cb->OnPreUnzip(entry)) return true;
    Outcome outcome;
    try {
      outcome = Extract(reader, output, root, entry, buffer, run, MakesFolders(cb), data);
    } catch (const EntryFailure& f) {
      return fail(f.what());
    }
    if (outcome == Outcome::File && cb) {
      try {
        cb->OnPostUnzip(entry);
      } catch (const std::exception& e) {
        return fail(e.what());
      }
    }
    return true;
  };
  if (kept) {
    for (Kept& k : *kept) {
      if (!step(k.entry, &k.data)) return false;
      k.data = {};
    }
  } else {
    while (auto entry = reader.GetNextEntry())
      if (!step(*entry, nullptr)) return false;
  }
  reader.Close();
  reported = true;
  if (cb) cb->OnFinished(true);
  return true;
}

Task<bool> UnzipAsyncCore(ZipUtility::Stream stream, std::string output, std::string password,
                          std::shared_ptr<ZipUtility::UnzipCallback> callback) {
  ZipUtility::UnzipCallback* cb = callback.get();
  int64_t limit = WriteLimit(*stream);
  struct AsyncRun {
    StreamGuard guard;
    fs::path root;
    std::optional<zip::ZipReader> reader;
    std::vector<uint8_t> buffer;
    Run run;
  } run{StreamGuard{std::move(stream)}, {}, std::nullopt, {}, Run{Budget(limit), {}, {}}};

  std::optional<std::string> failure;
  try {
    co_await RunOnWorker([&] {
      run.root = PrepareOutput(output);
      run.reader.emplace(std::move(run.guard.stream), password);
      run.buffer.resize(kCopyBuffer);
      (void)Survey(*run.reader, output, run.root, run.run, /*mayKeep=*/false);
    });
  } catch (const EntryFailure& f) {
    failure = f.what();
  }
  while (!failure) {
    auto entry = co_await RunOnWorker([&] { return run.reader->GetNextEntry(); });
    if (!entry) break;
    if (entry->Name.empty()) continue;
    if (cb && !cb->OnPreUnzip(*entry)) continue;
    Outcome outcome = Outcome::Folder;
    try {
      outcome = co_await RunOnWorker([&] {
        return Extract(*run.reader, output, run.root, *entry, run.buffer, run.run,
                       MakesFolders(cb));
      });
    } catch (const EntryFailure& f) {
      failure = f.what();
    }
    if (!failure && outcome == Outcome::File && cb) {
      try {
        cb->OnPostUnzip(*entry);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    // Hands the main thread back between files.
    if (!failure && outcome == Outcome::File) co_await Delay(1);
  }
  if (failure) {
    Log::LogError(kUnzipFileLog + *failure);
    if (cb) cb->OnFinished(false);
    run.reader->Close();
    co_return false;
  }
  run.reader->Close();
  if (cb) cb->OnFinished(true);
  co_return true;
}

bool Absent(const std::optional<std::string>& s) {
  return !s || s->empty();
}

}  // namespace

struct ZipUtility::Writing {
  fileops::PartFile part;
  zip::ZipWriter writer;
  std::string excluded;  // the archive being written must not go into itself

  explicit Writing(const std::string& output)
      : part(output),
        writer(part.partPath()),
        excluded(fs::absolute(part.partPath()).lexically_normal().string()) {}
};

bool ZipUtility::Zip(const std::optional<std::vector<std::string>>& fileOrDirectoryArray,
                     const std::optional<std::string>& outputPathName,
                     const std::optional<std::string>& password,
                     std::shared_ptr<ZipCallback> zipCallback) {
  EnsureCodePage();
  ZipCallback* cb = zipCallback.get();
  auto finish = [cb](bool result) {
    if (cb) cb->OnFinished(result);
    return result;
  };
  if (!fileOrDirectoryArray || Absent(outputPathName)) return finish(false);

  Writing w(*outputPathName);
  w.writer.SetLevel(6);
  if (password && !password->empty()) w.writer.SetPassword(*password);
  for (const auto& path : *fileOrDirectoryArray) {
    bool ok = false;
    if (fileops::IsFolder(path))
      ok = ZipDirectory(path, "", w, cb);
    else if (File::Exists(path))
      ok = ZipFile(path, "", w, cb);
    if (!ok) return finish(false);  // the part file goes; an earlier archive stays
  }
  w.writer.Finish();
  w.writer.Close();
  w.part.Commit();
  return finish(true);
}

bool ZipUtility::ZipFile(const std::string& filePathName, const std::string& parentRelPath,
                         Writing& zipOutputStream, ZipCallback* zipCallback) {
  ZipEntry entry;
  try {
    std::string last = fileops::LastComponent(filePathName);
    entry.Name = parentRelPath.empty() ? last : parentRelPath + "/" + last;
    entry.DateTime = std::chrono::system_clock::now();
    entry.Type = zip::EntryType::File;
    if (zipCallback && !zipCallback->OnPreZip(entry)) return true;
    Bytes data = fileops::ReadAll(filePathName, fileops::Access::Read);
    entry.Size = static_cast<int64_t>(data.size());
    zipOutputStream.writer.PutNextEntry(entry);
    zipOutputStream.writer.Write(data.data(), data.size());
  } catch (const std::exception& e) {
    Log::LogError(std::string(kZipFileLog) + e.what());
    return false;
  }
  if (zipCallback) zipCallback->OnPostZip(entry);
  return true;
}

bool ZipUtility::ZipDirectory(const std::string& path, const std::string& parentRelPath,
                              Writing& zipOutputStream, ZipCallback* zipCallback) {
  ZipEntry entry;
  std::string child;
  std::vector<fileops::Entry> entries;
  try {
    // "D/" names the folder D, not a folder without a name.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::string last = fileops::LastComponent(trimmed);
    entry.Name = JoinEntry(parentRelPath, last + "/");
    entry.DateTime = std::chrono::system_clock::now();
    entry.Type = zip::EntryType::Directory;
    entry.Size = 0;
    if (zipCallback && !zipCallback->OnPreZip(entry)) return true;
    zipOutputStream.writer.PutNextEntry(entry);
    zipOutputStream.writer.Flush();
    child = JoinEntry(parentRelPath, last);
    entries = fileops::List(path);
    for (const auto& e : entries) {
      if (e.isFolder || e.fullName == zipOutputStream.excluded) continue;
      (void)ZipFile(e.fullName, child, zipOutputStream, zipCallback);
    }
  } catch (const std::exception& e) {
    Log::LogError(std::string(kZipDirectoryLog) + e.what());
    return false;
  }
  for (const auto& e : entries) {
    if (e.isFolder && !ZipDirectory(e.fullName, child, zipOutputStream, zipCallback)) return false;
  }
  if (zipCallback) zipCallback->OnPostZip(entry);
  return true;
}

bool ZipUtility::UnzipFile(const std::optional<std::string>& filePathName,
                           const std::optional<std::string>& outputPath,
                           const std::optional<std::string>& password,
                           std::shared_ptr<UnzipCallback> unzipCallback) {
  EnsureCodePage();
  UnzipCallback* cb = unzipCallback.get();
  if (Absent(filePathName) || Absent(outputPath)) {
    if (cb) cb->OnFinished(false);
    return false;
  }
  bool reported = false;
  try {
    return UnzipCore(zip::OpenFileStream(*filePathName), *outputPath, password.value_or(""), cb,
                     reported);
  } catch (const std::exception& e) {
    Log::LogError(std::string(kUnzipFileLog) + e.what());
    if (cb && !reported) cb->OnFinished(false);
    return false;
  }
}

bool ZipUtility::UnzipFile(const std::optional<Bytes>& fileBytes,
                           const std::optional<std::string>& outputPath,
                           const std::optional<std::string>& password,
                           std::shared_ptr<UnzipCallback> unzipCallback) {
  EnsureCodePage();
  if (!fileBytes || Absent(outputPath)) {
    if (unzipCallback) unzipCallback->OnFinished(false);
    return false;
  }
  bool reported = false;
  return UnzipCore(zip::MemoryStream(*fileBytes), *outputPath, password.value_or(""),
                   unzipCallback.get(), reported);
}

bool ZipUtility::UnzipFile(Stream inputStream, const std::optional<std::string>& outputPath,
                           const std::optional<std::string>& password,
                           std::shared_ptr<UnzipCallback> unzipCallback) {
  EnsureCodePage();
  if (!inputStream || Absent(outputPath)) {
    if (unzipCallback) unzipCallback->OnFinished(false);
    return false;
  }
  bool reported = false;
  return UnzipCore(std::move(inputStream), *outputPath, password.value_or(""), unzipCallback.get(),
                   reported);
}

Task<bool> ZipUtility::UnzipFileAsync(std::optional<Bytes> fileBytes,
                                      std::optional<std::string> outputPath,
                                      std::optional<std::string> password,
                                      std::shared_ptr<UnzipCallback> unzipCallback) {
  EnsureCodePage();
  if (!fileBytes || Absent(outputPath)) {
    if (unzipCallback) unzipCallback->OnFinished(false);
    co_return false;
  }
  Stream stream = zip::MemoryStream(std::move(*fileBytes));
  std::string pw = password.value_or("");
  auto run = UnzipAsyncCore(std::move(stream), std::move(*outputPath), std::move(pw),
                            std::move(unzipCallback));
  bool result = co_await run;
  co_return result;
}

Task<bool> ZipUtility::UnzipFileAsync(Stream inputStream, std::optional<std::string> outputPath,
                                      std::optional<std::string> password,
                                      std::shared_ptr<UnzipCallback> unzipCallback) {
  EnsureCodePage();
  if (!inputStream || Absent(outputPath)) {
    if (unzipCallback) unzipCallback->OnFinished(false);
    co_return false;
  }
  std::string pw = password.value_or("");
  auto run = UnzipAsyncCore(std::move(inputStream), std::move(*outputPath), std::move(pw),
                            std::move(unzipCallback));
  bool result = co_await run;
  co_return result;
}

std::optional<std::vector<std::string>> ZipUtility::GetZipFiles(
    const std::optional<Bytes>& fileBytes, const std::optional<std::string>& password) {
  if (!fileBytes) return std::nullopt;
  return GetZipFiles(zip::MemoryStream(*fileBytes), password);
}

std::optional<std::vector<std::string>> ZipUtility::GetZipFiles(
    Stream inputStream, const std::optional<std::string>& password) {
  EnsureCodePage();
  if (!inputStream) return std::nullopt;
  zip::ZipReader reader(std::move(inputStream), password.value_or(""));
  std::vector<std::string> names;
  while (auto e = reader.GetNextEntry()) {
    if (!e->Name.empty() && !e->IsDirectory()) names.push_back(e->Name);
  }
  reader.Close();
  return names;
}

}  // namespace hs
