// hotshell run --input replays pointer actions by frame: the same file gives the same run, byte
// for byte; a bad file is refused before the first frame, each bad line named.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_test.h"
#include "support/files.h"

namespace {

using hs::testing::ReadFile;
using hs::testing::WriteFile;

// The health screen's title (y 760 to 840 of 2160) takes a scene object when the pointer first
// comes over it; the script then attaches adapters that print each event with its frame. Leaving
// the screen disposes the title, whose scene object goes with it.
constexpr const char* kScript = R"(AppHotfix = {}
local function On(name)
  return function(e)
    print(("%d %s %.1f %.1f count=%d drag=%s"):format(Time.frameCount, name, e.position.x,
      e.position.y, e.clickCount, tostring(e.dragging)))
  end
end
function AppHotfix.Main(isOpenGM)
  App.Instance:StartCoroutine(Coroutine(function()
    local title
    while not title do
      title = GameObject.Find("title")
      coroutine.yield(nil)
    end
    print(Time.frameCount .. " found " .. title.name)
    title:AddComponent(OnClickAdapter):AddClick(On("click")):AddDown(On("down")):AddUp(On("up"))
      :AddExit(On("exit"))
    title:AddComponent(OnDragAdapter):AddBeginDrag(On("begin")):AddDrag(On("drag"))
      :AddEndDrag(On("end"))
    while Time.frameCount < 30 do coroutine.yield(nil) end
    App.Instance:HideHealth()
    coroutine.yield(nil)
    coroutine.yield(nil)
    print(Time.frameCount .. " title gone " .. tostring(GameObject.Find("title") == nil))
    Application.Quit(0)
  end))
end
)";

constexpr const char* kReplay = R"(# over the title, a click, a double click, then a drag
3 move 540 1360
8 down 540 1360
9 up 540 1360
10 down 540 1360
10 up 540 1360
20 down 540 1360
21 move 545 1360
22 move 600 1370
23 move 640 1380
24 up 640 1380
26 move 10 10
)";

class HotshellInputTest : public hs::testing::CliTest {};

TEST_F(HotshellInputTest, ReplayGivesTheSameRunTwice) {
  const auto project = Project("p", kScript);
  WriteFile(tmp_ / "replay.txt", kReplay);
  const std::string args =
      "run " + project.string() + " --data " + (tmp_ / "data").string() +
      " --frame-time 0.05 --audio none --screen 1080x2160 --frames 200 --input " +
      (tmp_ / "replay.txt").string();
  const auto shot = [&](const char* name) { return " --screenshot 23:" + (tmp_ / name).string(); };
  // What the script printed, without the line that names the screenshot's file.
  const auto lines = [](std::string out) {
    const auto at = out.find("screenshot of frame 23 written to ");
    if (at != std::string::npos) out.erase(at, out.find('\n', at) + 1 - at);
    return out;
  };
  auto first =
      Hotshell(args + " --record-input " + (tmp_ / "recorded.txt").string() + shot("first.png"));
  ASSERT_EQ(first.code, 0) << first.err;
  first.out = lines(first.out);
  const std::string expected =
      "8 down 540.0 1360.0 count=1 drag=false\n"
      "9 up 540.0 1360.0 count=1 drag=false\n"
      "9 click 540.0 1360.0 count=1 drag=false\n"
      "10 down 540.0 1360.0 count=2 drag=false\n"
      "10 up 540.0 1360.0 count=2 drag=false\n"
      "10 click 540.0 1360.0 count=2 drag=false\n"
      "20 down 540.0 1360.0 count=1 drag=false\n"
      "22 begin 600.0 1370.0 count=1 drag=false\n"
      "22 drag 600.0 1370.0 count=1 drag=true\n"
      "23 drag 640.0 1380.0 count=1 drag=true\n"
      "24 up 640.0 1380.0 count=1 drag=true\n"
      "24 click 640.0 1380.0 count=1 drag=true\n"
      "24 end 640.0 1380.0 count=1 drag=true\n"
      "26 exit 10.0 10.0 count=1 drag=false\n";
  EXPECT_NE(first.out.find(" found title\n" + expected), std::string::npos) << first.out;
  EXPECT_NE(first.out.find(" title gone true\n"), std::string::npos) << first.out;

  const auto second = Hotshell(args + shot("second.png"), "", "second-");
  ASSERT_EQ(second.code, 0) << second.err;
  // The same lines and the same picture, byte for byte.
  EXPECT_EQ(lines(second.out), first.out);
  const std::string picture = ReadFile(tmp_ / "first.png");
  EXPECT_GT(picture.size(), 1000u);
  EXPECT_EQ(ReadFile(tmp_ / "second.png"), picture);
  // The recording of the replayed actions replays to the same run.
  const auto third =
      Hotshell("run " + project.string() + " --data " + (tmp_ / "data").string() +
                   " --frame-time 0.05 --audio none --screen 1080x2160 --frames 200 --input " +
                   (tmp_ / "recorded.txt").string(),
               "", "third-");
  ASSERT_EQ(third.code, 0) << third.err;
  EXPECT_EQ(third.out, first.out);
  EXPECT_NE(ReadFile(tmp_ / "recorded.txt").find("\n21 move 545 1360 -1\n"), std::string::npos);
}

TEST_F(HotshellInputTest, ABadReplayIsRefusedBeforeTheRun) {
  const auto project = Project("p", "AppHotfix = {} function AppHotfix.Main() print('ran') end");
  WriteFile(tmp_ / "bad.txt", "1 down 5 5\n2 move 5 5\n3 tap 5 5\n4 move 5 99999\n1 up 5 5\n");
  const auto r = Hotshell("run " + project.string() + " --data " + (tmp_ / "data").string() +
                          " --frame-time 0.05 --audio none --screen 1080x2160 --frames 5 --input " +
                          (tmp_ / "bad.txt").string());
  EXPECT_EQ(r.code, 2) << r.err;
  const std::string file = (tmp_ / "bad.txt").string();
  EXPECT_NE(r.err.find(file + ":3: unknown action 'tap'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(file + ":4: point (5, 99999) is outside the screen of 1080x2160 pixels"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(file + ":5: frame 1 comes after frame 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("ran"), std::string::npos);

  const auto missing =
      Hotshell("run " + project.string() + " --data " + (tmp_ / "data").string() +
                   " --audio none --frames 5 --input " + (tmp_ / "none.txt").string(),
               "", "missing-");
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("--input: "), std::string::npos) << missing.err;
}

}  // namespace
