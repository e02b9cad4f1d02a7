// The libarchive adapter under ZipUtility.
#include "platform/archive/zip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io_test_support.h"
#include "zip_builder.h"
#include "zip_test_support.h"

namespace hs {
namespace {

using ::testing::ElementsAre;
using testing_io::ForwardOnly;
using testing_io::IoTest;

using ZipAdapterTest = IoTest;

// The buffer of 7 bytes makes even short entries take several reads and cuts long ones at odd
// places. Read returning 0 marks the end of the current entry, not of the archive.
std::vector<uint8_t> ReadEntryData(zip::ZipReader& r) {
  std::vector<uint8_t> out, buf(7);
  while (size_t n = r.Read(buf.data(), buf.size()))
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  return out;
}

TEST_F(ZipAdapterTest, WriteAndReadBackWithEveryLevelAndPassword) {
  std::string text(20000, 'a');
  // Every third byte varies and the rest stay 'a'. The pattern repeats every 78 bytes, the least
  // common multiple of 3 and 26, so it deflates very well.
  for (size_t i = 0; i < text.size(); i += 3) text[i] = static_cast<char>('a' + i % 26);
  struct Case {
    int level;
    std::string password;
  };
  uintmax_t storedSize = 0, deflatedSize = 0;
  for (const Case& c : {Case{0, ""}, Case{6, ""}, Case{9, "pw"}, Case{0, "pw"}}) {
    // Only the level is traced, so the two level 0 cases look alike in a failure message.
    SCOPED_TRACE(c.level);
    std::string path = P("w" + std::to_string(c.level) + c.password + ".zip");
    {
      // The inner scope ends the writer before the file is measured and read back.
      zip::ZipWriter w(path);
      w.SetLevel(c.level);
      w.SetPassword(c.password);
      // A folder is given by its type and a name ending in "/", with size 0 and no Write after it.
      zip::ZipEntry folder{"dir/", 0, std::chrono::system_clock::now(), zip::EntryType::Directory};
      w.PutNextEntry(folder);
      zip::ZipEntry file{"dir/t.txt", static_cast<int64_t>(text.size()),
                         std::chrono::system_clock::now()};
      w.PutNextEntry(file);
      w.Write(text.data(), text.size());
      w.Finish();
      w.Close();
    }
    // Level 0 also runs with a password. Only the run without one is taken as the stored size, so
    // that encryption does not enter the comparison.
    if (c.level == 0 && c.password.empty()) storedSize = std::filesystem::file_size(path);
    if (c.level == 6) deflatedSize = std::filesystem::file_size(path);
    auto bytes = zip::OpenFileStream(path);
    zip::ZipReader r(bytes, c.password);
    auto d = r.GetNextEntry();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsDirectory());
    auto f = r.GetNextEntry();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Name, "dir/t.txt");
    EXPECT_TRUE(f->IsFile());
    EXPECT_EQ(f->IsEncrypted, !c.password.empty());
    auto data = ReadEntryData(r);
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
    EXPECT_FALSE(r.GetNextEntry());
    r.Close();
    // Closing the reader also closes the stream it was built on, which the test still holds
    // through bytes.
    EXPECT_TRUE(bytes->IsClosed());
  }
  // The stored archive is a little over 20000 bytes, so the deflated one must stay near 5000 or
  // less.
  EXPECT_LT(deflatedSize, storedSize / 4);
}

TEST_F(ZipAdapterTest, ForwardOnlyStreamsReadOurArchives) {
  std::string path = P("f.zip");
  {
    zip::ZipWriter w(path);
    for (const char* name : {"a.txt", "b.txt"}) {
      zip::ZipEntry e{name, 5, std::chrono::system_clock::now()};
      w.PutNextEntry(e);
      w.Write("hello", 5);
    }
    w.Finish();
  }
  auto raw = ReadPath(path);
  // The reader has to take names, data and entry ends in the order the bytes arrive, as it cannot
  // go back in this stream.
  zip::ZipReader r(std::make_shared<ForwardOnly>(std::vector<uint8_t>(raw.begin(), raw.end())), "");
  std::vector<std::string> names;
  while (auto e = r.GetNextEntry()) {
    names.push_back(e->Name);
    EXPECT_EQ(ReadEntryData(r).size(), 5u);
  }
  EXPECT_THAT(names, ElementsAre("a.txt", "b.txt"));
}

TEST_F(ZipAdapterTest, ReadersOverSeekableStreamsRewind) {
  auto raw = testing_io::BuildZip({{"d/", ""}, {"d/a.txt", "aa"}, {"b.txt", "b"}});
  auto readAll = [](zip::ZipReader& r) {
    std::vector<std::string> seen;
    while (auto e = r.GetNextEntry()) {
      auto data = ReadEntryData(r);
      seen.push_back(e->Name + "=" + std::string(data.begin(), data.end()));
    }
    return seen;
  };
  zip::ZipReader r(zip::MemoryStream(raw), "");
  ASSERT_TRUE(r.CanRewind());
  auto first = readAll(r);
  // The folder comes back as "d/=", an entry whose first Read already returns 0.
  EXPECT_THAT(first, ElementsAre("d/=", "d/a.txt=aa", "b.txt=b"));
  r.Rewind();
  EXPECT_EQ(readAll(r), first);
  // Half-way through an entry too.
  r.Rewind();
  (void)r.GetNextEntry();
  (void)r.GetNextEntry();
  // Takes one of the two bytes of d/a.txt, so the next Rewind starts with an entry half read and
  // must drop the rest of it.
  uint8_t one;
  EXPECT_EQ(r.Read(&one, 1), 1u);
  r.Rewind();
  EXPECT_EQ(readAll(r), first);

  zip::ZipReader once(std::make_shared<ForwardOnly>(raw), "");
  EXPECT_FALSE(once.CanRewind());
  // Asking a forward-only reader to rewind is a caller's mistake, hence logic_error and not the
  // runtime_error used for bad archives. CanRewind tells beforehand, and it turns false after
  // Close.
  EXPECT_THROW(once.Rewind(), std::logic_error);
  r.Close();
  EXPECT_FALSE(r.CanRewind());
}

TEST_F(ZipAdapterTest, LinkEntriesAreReportedAsLinks) {
  // 0120777 is the Unix mode of a symbolic link. BuildZip puts modes only into the central
  // directory, so the reader must consult that to tell "l" from a file. The other two have mode 0
  // and get a regular file and a folder, by the trailing "/".
  auto raw = testing_io::BuildZip({{"l", "target", false, 0120777}, {"f", "x"}, {"d/", ""}});
  zip::ZipReader r(zip::MemoryStream(raw), "");
  EXPECT_EQ(r.GetNextEntry()->Type, zip::EntryType::SymbolicLink);
  EXPECT_EQ(r.GetNextEntry()->Type, zip::EntryType::File);
  EXPECT_EQ(r.GetNextEntry()->Type, zip::EntryType::Directory);
}

TEST_F(ZipAdapterTest, UnfinishedWriterLeavesNoValidArchive) {
  std::string path = P("u.zip");
  {
    zip::ZipWriter w(path);
    zip::ZipEntry e{"a.txt", 1, std::chrono::system_clock::now()};
    w.PutNextEntry(e);
    w.Write("a", 1);
  }  // destroyed without Finish
  // The error may come from opening, from the next entry or from reading data, so the block goes
  // through all three.
  EXPECT_THROW(
      {
        zip::ZipReader r(zip::OpenFileStream(path), "");
        while (auto e = r.GetNextEntry()) {
          std::vector<uint8_t> b(16);
          while (r.Read(b.data(), b.size())) {
          }
        }
      },
      std::runtime_error);
}

TEST_F(ZipAdapterTest, Misuse) {
  EXPECT_THROW(zip::SetEntryNameCodePage(1252), std::invalid_argument);
  // The writer does not create missing parent folders.
  EXPECT_THROW(zip::ZipWriter(P("no/such/dir.zip")), std::runtime_error);
  EXPECT_THROW(zip::OpenFileStream(P("none.zip")), std::runtime_error);
  zip::ZipWriter w(P("m.zip"));
  EXPECT_THROW(w.SetLevel(10), std::invalid_argument);
  EXPECT_THROW(w.PutNextEntry(zip::ZipEntry{}), std::invalid_argument);
  auto s = zip::MemoryStream({1, 2});
  s->Close();
  uint8_t b;
  // A closed stream throws instead of returning 0, which a caller would take for the end of the
  // data.
  EXPECT_THROW(s->Read(&b, 1), std::runtime_error);
}

}  // namespace
}  // namespace hs
