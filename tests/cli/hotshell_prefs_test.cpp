// PlayerPrefs and DataBase through the executable: what one run stores the next run reads, a run
// on a data folder that another process holds, the size bound of an entry, and a data folder
// that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_store.h"
#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs hotshell on short Lua scripts and checks what PlayerPrefs and DataBase leave in a data
// folder. The runs of a test share `data_`, so a later run starts from what an earlier one left,
// and `Run` replaces `out` and `err` each time. Expected values are mostly read from what the
// script prints. The read-only fixture below builds on this one: it takes the write access away
// between two runs and gives it back afterwards.
class HotshellPrefs : public hs::testing::CliTest {
 protected:
  // Runs the project whose App script is `lua` on the data folder; returns the exit code and
  // fills out and err.
  int Run(const std::string& name, const std::string& lua, std::string& out, std::string& err,
          const std::string& options = "", const std::string& environment = "") {
    // The clock steps a fixed 0.02 s a frame. The limit of 100000 frames ends a script that fails
    // before its Quit, and such a run also ends with 0, so the tests check the printed lines and
    // not the exit code alone.
    auto r = Hotshell("run " + Project(name, lua).string() + " --data " + data_.string() +
                          " --frame-time 0.02 --frames 100000 " + options,
                      environment);
    out = r.out;
    err = r.err;
    return r.code;
  }

  // The initializer may use `tmp_` because the base class is constructed first.
  fs::path data_ = tmp_ / "data";
};

// Each script runs its body in a routine, one frame after the other, and quits.
std::string Script(const std::string& body) {
  // The Quit follows the body inside the same routine, so a body may yield between its steps. An
  // error that the body doesn't catch skips the Quit.
  return "AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n"
         "  App.Instance:StartCoroutine(Coroutine(function()\n" +
         body + "\n    Application.Quit(0)\n  end))\nend\n";
}

// No script here calls PlayerPrefs.Save: the values must reach the next run without it.
TEST_F(HotshellPrefs, WhatOneRunStoresTheNextRunReads) {
  std::string out, err;
  // The yield puts the print one frame after the writes, so the values are also read back in a
  // later frame of the same run.
  ASSERT_EQ(Run("first", Script(R"(
    PlayerPrefs.SetInt("coins", 5)
    PlayerPrefs.SetFloat("volume", 0.5)
    PlayerPrefs.SetString("", "empty key")
    DataBase.PushList("bag", {id = 1, name = "sword"})
    DataBase.PushList("bag", {id = 2, name = "shield"})
    DataBase.SetHash("player", "level", 7)
    coroutine.yield(nil)
    print("same run", PlayerPrefs.GetInt("coins"), DataBase.GetListCount("bag"))
  )"),
                out, err),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("same run\t5\t2"));

  // `coins` was stored as an integer, so GetFloat on it gives the default -1 instead of converting
  // the 5. List positions count from 1: position 2 is the shield.
  ASSERT_EQ(Run("second", Script(R"(
    print("next run", PlayerPrefs.GetInt("coins"), PlayerPrefs.GetFloat("volume"),
          PlayerPrefs.GetString(""), PlayerPrefs.GetFloat("coins", -1),
          DataBase.GetList("bag", 2).name, DataBase.GetHash("player", "level"))
    PlayerPrefs.DeleteKey("coins")
  )"),
                out, err),
            0)
      << err;
  // Lua's print puts a tab between its values.
  EXPECT_THAT(out, HasSubstr("next run\t5\t0.5\tempty key\t-1.0\tshield\t7"));

  // This shows that the deletion at the end of the second run was stored too, and that it left the
  // other key alone.
  ASSERT_EQ(Run("third", Script(R"(print("deleted", PlayerPrefs.HasKey("coins"),
                                         PlayerPrefs.HasKey("volume")))"),
                out, err),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("deleted\tfalse\ttrue"));
  // `err` holds the third run only, as each run replaces it.
  EXPECT_THAT(err, ::testing::Not(HasSubstr("PlayerPrefs")));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("Unhandled")));
}

TEST_F(HotshellPrefs, RunOnAStoreAnotherProcessHoldsFailsItsWritesAndChangesNothing) {
  fs::create_directories(data_);
  const fs::path file = data_ / hs::PlayerPrefs::kFileName;
  // The store is opened by the test process itself, which makes it "another process" for the
  // hotshell run. It must stay alive until that run has ended.
  auto holder = std::make_unique<hs::PrefsStore>(file, hs::PrefsStore::Options{0.1}, nullptr);
  holder->Set("owner", std::string("test"));
  ASSERT_TRUE(holder->Commit());

  std::string out, err;
  // pcall turns the refused write into a printed message, so the script goes on to its last read
  // and to Quit.
  ASSERT_EQ(Run("second", Script(R"(
    print("reads", PlayerPrefs.GetString("owner"))
    local ok, message = pcall(PlayerPrefs.SetString, "owner", "run")
    print("write", ok, message)
    print("after", PlayerPrefs.GetString("owner"))
  )"),
                out, err),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("reads\ttest"));
  EXPECT_THAT(out, HasSubstr("write\tfalse\tPlayerPrefs: cannot write to " +
                             (data_ / hs::PlayerPrefs::kFileName).string() +
                             ": another process is using the preferences store (waited 2 s)"));
  // The refused value must not show up in memory either: the script still reads the old one.
  EXPECT_THAT(out, HasSubstr("after\ttest"));
  // The holder is released before the file is opened again, so the check below reads the file on
  // its own.
  holder.reset();
  hs::PrefsStore after(file, {0.1}, nullptr);
  EXPECT_EQ(after.size(), 1u);
  ASSERT_NE(after.Find("owner"), nullptr);
  EXPECT_EQ(std::get<std::string>(*after.Find("owner")), "test");
}

// The refused writes stand between accepted ones, to show that a refusal doesn't spoil a later
// Save.
TEST_F(HotshellPrefs, EntryOverTheBoundIsRefusedAtItsSetAndEveryOtherWriteIsSaved) {
  std::string out, err;
  // The bound counts key and value together: `huge` has 4 bytes and its value 1001, which makes
  // 1005. The list's text alone takes 1000 bytes, so with its key `bag` it is over as well.
  ASSERT_EQ(Run("first", Script(R"(
    PlayerPrefs.SetInt("gold", 1)
    print("huge", pcall(PlayerPrefs.SetString, "huge", string.rep("x", 1001)))
    print("list", pcall(DataBase.PushList, "bag", string.rep("y", 1000)))
    PlayerPrefs.Save()
    PlayerPrefs.SetInt("gold2", 2)
    PlayerPrefs.Save()
  )"),
                out, err, "--prefs-max-bytes 1000"),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("huge\tfalse\tPlayerPrefs: cannot set 'huge': the key and its value "
                             "take 1005 bytes, more than the 1000 one preference may take"));
  EXPECT_THAT(out, HasSubstr("list\tfalse\tPlayerPrefs: cannot set 'bag'"));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("PlayerPrefs")));

  ASSERT_EQ(Run("second", Script(R"(
    print("next run", PlayerPrefs.GetInt("gold"), PlayerPrefs.GetInt("gold2"),
          PlayerPrefs.HasKey("huge"), PlayerPrefs.HasKey("bag"))
  )"),
                out, err),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("next run\t1\t2\tfalse\tfalse"));

  // 0 and 1000000001 lie just outside the accepted range; the other two are a negative number and
  // no number at all.
  for (const char* bad : {"0", "1000000001", "-5", "lots"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run("bad", Script(""), out, err, std::string("--prefs-max-bytes ") + bad), 2);
    EXPECT_THAT(err, HasSubstr("--prefs-max-bytes must be from 1 to 1000000000"));
  }
}

// The data folder is made read-only for the run: as root, whom permissions do not stop, by a
// read-only bind mount in a mount namespace of the run's own; otherwise by its permissions.
class HotshellReadOnlyData : public HotshellPrefs {
 protected:
  // The environment prefix of a run that sees `data_` read-only, and the reason the system gives.
  bool MakeReadOnly(std::string& environment, std::string& reason) {
    if (::geteuid() != 0) {
      SetWritable(false);
      reason = "Permission denied";
      return true;
    }
    // A trial run finds out whether this system lets root make a mount namespace. If not, the
    // caller skips the test.
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) return false;
    const fs::path wrapper = tmp_ / "read-only.sh";
    // The folder is first mounted onto itself, and only the remount makes that mount read-only.
    // `set -e` keeps hotshell from starting on a writable folder when a mount fails, and `exec`
    // hands its exit code through.
    hs::testing::WriteFile(wrapper,
                           "set -e\nmount --bind \"$RO\" \"$RO\"\n"
                           "mount -o remount,bind,ro \"$RO\"\nexec \"$@\"\n");
    // The command line of hotshell follows this prefix and becomes the arguments of the wrapper.
    // The mount exists only in the run's namespace, so the test itself can still write to the
    // folder.
    environment = "RO=" + data_.string() + " unshare -m sh " + wrapper.string();
    reason = "Read-only file system";
    return true;
  }
  // The write permissions of the data folder and everything in it.
  void SetWritable(bool writable) {
    // Removing takes the write bit from owner, group and others, while adding gives it back to the
    // owner only. Read and search permissions stay, so the folder can still be listed.
    const auto options = writable ? fs::perm_options::add : fs::perm_options::remove;
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(data_, writable ? fs::perms::owner_write : write, options);
    for (const auto& e : fs::recursive_directory_iterator(data_))
      fs::permissions(e.path(), writable ? fs::perms::owner_write : write, options);
  }
  // Gives the write access back also when a failed assertion left the test early, so that the
  // folder can be deleted. As root there is nothing to undo.
  ~HotshellReadOnlyData() override {
    if (::geteuid() != 0 && fs::exists(data_)) SetWritable(true);
  }

  // Every file of the data folder with its bytes.
  std::map<std::string, std::string> Contents() const {
    // Folders are listed with a fixed word in place of bytes, so a new empty folder counts as a
    // change too.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(data_))
      files[e.path().string()] = e.is_regular_file() ? hs::testing::ReadFile(e.path()) : "folder";
    return files;
  }
};

TEST_F(HotshellReadOnlyData, RunStartsOnItsPackagedResourcesAndKeepsPreferencesInMemory) {
  std::string out, err;
  struct Case {
    const char* what;
    bool earlierRun;  // the folder holds HotfixResources/ and the preferences of a run before
  };
  for (const Case c : {Case{"kept from an earlier run", true}, Case{"empty", false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::create_directories(data_);
    if (c.earlierRun) {
      ASSERT_EQ(Run("earlier", Script(R"(PlayerPrefs.SetInt("coins", 5))"), out, err), 0) << err;
      ASSERT_TRUE(fs::is_directory(data_ / "HotfixResources"));
    }
    // Taken after the earlier run and before the read-only one, so a difference can only come from
    // the latter.
    const auto before = Contents();
    std::string environment, reason;
    if (!MakeReadOnly(environment, reason))
      GTEST_SKIP() << "running as root without a mount namespace: no honest read-only folder";
    // Neither the end of a frame nor an explicit Save may raise an error or lose the values kept
    // in memory.
    ASSERT_EQ(Run("read-only", Script(R"(
      print("main ran", PlayerPrefs.GetInt("coins", -1))
      PlayerPrefs.SetInt("coins", 6)
      DataBase.SetHash("player", "level", 7)
      coroutine.yield(nil)
      PlayerPrefs.Save()
      print("in memory", PlayerPrefs.GetInt("coins"), DataBase.GetHash("player", "level"))
    )"),
                  out, err, "", environment),
              0)
        << err;
    // With an earlier run the stored 5 is still readable; in the empty folder the default -1 comes
    // back.
    EXPECT_THAT(out, HasSubstr(std::string("main ran\t") + (c.earlierRun ? "5" : "-1")));
    EXPECT_THAT(out, HasSubstr("in memory\t6\t7"));
    const std::string cause = "cannot write to the data folder " + data_.string() + ": " + reason;
    EXPECT_THAT(err, HasSubstr(cause + "; the client runs on its packaged resources\n"));
    EXPECT_THAT(err, HasSubstr("PlayerPrefs: " + cause +
                               "; preferences are kept in memory for this run\n"));
    // The failure must not be reported as a store held by another process.
    for (const char* absent : {"another process", "Unhandled", "cannot read"})
      EXPECT_THAT(err, ::testing::Not(HasSubstr(absent)));
    EXPECT_EQ(Contents(), before);
    // The next case begins by deleting the folder, which needs the write access.
    if (::geteuid() != 0) SetWritable(true);
  }
}

}  // namespace
