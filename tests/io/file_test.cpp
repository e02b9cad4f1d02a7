/*
 * Covers the lower-level file class, which mostly reports failure by throwing where FileHelper
 * gives an empty optional. The tests check that a refused call leaves the files on both sides as
 * they were. They also pin down how text is decoded: synchronous reads use the byte-order mark and
 * drop it, while asynchronous reads keep it. Paths with an embedded NUL get a test of their own,
 * because system calls would stop reading at that byte.
 */
#include "io/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "io_test_support.h"

namespace hs {
namespace {

using testing_io::IoTest;
namespace fs = std::filesystem;

using FileTest = IoTest;

TEST_F(FileTest, ExistsOnlyForFiles) {
  Write("f", "x");
  fs::create_directories(P("d"));
  EXPECT_TRUE(File::Exists(P("f")));
  EXPECT_FALSE(File::Exists(P("d")));
  EXPECT_FALSE(File::Exists(P("none")));
  EXPECT_FALSE(File::Exists(""));
  // The explicit length keeps the NUL and the `b` after it in the path.
  EXPECT_FALSE(File::Exists(std::string("a\0b", 3)));
}

TEST_F(FileTest, PathsWithNulNeverReachAnotherFile) {
  Write("a", "keep");
  // A system call would read this path as plain `a`, an existing file whose content would then be
  // lost. The length 5 counts the NUL and `.txt`.
  const std::string bad = P("a") + std::string("\0.txt", 5);
  // A question is answered with false, whereas the calls below, which would change something,
  // throw.
  EXPECT_FALSE(File::Exists(bad));
  EXPECT_THROW(File::WriteAllText(bad, "x"), std::invalid_argument);
  EXPECT_THROW(File::Delete(bad), std::invalid_argument);
  EXPECT_THROW(File::SetAttributes(bad, FileAttributes::ReadOnly), std::invalid_argument);
  // The destination is checked as well, and permission to overwrite does not bypass that.
  EXPECT_THROW(File::Copy(P("a"), bad, true), std::invalid_argument);
  EXPECT_EQ(Read("a"), "keep");
}

TEST_F(FileTest, MoveCreatesFolderOnRequestAndNeverReplaces) {
  Write("src.txt", "payload");
  // The folder is missing and false forbids creating it, so the move fails and the source stays.
  EXPECT_THROW(File::Move(P("src.txt"), P("new/dir/dst.txt"), false), std::exception);
  EXPECT_EQ(Read("src.txt"), "payload");
  File::Move(P("src.txt"), P("new/dir/dst.txt"), true);
  EXPECT_FALSE(fs::exists(P("src.txt")));
  EXPECT_EQ(Read("new/dir/dst.txt"), "payload");

  Write("a", "A");
  Write("b", "B");
  // A plain POSIX rename would silently replace `b`, so an existing target has to be refused
  // explicitly.
  EXPECT_THROW(File::Move(P("a"), P("b"), false), std::runtime_error);
  EXPECT_EQ(Read("a"), "A");
  EXPECT_EQ(Read("b"), "B");
  EXPECT_THROW(File::Move(P("none"), P("c"), false), std::runtime_error);
}

TEST_F(FileTest, CopyHonoursOverwrite) {
  Write("a", "A");
  Write("b", "B");
  // Overwriting is off unless asked for, and the refused copy leaves `b` unchanged.
  EXPECT_THROW(File::Copy(P("a"), P("b")), std::exception);
  EXPECT_EQ(Read("b"), "B");
  File::Copy(P("a"), P("b"), true);
  EXPECT_EQ(Read("b"), "A");
  File::Copy(P("a"), P("c"));
  EXPECT_EQ(Read("c"), "A");
}

TEST_F(FileTest, DeleteAndWrite) {
  Write("f", "x");
  File::Delete(P("f"));
  EXPECT_FALSE(fs::exists(P("f")));
  File::Delete(P("f"));  // already gone: nothing to do
  fs::create_directories(P("d"));
  // A missing file is accepted, but a folder under that name is an error.
  EXPECT_THROW(File::Delete(P("d")), std::runtime_error);

  File::WriteAllText(P("t.txt"), "h\xC3\xA9llo");
  EXPECT_EQ(Read("t.txt"), "h\xC3\xA9llo");  // no byte-order mark
  File::WriteAllText(P("t.txt"), "x");
  EXPECT_EQ(Read("t.txt"), "x");
  File::WriteAllBytes(P("b.bin"), Bytes{9, 8});
  EXPECT_EQ(File::ReadAllBytes(P("b.bin")), (Bytes{9, 8}));
  // No folder is created here, unlike in FileHelper::CreateOrReplaceFile.
  EXPECT_THROW(File::WriteAllText(P("missing/t.txt"), "x"), std::runtime_error);
  // A missing file throws here, while FileHelper::ReadAllText gives an empty optional for it.
  EXPECT_THROW(File::ReadAllText(P("missing.txt")), std::runtime_error);
  EXPECT_THROW(File::ReadAllBytes(P("missing.bin")), std::runtime_error);
}

TEST_F(FileTest, ReadAllTextDecodesByteOrderMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  using namespace std::string_literals;
  // U+4E2D appears in five encodings and must give the same three UTF-8 bytes. The UTF-32 mark FF
  // FE 00 00 begins with the UTF-16 one, so the longer mark has to be tested first. The pair D83D
  // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An invalid byte or a lone last byte
  // becomes EF BF BD, the replacement character. The `s` suffix keeps embedded zeros, and
  // splitting the literals stops `\xFF` from taking the `b` as another hex digit.
  const Case cases[] = {
      {"utf8 bom", "\xEF\xBB\xBF\xE4\xB8\xAD"s, "\xE4\xB8\xAD"},
      {"no bom", "plain"s, "plain"},
      {"utf16le", "\xFF\xFE\x2D\x4E"s, "\xE4\xB8\xAD"},
      {"utf16be", "\xFE\xFF\x4E\x2D"s, "\xE4\xB8\xAD"},
      {"utf16le surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"utf32le", "\xFF\xFE\x00\x00\x2D\x4E\x00\x00"s, "\xE4\xB8\xAD"},
      {"utf32be", "\x00\x00\xFE\xFF\x00\x00\x4E\x2D"s, "\xE4\xB8\xAD"},
      {"invalid utf8",
       "a\xFF"s
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"odd utf16 tail", "\xFF\xFE\x41\x00\x42"s, "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    Write("t", c.bytes);
    EXPECT_EQ(File::ReadAllText(P("t")), c.text) << c.name;
  }
}

TEST_F(FileTest, AsyncReadsKeepByteOrderMark) {
  Write("bom.txt", "\xEF\xBB\xBFhi");
  // The asynchronous read returns the mark as part of the text, so a caller has to skip it.
  EXPECT_EQ(*Await(File::ReadAllTextAsync(P("bom.txt"))), "\xEF\xBB\xBFhi");
  EXPECT_EQ(Await(File::ReadAllTextAsync(P("none"))), std::nullopt);
  // Despite its name this returns a task, and a missing file gives an empty optional instead of an
  // exception.
  EXPECT_EQ(Await(File::ReadAllBytesSync(P("none"))), std::nullopt);
  EXPECT_EQ(*Await(File::ReadAllBytesSync(P("bom.txt"))), (Bytes{0xEF, 0xBB, 0xBF, 'h', 'i'}));
}

TEST_F(FileTest, SetAttributesReadOnlyAndBack) {
  Write("f", "x");
  File::SetAttributes(P("f"), FileAttributes::ReadOnly);
  struct stat st {};
  ::stat(P("f").c_str(), &st);
  // 0222 covers the write bits of owner, group and others; read-only clears all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  File::SetAttributes(P("f"), FileAttributes::Normal);
  ::stat(P("f").c_str(), &st);
  // Normal gives back at least the owner's write bit, the only one checked here.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_THROW(File::SetAttributes(P("none"), FileAttributes::Normal), std::runtime_error);
}

}  // namespace
}  // namespace hs
