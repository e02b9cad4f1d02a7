// The Lua face of the io layer, driven by real scripts.
#include "io/io_bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "platform/script/bind.h"
#include "platform/script/script_domain.h"

#include "support/lua_prelude.h"

namespace hs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_io::IoTest;
namespace fs = std::filesystem;

// Turns a list into one string, so that order and length are checked in a single comparison.
constexpr std::string_view kExtraPrelude = R"lua(
function join(t) return table.concat(t, ",") end
)lua";

// Each test gets its own script domain on top of the fresh Runtime of IoTest. Scripts do the work
// and most of the checks. The C++ side waits for tasks and looks at the disk and the log.
class IoBindingsTest : public IoTest {
 protected:
  // The bindings go in before any script runs. ROOT ends with "/", so scripts append relative
  // names directly. The path is pasted into a single-quoted Lua string, so it must not hold a
  // quote or a backslash.
  IoBindingsTest() {
    domain.SetCheckStackBalance(true);
    RegisterIoBindings(domain);
    domain.LoadAssembly(testing::kLuaPrelude, "prelude");
    domain.LoadAssembly(kExtraPrelude, "prelude");
    domain.LoadAssembly("ROOT = '" + root_.string() + "/'", "root");
  }
  // Runs after the test body while the domain is still alive, so a binding that left the Lua stack
  // unbalanced fails the test that called it.
  ~IoBindingsTest() override { EXPECT_EQ(domain.stackViolations(), 0); }

  // A script error becomes a non-fatal failure: the rest of that script is skipped, but the C++
  // lines after Run still execute. Globals the script had not yet set are then nil in later
  // scripts.
  void Run(std::string_view code) {
    try {
      domain.LoadAssembly(code, "test");
    } catch (const script::ScriptError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // Steps frames until the Lua expression `cond` holds.
  void StepUntil(const std::string& cond) {
    // The limit is real time, because worker threads need real time to finish however many frames
    // have been stepped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // "and true or false" turns nil or any other value into a real boolean for As<bool>. The
      // condition is compiled as a chunk of its own, so it sees only globals; a task that is
      // waited for must not be a local of an earlier Run.
      domain.LoadAssembly("DONE__ = (" + cond + ") and true or false", "cond");
      if (domain.Global("DONE__").As<bool>()) return;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "never true: " << cond;
        return;
      }
      // Gives work posted by the workers up to about two milliseconds to arrive, then steps one
      // frame. The condition is evaluated again after both.
      rt_.dispatcher().WaitAndRun(rt_.dispatcher().Now() + std::chrono::milliseconds(2));
      rt_.player().Step();
    }
  }

  // A member of the derived class, so it is destroyed before rt_ in the base and the Runtime
  // outlives the scripts.
  script::ScriptDomain domain;
};

TEST_F(IoBindingsTest, PathsAndFiles) {
  // The raw literal hands backslashes to Lua untouched, so "\0\1\2" is three bytes there.
  // GetFileName appends to the table it is given, keeping "first", and stays in the top folder,
  // while GetDirectory also descends into d/s. ReadBytes takes a start offset: 3 into "hello"
  // gives "lo", and 4 into the three-byte file is an error. For a missing file the size is 0, but
  // text and MD5 are nil.
  Run(R"lua(
    cases {
      {FileHelper.FormatPath("a\\b\\c"), "a/b/c"},
      {FileHelper.FormatPath(nil), nil},
      {FileHelper.FormatDir("x/y//"), "x/y/"},
      {FileHelper.FormatDir(nil), nil},
      {FileHelper.GetPlatformFolder(), "Android"},
      {FileHelper.Windows, "Android"},
      {FileHelper.IOS, "IOS"},
      {FileHelper.DataPath("A"), FileHelper.ROOT_PATH .. "/A/"},
      {FileHelper.DataPath(), FileHelper.ROOT_PATH .. "//"},
    }
    FileHelper.CreateOrReplaceFile(ROOT .. "d/a.txt", "hello")
    FileHelper.CreateOrReplaceFile(ROOT .. "d/s/b.bin", "\0\1\2")
    local files = {"first"}
    FileHelper.GetFileName(ROOT .. "d", files)
    local all = {}
    FileHelper.GetDirectory(ROOT .. "d", all)
    cases {
      {#files, 2}, {files[1], "first"}, {files[2], ROOT .. "d/a.txt"},
      {#all, 2}, {all[1], ROOT .. "d/a.txt"}, {all[2], ROOT .. "d/s/b.bin"},
      {FileHelper.Exists(ROOT .. "d/a.txt"), true},
      {FileHelper.Exists(ROOT .. "d"), false},
      {FileHelper.Exists(nil), false},
      {FileHelper.ReadAllText(ROOT .. "d/a.txt"), "hello"},
      {FileHelper.ReadAllText(ROOT .. "none"), nil},
      {FileHelper.ReadAllBytes(ROOT .. "d/s/b.bin"), "\0\1\2"},
      {FileHelper.ReadBytes(ROOT .. "d/a.txt", 3), "lo"},
      {FileHelper.GetFileSize(ROOT .. "d/a.txt"), 5},
      {FileHelper.GetFileSize(ROOT .. "none"), 0},
      {FileHelper.GetMD5(ROOT .. "d/a.txt"), "5d41402abc4b2a76b9719d911017c592"},
      {FileHelper.GetMD5(ROOT .. "none"), nil},
      {FileHelper.GetMD5Buffer("hello"), "5d41402abc4b2a76b9719d911017c592"},
      {FileHelper.CopyDir(ROOT .. "d", ROOT .. "copy", true), true},
      {FileHelper.Exists(ROOT .. "copy/d/s/b.bin"), true},
      {FileHelper.DeleteFile(ROOT .. "d/a.txt"), true},
      {FileHelper.DeleteFile(ROOT .. "d/a.txt"), false},
    }
    fails("beyond the end", FileHelper.ReadBytes, ROOT .. "d/s/b.bin", 4)
    FileHelper.DeleteAllFile(ROOT .. "copy", true)
    FileHelper.CreateDir(ROOT .. "made/here", true)
    FileHelper.DeleteAllEmptyFolder(ROOT .. "made", true)
    FileHelper.DeleteAllFile(ROOT .. "d")
    FileHelper.DeleteDir(ROOT .. "d")
  )lua");
  // With true, DeleteAllFile clears the subfolders of copy but keeps copy itself, whereas
  // DeleteAllEmptyFolder removes made along with made/here. d/s/b.bin was still present before the
  // last two script calls, so d went with its content.
  EXPECT_TRUE(fs::is_directory(P("copy")));
  EXPECT_TRUE(Tree(P("copy")).empty());
  EXPECT_FALSE(fs::exists(P("made")));
  EXPECT_FALSE(fs::exists(P("d")));
}

TEST_F(IoBindingsTest, FileFacade) {
  Write("bom.txt", "\xEF\xBB\xBFhi");
  // A copy onto an existing file needs the overwrite argument, and the move has to create the
  // folder sub. ReadAllText drops the byte-order mark and raises an error that names a missing
  // file. The two tasks are globals, so that the wait and the next script can reach them.
  Run(R"lua(
    File.WriteAllText(ROOT .. "w.txt", "text")
    File.Copy(ROOT .. "w.txt", ROOT .. "c.txt")
    fails("exists", File.Copy, ROOT .. "w.txt", ROOT .. "c.txt")
    File.Copy(ROOT .. "w.txt", ROOT .. "c.txt", true)
    File.Move(ROOT .. "c.txt", ROOT .. "sub/m.txt", true)
    File.SetAttributes(ROOT .. "w.txt", FileAttributes.Normal)
    cases {
      {File.Exists(ROOT .. "sub/m.txt"), true},
      {File.Exists(ROOT .. "c.txt"), false},
      {File.ReadAllText(ROOT .. "bom.txt"), "hi"},
      {FileAttributes.ReadOnly, 1},
    }
    fails("none.txt", File.ReadAllText, ROOT .. "none.txt")
    textTask = File.ReadAllTextAsync(ROOT .. "bom.txt")
    missingTask = File.ReadAllBytesSync(ROOT .. "none")
  )lua");
  // ReadAllBytesSync returns a task in spite of its name. For a missing file that task completes
  // with nil rather than failing, and the asynchronous text read keeps the byte-order mark that
  // the synchronous one strips.
  StepUntil("textTask.IsCompleted and missingTask.IsCompleted");
  Run(R"lua(
    cases { {textTask.Result, "\xEF\xBB\xBFhi"}, {missingTask.Result, nil} }
  )lua");
}

TEST_F(IoBindingsTest, AsynchronousFileOperations) {
  Write("d/a.PNG", "12");
  Write("d/s/b.png", "345");
  Write("d/c.jpg", "6");
  // The extension filter ignores case on both sides: ".Png" is lowered in the caller's own table
  // and then matches a.PNG and b.png. c.jpg is left out of the total.
  Run(R"lua(
    exts = {".Png"}
    totals = {}
    sizeTask = FileHelper.CalcTotalSize(ROOT .. "d", exts, function(t) totals[#totals + 1] = t end)
    cases { {exts[1], ".png"} }  -- lower-cased in place at once
    writeTask = FileHelper.CreateOrReplaceFileAsync(ROOT .. "w.txt", "written")
    md5Task = FileHelper.GetMD5Async(ROOT .. "d/c.jpg")
    bytesTask = FileHelper.ReadBytesAsync(ROOT .. "d/s/b.png", 1)
    lenTask = FileHelper.GetFileSizeAsync(ROOT .. "d/s/b.png")
  )lua");
  StepUntil(
      "sizeTask.IsCompleted and writeTask.IsCompleted and md5Task.IsCompleted and "
      "bytesTask.IsCompleted and lenTask.IsCompleted");
  // The size callback gets the running total after each match: 2 for a.PNG, then 2 + 3 = 5. Offset
  // 1 into "345" leaves "45". The delete and the two reads are started only now, because the first
  // batch still needed the files in d.
  Run(R"lua(
    cases {
      {sizeTask.Result, 5}, {join(totals), "2,5"},
      {FileHelper.ReadAllText(ROOT .. "w.txt"), "written"},
      {md5Task.Result, "1679091c5a880faf6fb5e6087eb1b2dc"},
      {bytesTask.Result, "45"}, {lenTask.Result, 3},
    }
    progress = {}
    deleteTask = FileHelper.DeleteAllFileAsync(ROOT .. "d", true, function(i, n) progress[#progress + 1] = i .. "/" .. n end)
    readTask = FileHelper.ReadAllTextAsync(ROOT .. "w.txt")
    bytesMissing = FileHelper.ReadAllBytesAsync(ROOT .. "none")
  )lua");
  StepUntil("deleteTask.IsCompleted and readTask.IsCompleted and bytesMissing.IsCompleted");
  // The progress index counts from zero, so three files report 0/3, 1/3 and 2/3, and 3/3 is not
  // reported.
  Run(R"lua(
    cases { {join(progress), "0/3,1/3,2/3"}, {readTask.Result, "written"}, {bytesMissing.Result, nil} }
  )lua");
  // The subfolder s is gone as well, since Tree lists folders too.
  EXPECT_TRUE(Tree(P("d")).empty());
}

TEST_F(IoBindingsTest, ZipWithTableCallbacks) {
  Write("D/x.txt", "xx");
  Write("D/S/y.txt", "yyy");
  Write("D/T/z.txt", "z");
  // Folder names carry a trailing "/", which is how the hook picks out D/T/. Returning false there
  // leaves out the folder and z.txt inside it. zipLog, names and failed have no "local", so they
  // outlive this chunk; log and cb do not.
  Run(R"lua(
    local log = {}
    local cb = {
      OnPreZip = function(self, e)
        log[#log + 1] = "pre " .. e.Name
        return e.Name ~= "D/T/"
      end,
      OnPostZip = function(self, e) log[#log + 1] = "post " .. e.Name end,
      OnFinished = function(self, ok) log[#log + 1] = "finished " .. tostring(ok) end,
    }
    cases { {ZipUtility.Zip({ROOT .. "D"}, ROOT .. "d.zip", nil, cb), true} }
    zipLog = join(log)
    names = join(ZipUtility.GetZipFiles(FileHelper.ReadAllBytes(ROOT .. "d.zip")))
    -- Only the hooks a table has are called: here OnFinished alone.
    cases { {ZipUtility.Zip({ROOT .. "missing"}, ROOT .. "x.zip", nil, {OnFinished = function(self, ok) failed = ok end}), false},
            {failed, false} }
  )lua");
  // GetZipFiles lists files and not folder entries. The post hook of a folder comes after its
  // contents, so "post D/" is the last line before "finished true". The order among the children
  // is not checked here.
  Run(R"lua(
    cases {
      {names, "D/x.txt,D/S/y.txt"},
    }
    assert(zipLog:find("pre D/T/", 1, true), zipLog)
    assert(not zipLog:find("post D/T/", 1, true), zipLog)
    assert(zipLog:sub(-#"post D/,finished true") == "post D/,finished true", zipLog)
  )lua");
}

TEST_F(IoBindingsTest, UnzipWithInheritedHooksAndEntryFields) {
  Write("D/x.txt", "xx");
  Write("D/S/y.txt", "yyy");
  // The pre hook sees all four entries, folders before their content, but the post hook adds only
  // the sizes 2 and 3, so it runs for the files alone. The stream form closes the stream it was
  // given. GetZipFiles needs no password to list the names of the encrypted archive.
  Run(R"lua(
    ZipUtility.Zip({ROOT .. "D"}, ROOT .. "d.zip", "pw", nil)
    -- A class-style script object: the hooks come through its metatable.
    Recorder = {}
    Recorder.__index = Recorder
    function Recorder.new() return setmetatable({seen = {}, sizes = {}, finished = {}}, Recorder) end
    function Recorder:OnPreUnzip(e)
      self.seen[#self.seen + 1] = e.Name .. (e.IsDirectory and "(dir)" or "")
      return true
    end
    function Recorder:OnPostUnzip(e) self.sizes[#self.sizes + 1] = e.Size end
    function Recorder:OnFinished(ok) self.finished[#self.finished + 1] = ok end
    local r = Recorder.new()
    cases {
      {ZipUtility.UnzipFile(ROOT .. "d.zip", ROOT .. "out", "pw", r), true},
      {join(r.seen), "D/(dir),D/x.txt,D/S/(dir),D/S/y.txt"},
      {join(r.sizes), "2,3"},
      {#r.finished, 1}, {r.finished[1], true},
      {FileHelper.ReadAllText(ROOT .. "out/D/S/y.txt"), "yyy"},
    }
    -- The stream form, over bytes.
    local s = MemoryStream.new(FileHelper.ReadAllBytes(ROOT .. "d.zip"))
    cases { {ZipUtility.UnzipFile(s, ROOT .. "out2", "pw", nil), true}, {s.IsClosed, true} }
    -- A wrong password is a false result, not an error.
    local bad = Recorder.new()
    cases { {ZipUtility.UnzipFile(ROOT .. "d.zip", ROOT .. "out3", "nope", bad), false}, {bad.finished[1], false} }
    cases { {join(ZipUtility.GetZipFiles(File.OpenRead(ROOT .. "d.zip"), nil)), "D/x.txt,D/S/y.txt"} }
  )lua");
  EXPECT_EQ(Read("out2/D/x.txt"), "xx");
  // Of the three unzip calls only the one with the wrong password may log, and only once.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));
}

TEST_F(IoBindingsTest, UnzipHooksMayVetoAndFail) {
  Write("D/x.txt", "xx");
  Write("D/y.txt", "yy");
  // A veto is not a failure: with each entry refused the call still returns true. An error inside
  // a hook ends the unzip with false and still reaches OnFinished. A callback that is not a table,
  // such as 42, raises a script error at the call.
  Run(R"lua(
    ZipUtility.Zip({ROOT .. "D"}, ROOT .. "d.zip", nil, nil)
    -- nil from a veto hook refuses, as Lua's falsy values do.
    cases { {ZipUtility.UnzipFile(ROOT .. "d.zip", ROOT .. "none", nil, {OnPreUnzip = function(self, e) end}), true} }
    broken = {OnPostUnzip = function(self, e) error("script hook broke") end,
              OnFinished = function(self, ok) brokenResult = ok end}
    cases { {ZipUtility.UnzipFile(ROOT .. "d.zip", ROOT .. "b", nil, broken), false}, {brokenResult, false} }
    fails("UnzipCallback", ZipUtility.UnzipFile, ROOT .. "d.zip", ROOT .. "c", nil, 42)
  )lua");
  EXPECT_FALSE(fs::exists(P("none/D/x.txt")));
  // The single entry comes from the broken post hook. Neither the vetoed run nor the rejected 42
  // adds one.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], HasSubstr("script hook broke"));
}

TEST_F(IoBindingsTest, UnzipFileAsyncFromScript) {
  Write("A/1.txt", "1");
  Write("A/2.txt", "2");
  // The source may be bytes, a stream or nil, and password and callback may be omitted. The nil
  // task is checked before any frame is stepped, so it has to be complete with false on return.
  // count must be a global, because the hook changes it in later frames.
  Run(R"lua(
    ZipUtility.Zip({ROOT .. "A"}, ROOT .. "a.zip", nil, nil)
    count = 0
    unzipTask = ZipUtility.UnzipFileAsync(FileHelper.ReadAllBytes(ROOT .. "a.zip"), ROOT .. "o", nil,
                                          {OnPostUnzip = function(self, e) count = count + 1 end})
    streamTask = ZipUtility.UnzipFileAsync(MemoryStream.new(FileHelper.ReadAllBytes(ROOT .. "a.zip")), ROOT .. "o2")
    nilTask = ZipUtility.UnzipFileAsync(nil, ROOT .. "o3")
    cases { {nilTask.IsCompleted, true}, {nilTask.Result, false} }
  )lua");
  StepUntil("unzipTask.IsCompleted and streamTask.IsCompleted");
  // count is 2, one for each file; the folder entry A/ does not reach the post hook.
  Run(R"lua(
    cases { {unzipTask.Result, true}, {streamTask.Result, true}, {count, 2},
            {FileHelper.ReadAllText(ROOT .. "o2/A/2.txt"), "2"} }
  )lua");
}

TEST_F(IoBindingsTest, ZipHelperStrings) {
  // Decoding has two stages, and the error tells which one failed: "%%%" is not Base64, while
  // "aGVsbG8=" decodes to "hello", which is not gzip. nil becomes "" while isZip is true but stays
  // nil once it is false, so the switch is turned off only after the other cases.
  Run(R"lua(
    local s = string.rep("中文 text ", 300)
    local packed = ZipHelper.GZipCompressString(s, true)
    cases {
      {ZipHelper.isZip, true},
      {ZipHelper.GZipDecompressString(packed, true), s},
      {ZipHelper.GZipCompressString("hello", false), "aGVsbG8="},
      {ZipHelper.GZipCompressString(nil, true), ""},
      {ZipHelper.Decompress(ZipHelper.Compress("raw\0bytes")), "raw\0bytes"},
      {ZipHelper.Compress("x"):sub(1, 10), "\31\139\8\0\0\0\0\0\4\0"},
    }
    fails("Base64", ZipHelper.GZipDecompressString, "%%%", true)
    fails("gzip", ZipHelper.GZipDecompressString, "aGVsbG8=", true)
    ZipHelper.isZip = false
    cases { {ZipHelper.GZipCompressString("as is", true), "as is"}, {ZipHelper.GZipCompressString(nil, true), nil} }
  )lua");
}

}  // namespace
}  // namespace hs
