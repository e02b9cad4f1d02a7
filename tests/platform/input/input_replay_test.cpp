// Replay files: what the reader refuses (each bad line named), what it reads, and that the
// recorder's lines read back as the actions it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/input/event_system.h"
#include "platform/input/input_replay.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

std::string ErrorOf(const std::string& text, int width = 540, int height = 1080) {
  try {
    ParseReplay(text, "r.txt", width, height);
  } catch (const ReplayError& e) {
    return e.what();
  }
  return "";
}

TEST(InputReplay, ReadsActionsWithCommentsAndDefaults) {
  const auto actions = ParseReplay(
      "# a comment\n"
      "\n"
      "1 move 10 20\r\n"
      "  2\tdown 0 0 3   # a touch at the corner\n"
      "2 move 540 1080.5 3\n"
      "7 up 539.25 1 3\n"
      "7 down 5 5 -2\n",
      "r.txt", 540, 1081);
  const std::vector<PointerAction> expected = {{1, PointerActionKind::Move, {10, 20}, -1},
                                               {2, PointerActionKind::Down, {0, 0}, 3},
                                               {2, PointerActionKind::Move, {540, 1080.5f}, 3},
                                               {7, PointerActionKind::Up, {539.25f, 1}, 3},
                                               {7, PointerActionKind::Down, {5, 5}, -2}};
  EXPECT_EQ(actions, expected);
}

TEST(InputReplay, NamesEachBadLine) {
  struct Case {
    std::string text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"1 down 1", "r.txt:1: expected FRAME ACTION X Y [POINTER], got 3 fields"},
      {"1 down 1 2 -1 extra", "r.txt:1: expected FRAME ACTION X Y [POINTER], got 6 fields"},
      {"0 down 1 2", "r.txt:1: frame '0' is not a whole number from 1 to"},
      {"1.5 down 1 2", "r.txt:1: frame '1.5' is not a whole number"},
      {"x down 1 2", "r.txt:1: frame 'x' is not a whole number"},
      {"3 move 1 2\n2 move 1 2", "r.txt:2: frame 2 comes after frame 3"},
      {"1 tap 1 2", "r.txt:1: unknown action 'tap' (down, move or up)"},
      {"1 move 1e3 2", "r.txt:1: X and Y must be decimal numbers, got '1e3' '2'"},
      {"1 move nan 2", "r.txt:1: X and Y must be decimal numbers"},
      {"1 move 1 2px", "r.txt:1: X and Y must be decimal numbers"},
      {"1 move -1 2", "r.txt:1: point (-1, 2) is outside the screen of 540x1080 pixels"},
      {"1 move 541 2", "r.txt:1: point (541, 2) is outside the screen"},
      {"1 move 1 1080.01", "r.txt:1: point (1, 1080.01) is outside the screen"},
      {"1 move 1 2 10", "r.txt:1: pointer '10' is not -1, -2, -3 (mouse buttons) or 0 to 9"},
      {"1 move 1 2 -4", "r.txt:1: pointer '-4' is not"},
      {"1 move 1 2 a", "r.txt:1: pointer 'a' is not"},
      {"1 down 1 2\n2 down 1 2", "r.txt:2: pointer -1 is down already"},
      {"1 up 1 2 4", "r.txt:1: pointer 4 is not down"},
      {"1 move 1 2 4", "r.txt:1: pointer 4 is a touch that is not down, so it cannot move"},
      {"1 down 1 2 4\n2 up 1 2 4\n3 move 1 2 4", "r.txt:3: pointer 4 is a touch that is not"},
      {"1 move 1 2 " + std::string(250, ' ') + "#", "r.txt:1: longer than 256 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(ErrorOf(c.text).find(c.error), std::string::npos) << ErrorOf(c.text);
  }
}

TEST(InputReplay, GathersEveryBadLineAndBoundsTheMessage) {
  EXPECT_EQ(ErrorOf("1 tap 1 2\n2 move 1 2\n3 move 1 2 99\n"),
            "r.txt:1: unknown action 'tap' (down, move or up); r.txt:3: pointer '99' is not -1, "
            "-2, -3 (mouse buttons) or 0 to 9 (touches)");
  std::string many;
  for (int i = 0; i < 25; ++i) many += "1 tap 1 2\n";
  const std::string e = ErrorOf(many);
  EXPECT_NE(e.find("r.txt:20: unknown action"), std::string::npos);
  EXPECT_EQ(e.find("r.txt:21:"), std::string::npos);
  EXPECT_NE(e.find("r.txt: and 5 more bad lines"), std::string::npos);
}

TEST(InputReplay, RefusesFilesPastItsBounds) {
  std::string lines;
  for (size_t i = 0; i <= kMaxReplayLines; ++i) lines += "\n";
  EXPECT_NE(ErrorOf(lines).find("r.txt: more than 100000 lines"), std::string::npos);

  std::string crowded;
  for (size_t i = 0; i <= kMaxReplayActionsPerFrame; ++i) crowded += "5 move 1 2\n";
  EXPECT_NE(ErrorOf(crowded).find("r.txt:1001: more than 1000 actions in frame 5"),
            std::string::npos);

  const fs::path big = fs::temp_directory_path() / ("hs-replay-big-" + std::to_string(getpid()));
  {
    std::ofstream out(big, std::ios::binary);
    out << std::string(kMaxReplayBytes + 1, '#');
  }
  try {
    ReadReplayFile(big, 540, 1080);
    ADD_FAILURE() << "a file past the size bound was read";
  } catch (const ReplayError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 8388608 bytes"), std::string::npos);
  }
  fs::remove(big);
  EXPECT_THROW(ReadReplayFile(big, 540, 1080), ReplayError);  // missing
}

class RecorderTest : public testing::RuntimeTest {};

// What the recorder writes reads back as the same actions, positions exact to the bit.
TEST_F(RecorderTest, RecordingReadsBackAsTheDrainedActions) {
  const fs::path file =
      fs::temp_directory_path() / ("hs-replay-rec-" + std::to_string(getpid()) + ".txt");
  auto& es = EventSystem::current();
  es.SetRecorder(std::make_unique<ReplayRecorder>(file));
  const std::vector<PointerAction> played = {{2, PointerActionKind::Move, {0.1f, 1079.9f}, -1},
                                             {2, PointerActionKind::Down, {1.0f / 3, 2.5f}, 0},
                                             {4, PointerActionKind::Move, {539.99994f, 7}, 0},
                                             {5, PointerActionKind::Up, {539.99994f, 7}, 0}};
  es.SetReplay(played);
  // Window actions pushed for a frame that has run are recorded in the frame that runs them,
  // before the replay's actions of that frame.
  Frames(1);
  es.source().Push({1, PointerActionKind::Down, {3, 3}, -2});
  Frames(2);
  es.source().Push({3, PointerActionKind::Up, {3, 3}, -2});
  Frames(3);
  es.SetRecorder(nullptr);  // closes the file
  const std::vector<PointerAction> expected = {
      {2, PointerActionKind::Down, {3, 3}, -2}, played[0], played[1],
      {4, PointerActionKind::Up, {3, 3}, -2},   played[2], played[3]};
  EXPECT_EQ(ReadReplayFile(file, 540, 1080), expected);
  fs::remove(file);
}

TEST(InputReplay, RecorderRefusesAFileItCannotMake) {
  EXPECT_THROW(ReplayRecorder("/nonexistent-folder/x.txt"), std::runtime_error);
}

}  // namespace
}  // namespace hs
