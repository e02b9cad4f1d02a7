// The preferences file: what reaches the disk and when, damaged files, a second store on the
// same file.
#include "platform/prefs/prefs_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "prefs_test_support.h"
#include "support/files.h"

namespace hs {
namespace {

using testing::FilesStartingWith;
using ::testing::HasSubstr;
using testing::RowsOnDisk;

// Opens stores on one file in a temporary folder and gathers what they report. A store calls back
// into the fixture, so the tests let go of it before they end.
class PrefsStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<PrefsStore> Open(double lockWait = 0.2) {
    return std::make_unique<PrefsStore>(file, PrefsStore::Options{lockWait},
                                        [this](std::string_view l) { reports.emplace_back(l); });
  }

  testing::TempFolder tmp;
  // Built from tmp, which must therefore be declared before it.
  std::filesystem::path file = tmp.path() / "PlayerPrefs.db";
  std::vector<std::string> reports;
};

TEST_F(PrefsStoreTest, EveryKindAndAnyTextSurvivesReopening) {
  // The length is given because a plain literal would end at the zero byte and leave only "a".
  const std::string nul("a\0b", 3);
  const std::vector<std::pair<std::string, PrefsStore::Value>> cases = {
      {"", std::string("empty key")},
      {"empty value", std::string()},
      {"名前", std::string("ゲーム 🎮")},
      {"'); DROP TABLE prefs; --", std::string("\" OR 1=1")},
      {nul, std::string(nul)},
      {"float", 0.1f},
      {"tiny", std::numeric_limits<float>::denorm_min()},
      {"infinite", -std::numeric_limits<float>::infinity()},
      {"int min", std::numeric_limits<int32_t>::min()},
      {"int max", std::numeric_limits<int32_t>::max()},
  };
  {
    auto store = Open();
    for (const auto& [key, value] : cases) store->Set(key, value);
    // Kept out of the table because NaN is not equal to itself and would fail the comparison
    // there.
    store->Set("nan", std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(store->Commit());
  }
  // The first store was closed with its block, so these values come from the file.
  auto store = Open();
  EXPECT_EQ(store->size(), cases.size() + 1);
  for (const auto& [key, value] : cases) {
    const auto* got = store->Find(key);
    ASSERT_NE(got, nullptr) << key;
    // Compares the kind as well as the value: a number that came back as another kind would fail.
    EXPECT_EQ(*got, value) << key;
  }
  ASSERT_NE(store->Find("nan"), nullptr);
  EXPECT_TRUE(std::isnan(std::get<float>(*store->Find("nan"))));
  EXPECT_TRUE(reports.empty());
}

TEST_F(PrefsStoreTest, ChangesReachTheDiskOnlyAtCommitInOneTransaction) {
  auto store = Open();
  for (int i = 0; i < 1000; ++i) store->Set("k" + std::to_string(i), i);
  store->Set("k1", std::string("replaced"));
  store->Delete("k2");
  // Index 2 is the string kind; the key held an int a moment ago.
  EXPECT_EQ(store->Find("k1")->index(), 2u);  // visible at once
  EXPECT_EQ(RowsOnDisk(file)->size(), 0u);
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ(store->commits(), 1);
  auto rows = *RowsOnDisk(file);
  // 1000 keys less the deleted k2; the replaced k1 is still one row.
  EXPECT_EQ(rows.size(), 999u);
  EXPECT_THAT(rows, ::testing::Contains(std::pair<std::string, std::string>("k1", "replaced")));

  // Nothing changed: no transaction.
  EXPECT_TRUE(store->Commit());
  EXPECT_EQ(store->commits(), 1);

  // Both changes go into one commit, and their order counts: if the deletion ran last, "after"
  // would be lost.
  store->DeleteAll();
  store->Set("after", 1.5f);
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ(*RowsOnDisk(file),
            (std::vector<std::pair<std::string, std::string>>{{"after", "1.5"}}));
  EXPECT_EQ(store->commits(), 2);
}

TEST_F(PrefsStoreTest, SeveralChangesOfAKeyBeforeACommitEndAsTheLastOne) {
  auto store = Open();
  // Gives the five keys a committed row first, so the changes below have to update or delete what
  // is on disk.
  for (const char* key : {"set-delete", "delete-set", "delete-delete", "int-text", "text-text"})
    store->Set(key, 1);
  store->SetText("text-text", "a long first text that needs room of its own");
  ASSERT_TRUE(store->Commit());
  // Set and deleted between two commits: the disk has no row for this key, and none may appear.
  store->Set("new-set-delete", 2);
  store->Delete("new-set-delete");
  store->Set("set-delete", 2);
  store->Delete("set-delete");
  store->Delete("delete-set");
  store->Set("delete-set", 3);
  store->Delete("delete-delete");
  // Deleting a key that is already gone changes nothing.
  store->Delete("delete-delete");
  store->SetText("int-text", "now text");
  // Shorter than the text it replaces, so nothing of the old text may remain behind it.
  store->SetText("text-text", "short");
  EXPECT_EQ(store->Find("set-delete"), nullptr);  // visible at once
  // Left are delete-set, int-text and text-text.
  EXPECT_EQ(store->size(), 3u);
  ASSERT_TRUE(store->Commit());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"delete-set", "3"}, {"int-text", "now text"}, {"text-text", "short"}};
  EXPECT_EQ(*RowsOnDisk(file), expected);
  EXPECT_EQ(store->size(), 3u);
  // A key whose deletion was committed can come back.
  store->Set("set-delete", 4);
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ(RowsOnDisk(file)->size(), 4u);
  // Opened while the first store still holds the file, which works without waiting because it only
  // reads.
  EXPECT_EQ(Open(0)->size(), 4u);
}

TEST_F(PrefsStoreTest, ShutdownCommitsWhatIsPending) {
  // The store is a temporary and ends with this statement, so its destructor has to do the commit.
  Open()->Set("key", std::string("value"));
  EXPECT_EQ(Open()->Find("key")->index(), 2u);
}

// What goes in the place of the file, built from a good store where it needs one.
struct Damage {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

// The commit happens when good goes out of scope, so the file is complete on return. 2000 rows of
// over 40 bytes fill more than 80000 bytes, enough for the damage below to fall well inside the
// file.
void WriteGoodStore(const std::filesystem::path& file) {
  PrefsStore good(file, {0.1}, nullptr);
  for (int i = 0; i < 2000; ++i) good.Set("key" + std::to_string(i), std::string(40, 'x'));
}

TEST_F(PrefsStoreTest, DamagedFileIsReportedMovedAsideAndReplacedByAFreshStore) {
  const std::vector<Damage> cases = {
      {"text", [](const auto& f) { testing::WriteFile(f, "volume=0.5\nmusic=on\n"); }},
      {"truncated header",
       [](const auto& f) {
         WriteGoodStore(f);
         // Less than the 100 bytes of an SQLite header.
         testing::WriteFile(f, testing::ReadFile(f).substr(0, 60));
       }},
      {"damaged page",
       [](const auto& f) {
         WriteGoodStore(f);
         std::string bytes = testing::ReadFile(f);
         ASSERT_GT(bytes.size(), 5 * 4096u);
         // Overwrites bytes 4096 to 12287 and leaves the start with the header intact, so the file
         // still looks like a database and the damage lies deeper.
         for (size_t i = 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
         testing::WriteFile(f, bytes);
       }},
      {"foreign database",
       [](const auto& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         // A healthy SQLite file with a table of the right name but other columns: it must be
         // treated as damaged too.
         sqlite3_exec(db, "CREATE TABLE prefs(a, b)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty folder, or the file moved aside in the round before would be counted
    // again.
    std::filesystem::remove_all(tmp.path());
    std::filesystem::create_directories(tmp.path());
    reports.clear();
    c.make(file);
    // Kept to compare with the file moved aside, which must have the same bytes.
    const std::string damaged = testing::ReadFile(file);

    {
      // Opening does the whole repair: it reports, moves the file and starts empty. The value set
      // here is committed when the block ends.
      auto store = Open();
      EXPECT_EQ(store->size(), 0u);
      store->Set("fresh", 7);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr(file.string() + " is damaged"));
    auto aside = FilesStartingWith(tmp.path(), "PlayerPrefs.db.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("moved it to " + aside[0].string()));
    EXPECT_TRUE(testing::ReadFile(aside[0]) == damaged);  // kept as it was, for a look later

    auto again = Open();
    ASSERT_NE(again->Find("fresh"), nullptr);
    EXPECT_EQ(*again->Find("fresh"), PrefsStore::Value(7));
    // Still the one report from before: the fresh store opens like any other.
    EXPECT_EQ(reports.size(), 1u);
  }
}

TEST_F(PrefsStoreTest, EmptyFileIsAnEmptyStoreNotADamagedOne) {
  // SQLite takes a file of zero bytes for a new database, so there is nothing to move aside.
  testing::WriteFile(file, "");
  EXPECT_EQ(Open()->size(), 0u);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(FilesStartingWith(tmp.path(), "PlayerPrefs.db.corrupt-").empty());
}

TEST_F(PrefsStoreTest, SecondStoreReadsButItsWritesFailWhileTheFirstHoldsTheFile) {
  auto first = Open();
  // The first write takes the lock on the file, and the store holds it until it is destroyed.
  first->Set("owner", std::string("first"));
  ASSERT_TRUE(first->Commit());

  auto second = Open(0.2);
  EXPECT_EQ(*second->Find("owner"), PrefsStore::Value(std::string("first")));
  // Tried twice, since a failed attempt must not leave the store believing that it has the lock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      second->Set("owner", std::string("second"));
      ADD_FAILURE() << "the write went through";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot write to " + file.string()));
      EXPECT_THAT(e.what(), HasSubstr("another process is using the preferences store"));
    }
  }
  EXPECT_THROW(second->DeleteAll(), std::runtime_error);
  EXPECT_EQ(*second->Find("owner"), PrefsStore::Value(std::string("first")));
  // The refused changes were dropped, not queued: otherwise they would be written later, after the
  // caller was told that they had failed.
  EXPECT_FALSE(second->pending());

  first->Set("later", 2);
  // Its destructor commits "later" and then frees the file.
  first.reset();
  EXPECT_EQ(*RowsOnDisk(file),
            (std::vector<std::pair<std::string, std::string>>{{"later", "2"}, {"owner", "first"}}));

  // Once the first is gone, the second takes the file over with what the first wrote last.
  second->Set("owner", std::string("second"));
  // This store was opened before "later" was written, so it must have read the file again on
  // taking it over. With its old contents it would work from a stale copy.
  EXPECT_EQ(*second->Find("later"), PrefsStore::Value(2));
  ASSERT_TRUE(second->Commit());
  EXPECT_EQ(*RowsOnDisk(file), (std::vector<std::pair<std::string, std::string>>{
                                   {"later", "2"}, {"owner", "second"}}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(PrefsStoreTest, FailedCommitIsReportedOnceAndKeepsTheChangesForTheNext) {
  auto store = Open(0.05);
  store->Set("a", 1);
  ASSERT_TRUE(store->Commit());

  // Another connection holds the database's write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write. The store can then still read but not commit.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  store->Set("a", 2);
  store->Set("b", std::string("kept"));
  EXPECT_FALSE(store->Commit());
  // A second failure for the same reason adds no report; a store that tries at every frame would
  // otherwise fill the log.
  EXPECT_FALSE(store->Commit());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("cannot save to " + file.string()));
  EXPECT_TRUE(store->pending());
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  // Writes both waiting changes, with no need for the caller to set them again.
  EXPECT_TRUE(store->Commit());
  EXPECT_EQ(*RowsOnDisk(file),
            (std::vector<std::pair<std::string, std::string>>{{"a", "2"}, {"b", "kept"}}));
}

// A row SQLite itself refuses, here by a trigger in the file, must not hold back the others.
TEST_F(PrefsStoreTest, RowThatCannotBeWrittenIsLeftOutReportedOnceAndHoldsBackNoOther) {
  auto store = Open();
  store->Set("gold", 1);
  ASSERT_TRUE(store->Commit());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Makes SQLite abort the insert of this one key only. The trigger is added between two commits,
  // when the store has no transaction open.
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'huge' "
                         "BEGIN SELECT RAISE(ABORT, 'refused here'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);

  store->SetText("huge", "x");
  store->Set("gold", 2);
  // The commit counts as done although one row was left out. Nothing stays pending, so the next
  // commit does not try that row again and there is one report.
  EXPECT_TRUE(store->Commit());
  EXPECT_FALSE(store->pending());
  store->Set("gold2", 3);
  EXPECT_TRUE(store->Commit());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("cannot save 'huge' to " + file.string()));
  EXPECT_THAT(reports[0], HasSubstr("refused here"));
  // The refused value stays readable for the run.
  EXPECT_EQ(*store->Find("huge"), PrefsStore::Value(std::string("x")));
  EXPECT_EQ(*RowsOnDisk(file),
            (std::vector<std::pair<std::string, std::string>>{{"gold", "2"}, {"gold2", "3"}}));
}

TEST_F(PrefsStoreTest, EntryOverTheSizeBoundIsRefusedAtItsSetNamingTheKey) {
  PrefsStore::Options options;
  // The bound is on key and value together: 4 + 6 and 1 + 9 are both exactly 10 and pass.
  options.maxEntryBytes = 10;
  auto store = std::make_unique<PrefsStore>(file, options, nullptr);
  store->SetText("kkkk", "vvvvvv");  // exactly the bound
  store->Set("n", std::string(9, 'v'));
  struct Case {
    std::string key;
    size_t valueBytes;
    std::string shown;
  };
  // 4 + 7 and 11 + 0 are both one byte too many, so a key can break the bound alone. In the
  // message a long key is cut to its first 64 characters.
  const Case cases[] = {
      {"kkkk", 7, "'kkkk': the key and its value take 11 bytes, more than the 10"},
      {std::string(11, 'k'), 0, "'kkkkkkkkkkk': the key and its value take 11 bytes"},
      {std::string(100, 'k'), 0, "'" + std::string(64, 'k') + "...': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // SetText and Set are separate ways in, and both must check the bound.
    for (bool text : {true, false}) {
      try {
        if (text)
          store->SetText(c.key, std::string(c.valueBytes, 'v'));
        else
          store->Set(c.key, std::string(c.valueBytes, 'v'));
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("PlayerPrefs: cannot set " + c.shown));
      }
    }
  }
  // A refused set leaves the earlier value of the key in place.
  EXPECT_EQ(*store->Find("kkkk"), PrefsStore::Value(std::string("vvvvvv")));
  ASSERT_TRUE(store->Commit());
  EXPECT_EQ(RowsOnDisk(file)->size(), 2u);
}

TEST_F(PrefsStoreTest, LockFileThatCannotBeMadeFailsTheWriteAtOnceWithTheReason) {
  // A folder in its place: even root cannot open it for writing.
  std::filesystem::create_directories(file.string() + ".lock");
  // The wait of 5 seconds is for a lock held by someone else; a lock file that cannot be opened
  // fails without using it.
  auto store = Open(5);
  try {
    store->Set("k", 1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "PlayerPrefs: cannot write to the data folder " +
                                         tmp.path().string() + ": Is a directory");
  }
  // The key must not be readable after its write was refused.
  EXPECT_EQ(store->Find("k"), nullptr);
}

TEST_F(PrefsStoreTest, StoreInMemoryReadsTheFileOnceAndNeverWritesIt) {
  Open()->Set("kept", std::string("on disk"));
  const std::string before = testing::ReadFile(file);
  PrefsStore::Options options;
  options.inMemory = true;
  {
    PrefsStore memory(file, options, [this](std::string_view l) { reports.emplace_back(l); });
    EXPECT_TRUE(memory.inMemory());
    EXPECT_EQ(*memory.Find("kept"), PrefsStore::Value(std::string("on disk")));
    memory.Set("new", 1);
    memory.Delete("kept");
    // Succeeds and clears the pending state, but the changes live only in memory.
    EXPECT_TRUE(memory.Commit());
    EXPECT_FALSE(memory.pending());
    EXPECT_EQ(*memory.Find("new"), PrefsStore::Value(1));
    EXPECT_EQ(memory.Find("kept"), nullptr);
  }
  // Compared after the store is destroyed, so a write at shutdown would show as well.
  EXPECT_TRUE(testing::ReadFile(file) == before);
  EXPECT_TRUE(reports.empty());

  // Nothing to read: an empty store, and no file made.
  PrefsStore none(tmp.path() / "other.db", options, nullptr);
  EXPECT_EQ(none.size(), 0u);
  // Checked while the store is still open, so opening alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "other.db"));
}

}  // namespace
}  // namespace hs
