// Kill and resume: a `hotshell run` downloading a large file is killed with SIGKILL half-way; the
// next batch asks only for the missing bytes and ends with the server's file byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "downloader_support.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so the child inherits
// the environment.
extern char** environ;

namespace hs::testing {
namespace {

// The client the test kills: `hotshell run` of a project whose hotfix script starts the batch.
constexpr std::string_view kChildScript = R"lua(
AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  Downloader.SetDownloadAssetsUrl(Application.GetArgument("server"))
  local status = Downloader.GetDownloadStatus()
  App.Instance:StartCoroutine(Downloader.DownloadAssets(status, nil))
end
)lua";

// The child and this process share one data folder: the catalog fetched here is what the child's
// script finds, and the child's partial file is what this process resumes.
TEST_F(DownloaderTest, KilledChildResumes) {
  const std::string path = "big/large_12345678901234567.bin";
  // 6 MiB in 64 KiB pieces 10 ms apart is 96 pieces, about a second, which leaves time to kill the
  // child between the half and the end.
  std::map<std::string, std::string> files = {{path, Pattern(6 << 20, 11)}};
  Publish(files);
  SetFault(path, Fault::Slow);
  StartServer();
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);

  WriteFile(base / "Resources/AssetsConfig.json", R"(["assets/resources/app.bytes"])");
  WriteFile(base / "Resources/App.bytes", std::string(kChildScript));
  WriteFile(base / "Resources/UI/Health.json",
            R"({"name": "Health", "components": {"Health": {"width": 1080, "height": 2160}}})");
  std::string hotshell = std::string(HS_BINARY_DIR) + "/src/cli/hotshell";
  std::string project = base.string(), data = (base / "data").string();
  std::string serverArg = "server=" + server.url("/");
  // posix_spawn wants mutable pointers and a closing null. The strings are named locals, so they
  // live until the call is over.
  std::vector<char*> argv{hotshell.data(),
                          const_cast<char*>("run"),
                          project.data(),
                          const_cast<char*>("--data"),
                          data.data(),
                          const_cast<char*>("--fps"),
                          const_cast<char*>("0"),
                          const_cast<char*>("--arg"),
                          serverArg.data(),
                          nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, hotshell.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);

  const std::string temp = Root() + path + ".temp";
  const uint64_t size = files[path].size();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  // Gives 0 as long as the child has not created the file, without throwing.
  auto length_now = [&] {
    auto n = fs::file_size(temp, ec);
    return ec ? uint64_t{0} : static_cast<uint64_t>(n);
  };
  while (std::chrono::steady_clock::now() < deadline && length_now() < size / 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  // Only after waitpid is the child surely gone, so the length measured next can no longer grow.
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // Fails if the child ended by itself, for instance on a bad argument.
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  uint64_t length = length_now();
  ASSERT_GE(length, size / 2);
  ASSERT_LT(length, size);
  EXPECT_FALSE(fs::exists(Root() + path));
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes.
  EXPECT_TRUE(ReadFile(temp) == files[path].substr(0, length));

  SetFault(path, Fault::None);
  // Drops the child's request, so the count below covers the resumed batch alone.
  server.ClearRecords();
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->TotalBytes, static_cast<int64_t>(size - length));
  RunBatch(status);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  auto requests = server.Requests("/Android/" + path);
  ASSERT_EQ(requests.size(), 1u);
  // The range ends at size, one past the last byte's position; HTTP lets the server cut it to the
  // end of the file.
  EXPECT_EQ(requests[0].Header("Range"),
            "bytes=" + std::to_string(length) + "-" + std::to_string(size));
  EXPECT_TRUE(ReadFile(Root() + path) == files[path]);
}

}  // namespace
}  // namespace hs::testing
