#include "io/io_bindings.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/file.h"
#include "io/file_helper.h"
#include "io/zip_helper.h"
#include "io/zip_utility.h"
#include "platform/script/bind.h"

namespace hs {
namespace {

using script::ScriptDomain;
using script::ScriptValue;
using script::TableArg;
using Stream = ZipUtility::Stream;
using ZipEntry = zip::ZipEntry;
using OptText = std::optional<std::string>;

// t[name] with metamethods, so that hooks inherited through a metatable (class-style script
// objects) are found too. Runs protected: an __index error becomes a ScriptError.
ScriptValue Lookup(const ScriptValue& table, const char* name) {
  // The table itself supplies the Lua state, so the lookup runs in the state that owns the table.
  lua_State* L = table.state();
  script::detail::HostCall call(L);
  // lua_gettable can run an __index metamethod that raises an error, so it sits inside a C
  // function made for the protected call. The lambda captures nothing because Lua takes a plain
  // function pointer; table and key reach it as stack slots 1 and 2.
  lua_pushcfunction(L, [](lua_State* s) -> int {
    lua_gettable(s, 1);
    return 1;
  });
  // The order of pushes is fixed by the Lua calling convention: function first, then the table as
  // argument 1 and the key as argument 2. PCall(2, 1) consumes all three and leaves one result on
  // top.
  table.Push(L);
  lua_pushstring(L, name);
  call.PCall(2, 1);
  return ScriptValue::FromStack(L, -1);
}

// Lua truthiness of a hook's answer: nil and false refuse.
bool Truthy(const ScriptValue& v) {
  // A hook that gives no answer counts as a refusal, so a pre-entry hook has to return a true
  // value explicitly to let the entry through.
  if (!v.valid() || v.IsNil()) return false;
  // Non-boolean values are true in Lua, including 0 and the empty string; the type test also keeps
  // As<bool> to real booleans.
  if (v.type() != script::ScriptType::Boolean) return true;
  return v.As<bool>();
}

// A hook of the script object, called as a method (self first), or none when it has none.
std::optional<ScriptValue> Hook(const ScriptValue& self, const char* name) {
  ScriptValue fn = Lookup(self, name);
  if (!fn.valid() || fn.IsNil()) return std::nullopt;
  return fn;
}

// The pre-entry hooks may change the entry: the script sees a record of its own, copied back.
bool PreHook(const ScriptValue& self, const char* name, ZipEntry& entry) {
  auto fn = Hook(self, name);
  // A missing hook accepts the entry and leaves it unchanged; only a hook that exists can refuse.
  if (!fn) return true;
  // The script may keep the record after the hook returns. Because the record is shared and
  // separate from `entry`, such a reference stays valid, and later changes to it do not reach the
  // archive operation.
  auto record = std::make_shared<ZipEntry>(entry);
  bool answer = Truthy(fn->Call<ScriptValue>(self, record));
  // Copied back whatever the answer, so edits survive a refusal too. If the call throws, this line
  // is not reached and `entry` keeps its old content.
  entry = *record;
  return answer;
}

// Calls the hook with a copy of the entry that is not copied back, so unlike in PreHook the
// script's edits are dropped and its return value is ignored.
void PostHook(const ScriptValue& self, const char* name, ZipEntry& entry) {
  if (auto fn = Hook(self, name)) {
    auto record = std::make_shared<ZipEntry>(entry);
    fn->Call<void>(self, record);
  }
}

// Passes the overall result as the one argument after self. The hook is optional, and its answer
// has no effect.
void FinishedHook(const ScriptValue& self, bool result) {
  if (auto fn = Hook(self, "OnFinished")) fn->Call<void>(self, result);
}

// Adapts a Lua table to the native zip callback. Hooks are looked up at each event rather than
// stored, so a function added to or replaced in the table during the operation takes effect at the
// next event.
class ScriptZipCallback final : public ZipUtility::ZipCallback {
 public:
  explicit ScriptZipCallback(ScriptValue self) : self_(std::move(self)) {}
  bool OnPreZip(ZipEntry& entry) override { return PreHook(self_, "OnPreZip", entry); }
  void OnPostZip(ZipEntry& entry) override { PostHook(self_, "OnPostZip", entry); }
  void OnFinished(bool result) override { FinishedHook(self_, result); }

 private:
  ScriptValue self_;
};

// The unzip counterpart of ScriptZipCallback. The hook names differ (OnPreUnzip, OnPostUnzip),
// while OnFinished is shared, so one table can serve both directions.
class ScriptUnzipCallback final : public ZipUtility::UnzipCallback {
 public:
  explicit ScriptUnzipCallback(ScriptValue self) : self_(std::move(self)) {}
  bool OnPreUnzip(ZipEntry& entry) override { return PreHook(self_, "OnPreUnzip", entry); }
  void OnPostUnzip(ZipEntry& entry) override { PostHook(self_, "OnPostUnzip", entry); }
  void OnFinished(bool result) override { FinishedHook(self_, result); }

 private:
  ScriptValue self_;
};

// Builds the wrapper that fits the requested callback type. A value that is not a table is
// rejected here with the expected type's name in the message, before an archive operation starts.
// T has to be one of the two callback types, since everything but ZipCallback takes the unzip
// branch.
template <class T>
std::shared_ptr<T> CallbackFrom(const ScriptValue& v, const char* what) {
  if (!v.IsTable()) {
    throw std::invalid_argument(std::string(what) + " expected: a table with its hooks");
  }
  if constexpr (std::is_same_v<T, ZipUtility::ZipCallback>) {
    return std::make_shared<ScriptZipCallback>(v);
  } else {
    return std::make_shared<ScriptUnzipCallback>(v);
  }
}

// Turns an omitted callback into a null pointer, the form the ZipUtility calls receive. The
// pointer is moved out, so a second call on the same optional would give null.
template <class T>
std::shared_ptr<T> Take(std::optional<std::shared_ptr<T>>& cb) {
  return cb ? std::move(*cb) : nullptr;
}

// Whole seconds since the clock's epoch; the fraction is cut toward zero, so 1999 ms gives 1 and
// -1500 ms gives -1.
int64_t Seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Appends the listed names to the caller's table.
template <class F>
void FillTable(const std::string& path, const TableArg& list, F list_fn) {
  // The names are gathered in a native vector first, so if the listing throws, the caller's table
  // is still untouched. Entries already in the table stay, and the new ones follow them.
  std::vector<std::string> names;
  list_fn(path, names);
  for (const auto& n : names) list.Append(n);
}

void RegisterFileHelper(ScriptDomain& d) {
  using FH = FileHelper;
  d.Class<FileHelper>("FileHelper",
                      "Files of the persistent data folder: paths, listings, whole-file reads and "
                      "writes, deletions, copies and MD5 digests, with asynchronous forms.")
      .Constant("Android", FH::Android,
                "The platform folder name of Android content (\"Android\").")
      .Constant("IOS", FH::IOS, "The platform folder name of iOS content (\"IOS\").")
      .Constant("Windows", FH::Windows,
                "The platform folder name the desktop build uses: \"Android\" (it reads Android "
                "content).")
      .StaticProperty(
          "ROOT_PATH", [] { return FH::ROOT_PATH(); },
          "The persistent data folder exactly as the platform reports it.")
      .StaticFunction(
          "DataPath", [](OptText sub) { return FH::DataPath(sub.value_or("")); },
          {"The persistent data folder joined with `sub`, separators made \"/\", ending in \"/\".",
           "sub"})
      .StaticFunction(
          "GetPlatformFolder", [] { return FH::GetPlatformFolder(); },
          "The content platform folder of this build (\"Android\").")
      .StaticFunction(
          "FormatPath", [](OptText p) -> OptText { return p ? OptText(FH::FormatPath(*p)) : p; },
          {"`path` with backslashes turned into \"/\" (nothing else changes); nil stays nil.",
           "path"})
      .StaticFunction("FormatDir",
                      [](OptText p) -> OptText { return p ? OptText(FH::FormatDir(*p)) : p; },
                      {"`path` without one trailing \"/\"; nil stays nil.", "path"})
      .StaticFunction(
          "GetDirectoryParent", [](std::string p) { return FH::GetDirectoryParent(p); },
          {"Makes the parent folder of `path` the process's working folder and returns it.",
           "path"})
      .StaticFunction("Exists", [](OptText p) { return p && FH::Exists(*p); },
                      {"True when a file (not a folder) exists at `path`; false for nil.", "path"})
      .StaticFunction("GetFileName",
                      [](std::string path, TableArg list) {
                        FillTable(path, list, [](auto& p, auto& v) { FH::GetFileName(p, v); });
                      },
                      {"Appends to the table `list` the full names of the files directly inside "
                       "the folder `path`.",
                       "path, list"})
      .StaticFunction("GetDirectory",
                      [](std::string path, TableArg list) {
                        FillTable(path, list, [](auto& p, auto& v) { FH::GetDirectory(p, v); });
                      },
                      {"Appends to the table `list` every file of the tree `path`, a folder's own "
                       "files before those of its subfolders.",
                       "path, list"})
      .StaticFunction("CreateDir",
                      [](std::string dir, std::optional<bool> isSetAttr) {
                        FH::CreateDir(dir, isSetAttr.value_or(false));
                      },
                      {"Creates the folder `dir` with its parents (nothing when it exists); with "
                       "isSetAttr its attributes are reset to none. Raises for an empty path.",
                       "dir, isSetAttr"})
      // Text and bytes are both Lua strings: one form writes them as they are.
      .StaticFunction("CreateOrReplaceFile",
                      [](std::string path, Bytes data) { FH::CreateOrReplaceFile(path, data); },
                      {"Writes the byte string `data` to `path`, creating its folder; the old "
                       "content stays until the new one is complete. Raises when it cannot write.",
                       "path, data"})
      .StaticFunction("ReadAllText", [](std::string p) { return FH::ReadAllText(p); },
                      {"The file's text (UTF-8), or nil when it is missing.", "path"})
      .StaticFunction("ReadAllBytes", [](std::string p) { return FH::ReadAllBytes(p); },
                      {"The file's bytes as a string, or nil when it is missing.", "path"})
      .StaticFunction("GetFileSize", [](std::string p) { return FH::GetFileSize(p); },
                      {"The file's size in bytes; 0 when it is missing.", "path"})
      .StaticFunction("ReadBytes",
                      [](std::string p, int32_t position) { return FH::ReadBytes(p, position); },
                      {"The file's bytes from `position` to the end, or nil when it is missing; "
                       "raises for a position past the end.",
                       "path, position"})
      .StaticFunction("DeleteFile", [](std::string p) { return FH::DeleteFile(p); },
                      {"Deletes the file; false when there was none.", "path"})
      .StaticFunction("DeleteAllFile",
                      [](std::string p, bool deleteEmpty) { FH::DeleteAllFile(p, deleteEmpty); },
                      {"Deletes every file of the tree `path`; with deleteEmpty also the folders "
                       "left empty (the root stays).",
                       "path, deleteEmpty"})
      .StaticFunction("DeleteAllFile", [](std::string p) { FH::DeleteAllFile(p); },
                      {"Deletes the files directly inside `path` and its subfolders with their "
                       "trees (the root stays).",
                       "path"})
      .StaticFunction("DeleteDir", [](std::string p) { FH::DeleteDir(p); },
                      {"Deletes the folder with its tree (a link to a folder as a link); never "
                       "raises: errors are printed.",
                       "path"})
      .StaticFunction(
          "DeleteAllEmptyFolder",
          [](std::string p, bool deleteSelf) { FH::DeleteAllEmptyFolder(p, deleteSelf); },
          {"Removes the empty folders of the tree, deepest first; with deleteSelf the root too "
           "when it ends up empty.",
           "path, deleteSelf"})
      .StaticFunction("CopyDir",
                      [](std::string src, std::string dst, bool isCopyRootDir) {
                        return FH::CopyDir(src, dst, isCopyRootDir);
                      },
                      {"Copies the tree `source` into `dest` (isCopyRootDir: as a subfolder named "
                       "like `source`, as CopyFolder2; else its content, as CopyFolder); false "
                       "after logging an error.",
                       "source, dest, isCopyRootDir"})
      .StaticFunction("CopyFolder",
                      [](std::string src, std::string dst) { return FH::CopyFolder(src, dst); },
                      {"Copies the content of the folder `source` into `dest` (made when missing), "
                       "replacing files; false after logging an error.",
                       "source, dest"})
      .StaticFunction("CopyFolder2",
                      [](std::string src, std::string dst) { return FH::CopyFolder2(src, dst); },
                      {"Copies the folder `source` as a subfolder of `dest`, replacing files; "
                       "false after logging an error.",
                       "source, dest"})
      // A Lua string could be a path or a buffer; GetMD5 takes a path, GetMD5Buffer the bytes.
      .StaticFunction(
          "GetMD5", [](std::string filePath) { return FH::GetMD5(filePath); },
          {"The MD5 digest of the file as 32 lower-case hex digits, or nil when it is missing.",
           "path"})
      .StaticFunction("GetMD5Buffer", [](Bytes buffer) { return FH::GetMD5(buffer); },
                      {"The MD5 digest of a byte string as 32 lower-case hex digits.", "bytes"})
      .StaticFunction("CreateOrReplaceFileAsync",
                      [](std::string filename, Bytes data) {
                        return FH::CreateOrReplaceFileAsync(std::move(filename), std::move(data));
                      },
                      {"As CreateOrReplaceFile, the write on the worker pool; the task fails when "
                       "it cannot write.",
                       "path, data"})
      .StaticFunction(
          "ReadAllTextAsync", [](std::string f) { return FH::ReadAllTextAsync(std::move(f)); },
          {"A task of the file's text, or nil when it is missing; read on the worker pool.",
           "path"})
      .StaticFunction(
          "ReadAllBytesAsync", [](std::string f) { return FH::ReadAllBytesAsync(std::move(f)); },
          {"A task of the file's bytes, or nil when it is missing; read on the worker pool.",
           "path"})
      .StaticFunction("GetFileSizeAsync",
                      [](std::string f) { return FH::GetFileSizeAsync(std::move(f)); },
                      {"A task of the file's size (0 when missing).", "path"})
      .StaticFunction("ReadBytesAsync",
                      [](std::string f, int32_t position) {
                        return FH::ReadBytesAsync(std::move(f), position);
                      },
                      {"A task of the file's bytes from `position` on, or nil when it is missing.",
                       "path, position"})
      .StaticFunction("GetMD5Async", [](std::string f) { return FH::GetMD5Async(std::move(f)); },
                      {"A task of the file's MD5 digest (hex), or nil when it is missing; hashed "
                       "on the worker pool.",
                       "path"})
      .StaticFunction("DeleteAllFileAsync",
                      [](std::string fullName, bool deleteEmpty,
                         std::function<void(int32_t, int32_t)> progress) {
                        return FH::DeleteAllFileAsync(std::move(fullName), deleteEmpty,
                                                      std::move(progress));
                      },
                      {"Deletes the tree's files one by one, 1 ms apart, calling progress(index, "
                       "count) after each; with deleteEmpty the empty folders go too.",
                       "path, deleteEmpty, progress"})
      .StaticFunction("CalcTotalSize",
                      [](lua_State* L, std::string fullName, ScriptValue exts,
                         std::function<void(int64_t)> progress) {
                        // The extension list is the caller's table, lower-cased in place.
                        std::optional<std::vector<std::string>> list;
                        if (exts.valid() && !exts.IsNil())
                          list = exts.As<std::vector<std::string>>();
                        auto task = FH::CalcTotalSize(std::move(fullName), list ? &*list : nullptr,
                                                      std::move(progress));
                        if (list) {
                          exts.Push(L);
                          for (size_t i = 0; i < list->size(); ++i) {
                            script::detail::Push(L, (*list)[i]);
                            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
                          }
                          lua_pop(L, 1);
                        }
                        return task;
                      },
                      {"A task of the total size of the tree's files whose extension (with its "
                       "dot) is in the list `exts` (lower-cased in place; nil or empty: every "
                       "file); progress(bytes) hears the running total.",
                       "path, exts, progress"});
  d.RegisterProcedure<int32_t, int32_t>();
  d.RegisterProcedure<int64_t>();
}

void RegisterFile(ScriptDomain& d) {
  d.Enum<FileAttributes>(
      "FileAttributes",
      {{"None", FileAttributes::None},
       {"ReadOnly", FileAttributes::ReadOnly},
       {"Hidden", FileAttributes::Hidden},
       {"System", FileAttributes::System},
       {"Directory", FileAttributes::Directory},
       {"Archive", FileAttributes::Archive},
       {"Normal", FileAttributes::Normal}},
      "Attribute flags of File.SetAttributes; only ReadOnly has an effect here.");
  d.Class<File>("File",
                "Single files: existence, copy, move, delete, whole reads and writes, attributes.")
      .StaticFunction("Exists", [](OptText p) { return p && File::Exists(*p); },
                      {"True when a file (not a folder) exists at `path`; false for nil, empty or "
                       "invalid paths.",
                       "path"})
      .StaticFunction(
          "Copy",
          [](std::string src, std::string dst, bool overwrite) { File::Copy(src, dst, overwrite); },
          {"Copies a file; an existing `dest` is replaced only with overwrite. Raises on failure.",
           "source, dest, overwrite"})
      .StaticFunction(
          "Copy", [](std::string src, std::string dst) { File::Copy(src, dst); },
          {"Copies a file; raises when `dest` exists or the copy fails.", "source, dest"})
      .StaticFunction("Move",
                      [](std::string src, std::string dst, std::optional<bool> autoCreateDir) {
                        File::Move(src, dst, autoCreateDir.value_or(false));
                      },
                      {"Renames a file, never replacing an existing `dest`; with autoCreateDir its "
                       "folder is made first. Raises on failure.",
                       "source, dest, autoCreateDir"})
      .StaticFunction(
          "Delete", [](std::string p) { File::Delete(p); },
          {"Deletes a file; nothing when it is not there; raises for a folder.", "path"})
      .StaticFunction(
          "WriteAllText",
          [](std::string p, std::string contents) { File::WriteAllText(p, contents); },
          {"Writes the text to the file, replacing it. Raises on failure.", "path, contents"})
      .StaticFunction("ReadAllText", [](std::string p) { return File::ReadAllText(p); },
                      {"The file's text, decoded by its byte-order mark (skipped), else as UTF-8. "
                       "Raises when it is missing.",
                       "path"})
      .StaticFunction(
          "WriteAllBytes", [](std::string p, Bytes b) { File::WriteAllBytes(p, b); },
          {"Writes the byte string to the file, replacing it. Raises on failure.", "path, bytes"})
      .StaticFunction("ReadAllBytes", [](std::string p) { return File::ReadAllBytes(p); },
                      {"The file's bytes. Raises when it is missing.", "path"})
      .StaticFunction("SetAttributes",
                      [](std::string p, FileAttributes a) { File::SetAttributes(p, a); },
                      {"Sets FileAttributes flags: ReadOnly removes every write permission, its "
                       "absence gives the owner write permission back.",
                       "path, attributes"})
      .StaticFunction("ReadAllBytesSync",
                      [](std::string p) { return File::ReadAllBytesSync(std::move(p)); },
                      {"Asynchronous despite its name: a task of the file's bytes (nil when "
                       "missing), read on the worker pool.",
                       "path"})
      .StaticFunction("ReadAllTextAsync",
                      [](std::string p) { return File::ReadAllTextAsync(std::move(p)); },
                      {"A task of the file's text as UTF-8 as it is (a byte-order mark stays), "
                       "read on the worker pool.",
                       "path"})
      // The streams that the zip operations read.
      .StaticFunction(
          "OpenRead",
          [](std::string p) { return script::Owned<zip::InputStream>{zip::OpenFileStream(p)}; },
          {"Opens the file as a Stream for the zip operations; raises naming the path when it "
           "cannot be opened.",
           "path"});
}

void RegisterZip(ScriptDomain& d) {
  d.Class<zip::InputStream>("Stream",
                            "A readable stream of bytes (a file or memory) for ZipUtility.")
      .Method(
          "Close", [](zip::InputStream& s) { s.Close(); }, "Closes the stream.")
      .Property(
          "IsClosed", [](zip::InputStream& s) { return s.IsClosed(); }, "True once closed.");
  d.Function(
      "MemoryStream.new",
      [](Bytes b) { return script::Owned<zip::InputStream>{zip::MemoryStream(std::move(b))}; },
      {"A Stream reading the byte string `bytes`.", "bytes"});

  d.Class<ZipEntry>("ZipEntry", "An entry of a zip archive as the zip callbacks see it.")
      .Constructor<>("A new empty entry.")
      .Field("Name", &ZipEntry::Name,
             "Entry name inside the archive (\"/\"-separated; folders end in \"/\").")
      .Field("Size", &ZipEntry::Size, "Uncompressed size in bytes.")
      .Field("IsEncrypted", &ZipEntry::IsEncrypted, "True when the entry is encrypted.")
      .Property(
          "IsDirectory", [](ZipEntry& e) { return e.IsDirectory(); }, "True for a folder entry.")
      .Property(
          "IsFile", [](ZipEntry& e) { return e.IsFile(); }, "True for a file entry.")
      // Seconds since 1970, as os.time() counts.
      .Property(
          "DateTime", [](ZipEntry& e) { return Seconds(e.DateTime); },
          [](ZipEntry& e, int64_t s) {
            e.DateTime = std::chrono::system_clock::time_point(std::chrono::seconds(s));
          },
          "Modification time in seconds since 1970 (UTC).");

  d.RegisterValueAdaptor<std::shared_ptr<ZipUtility::ZipCallback>>(
      [](const ScriptValue& v) { return CallbackFrom<ZipUtility::ZipCallback>(v, "ZipCallback"); });
  d.RegisterValueAdaptor<std::shared_ptr<ZipUtility::UnzipCallback>>([](const ScriptValue& v) {
    return CallbackFrom<ZipUtility::UnzipCallback>(v, "UnzipCallback");
  });
  // Optional, so that trailing callbacks may be left out.
  using ZipCb = std::optional<std::shared_ptr<ZipUtility::ZipCallback>>;
  using UnzipCb = std::optional<std::shared_ptr<ZipUtility::UnzipCallback>>;

  d.Class<ZipUtility>("ZipUtility",
                      "Zip archives: packs files and folders, unpacks from a file, bytes or a "
                      "stream into a folder, with an optional password and callback object (a "
                      "table with OnPreZip/OnPostZip/OnPreUnzip/OnPostUnzip/OnFinished).")
      .StaticFunction(
          "Zip",
          [](std::optional<std::vector<std::string>> files, OptText output, OptText password,
             ZipCb cb) { return ZipUtility::Zip(files, output, password, Take(cb)); },
          {"Packs the files and folder trees of the list `files` into the archive `output`, "
           "written beside it and renamed into place when complete; true on success (false for nil "
           "arguments or a failure, which callback.OnFinished hears too).",
           "files, output, password, callback"})
      // A Lua string is the archive's path; bytes go through MemoryStream.new(bytes).
      .StaticFunction("UnzipFile",
                      [](OptText path, OptText output, OptText password, UnzipCb cb) {
                        return ZipUtility::UnzipFile(path, output, password, Take(cb));
                      },
                      {"Unpacks the archive file `path` into the folder `output`, every entry name "
                       "checked to stay inside it; true on success.",
                       "path, output, password, callback"})
      .StaticFunction(
          "UnzipFile",
          [](Stream stream, OptText output, OptText password, UnzipCb cb) {
            return ZipUtility::UnzipFile(std::move(stream), output, password, Take(cb));
          },
          {"Unpacks an archive read from a Stream into the folder `output`; true on success.",
           "stream, output, password, callback"})
      .StaticFunction(
          "UnzipFileAsync",
          [](std::optional<Bytes> bytes, OptText output, OptText password, UnzipCb cb) {
            return ZipUtility::UnzipFileAsync(std::move(bytes), std::move(output),
                                              std::move(password), Take(cb));
          },
          {"A task that unpacks an archive held in a byte string into `output`, on the worker pool "
           "(callbacks on the main thread, 1 ms after each file); its value is true on success.",
           "bytes, output, password, callback"})
      .StaticFunction("UnzipFileAsync",
                      [](Stream stream, OptText output, OptText password, UnzipCb cb) {
                        return ZipUtility::UnzipFileAsync(std::move(stream), std::move(output),
                                                          std::move(password), Take(cb));
                      },
                      {"A task that unpacks an archive read from a Stream into `output`; its value "
                       "is true on success.",
                       "stream, output, password, callback"})
      .StaticFunction("GetZipFiles",
                      [](std::optional<Bytes> bytes, OptText password) {
                        return ZipUtility::GetZipFiles(bytes, password);
                      },
                      {"The names of the file entries of an archive held in a byte string, in "
                       "archive order; nil when it cannot be read.",
                       "bytes, password"})
      .StaticFunction("GetZipFiles",
                      [](Stream stream, OptText password) {
                        return ZipUtility::GetZipFiles(std::move(stream), password);
                      },
                      {"The names of the file entries of an archive read from a Stream; nil when "
                       "it cannot be read.",
                       "stream, password"});
}

void RegisterZipHelper(ScriptDomain& d) {
  d.Class<ZipHelper>("ZipHelper",
                     "Text to a compact printable form and back (UTF-8, optionally gzip, then "
                     "Base64), and gzip of bytes.")
      .StaticProperty(
          "isZip", [] { return ZipHelper::isZip(); }, [](bool v) { ZipHelper::set_isZip(v); },
          "While false both string operations give their input back unchanged; true at start.")
      .StaticFunction(
          "GZipCompressString",
          [](OptText raw, bool compress) { return ZipHelper::GZipCompressString(raw, compress); },
          {"Base64 of the text's UTF-8 bytes, gzip-compressed first when `compress` is true; nil "
           "or \"\" gives \"\".",
           "text, compress"})
      .StaticFunction("GZipDecompressString",
                      [](OptText zipped, bool decompress) {
                        return ZipHelper::GZipDecompressString(zipped, decompress);
                      },
                      {"The reverse of GZipCompressString; raises for text that is not Base64 or "
                       "data that is not gzip.",
                       "text, decompress"})
      .StaticFunction("Compress", [](Bytes raw) { return ZipHelper::Compress(raw); },
                      {"The byte string gzip-compressed.", "bytes"})
      .StaticFunction("Decompress", [](Bytes zipped) { return ZipHelper::Decompress(zipped); },
                      {"The gzip data decompressed; raises when it is not gzip.", "bytes"});
}

}  // namespace

// The order puts RegisterFile before RegisterZip although File.OpenRead returns the Stream class
// declared there; its lambda runs only when a script calls it.
void RegisterIoBindings(ScriptDomain& domain) {
  RegisterFileHelper(domain);
  RegisterFile(domain);
  RegisterZip(domain);
  RegisterZipHelper(domain);
}

}  // namespace hs
