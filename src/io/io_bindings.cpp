/*
 * Exposes file, zip and gzip operations to Lua, with one registration function per area, run in
 * turn by RegisterIoBindings. The lambdas mainly translate arguments: nil becomes an absent
 * optional or a default, lists move between Lua tables and vectors, and the FileHelper, File,
 * ZipUtility or ZipHelper function does the work. Zip callbacks run the other way: value adaptors
 * wrap a Lua table in a callback object, whose overrides look up the matching hook and call it
 * with the table as self. Hooks see a copy of the zip entry, and only the pre-entry hooks can
 * change the original through it.
 */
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
  // The script table, used both for finding the hooks and as the self argument they receive.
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

// Registers FileHelper. Optional parameters mark where a script may pass nil: DataPath then gets
// an empty string, FormatPath and FormatDir give nil back, and Exists answers false. DeleteAllFile
// is registered twice, so that the shorter form uses the default argument declared in C++.
void RegisterFileHelper(ScriptDomain& d) {
  using FH = FileHelper;
  d.Class<FileHelper>("FileHelper")
      .Constant("Android", FH::Android)
      .Constant("IOS", FH::IOS)
      .Constant("Windows", FH::Windows)
      .StaticProperty("ROOT_PATH", [] { return FH::ROOT_PATH(); })
      .StaticFunction("DataPath", [](OptText sub) { return FH::DataPath(sub.value_or("")); })
      .StaticFunction("GetPlatformFolder", [] { return FH::GetPlatformFolder(); })
      .StaticFunction("FormatPath",
                      [](OptText p) -> OptText { return p ? OptText(FH::FormatPath(*p)) : p; })
      .StaticFunction("FormatDir",
                      [](OptText p) -> OptText { return p ? OptText(FH::FormatDir(*p)) : p; })
      .StaticFunction("GetDirectoryParent", [](std::string p) { return FH::GetDirectoryParent(p); })
      .StaticFunction("Exists", [](OptText p) { return p && FH::Exists(*p); })
      .StaticFunction("GetFileName",
                      [](std::string path, TableArg list) {
                        FillTable(path, list, [](auto& p, auto& v) { FH::GetFileName(p, v); });
                      })
      .StaticFunction("GetDirectory",
                      [](std::string path, TableArg list) {
                        FillTable(path, list, [](auto& p, auto& v) { FH::GetDirectory(p, v); });
                      })
      .StaticFunction("CreateDir",
                      [](std::string dir, std::optional<bool> isSetAttr) {
                        FH::CreateDir(dir, isSetAttr.value_or(false));
                      })
      // Text and bytes are both Lua strings: one form writes them as they are.
      .StaticFunction("CreateOrReplaceFile",
                      [](std::string path, Bytes data) { FH::CreateOrReplaceFile(path, data); })
      .StaticFunction("ReadAllText", [](std::string p) { return FH::ReadAllText(p); })
      .StaticFunction("ReadAllBytes", [](std::string p) { return FH::ReadAllBytes(p); })
      .StaticFunction("GetFileSize", [](std::string p) { return FH::GetFileSize(p); })
      .StaticFunction("ReadBytes",
                      [](std::string p, int32_t position) { return FH::ReadBytes(p, position); })
      .StaticFunction("DeleteFile", [](std::string p) { return FH::DeleteFile(p); })
      .StaticFunction("DeleteAllFile",
                      [](std::string p, bool deleteEmpty) { FH::DeleteAllFile(p, deleteEmpty); })
      .StaticFunction("DeleteAllFile", [](std::string p) { FH::DeleteAllFile(p); })
      .StaticFunction("DeleteDir", [](std::string p) { FH::DeleteDir(p); })
      .StaticFunction(
          "DeleteAllEmptyFolder",
          [](std::string p, bool deleteSelf) { FH::DeleteAllEmptyFolder(p, deleteSelf); })
      .StaticFunction("CopyDir",
                      [](std::string src, std::string dst, bool isCopyRootDir) {
                        return FH::CopyDir(src, dst, isCopyRootDir);
                      })
      .StaticFunction("CopyFolder",
                      [](std::string src, std::string dst) { return FH::CopyFolder(src, dst); })
      .StaticFunction("CopyFolder2",
                      [](std::string src, std::string dst) { return FH::CopyFolder2(src, dst); })
      // A Lua string could be a path or a buffer; GetMD5 takes a path, GetMD5Buffer the bytes.
      .StaticFunction("GetMD5", [](std::string filePath) { return FH::GetMD5(filePath); })
      .StaticFunction("GetMD5Buffer", [](Bytes buffer) { return FH::GetMD5(buffer); })
      .StaticFunction("CreateOrReplaceFileAsync",
                      [](std::string filename, Bytes data) {
                        // The parameters end with this lambda while the returned task may still be
                        // running, so they are moved into the call instead of being lent to it.
                        // The other Async bindings do the same.
                        return FH::CreateOrReplaceFileAsync(std::move(filename), std::move(data));
                      })
      .StaticFunction("ReadAllTextAsync",
                      [](std::string f) { return FH::ReadAllTextAsync(std::move(f)); })
      .StaticFunction("ReadAllBytesAsync",
                      [](std::string f) { return FH::ReadAllBytesAsync(std::move(f)); })
      .StaticFunction("GetFileSizeAsync",
                      [](std::string f) { return FH::GetFileSizeAsync(std::move(f)); })
      .StaticFunction("ReadBytesAsync",
                      [](std::string f, int32_t position) {
                        // The offset is a 32-bit integer here, so a script cannot name a start
                        // beyond 2147483647 bytes.
                        return FH::ReadBytesAsync(std::move(f), position);
                      })
      .StaticFunction("GetMD5Async", [](std::string f) { return FH::GetMD5Async(std::move(f)); })
      .StaticFunction("DeleteAllFileAsync",
                      [](std::string fullName, bool deleteEmpty,
                         std::function<void(int32_t, int32_t)> progress) {
                        // Both `deleteEmpty` and `progress` are plain parameters, without the
                        // shorter overload that DeleteAllFile has. The progress function takes two
                        // 32-bit numbers, a signature registered at the end of this function.
                        return FH::DeleteAllFileAsync(std::move(fullName), deleteEmpty,
                                                      std::move(progress));
                      })
      .StaticFunction("CalcTotalSize", [](lua_State* L, std::string fullName, ScriptValue exts,
                                          std::function<void(int64_t)> progress) {
        // The extension list is the caller's table, lower-cased in place.
        std::optional<std::vector<std::string>> list;
        // Converting the table makes a native copy, which is why changes have to be written back
        // below. With nil the list stays absent and a null pointer is passed on.
        if (exts.valid() && !exts.IsNil()) list = exts.As<std::vector<std::string>>();
        // This call must come before the write-back, which copies whatever the call left in
        // `list`. The pointer refers to a local vector, so it can be used only until this lambda
        // returns, not later by the running task.
        auto task =
            FH::CalcTotalSize(std::move(fullName), list ? &*list : nullptr, std::move(progress));
        if (list) {
          exts.Push(L);
          // Lua sequences count from 1, so element 0 goes to index 1, element 1 to index 2, and so
          // on. With the new string on top, the table is at -2; lua_rawseti pops the string and
          // bypasses any __newindex metamethod.
          for (size_t i = 0; i < list->size(); ++i) {
            script::detail::Push(L, (*list)[i]);
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
          }
          // Removes the table pushed before the loop, leaving the stack as it was found.
          lua_pop(L, 1);
        }
        return task;
      });
  // These are the argument lists of the progress callbacks above: two 32-bit numbers for
  // DeleteAllFileAsync and one 64-bit number for CalcTotalSize. A callback parameter with another
  // signature belongs here as well.
  d.RegisterProcedure<int32_t, int32_t>();
  d.RegisterProcedure<int64_t>();
}

// Registers the attribute flags and the File class. Copy has a form with and one without
// `overwrite`, the latter using the C++ default; Move treats a missing `autoCreateDir` as false.
void RegisterFile(ScriptDomain& d) {
  d.Enum<FileAttributes>("FileAttributes", {{"None", FileAttributes::None},
                                            {"ReadOnly", FileAttributes::ReadOnly},
                                            {"Hidden", FileAttributes::Hidden},
                                            {"System", FileAttributes::System},
                                            {"Directory", FileAttributes::Directory},
                                            {"Archive", FileAttributes::Archive},
                                            {"Normal", FileAttributes::Normal}});
  d.Class<File>("File")
      .StaticFunction("Exists", [](OptText p) { return p && File::Exists(*p); })
      .StaticFunction("Copy", [](std::string src, std::string dst,
                                 bool overwrite) { File::Copy(src, dst, overwrite); })
      .StaticFunction("Copy", [](std::string src, std::string dst) { File::Copy(src, dst); })
      .StaticFunction("Move",
                      [](std::string src, std::string dst, std::optional<bool> autoCreateDir) {
                        File::Move(src, dst, autoCreateDir.value_or(false));
                      })
      .StaticFunction("Delete", [](std::string p) { File::Delete(p); })
      .StaticFunction("WriteAllText",
                      [](std::string p, std::string contents) { File::WriteAllText(p, contents); })
      .StaticFunction("ReadAllText", [](std::string p) { return File::ReadAllText(p); })
      .StaticFunction("WriteAllBytes", [](std::string p, Bytes b) { File::WriteAllBytes(p, b); })
      .StaticFunction("ReadAllBytes", [](std::string p) { return File::ReadAllBytes(p); })
      .StaticFunction("SetAttributes",
                      [](std::string p, FileAttributes a) { File::SetAttributes(p, a); })
      .StaticFunction("ReadAllBytesSync",
                      [](std::string p) { return File::ReadAllBytesSync(std::move(p)); })
      .StaticFunction("ReadAllTextAsync",
                      [](std::string p) { return File::ReadAllTextAsync(std::move(p)); })
      // The streams that the zip operations read.
      .StaticFunction("OpenRead", [](std::string p) {
        // Gives the script the same wrapped stream type as MemoryStream.new, so either can be
        // passed to UnzipFile, UnzipFileAsync or GetZipFiles. RegisterZip declares its class under
        // the name Stream.
        return script::Owned<zip::InputStream>{zip::OpenFileStream(p)};
      });
}

// Registers the streams, the entry record, the callback adaptors and then ZipUtility, whose
// parameters use all of them.
void RegisterZip(ScriptDomain& d) {
  d.Class<zip::InputStream>("Stream")
      .Method("Close", [](zip::InputStream& s) { s.Close(); })
      .Property("IsClosed", [](zip::InputStream& s) { return s.IsClosed(); });
  // The dotted name gives scripts a constructor-like call without a MemoryStream class; the result
  // is an ordinary Stream. The byte vector is moved into the stream.
  d.Function("MemoryStream.new", [](Bytes b) {
    return script::Owned<zip::InputStream>{zip::MemoryStream(std::move(b))};
  });

  // Name, Size and IsEncrypted are bound as fields, which a pre-entry hook can edit. IsDirectory
  // and IsFile are computed from the entry and have no setter.
  d.Class<ZipEntry>("ZipEntry")
      .Constructor<>()
      .Field("Name", &ZipEntry::Name)
      .Field("Size", &ZipEntry::Size)
      .Field("IsEncrypted", &ZipEntry::IsEncrypted)
      .Property("IsDirectory", [](ZipEntry& e) { return e.IsDirectory(); })
      .Property("IsFile", [](ZipEntry& e) { return e.IsFile(); })
      // Seconds since 1970, as os.time() counts.
      .Property(
          "DateTime", [](ZipEntry& e) { return Seconds(e.DateTime); },
          [](ZipEntry& e, int64_t s) {
            // Takes whole seconds, so a value that was set reads back unchanged: 86400 means
            // 1970-01-02 00:00 UTC and gives 86400 again. Setting a date to its own value drops
            // any fraction of a second.
            e.DateTime = std::chrono::system_clock::time_point(std::chrono::seconds(s));
          });

  // Lets bound functions declare callback parameters directly: a Lua table passed in that position
  // is wrapped through CallbackFrom. Each conversion makes a new wrapper around the same table.
  d.RegisterValueAdaptor<std::shared_ptr<ZipUtility::ZipCallback>>(
      [](const ScriptValue& v) { return CallbackFrom<ZipUtility::ZipCallback>(v, "ZipCallback"); });
  d.RegisterValueAdaptor<std::shared_ptr<ZipUtility::UnzipCallback>>([](const ScriptValue& v) {
    return CallbackFrom<ZipUtility::UnzipCallback>(v, "UnzipCallback");
  });
  // Optional, so that trailing callbacks may be left out.
  using ZipCb = std::optional<std::shared_ptr<ZipUtility::ZipCallback>>;
  using UnzipCb = std::optional<std::shared_ptr<ZipUtility::UnzipCallback>>;

  // Registers the archive operations. Functions that accept several kinds of source are registered
  // once per kind under the same name, and a missing output, password or callback is passed on as
  // absent.
  d.Class<ZipUtility>("ZipUtility")
      .StaticFunction(
          "Zip", [](std::optional<std::vector<std::string>> files, OptText output, OptText password,
                    ZipCb cb) { return ZipUtility::Zip(files, output, password, Take(cb)); })
      // A Lua string is the archive's path; bytes go through MemoryStream.new(bytes).
      .StaticFunction("UnzipFile",
                      [](OptText path, OptText output, OptText password, UnzipCb cb) {
                        return ZipUtility::UnzipFile(path, output, password, Take(cb));
                      })
      .StaticFunction("UnzipFile",
                      [](Stream stream, OptText output, OptText password, UnzipCb cb) {
                        return ZipUtility::UnzipFile(std::move(stream), output, password, Take(cb));
                      })
      .StaticFunction("UnzipFileAsync",
                      [](std::optional<Bytes> bytes, OptText output, OptText password, UnzipCb cb) {
                        // As with the file tasks, everything is moved in, because these parameters
                        // are gone once the lambda returns.
                        return ZipUtility::UnzipFileAsync(std::move(bytes), std::move(output),
                                                          std::move(password), Take(cb));
                      })
      .StaticFunction("UnzipFileAsync",
                      [](Stream stream, OptText output, OptText password, UnzipCb cb) {
                        return ZipUtility::UnzipFileAsync(std::move(stream), std::move(output),
                                                          std::move(password), Take(cb));
                      })
      .StaticFunction("GetZipFiles",
                      [](std::optional<Bytes> bytes, OptText password) {
                        return ZipUtility::GetZipFiles(bytes, password);
                      })
      .StaticFunction("GetZipFiles", [](Stream stream, OptText password) {
        // The stream is moved into the call, so the lambda keeps no hold on it.
        return ZipUtility::GetZipFiles(std::move(stream), password);
      });
}

// Registers the gzip helpers. Setting isZip to false makes the two string functions hand back
// their input unchanged, while Compress and Decompress work regardless of it.
void RegisterZipHelper(ScriptDomain& d) {
  d.Class<ZipHelper>("ZipHelper")
      .StaticProperty(
          "isZip", [] { return ZipHelper::isZip(); }, [](bool v) { ZipHelper::set_isZip(v); })
      .StaticFunction(
          "GZipCompressString",
          [](OptText raw, bool compress) { return ZipHelper::GZipCompressString(raw, compress); })
      .StaticFunction("GZipDecompressString",
                      [](OptText zipped, bool decompress) {
                        return ZipHelper::GZipDecompressString(zipped, decompress);
                      })
      .StaticFunction("Compress", [](Bytes raw) { return ZipHelper::Compress(raw); })
      .StaticFunction("Decompress", [](Bytes zipped) { return ZipHelper::Decompress(zipped); });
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
