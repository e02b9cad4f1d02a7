// hotshell run --screen and --screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/cli_test.h"

namespace {

namespace fs = std::filesystem;
using Result = hs::testing::CliResult;

// Runs the executable with screen and screenshot options and judges the outcome by the exit code,
// the error text and the size stored in the PNG header. Pixels are not compared, so a picture of
// the right size with the wrong content would pass. One test covers options that produce files,
// the other refused options and a write that fails.
class HotshellScreenshot : public hs::testing::CliTest {};

// Width and height are big-endian 32-bit numbers at bytes 16 and 20, after the 8-byte signature
// and the first chunk's length and type: 00 00 04 38 gives 4 * 256 + 56 = 1080. A missing, short
// or non-PNG file gives {0, 0}, which no expected size equals.
std::pair<int, int> PngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
  auto be = [&](int at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
  return {be(16), be(20)};
}

TEST_F(HotshellScreenshot, WritesTheFramesAskedForAtTheScreenSize) {
  // A project without a script: it runs on for as many frames as asked (the demo quits early).
  auto project = tmp_ / "empty";
  fs::create_directories(project / "Resources/UI");
  std::ofstream(project / "Resources/AssetsConfig.json") << "[]";
  fs::copy_file(fs::path(Demo()) / "Resources/UI/Health.json",
                project / "Resources/UI/Health.json");
  const auto data = (tmp_ / "data").string();
  const fs::path a = tmp_ / "a.png", b = tmp_ / "b.png", c = tmp_ / "c.png";
  // Frames count from 1, so these are the first and the last of the three.
  Result r =
      Hotshell("run " + project.string() + " --data " + data + " --frames 3 --screen 60x120" +
               " --screenshot 1:" + a.string() + " --screenshot 3:" + b.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PngSize(a), (std::pair{60, 120}));
  EXPECT_EQ(PngSize(b), (std::pair{60, 120}));
  // The default screen is half the UI design resolution.
  r = Hotshell("run " + Demo() + " --data " + data + " --frames 1 --screenshot 1:" + c.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PngSize(c), (std::pair{540, 1080}));
}

TEST_F(HotshellScreenshot, BadOptionsAreUsageErrorsAndAFailedWriteFailsTheRun) {
  const auto data = (tmp_ / "data").string();
  // Two frames, so that a screenshot of frame 3 lies past the end of the run.
  const std::string run = "run " + Demo() + " --data " + data + " --frames 2 ";
  const std::pair<std::string, std::string> cases[] = {
      {"--screen 0x10", "--screen width must be 1 to 8192"},
      {"--screen 10", "--screen expects WxH"},
      {"--screen 10x9000", "--screen height must be 1 to 8192"},
      {"--screenshot 0:x.png", "--screenshot FRAME must be 1 or more"},
      {"--screenshot 1:", "--screenshot expects FRAME:FILE"},
      {"--screenshot x.png", "--screenshot expects FRAME:FILE"},
      {"--screenshot 3:x.png", "the run ends after --frames 2"},
  };
  for (const auto& [args, message] : cases) {
    Result r = Hotshell(run + args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
  }
  // The options are valid here. The parent folder does not exist, so the write fails and the run
  // ends with 1, not with the usage code 2.
  Result r = Hotshell(run + "--screenshot 1:" + (tmp_ / "no/such/x.png").string());
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

}  // namespace
