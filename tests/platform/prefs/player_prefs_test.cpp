// The class-level preferences of a runtime: kinds and defaults, the commit at the end of the
// frame, at Save and at shutdown, and a process killed in the middle of its frames.
#include "platform/prefs/player_prefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/prefs/prefs_store.h"
#include "prefs_test_support.h"

namespace hs {
namespace {

using testing::RowsOnDisk;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Runs PlayerPrefs on a real runtime in a temporary folder. Start can be called again in a test to
// play the next run of the program on the same file.
class PlayerPrefsTest : public ::testing::Test {
 protected:
  PlayerPrefsTest() { Start(); }
  void Start() {
    // The old runtime must end before the new one is made: its shutdown commits what is pending
    // and gives up the file. Assigning over it would keep both alive for a moment.
    rt.reset();
    RuntimeOptions o;
    o.persistentDataPath = tmp.path();
    o.captureLog = true;
    o.workerThreads = 1;
    rt = std::make_unique<Runtime>(std::move(o));
  }
  std::filesystem::path File() const { return tmp.path() / PlayerPrefs::kFileName; }

  // Declared before rt, so it is destroyed after it and the folder still exists when the runtime
  // makes its last commit.
  testing::TempFolder tmp;
  std::unique_ptr<Runtime> rt;
};

TEST_F(PlayerPrefsTest, KeyHoldsOneKindAndOtherKindsReadTheDefault) {
  PlayerPrefs::SetFloat("f", 2.5f);
  PlayerPrefs::SetInt("i", -7);
  PlayerPrefs::SetString("s", "text");
  struct Case {
    const char* key;
    float asFloat;
    int32_t asInt;
    std::string asString;
  };
  // Defaults: 9.5f, 99, "def".
  const Case cases[] = {
      {"f", 2.5f, 99, "def"},
      {"i", 9.5f, -7, "def"},
      {"s", 9.5f, 99, "text"},
      {"absent", 9.5f, 99, "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A read of another kind gives the caller's default and converts nothing: "f" holds 2.5, but
    // read as an int it gives 99.
    EXPECT_EQ(PlayerPrefs::GetFloat(c.key, 9.5f), c.asFloat);
    EXPECT_EQ(PlayerPrefs::GetInt(c.key, 99), c.asInt);
    EXPECT_EQ(PlayerPrefs::GetString(c.key, "def"), c.asString);
    EXPECT_EQ(PlayerPrefs::HasKey(c.key), std::string(c.key) != "absent");
  }
  EXPECT_EQ(PlayerPrefs::GetFloat("absent"), 0.0f);
  EXPECT_EQ(PlayerPrefs::GetInt("absent"), 0);
  EXPECT_EQ(PlayerPrefs::GetString("absent"), "");

  // Writing another kind replaces the kind.
  PlayerPrefs::SetString("i", "now text");
  EXPECT_EQ(PlayerPrefs::GetInt("i", 99), 99);
  EXPECT_EQ(PlayerPrefs::GetString("i"), "now text");

  PlayerPrefs::DeleteKey("f");
  EXPECT_FALSE(PlayerPrefs::HasKey("f"));
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("s"));
}

TEST_F(PlayerPrefsTest, ChangesOfAFrameReachTheDiskInOneTransactionAtItsEnd) {
  PlayerPrefs::SetInt("coins", 1);
  for (int i = 0; i < 100; ++i) PlayerPrefs::SetString("key" + std::to_string(i), "v");
  // Read from the file itself, past the store's memory: the 101 changes are set but not yet
  // written.
  EXPECT_EQ(RowsOnDisk(File())->size(), 0u);
  rt->player().Step();
  EXPECT_EQ(RowsOnDisk(File())->size(), 101u);
  EXPECT_EQ(PlayerPrefs::Store().commits(), 1);

  rt->player().Step();  // a frame without changes writes nothing
  EXPECT_EQ(PlayerPrefs::Store().commits(), 1);

  PlayerPrefs::SetInt("coins", 2);
  PlayerPrefs::Save();
  EXPECT_EQ(PlayerPrefs::Store().commits(), 2);
  rt->player().Step();
  // Save has already written the change, so the end of the frame finds nothing to commit.
  EXPECT_EQ(PlayerPrefs::Store().commits(), 2);
  EXPECT_EQ(RowsOnDisk(File())->front(), (std::pair<std::string, std::string>("coins", "2")));
}

TEST_F(PlayerPrefsTest, CleanShutdownCommitsAndTheNextRunReadsIt) {
  PlayerPrefs::SetFloat("volume", 0.25f);
  PlayerPrefs::SetString("name", "");
  Start();  // no frame ran
  EXPECT_EQ(PlayerPrefs::GetFloat("volume", 1), 0.25f);
  // An empty string is a stored value, different from an absent key.
  EXPECT_TRUE(PlayerPrefs::HasKey("name"));
  EXPECT_TRUE(rt->log().Captured(LogLevel::Error).empty());
}

TEST_F(PlayerPrefsTest, SecondRuntimeOnTheSameFolderFailsItsWritesWithAClearError) {
  PlayerPrefs::SetInt("run", 1);
  rt->player().Step();
  RuntimeOptions o;
  o.persistentDataPath = tmp.path();
  o.captureLog = true;
  o.workerThreads = 1;
  {
    Runtime second(std::move(o));
    // Set before the first use of PlayerPrefs in this runtime, when the store takes its settings;
    // it keeps the wait for the lock short.
    second.settings().prefsLockWaitSeconds = 0.1;
    // While the second runtime lives, PlayerPrefs works on it. Reading needs no lock, so it sees
    // what the first has committed.
    EXPECT_EQ(PlayerPrefs::GetInt("run"), 1);
    try {
      PlayerPrefs::SetInt("run", 2);
      ADD_FAILURE() << "the second runtime wrote";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("another process is using the preferences store"));
    }
  }
  // With the second runtime gone, PlayerPrefs is back on the first, whose value is unchanged.
  EXPECT_EQ(PlayerPrefs::GetInt("run"), 1);
  EXPECT_EQ(*RowsOnDisk(File()), (Rows{{"run", "1"}}));
}

TEST_F(PlayerPrefsTest, ValueOverTheBoundIsRefusedAtItsSetAndBlocksNoLaterWrite) {
  const size_t bound = rt->settings().prefsMaxEntryBytes;
  ASSERT_EQ(bound, size_t{16} << 20);
  PlayerPrefs::SetInt("gold", 1);
  try {
    // The key counts too: 4 bytes of "huge" and 16777216 of value make 16777220.
    PlayerPrefs::SetString("huge", std::string(bound, 'x'));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(),
                ::testing::HasSubstr("PlayerPrefs: cannot set 'huge': the key and its "
                                     "value take 16777220 bytes, more than the 16777216"));
  }
  // The refused value must not be left among the pending changes, or this commit and the next
  // would fail with it.
  PlayerPrefs::Save();
  PlayerPrefs::SetInt("gold2", 2);
  PlayerPrefs::Save();

  EXPECT_EQ(*RowsOnDisk(File()), (Rows{{"gold", "1"}, {"gold2", "2"}}));

  // The setting holds from the store's first use in a runtime.
  Start();
  rt->settings().prefsMaxEntryBytes = 8;
  // 1 byte of key and 7 of value make exactly 8, which is allowed; one more is refused and leaves
  // the old value.
  PlayerPrefs::SetString("k", "1234567");
  EXPECT_THROW(PlayerPrefs::SetString("k", "12345678"), std::runtime_error);
  EXPECT_EQ(PlayerPrefs::GetString("k"), "1234567");
  EXPECT_TRUE(rt->log().Captured(LogLevel::Error).empty());
}

// A child writes two keys in every frame and reports each frame once it has ended; it is killed
// with SIGKILL. The store must open, hold both keys from one and the same frame, and that frame
// is at least the last one reported.
TEST(PlayerPrefsKill, KilledProcessLosesAtMostItsLastFrameAndLeavesAStoreThatOpens) {
  // Shared by all rounds, so each child goes on from the number that the killed one before it left
  // behind.
  testing::TempFolder tmp;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      RuntimeOptions o;
      o.persistentDataPath = tmp.path();
      o.workerThreads = 1;
      Runtime runtime(std::move(o));
      const int start = PlayerPrefs::GetInt("a", 0);
      for (int frame = start + 1;; ++frame) {
        // The first write of the frame is a and the last is b, with 20 others between them. A
        // frame saved only in part would leave them different.
        PlayerPrefs::SetInt("a", frame);
        for (int i = 0; i < 20; ++i) PlayerPrefs::SetString("filler" + std::to_string(i), "x");
        PlayerPrefs::SetInt("b", frame);
        runtime.player().Step();
        // Sent only after Step has returned, so a reported frame is one that has been committed.
        if (write(pipeFds[1], &frame, sizeof frame) != sizeof frame) _exit(3);
      }
    }
    // The parent must close its own write end, or the draining loop below would wait for more data
    // and not see the end of the pipe.
    close(pipeFds[1]);
    int reported = 0;
    int frames = 0;
    while (frames < 50 + round * 37 && read(pipeFds[0], &reported, sizeof reported) > 0) ++frames;
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that its hold on the file has ended before the
    // parent opens the store.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    int last = reported;
    // Empties the pipe of the frames reported between the last read and the kill; the newest of
    // them is the bound for the check.
    while (read(pipeFds[0], &last, sizeof last) == sizeof last) {
    }
    close(pipeFds[0]);

    RuntimeOptions o;
    o.persistentDataPath = tmp.path();
    o.captureLog = true;
    o.workerThreads = 1;
    Runtime runtime(std::move(o));
    const int a = PlayerPrefs::GetInt("a", -1);
    // The defaults differ, -1 and -2, so a store that lost both keys fails here instead of looking
    // equal.
    EXPECT_EQ(PlayerPrefs::GetInt("b", -2), a);
    EXPECT_GE(a, last);
    // One more than reported is possible: the child can be killed after the commit but before it
    // writes to the pipe.
    EXPECT_LE(a, last + 1);
    EXPECT_TRUE(runtime.log().Captured(LogLevel::Error).empty());
    EXPECT_TRUE(testing::FilesStartingWith(tmp.path(), "PlayerPrefs.db.corrupt").empty());
  }
}

}  // namespace
}  // namespace hs
