/*
 * Runs ZipUtility on real files in the fixture's work folder and checks the results on disk, in
 * the recording callbacks and in the captured log. Archives come from Zip itself, from BuildZip,
 * from WriteBomb or from stored data files. When a member fails, extraction returns false, logs
 * one error and calls OnFinished(false) once. An archive or output folder that cannot be opened
 * gives the same result in the file form, but in the byte and stream forms the error is thrown and
 * OnFinished is not called. Log and settings are shared within a test, so loops reset what they
 * count or change.
 */
#include "io/zip_utility.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/file_helper.h"
#include "io_test_support.h"
#include "zip_builder.h"
#include "zip_test_support.h"

namespace hs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using testing_io::BuildZip;
using testing_io::Entries;
using testing_io::ForwardOnly;
using testing_io::IoTest;
using testing_io::Names;
using testing_io::RawEntry;
using testing_io::RecordingUnzip;
using testing_io::RecordingZip;
using testing_io::WriteBomb;
namespace fs = std::filesystem;

Bytes ToBytes(const std::vector<uint8_t>& v) {
  return Bytes(v.begin(), v.end());
}

class ZipUtilityTest : public IoTest {
 protected:
  // D/x.txt and D/S/y.txt, zipped into "d.zip".
  std::string MakeTreeArchive(const std::optional<std::string>& password = std::nullopt) {
    Write("D/x.txt", "xx");
    Write("D/S/y.txt", "yyy");
    // A second call replaces the earlier d.zip; GetZipFilesListsFileEntriesOnly uses this to swap
    // the plain archive for an encrypted one under the same name.
    EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("D")}, P("d.zip"), password));
    return P("d.zip");
  }
  // Looks for the bare marker anywhere in a relative path, which is wider than the full pattern of
  // member name, marker and 12 hex digits. A folder that does not exist gives true, because Tree
  // returns an empty list for it.
  bool NoPartFiles(const fs::path& dir) {
    for (const auto& rel : Tree(dir))
      if (rel.find(".hs-part-") != std::string::npos) return false;
    return true;
  }
};

// A file passed directly is stored under its last path component: "sub" does not appear in the
// name, and no folder entry is written for it.
TEST_F(ZipUtilityTest, ZipSingleFileUsesBareName) {
  Write("sub/a.txt", "hello");
  auto cb = std::make_shared<RecordingZip>();
  EXPECT_TRUE(
      ZipUtility::Zip(std::vector<std::string>{P("sub/a.txt")}, P("a.zip"), std::nullopt, cb));
  auto entries = Entries(P("a.zip"));
  EXPECT_THAT(Names(entries), ElementsAre("a.txt"));
  EXPECT_EQ(entries[0].Size, 5);
  EXPECT_FALSE(entries[0].IsEncrypted);
  EXPECT_THAT(cb->post, ElementsAre("a.txt"));
  EXPECT_THAT(cb->finished, ElementsAre(true));
}

TEST_F(ZipUtilityTest, ZipFolderOrderAndCallbacks) {
  Write("D/x.txt", "xx");
  Write("D/S/y.txt", "yyy");
  auto cb = std::make_shared<RecordingZip>();
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("D")}, P("d.zip"), std::nullopt, cb));
  // Within a folder the files come before the subfolders, so "D/x.txt" precedes "D/S/" although
  // "S" sorts before "x".
  EXPECT_THAT(Names(Entries(P("d.zip"))), ElementsAre("D/", "D/x.txt", "D/S/", "D/S/y.txt"));
  EXPECT_THAT(cb->pre, ElementsAre("D/", "D/x.txt", "D/S/", "D/S/y.txt"));
  // A folder's OnPostZip comes when its whole content is done, so the inner folder is reported
  // before the outer one, the reverse of the OnPreZip order.
  EXPECT_THAT(cb->post, ElementsAre("D/x.txt", "D/S/y.txt", "D/S/", "D/"));
  EXPECT_THAT(cb->finished, ElementsAre(true));
  // A trailing "/" names the same folder.
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("D/")}, P("d2.zip")));
  EXPECT_THAT(Names(Entries(P("d2.zip"))), ElementsAre("D/", "D/x.txt", "D/S/", "D/S/y.txt"));
}

TEST_F(ZipUtilityTest, ZipBadArgumentsAndMissingPaths) {
  auto cb = std::make_shared<RecordingZip>();
  EXPECT_FALSE(ZipUtility::Zip(std::nullopt, P("o.zip"), std::nullopt, cb));
  EXPECT_FALSE(ZipUtility::Zip(std::vector<std::string>{}, std::nullopt, std::nullopt, cb));
  EXPECT_FALSE(ZipUtility::Zip(std::vector<std::string>{}, std::string(), std::nullopt, cb));
  EXPECT_FALSE(fs::exists(P("o.zip")));
  EXPECT_FALSE(
      ZipUtility::Zip(std::vector<std::string>{P("missing")}, P("o.zip"), std::nullopt, cb));
  // One false for each of the four calls that share this callback: no path list, no output path,
  // an empty output path and a missing input. These are reported through the callback and return
  // value alone, without a log entry.
  EXPECT_THAT(cb->finished, ElementsAre(false, false, false, false));
  EXPECT_THAT(Errors(), IsEmpty());

  // An empty list, unlike an absent one, is a valid request and gives an archive without entries.
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{}, P("empty.zip")));
  EXPECT_THAT(Entries(P("empty.zip")), IsEmpty());
  // The output folder must exist.
  EXPECT_THROW(ZipUtility::Zip(std::vector<std::string>{}, P("no/dir/e.zip")), std::runtime_error);
}

TEST_F(ZipUtilityTest, FailedZipLeavesEarlierArchive) {
  MakeTreeArchive();
  auto before = Read("d.zip");
  Write("ok.txt", "ok");
  // A good path stands before the missing one, so the run has something to store by the time it
  // fails. The earlier archive must still be the same byte for byte.
  EXPECT_FALSE(ZipUtility::Zip(std::vector<std::string>{P("ok.txt"), P("missing")}, P("d.zip")));
  EXPECT_EQ(Read("d.zip"), before);
  EXPECT_TRUE(NoPartFiles(P("")));
}

TEST_F(ZipUtilityTest, ZipIntoTheZippedFolderLeavesItselfOut) {
  Write("D/x.txt", "x");
  // The archive is created inside the folder being walked, so the walk could meet its own output.
  // Neither the final name nor a temporary part of it may turn up among the entries.
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("D")}, P("D/self.zip")));
  EXPECT_THAT(Names(Entries(P("D/self.zip"))), ElementsAre("D/", "D/x.txt"));
}

TEST_F(ZipUtilityTest, PreZipVetoSkipsFolderTree) {
  Write("D/x.txt", "x");
  Write("D/S/y.txt", "y");
  Write("D/S/T/z.txt", "z");
  auto cb = std::make_shared<RecordingZip>();
  // Folder names carry their trailing "/" here, so the comparison must include it. Refusing "D/S/"
  // drops everything below it, including "D/S/T/z.txt" two levels down, and "D/S/" gets no
  // OnPostZip either.
  cb->veto = [](ZipUtility::ZipEntry& e) { return e.Name != "D/S/"; };
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("D")}, P("d.zip"), std::nullopt, cb));
  EXPECT_THAT(Names(Entries(P("d.zip"))), ElementsAre("D/", "D/x.txt"));
  EXPECT_THAT(cb->post, ElementsAre("D/x.txt", "D/"));
  EXPECT_THAT(cb->finished, ElementsAre(true));
}

TEST_F(ZipUtilityTest, PreZipMayRenameEntries) {
  Write("a.txt", "a");
  auto cb = std::make_shared<RecordingZip>();
  // The entry is passed by reference, and the name it holds when the callback returns is the one
  // stored in the archive. The new "renamed/" prefix brings no folder entry with it.
  cb->veto = [](ZipUtility::ZipEntry& e) {
    e.Name = "renamed/" + e.Name;
    return true;
  };
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("a.txt")}, P("a.zip"), std::nullopt, cb));
  EXPECT_THAT(Names(Entries(P("a.zip"))), ElementsAre("renamed/a.txt"));
}

TEST_F(ZipUtilityTest, UnzipRoundTripAndCallbacks) {
  MakeTreeArchive();
  auto cb = std::make_shared<RecordingUnzip>();
  EXPECT_TRUE(ZipUtility::UnzipFile(P("d.zip"), P("O"), std::nullopt, cb));
  EXPECT_THAT(Tree(P("O")), ElementsAre("D/", "D/S/", "D/S/y.txt", "D/x.txt"));
  EXPECT_EQ(Read("O/D/S/y.txt"), "yyy");
  // Unlike zipping, extraction calls OnPostUnzip for files only; "D/" and "D/S/" are made without
  // a report.
  EXPECT_THAT(cb->post, ElementsAre("D/x.txt", "D/S/y.txt"));
  EXPECT_THAT(cb->finished, ElementsAre(true));

  // Replaces existing files; an output path with a trailing "/" works the same.
  Write("O2/D/x.txt", "a much longer older content");
  EXPECT_TRUE(ZipUtility::UnzipFile(P("d.zip"), P("O2") + "/"));
  // The old content is longer than the new, so a write that did not shorten the file would leave a
  // tail after "xx".
  EXPECT_EQ(Read("O2/D/x.txt"), "xx");
  EXPECT_TRUE(NoPartFiles(P("O2")));
}

TEST_F(ZipUtilityTest, UnzipVetoSkipsEntries) {
  MakeTreeArchive();
  auto cb = std::make_shared<RecordingUnzip>();
  // A refused member is a skip and not a failure: the run still returns true and goes on with the
  // members after it.
  cb->veto = [](ZipUtility::ZipEntry& e) { return e.Name != "D/x.txt"; };
  EXPECT_TRUE(ZipUtility::UnzipFile(P("d.zip"), P("O"), std::nullopt, cb));
  EXPECT_THAT(Tree(P("O")), ElementsAre("D/", "D/S/", "D/S/y.txt"));
  EXPECT_THAT(cb->post, ElementsAre("D/S/y.txt"));
}

// Archives meant for this client list each folder's entry before its files: by default a member
// whose folder is missing fails, and extracts once the folder is there.
TEST_F(ZipUtilityTest, FileWithoutItsFolderEntryNeedsTheFolder) {
  auto bytes = ToBytes(BuildZip({{"a/b.txt", "b"}}));
  auto cb = std::make_shared<RecordingUnzip>();
  EXPECT_FALSE(ZipUtility::UnzipFile(bytes, P("O"), std::nullopt, cb));
  EXPECT_THAT(cb->finished, ElementsAre(false));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));
  EXPECT_FALSE(fs::exists(P("O/a")));
  fs::create_directories(P("O/a"));
  EXPECT_TRUE(ZipUtility::UnzipFile(bytes, P("O")));
  EXPECT_EQ(Read("O/a/b.txt"), "b");
}

// Many tools write no folder entries (zip -D, Python's zipfile, zip writing to a pipe, with data
// descriptors): a callback that asks for it makes the folders of each member, in every form of
// the extraction.
TEST_F(ZipUtilityTest, MembersWithoutFolderEntriesGetTheirFolders) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  auto fixture = [](const char* name) {
    return *FileHelper::ReadAllBytes(std::string(HS_SOURCE_DIR) + "/tests/io/data/" + name);
  };
  struct Case {
    const char* name;
    Bytes archive;
    Files files;  // in archive order
  };
  const Case cases[] = {
      {"zip -D", fixture("nodirs-zip.zip"), {{"a/b/c.txt", "c"}}},
      {"python zipfile",
       fixture("nodirs-python.zip"),
       {{"a/b/c.txt", "c"}, {"a/d.txt", "dd"}, {"x/y/z/w.txt", "www"}}},
      {"zip to a pipe",
       fixture("nodirs-streamed.zip"),
       {{"a/b/c.txt", "c"}, {"a/e/f.txt", "deflate me deflate me deflate me deflate me"}}},
      {"folder entry after its member",
       ToBytes(BuildZip({{"a/b.txt", "b"}, {"a/", ""}, {"a/c/", ""}})),
       {{"a/b.txt", "b"}}},
  };
  struct Form {
    const char* name;
    std::function<bool(const Bytes&, const std::string&, std::shared_ptr<RecordingUnzip>)> unzip;
  };
  // Each form gets the same archive bytes and the same kind of callback, so the loops below run 4
  // archives times 4 forms, 16 extractions, all held to the same result.
  const Form forms[] = {
      {"file",
       [&](const Bytes& b, const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
         Write("case.zip", std::string(b.begin(), b.end()));
         return ZipUtility::UnzipFile(P("case.zip"), out, std::nullopt, cb);
       }},
      {"bytes",
       [](const Bytes& b, const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
         return ZipUtility::UnzipFile(b, out, std::nullopt, cb);
       }},
      {"forward-only stream",
       [](const Bytes& b, const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
         return ZipUtility::UnzipFile(std::make_shared<ForwardOnly>(std::vector<uint8_t>(b)), out,
                                      std::nullopt, cb);
       }},
      {"async bytes",
       [&](const Bytes& b, const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
         return Await(ZipUtility::UnzipFileAsync(b, out, std::nullopt, cb));
       }},
  };
  for (const Case& c : cases) {
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      rt_.log().ClearCapture();
      std::string out = P("O");
      // Folders left by the previous form would hide a failure to make them, so each run starts
      // without an output folder.
      fs::remove_all(out);
      auto cb = std::make_shared<RecordingUnzip>();
      cb->makeFolders = true;
      EXPECT_TRUE(f.unzip(c.archive, out, cb));
      std::vector<std::string> names;
      for (const auto& [name, content] : c.files) {
        EXPECT_EQ(Read("O/" + name), content) << name;
        names.push_back(name);
      }
      // The names were gathered in archive order, so this checks the order as well as the set. The
      // entries "a/" and "a/c/" of the last archive must not show up here.
      EXPECT_EQ(cb->post, names);
      EXPECT_THAT(cb->finished, ElementsAre(true));
      EXPECT_THAT(Errors(), IsEmpty());
      EXPECT_TRUE(NoPartFiles(out));
    }
  }
}

TEST_F(ZipUtilityTest, AMemberWhoseFolderIsAFileFails) {
  Write("O/a", "a file where a folder should be");
  auto cb = std::make_shared<RecordingUnzip>();
  // Asking for missing folders does not allow a file to be replaced by one: "O/a" blocks the path
  // to "a/b/c.txt", so the run fails and the file keeps its content.
  cb->makeFolders = true;
  EXPECT_FALSE(
      ZipUtility::UnzipFile(ToBytes(BuildZip({{"a/b/c.txt", "c"}})), P("O"), std::nullopt, cb));
  EXPECT_THAT(cb->finished, ElementsAre(false));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));
  EXPECT_EQ(Read("O/a"), "a file where a folder should be");
}

TEST_F(ZipUtilityTest, PasswordProtectedArchives) {
  MakeTreeArchive(std::string("secret"));
  // Only file members are checked for encryption, since a folder entry has no data to encrypt.
  for (const auto& e : Entries(P("d.zip"), "secret")) {
    if (!e.IsDirectory()) {
      EXPECT_TRUE(e.IsEncrypted) << e.Name;
    }
  }
  EXPECT_TRUE(ZipUtility::UnzipFile(P("d.zip"), P("ok"), std::string("secret")));
  EXPECT_EQ(Read("ok/D/S/y.txt"), "yyy");

  struct Case {
    const char* name;
    std::optional<std::string> password;
  };
  for (const Case& c : {Case{"wrong", std::string("wrong")}, Case{"none", std::nullopt}}) {
    rt_.log().ClearCapture();
    auto cb = std::make_shared<RecordingUnzip>();
    // Each case has its own folder, "bad-wrong" or "bad-none", so the check for "D/x.txt" cannot
    // see files of another run.
    std::string out = P(std::string("bad-") + c.name);
    EXPECT_FALSE(ZipUtility::UnzipFile(P("d.zip"), out, c.password, cb)) << c.name;
    EXPECT_THAT(cb->finished, ElementsAre(false)) << c.name;
    ASSERT_EQ(Errors().size(), 1u) << c.name;
    EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));
    // No member under its final name holds partial or wrong data.
    EXPECT_FALSE(fs::exists(out + "/D/x.txt")) << c.name;
    EXPECT_TRUE(NoPartFiles(out));
  }
}

TEST_F(ZipUtilityTest, BadCrcFailsWithoutLeavingTheMember) {
  // The last field of the second entry spoils the stored checksum while the data stays whole, so
  // the damage can be known only after all bytes of the member have been read.
  auto bytes = ToBytes(BuildZip({{"good.txt", "fine"}, {"bad.txt", "damaged", false, 0, true}}));
  Write("O/bad.txt", "previous");
  auto cb = std::make_shared<RecordingUnzip>();
  EXPECT_FALSE(ZipUtility::UnzipFile(bytes, P("O"), std::nullopt, cb));
  // A failed run is not rolled back: members finished before the damaged one stay, and they have
  // had their OnPostUnzip.
  EXPECT_EQ(Read("O/good.txt"), "fine");
  EXPECT_EQ(Read("O/bad.txt"), "previous");
  EXPECT_THAT(cb->post, ElementsAre("good.txt"));
  EXPECT_THAT(cb->finished, ElementsAre(false));
  EXPECT_TRUE(NoPartFiles(P("O")));
}

// Small members are held from the first look at the archive and written from there; an archive
// with a member too large to hold is read a second time. Either way every member comes out whole,
// in order, each through its callbacks, and a renaming callback decides the name.
TEST_F(ZipUtilityTest, MembersExtractTheSameHeldOrReadAgain) {
  const std::string large(200000, 'L');  // more than a member that is held
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
  } cases[] = {
      {"small members", {{"a/", ""}, {"a/1.txt", "one"}, {"a/2.txt", ""}, {"b.txt", "bee"}}},
      {"a large member among them",
       {{"a/", ""}, {"a/1.txt", "one"}, {"a/big.bin", large}, {"b.txt", "bee"}}},
      {"a large member first", {{"big.bin", large}, {"a/", ""}, {"a/1.txt", "one"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = BuildZip(c.entries);
    Write("case.zip", std::string(archive.begin(), archive.end()));
    fs::remove_all(P("O"));
    auto cb = std::make_shared<RecordingUnzip>();
    // The rename happens in OnPreUnzip, before the output path is settled. Both the file on disk
    // and the name later given to OnPostUnzip must therefore be "renamed.txt", also when the
    // member comes from a second reading.
    cb->veto = [](ZipUtility::ZipEntry& e) {
      if (e.Name == "b.txt") e.Name = "renamed.txt";
      return true;
    };
    ASSERT_TRUE(ZipUtility::UnzipFile(P("case.zip"), P("O"), std::nullopt, cb));
    std::vector<std::string> files;
    for (const auto& e : c.entries) {
      if (e.name.back() == '/') continue;
      std::string name = e.name == "b.txt" ? "renamed.txt" : e.name;
      files.push_back(name);
      EXPECT_EQ(Read("O/" + name), e.data) << name;
    }
    EXPECT_EQ(cb->post, files);
    EXPECT_FALSE(fs::exists(P("O/b.txt")));
    EXPECT_THAT(cb->finished, ElementsAre(true));
    EXPECT_TRUE(NoPartFiles(P("O")));
  }
}

TEST_F(ZipUtilityTest, TruncatedAndCorruptedArchives) {
  std::string big(200000, '\0');
  // 7919 is 31 x 251 + 138, so each byte is 138 more than the one before, modulo 251: 0, 138, 25
  // and so on. The pattern repeats only after 251 bytes, so a copy shifted by less than that would
  // not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  Write("T/a.txt", "first");
  Write("T/big.bin", big);
  ASSERT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("T")}, P("t.zip")));
  std::string whole = Read("t.zip");

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = whole;
  // XOR with 0xFF inverts all eight bits, so the byte is sure to change whatever value it had.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0xFF);
  const Case cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"cut before the central directory", whole.substr(0, whole.size() - 60)},
      {"flipped byte", flipped},
      {"first bytes only", whole.substr(0, 10)},
      {"not a zip", std::string("this is plain text, not an archive")},
      {"empty", std::string()},
  };
  for (const auto& c : cases) {
    rt_.log().ClearCapture();
    // The output is emptied for each case, so a file found below was extracted from this damaged
    // archive and not left by an earlier one. Whether a member comes out at all depends on where
    // the damage lies, hence the checks for existence.
    fs::remove_all(P("O"));
    Write("case.zip", c.bytes);
    auto cb = std::make_shared<RecordingUnzip>();
    EXPECT_FALSE(ZipUtility::UnzipFile(P("case.zip"), P("O"), std::nullopt, cb)) << c.name;
    EXPECT_THAT(cb->finished, ElementsAre(false)) << c.name;
    EXPECT_EQ(Errors().size(), 1u) << c.name;
    // Whatever was extracted is complete.
    if (fs::exists(P("O/T/big.bin"))) {
      EXPECT_EQ(Read("O/T/big.bin"), big) << c.name;
    }
    if (fs::exists(P("O/T/a.txt"))) {
      EXPECT_EQ(Read("O/T/a.txt"), "first") << c.name;
    }
    EXPECT_TRUE(NoPartFiles(P("O"))) << c.name;

    // The byte form lets errors outside the entry guard through; either way OnFinished comes at
    // most once.
    auto cb2 = std::make_shared<RecordingUnzip>();
    Bytes bytes(c.bytes.begin(), c.bytes.end());
    // Two outcomes are accepted: false with one report, or std::runtime_error with none. Any other
    // exception type passes the handler and fails the test.
    try {
      EXPECT_FALSE(ZipUtility::UnzipFile(bytes, P("O2"), std::nullopt, cb2)) << c.name;
      EXPECT_THAT(cb2->finished, ElementsAre(false)) << c.name;
    } catch (const std::runtime_error&) {
      EXPECT_THAT(cb2->finished, IsEmpty()) << c.name;
    }
  }
}

TEST_F(ZipUtilityTest, ByteFormsReportFailureOnce) {
  auto cb = std::make_shared<RecordingUnzip>();
  EXPECT_FALSE(ZipUtility::UnzipFile(std::optional<Bytes>(), P("O"), std::nullopt, cb));
  // One byte is not an archive either, yet this returns false where the four bytes further down
  // throw: the output path is checked before the archive is opened.
  EXPECT_FALSE(ZipUtility::UnzipFile(Bytes{1}, std::string(), std::nullopt, cb));
  EXPECT_FALSE(ZipUtility::UnzipFile(ZipUtility::Stream(), P("O"), std::nullopt, cb));
  EXPECT_FALSE(ZipUtility::UnzipFile(std::optional<std::string>(), P("O"), std::nullopt, cb));
  EXPECT_THAT(cb->finished, ElementsAre(false, false, false, false));
  EXPECT_THAT(Errors(), IsEmpty());

  auto cb2 = std::make_shared<RecordingUnzip>();
  EXPECT_THROW(ZipUtility::UnzipFile(Bytes{'n', 'o', 'p', 'e'}, P("O"), std::nullopt, cb2),
               std::runtime_error);
  EXPECT_THAT(cb2->finished, IsEmpty());
}

TEST_F(ZipUtilityTest, OutputFolderThatCannotBeCreated) {
  MakeTreeArchive();
  Write("blocker", "a file where the folder should go");
  auto bytes = FileHelper::ReadAllBytes(P("d.zip"));
  auto cb = std::make_shared<RecordingUnzip>();
  // Both forms meet the same obstacle and share one callback. The byte form throws and reports
  // nothing, so the single false seen at the end comes from the file form.
  EXPECT_THROW(ZipUtility::UnzipFile(bytes, P("blocker/out"), std::nullopt, cb), std::exception);
  EXPECT_THAT(cb->finished, IsEmpty());
  EXPECT_FALSE(ZipUtility::UnzipFile(P("d.zip"), P("blocker/out"), std::nullopt, cb));
  EXPECT_THAT(cb->finished, ElementsAre(false));
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Read("blocker"), "a file where the folder should go");
}

TEST_F(ZipUtilityTest, StreamFormClosesTheStream) {
  MakeTreeArchive();
  auto s = zip::OpenFileStream(P("d.zip"));
  // The extraction closes the stream it is given, both on success and when opening the archive
  // throws. A caller cannot go on reading from it afterwards.
  EXPECT_TRUE(ZipUtility::UnzipFile(s, P("O")));
  EXPECT_TRUE(s->IsClosed());
  auto bad = zip::MemoryStream(Bytes{1, 2, 3});
  EXPECT_THROW(ZipUtility::UnzipFile(bad, P("O")), std::runtime_error);
  EXPECT_TRUE(bad->IsClosed());
}

TEST_F(ZipUtilityTest, GetZipFilesListsFileEntriesOnly) {
  MakeTreeArchive();
  auto bytes = FileHelper::ReadAllBytes(P("d.zip"));
  // The list keeps the archive's order and is not sorted: "D/x.txt" comes before "D/S/y.txt".
  EXPECT_THAT(*ZipUtility::GetZipFiles(bytes), ElementsAre("D/x.txt", "D/S/y.txt"));
  EXPECT_THAT(*ZipUtility::GetZipFiles(zip::OpenFileStream(P("d.zip"))),
              ElementsAre("D/x.txt", "D/S/y.txt"));
  // Absent input gives no list at all, which differs from an empty list; bytes that are no archive
  // throw.
  EXPECT_EQ(ZipUtility::GetZipFiles(std::optional<Bytes>()), std::nullopt);
  EXPECT_EQ(ZipUtility::GetZipFiles(ZipUtility::Stream()), std::nullopt);
  EXPECT_THROW(ZipUtility::GetZipFiles(Bytes{'x'}), std::runtime_error);
  // Names are listed without the password; data stays encrypted.
  MakeTreeArchive(std::string("pw"));
  EXPECT_THAT(*ZipUtility::GetZipFiles(FileHelper::ReadAllBytes(P("d.zip"))),
              ElementsAre("D/x.txt", "D/S/y.txt"));
}

TEST_F(ZipUtilityTest, GbkEntryNames) {
  const std::string zhong = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
  // GBK takes two bytes for each of these characters where UTF-8 takes three, so the two
  // spellings, 4 and 6 bytes long, cannot be confused in the search below.
  const std::string zhongGbk = "\xD6\xD0\xCE\xC4";
  Write("G/" + zhong + ".txt", "gbk");
  ASSERT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("G")}, P("g.zip")));
  // Written in GBK without the UTF-8 flag.
  std::string raw = Read("g.zip");
  // Entry names are stored uncompressed in the zip headers, so a plain search of the archive's
  // bytes finds them.
  EXPECT_NE(raw.find("G/" + zhongGbk + ".txt"), std::string::npos);
  EXPECT_EQ(raw.find(zhong), std::string::npos);
  EXPECT_TRUE(ZipUtility::UnzipFile(P("g.zip"), P("O")));
  EXPECT_EQ(Read("O/G/" + zhong + ".txt"), "gbk");

  // Archives from elsewhere: GBK names without the flag, UTF-8 names with it.
  auto bytes = ToBytes(BuildZip({{zhongGbk + ".txt", "1"}, {"u-" + zhong + ".txt", "2", true}}));
  EXPECT_THAT(*ZipUtility::GetZipFiles(bytes), ElementsAre(zhong + ".txt", "u-" + zhong + ".txt"));
  EXPECT_TRUE(ZipUtility::UnzipFile(bytes, P("O3")));
  EXPECT_THAT(Tree(P("O3")), UnorderedElementsAre(zhong + ".txt", "u-" + zhong + ".txt"));
}

TEST_F(ZipUtilityTest, NamesGbkCannotHoldAreRefusedNotMangled) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  Write("E/" + emoji + ".txt", "e");
  Write("E/plain.txt", "p");
  // Inside a folder the file is logged and left out; the run goes on.
  EXPECT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("E")}, P("e.zip")));
  EXPECT_THAT(Names(Entries(P("e.zip"))), ElementsAre("E/", "E/plain.txt"));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.ZipFile]: "));
  // At the top level it fails the run.
  EXPECT_FALSE(ZipUtility::Zip(std::vector<std::string>{P("E/" + emoji + ".txt")}, P("e2.zip")));
}

TEST_F(ZipUtilityTest, AsyncUnzipRunsCallbacksOnMainThread) {
  Write("A/1.txt", "1");
  Write("A/2.txt", "2");
  Write("A/S/3.txt", "3");
  ASSERT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("A")}, P("a.zip")));
  auto cb = std::make_shared<RecordingUnzip>();
  auto task =
      ZipUtility::UnzipFileAsync(FileHelper::ReadAllBytes(P("a.zip")), P("O"), std::nullopt, cb);
  // The call returns before the work is done, and the rest needs the dispatcher and frames that
  // Await runs on this thread.
  EXPECT_FALSE(task.IsCompleted());
  EXPECT_TRUE(Await(task));
  EXPECT_THAT(Tree(P("O")), ElementsAre("A/", "A/1.txt", "A/2.txt", "A/S/", "A/S/3.txt"));
  EXPECT_EQ(cb->post.size(), 3u);
  EXPECT_THAT(cb->finished, ElementsAre(true));
  // The callback noted the thread in OnPreUnzip, OnPostUnzip and OnFinished, so this covers all
  // three.
  for (auto id : cb->threads) EXPECT_EQ(id, std::this_thread::get_id());

  auto cb2 = std::make_shared<RecordingUnzip>();
  auto s = zip::OpenFileStream(P("a.zip"));
  // The stream must stay open until the task ends, not just until the call returns; it is found
  // closed once Await is through.
  EXPECT_TRUE(Await(ZipUtility::UnzipFileAsync(s, P("O2"), std::nullopt, cb2)));
  EXPECT_TRUE(s->IsClosed());
  EXPECT_EQ(cb2->post.size(), 3u);
}

TEST_F(ZipUtilityTest, AsyncUnzipWaitsOnlyAfterFiles) {
  // The manual clock stands still unless a frame steps it, so a run that waits 1 ms after a file
  // stops there while worker results keep being serviced.
  auto bytes =
      ToBytes(BuildZip({{"E1/", ""}, {"E1/E2/", ""}, {"a.txt", "a"}, {"E3/", ""}, {"b.txt", "b"}}));
  auto cb = std::make_shared<RecordingUnzip>();
  auto task = ZipUtility::UnzipFileAsync(bytes, P("O"), std::nullopt, cb);
  auto& d = rt_.dispatcher();
  // Services the dispatcher but steps no frame, so worker results arrive while the manual clock
  // stands still. The 20 second bound keeps a stuck run from hanging the test.
  auto serviceUntil = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      d.WaitAndRun(d.Now() + std::chrono::milliseconds(5));
    // A little longer, so that a run that did not wait would show it.
    for (int i = 0; i < 20; ++i) d.WaitAndRun(d.Now() + std::chrono::milliseconds(5));
  };
  serviceUntil([&] { return cb->post.size() >= 1; });
  EXPECT_THAT(cb->post, ElementsAre("a.txt"));  // the folders before it cost no wait
  EXPECT_TRUE(fs::is_directory(P("O/E1/E2")));
  // "E3/" follows "a.txt" in the archive, so its absence shows that the run stopped right after
  // the file and did not go on to the next folder.
  EXPECT_FALSE(fs::exists(P("O/E3")));
  EXPECT_FALSE(task.IsCompleted());
  rt_.player().Step();
  serviceUntil([&] { return cb->post.size() >= 2; });
  EXPECT_THAT(cb->post, ElementsAre("a.txt", "b.txt"));
  // The wait follows the last file too, so finishing takes another frame: two files, two calls of
  // Step.
  EXPECT_FALSE(task.IsCompleted());
  rt_.player().Step();
  serviceUntil([&] { return task.IsCompleted(); });
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_TRUE(task.Result());
}

TEST_F(ZipUtilityTest, AsyncUnzipFailures) {
  auto cb = std::make_shared<RecordingUnzip>();
  auto absent = ZipUtility::UnzipFileAsync(std::optional<Bytes>(), P("O"), std::nullopt, cb);
  // Absent input is settled within the call itself, so no frame or worker is needed before the
  // result can be read.
  ASSERT_TRUE(absent.IsCompleted());
  EXPECT_FALSE(absent.Result());
  EXPECT_THAT(cb->finished, ElementsAre(false));

  // Outside the entry guard: the task fails with the error.
  auto cb2 = std::make_shared<RecordingUnzip>();
  auto garbage = ZipUtility::UnzipFileAsync(Bytes{'n', 'o'}, P("O"), std::nullopt, cb2);
  // Settle only runs the task to its end; the error it holds comes out when Result is called,
  // where the check expects it.
  Settle(garbage);
  EXPECT_THROW(garbage.Result(), std::runtime_error);
  EXPECT_THAT(cb2->finished, IsEmpty());

  // Inside the guard: false, logged, reported once.
  auto cb3 = std::make_shared<RecordingUnzip>();
  // The good member stands first, so it is extracted and reported before the second one ends the
  // run. From "O" the name "../evil.txt" would land in the work folder.
  auto bytes = ToBytes(BuildZip({{"ok.txt", "ok"}, {"../evil.txt", "x"}}));
  EXPECT_FALSE(Await(ZipUtility::UnzipFileAsync(bytes, P("O"), std::nullopt, cb3)));
  EXPECT_THAT(cb3->post, ElementsAre("ok.txt"));
  EXPECT_THAT(cb3->finished, ElementsAre(false));
  EXPECT_FALSE(fs::exists(P("evil.txt")));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));
}

TEST_F(ZipUtilityTest, CallbackErrorsAfterAFileEndTheRun) {
  MakeTreeArchive();
  // RecordingUnzip can run test code only before a member, through its veto, so an error after a
  // file needs a callback type of its own.
  struct Throwing : ZipUtility::UnzipCallback {
    std::vector<bool> finished;
    void OnPostUnzip(ZipUtility::ZipEntry&) override { throw std::runtime_error("callback broke"); }
    void OnFinished(bool r) override { finished.push_back(r); }
  };
  auto cb = std::make_shared<Throwing>();
  EXPECT_FALSE(ZipUtility::UnzipFile(P("d.zip"), P("O"), std::nullopt, cb));
  // An error thrown by the callback is handled like a damaged member: it is caught, logged with
  // its message, and OnFinished(false) still comes once.
  EXPECT_THAT(cb->finished, ElementsAre(false));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], HasSubstr("callback broke"));
}

TEST_F(ZipUtilityTest, ExtractionRemovesLeftoverPartsOfItsMembersOnly) {
  // The damaged member ends the run before late.txt; its leftover goes all the same, when the
  // extraction starts, from a stream that can be read twice.
  auto bytes = ToBytes(BuildZip(
      {{"D/", ""}, {"D/good.txt", "g"}, {"D/bad.txt", "x", false, 0, true}, {"D/late.txt", "l"}}));
  struct Planted {
    const char* name;
    // True when the name is a member's path in this archive followed by ".hs-part-" and exactly 12
    // lower-case hex digits. Files that miss any part of this pattern belong to someone else and
    // must survive.
    bool ours;
  };
  const Planted planted[] = {
      {"D/good.txt.hs-part-0123456789ab", true},
      {"D/late.txt.hs-part-fedcba987654", true},
      {"D/late.txt.hs-part-0123456789AB", false},      // upper-case digits
      {"D/late.txt.hs-part-0123456789a", false},       // 11 digits
      {"D/late.txt.hs-part-0123456789abc", false},     // 13 digits
      {"D/late.txt.hs-part-0123456789ab.txt", false},  // something after them
      {"D/late.txt.hs-part-draft", false},
      {"D/late.txt-hs-part-0123456789ab", false},
      {"D/other.txt.hs-part-0123456789ab", false},  // not a member of this archive
      {"late.txt.hs-part-0123456789ab", false},     // beside another path
  };
  struct Form {
    const char* name;
    std::function<bool()> unzip;
    // Tells whether this form removes the leftover of "D/late.txt", a member the run does not
    // reach.
    bool lateSwept;
  };
  const Form forms[] = {
      {"file", [&] { return ZipUtility::UnzipFile(bytes, P("O")); }, true},
      // A forward-only stream is read once: each member's leftovers go as it is extracted.
      {"forward-only stream",
       [&] { return ZipUtility::UnzipFile(std::make_shared<ForwardOnly>(bytes), P("O")); }, false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    fs::remove_all(P("O"));
    // Writing these files also makes "O/D", and both forms start from the same set because the
    // folder was removed just before.
    for (const Planted& p : planted) Write("O/" + std::string(p.name), "left over");
    EXPECT_FALSE(f.unzip());
    EXPECT_EQ(Read("O/D/good.txt"), "g");
    for (const Planted& p : planted) {
      // The leftover of good.txt goes in both forms. That of late.txt goes only where the archive
      // can be read twice, because a single pass ends at bad.txt before reaching it.
      bool swept = p.ours && (f.lateSwept || std::string(p.name).find("late") == std::string::npos);
      EXPECT_EQ(fs::exists(P("O/" + std::string(p.name))), !swept) << p.name;
    }
  }
}

TEST_F(ZipUtilityTest, ArchivesPastTheExtractionLimitAreRefused) {
  constexpr int64_t kBomb = 64 << 20;
  WriteBomb(P("bomb.zip"), "bomb.bin", kBomb);
  // Every record of the large member in this archive claims 100 bytes, so with first.txt the
  // declared total is 105, far below the 1 MiB bound set for it.
  WriteBomb(P("liar.zip"), "bomb.bin", kBomb, 100);
  // The archive itself must be smaller than the 1 MiB bound, so that a refusal can only come from
  // the inflated size.
  ASSERT_LT(fs::file_size(P("bomb.zip")), 1u << 20);
  struct Case {
    const char* name;
    int64_t maxBytes;
    std::function<bool(const std::string&, std::shared_ptr<RecordingUnzip>)> unzip;
    bool firstKept;  // the member before the bomb was extracted, whole
    const char* error;
  };
  auto file = [&](const char* zipName) {
    return [this, zipName](const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
      return ZipUtility::UnzipFile(P(zipName), out, std::nullopt, cb);
    };
  };
  // With the default bounds it is the ratio that refuses: 64 MiB is well under 4 GiB, but zeros
  // shrink about a thousandfold, past the allowed 200. Where sizes are known only while writing,
  // first.txt is already out when the bound is reached, hence firstKept.
  const Case cases[] = {
      // What the members declare is refused before anything is written.
      {"declared, file", 1 << 20, file("bomb.zip"), false, "declares"},
      {"declared, async bytes", 1 << 20,
       [&](const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
         return Await(ZipUtility::UnzipFileAsync(FileHelper::ReadAllBytes(P("bomb.zip")), out,
                                                 std::nullopt, cb));
       },
       false, "declares"},
      // The default bounds: 4 GiB, or 200 times the archive's size.
      {"declared, default bounds", RuntimeSettings{}.unzipMaxBytes, file("bomb.zip"), false,
       "declares"},
      // Sizes that lie, or that come only after the data, are counted as they are written.
      {"lying sizes", 1 << 20, file("liar.zip"), true, "inflates past"},
      {"forward-only stream", 1 << 20,
       [&](const std::string& out, std::shared_ptr<RecordingUnzip> cb) {
         auto raw = FileHelper::ReadAllBytes(P("bomb.zip"));
         return ZipUtility::UnzipFile(std::make_shared<ForwardOnly>(*raw), out, std::nullopt, cb);
       },
       true, "extraction limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt_.log().ClearCapture();
    // Set for each case, the default one included, since the Runtime keeps the value of the case
    // before.
    rt_.settings().unzipMaxBytes = c.maxBytes;
    std::string out = P(std::string("out-") + c.name);
    // An older file stands under the large member's name, so the check after the run shows that a
    // refused member leaves it alone even when writing had begun.
    Write(std::string("out-") + c.name + "/bomb.bin", "previous");
    auto cb = std::make_shared<RecordingUnzip>();
    EXPECT_FALSE(c.unzip(out, cb));
    EXPECT_THAT(cb->finished, ElementsAre(false));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_THAT(Errors()[0], StartsWith("[ZipUtility.UnzipFile]: "));
    EXPECT_THAT(Errors()[0], HasSubstr(c.error));
    EXPECT_THAT(Errors()[0], HasSubstr("bomb.bin"));
    EXPECT_EQ(Read(std::string("out-") + c.name + "/bomb.bin"), "previous");
    EXPECT_TRUE(NoPartFiles(out));
    if (c.firstKept) {
      EXPECT_EQ(Read(std::string("out-") + c.name + "/first.txt"), "first");
      EXPECT_THAT(cb->post, ElementsAre("first.txt"));
    } else {
      EXPECT_FALSE(fs::exists(out + "/first.txt"));
      EXPECT_THAT(cb->post, IsEmpty());
    }
  }
}

TEST_F(ZipUtilityTest, ArchivesWithinTheExtractionLimitExtract) {
  // Exactly at the byte bound, with the ratio bound off; then the ratio bound alone.
  constexpr int64_t kSize = 2 << 20;
  // WriteBomb puts the 5 bytes of first.txt before the zeros, so the total is 2097152 + 5 =
  // 2097157. The limit counts all members together, which is why 5 is added below.
  WriteBomb(P("z.zip"), "zeros.bin", kSize);
  int64_t archive = static_cast<int64_t>(fs::file_size(P("z.zip")));
  struct Case {
    int64_t maxBytes;
    double maxRatio;
  };
  // A bound of 0 is switched off, so each case tests one bound alone. The ratio is the total
  // divided by the archive's size on disk, which puts the limit exactly at the total.
  for (const Case& c : {Case{kSize + 5, 0}, Case{0, static_cast<double>(kSize + 5) / archive}}) {
    rt_.settings().unzipMaxBytes = c.maxBytes;
    rt_.settings().unzipMaxRatio = c.maxRatio;
    fs::remove_all(P("O"));
    EXPECT_TRUE(ZipUtility::UnzipFile(P("z.zip"), P("O")));
    EXPECT_EQ(fs::file_size(P("O/zeros.bin")), static_cast<uintmax_t>(kSize));
    // One byte less is refused.
    rt_.settings().unzipMaxBytes = c.maxBytes ? c.maxBytes - 1 : 0;
    // In the ratio case one byte less means 2097156 divided by the archive's size. The bound that
    // is off stays at 0, so the refusal can only come from the one being tested.
    rt_.settings().unzipMaxRatio = c.maxRatio ? static_cast<double>(kSize + 4) / archive : 0;
    EXPECT_FALSE(ZipUtility::UnzipFile(P("z.zip"), P("O2")));
  }
}

}  // namespace
}  // namespace hs
