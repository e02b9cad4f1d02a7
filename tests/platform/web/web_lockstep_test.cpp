// With a fixed frame time a local file transfer is waited for like a file read: it ends, for the
// main thread, at the continuations step of its frame, in the order the transfers were sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/web/web_request.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

class WebLockstepTest : public ::testing::Test {
 protected:
  WebLockstepTest() {
    RuntimeOptions o;
    o.clock = ClockMode::FixedFrameTime;
    o.frameTime = 1.0 / 64;
    o.captureLog = true;
    rt = std::make_unique<Runtime>(std::move(o));
    rt->settings().lockstepWaitSeconds = 20;  // a wait that ends at this bound fails the test
  }
  std::string FileUrl(const std::string& name, size_t size) {
    const fs::path path = rt->persistentDataPath() / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return "file://" + path.string();
  }
  std::vector<std::string> Warnings() { return rt->log().Captured(LogLevel::Warning); }

  std::unique_ptr<Runtime> rt;
};

TEST_F(WebLockstepTest, FileTransfersEndInTheirFrameInTheOrderTheyWereSent) {
  // The large file first: the small one ends first on the transfer thread.
  const size_t sizes[] = {size_t{8} << 20, 10, 0};
  std::vector<std::unique_ptr<WebRequest>> requests;
  std::vector<std::string> seen;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    WebRequest* r = requests
                        .emplace_back(std::make_unique<WebRequest>(
                            "GET", FileUrl("f" + std::to_string(i), sizes[i])))
                        .get();
    r->Send();
    r->OnDone([&seen, r, i, this] {
      seen.push_back(std::to_string(i) + " frame " +
                     std::to_string(rt->player().time().frameCount) + " done " +
                     (r->isDone() && r->result() == WebRequestResult::Success ? "ok" : "no"));
    });
  }
  // Not done for the main thread before its frame, however soon the file was read.
  EXPECT_FALSE(requests[2]->isDone());
  EXPECT_EQ(requests[2]->result(), WebRequestResult::InProgress);
  rt->player().Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"0 frame 1 done ok", "1 frame 1 done ok",
                                            "2 frame 1 done ok"}));
  // Asked for after the end: runs at once, in order.
  requests[1]->OnDone([&] { seen.push_back("late"); });
  rt->player().Step();
  EXPECT_EQ(seen.back(), "late");
  EXPECT_TRUE(Warnings().empty());
}

}  // namespace
}  // namespace hs
