// PlayerPrefs and DataBase through the executable: what one run stores the next run reads, and a
// run on a data folder that another process holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_store.h"
#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs within one test share the folder in data_, so a later Run opens the store that an earlier
// one left behind.
class HotshellPrefs : public hs::testing::CliTest {
 protected:
  // Runs the project whose App script is `lua` on the data folder; returns the exit code and
  // fills out and err.
  int Run(const std::string& name, const std::string& lua, std::string& out, std::string& err) {
    // The frame limit only bounds a script that never reaches Application.Quit; at 0.02 s a frame
    // it allows 2000 s of engine time.
    auto r = Hotshell("run " + Project(name, lua).string() + " --data " + data_.string() +
                      " --frame-time 0.02 --frames 100000");
    out = r.out;
    err = r.err;
    return r.code;
  }

  // tmp_ belongs to the base class, so it is set before this initializer reads it.
  fs::path data_ = tmp_ / "data";
};

// Each script runs its body in a routine, one frame after the other, and quits.
std::string Script(const std::string& body) {
  // The body sits inside a coroutine so that it may yield. An error in it skips the Quit, and the
  // run then goes on to the frame limit and still ends with 0, so tests must check the printed
  // text as well as the exit code.
  return "AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n"
         "  App.Instance:StartCoroutine(Coroutine(function()\n" +
         body + "\n    Application.Quit(0)\n  end))\nend\n";
}

TEST_F(HotshellPrefs, WhatOneRunStoresTheNextRunReads) {
  std::string out, err;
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

  // "coins" was stored as an integer, so GetFloat does not convert it and returns the given
  // default, printed as -1.0. List positions count from 1: entry 2 is the second push, "shield".
  ASSERT_EQ(Run("second", Script(R"(
    print("next run", PlayerPrefs.GetInt("coins"), PlayerPrefs.GetFloat("volume"),
          PlayerPrefs.GetString(""), PlayerPrefs.GetFloat("coins", -1),
          DataBase.GetList("bag", 2).name, DataBase.GetHash("player", "level"))
    PlayerPrefs.DeleteKey("coins")
  )"),
                out, err),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("next run\t5\t0.5\tempty key\t-1.0\tshield\t7"));

  // The deletion was the second run's last act, so a third process has to confirm that it was
  // stored and that "volume" was left alone.
  ASSERT_EQ(Run("third", Script(R"(print("deleted", PlayerPrefs.HasKey("coins"),
                                         PlayerPrefs.HasKey("volume")))"),
                out, err),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("deleted\tfalse\ttrue"));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("PlayerPrefs")));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("Unhandled")));
}

TEST_F(HotshellPrefs, RunOnAStoreAnotherProcessHoldsFailsItsWritesAndChangesNothing) {
  fs::create_directories(data_);
  const fs::path file = data_ / hs::PlayerPrefs::kFileName;
  // This process keeps the store open through the whole child run, which makes it the other
  // process named in the expected message.
  auto holder = std::make_unique<hs::PrefsStore>(file, 0.1, nullptr);
  holder->Set("owner", std::string("test"));
  ASSERT_TRUE(holder->Commit());

  std::string out, err;
  // pcall turns the failed write into a printed result; an uncaught error would end the routine
  // before the "after" line.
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
  EXPECT_THAT(out, HasSubstr("after\ttest"));
  // The holder lets go first, so the store opened next starts from what is on disk.
  holder.reset();
  hs::PrefsStore after(file, 0.1, nullptr);
  EXPECT_EQ(after.size(), 1u);
  ASSERT_NE(after.Find("owner"), nullptr);
  EXPECT_EQ(std::get<std::string>(*after.Find("owner")), "test");
}

}  // namespace
