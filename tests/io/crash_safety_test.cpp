// A process that dies in the middle of writing must leave the earlier file under its name. The
// child process is killed by the kernel (SIGXFSZ) once its file-size limit is reached, which stops
// it in the middle of the data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "io/file_helper.h"
#include "io/zip_utility.h"
#include "io_test_support.h"

namespace hs {
namespace {

using testing_io::IoTest;
namespace fs = std::filesystem;

class CrashSafetyTest : public IoTest {
 protected:
  // Runs `body` in a child whose writes beyond 64 KiB kill it; returns the signal that ended it.
  int RunDying(const std::function<void()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit {
        64 * 1024, 64 * 1024
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        body();
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  std::string Big() const { return std::string(1024 * 1024, 'n'); }
};

TEST_F(CrashSafetyTest, CreateOrReplaceFileKeepsTheOldContent) {
  Write("data/manifest.json", "old and good");
  std::string big = Big();
  EXPECT_EQ(RunDying([&] { FileHelper::CreateOrReplaceFile(P("data/manifest.json"), big); }),
            SIGXFSZ);
  EXPECT_EQ(Read("data/manifest.json"), "old and good");
}

TEST_F(CrashSafetyTest, CreateOrReplaceFileAsyncKeepsTheOldContent) {
  Write("data/manifest.json", "old and good");
  std::string big = Big();
  int sig = RunDying([&] {
    // The child has no worker threads of the parent's runtime: it makes its own.
    RuntimeOptions o;
    o.workerThreads = 1;
    o.persistentDataPath = rt_.persistentDataPath();
    Runtime child(o);
    auto t = FileHelper::CreateOrReplaceFileAsync(P("data/manifest.json"), big);
    Settle(child, t);
  });
  EXPECT_EQ(sig, SIGXFSZ);
  EXPECT_EQ(Read("data/manifest.json"), "old and good");
}

TEST_F(CrashSafetyTest, ExtractionNeverLeavesATruncatedMember) {
  // Bytes that deflate cannot squeeze far: a member of an ordinary package, well within the
  // extraction limit's multiple of the package's size.
  std::string big = Big();
  uint32_t x = 1;
  for (auto& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  Write("src/big.bin", big);
  ASSERT_TRUE(ZipUtility::Zip(std::vector<std::string>{P("src/big.bin")}, P("a.zip")));
  Write("out/big.bin", "previous version");
  EXPECT_EQ(RunDying([&] { ZipUtility::UnzipFile(P("a.zip"), P("out")); }), SIGXFSZ);
  EXPECT_EQ(Read("out/big.bin"), "previous version");

  fs::remove(P("out/big.bin"));
  EXPECT_EQ(RunDying([&] { ZipUtility::UnzipFile(P("a.zip"), P("out")); }), SIGXFSZ);
  EXPECT_FALSE(fs::exists(P("out/big.bin")));
}

}  // namespace
}  // namespace hs
