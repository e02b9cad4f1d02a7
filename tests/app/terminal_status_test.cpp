#include "app/terminal_status.h"

#include <gtest/gtest.h>

#include <string>

namespace hs {
namespace {

// What a terminal gets, with "\r\x1b[K" (back to the start, erase the line) shown as "|".
class TerminalStatusTest : public ::testing::Test {
 protected:
  std::string Shown() {
    std::string s = written;
    for (size_t at; (at = s.find("\r\x1b[K")) != std::string::npos;) s.replace(at, 4, "|");
    written.clear();
    return s;
  }
  std::string written;
  TerminalStatus status{[this](std::string_view s) { written += s; }, 20};
};

TEST_F(TerminalStatusTest, WorkSharesOneLineThatLogLinesPassAndFinishedLinesLeave) {
  status.Set("a", "download: 1/3", false);
  EXPECT_EQ(Shown(), "|download: 1/3");
  status.Set("b", "extract: 0/2", false);
  EXPECT_EQ(Shown(), "|download: 1/3 | ext");  // cut one column short of the width
  // A log line: the status line makes room and comes back under it.
  status.BeforeLine();
  written += "a log line\n";
  status.AfterLine();
  EXPECT_EQ(Shown(), "|a log line\n|download: 1/3 | ext");
  status.Set("a", "download: 3/3 done", true);
  EXPECT_EQ(Shown(), "|download: 3/3 done\n|extract: 0/2");
  status.Set("b", "extract: 2/2 done", true);
  EXPECT_EQ(Shown(), "|extract: 2/2 done\n");
  // Nothing drawn: a log line passes untouched.
  status.BeforeLine();
  status.AfterLine();
  EXPECT_EQ(Shown(), "");
}

TEST_F(TerminalStatusTest, TextIsCutBetweenCharactersAndTheEndKeepsAnUnfinishedLine) {
  // Each of these takes two columns: 9 of them fill the 19 the line may use.
  status.Set("z", "解压解压解压解压解压解压", false);
  EXPECT_EQ(Shown(), "|解压解压解压解压解");
  status.Set("z", "ab解压", false);
  EXPECT_EQ(Shown(), "|ab解压");
  status.End();
  EXPECT_EQ(Shown(), "\n");
  status.End();
  EXPECT_EQ(Shown(), "");
}

}  // namespace
}  // namespace hs
