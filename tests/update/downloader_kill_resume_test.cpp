// Kill and resume: a child process downloading a large file is killed with SIGKILL half-way; the
// next batch asks only for the missing bytes and ends with the server's file byte for byte.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "downloader_support.h"

extern char** environ;

namespace hs::testing {
namespace {

constexpr const char* kChildEnv = "HS_DOWNLOADER_KILL_CHILD";

// Runs only inside the child that the test below starts: one batch from the given server into
// the given folders, until it is killed.
TEST(DownloaderKillChild, DownloadsUntilKilled) {
  const char* spec = std::getenv(kChildEnv);
  if (!spec) GTEST_SKIP() << "runs only as the child of KilledChildResumes";
  std::string s(spec);  // "<data>|<resources>|<url>"
  auto a = s.find('|'), b = s.find('|', a + 1);
  RuntimeOptions o;
  o.clock = ClockMode::Manual;
  o.persistentDataPath = s.substr(0, a);
  o.resourcesPath = s.substr(a + 1, b - a - 1);
  Runtime rt(std::move(o));
  Downloader::SetDownloadAssetsUrl(s.substr(b + 1));
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  auto* host = GameObject::Create("child")->AddComponent<Component>();
  auto c = host->StartCoroutine(Downloader::DownloadAssets(status, nullptr));
  test::PumpUntil([&] { return c->done(); }, std::chrono::seconds(60));
}

TEST_F(DownloaderTest, KilledChildResumes) {
  const std::string path = "big/large_12345678901234567.bin";
  std::map<std::string, std::string> files = {{path, Pattern(6 << 20, 11)}};
  Publish(files);
  SetFault(path, Fault::Slow);
  StartServer();
  ASSERT_FALSE(Await(Catalogs()).isNetworkError);

  std::string env = std::string(kChildEnv) + "=" + (base / "data").string() + "|" +
                    (base / "Resources").string() + "|" + server.url("/");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.push_back(env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DownloaderKillChild.DownloadsUntilKilled";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  const std::string temp = Root() + path + ".temp";
  const uint64_t size = files[path].size();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  auto length_now = [&] {
    auto n = fs::file_size(temp, ec);
    return ec ? uint64_t{0} : static_cast<uint64_t>(n);
  };
  while (std::chrono::steady_clock::now() < deadline && length_now() < size / 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  uint64_t length = length_now();
  ASSERT_GE(length, size / 2);
  ASSERT_LT(length, size);
  EXPECT_FALSE(fs::exists(Root() + path));
  EXPECT_TRUE(ReadFile(temp) == files[path].substr(0, length));

  SetFault(path, Fault::None);
  server.ClearRecords();
  auto status = Downloader::GetDownloadStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->TotalBytes, static_cast<int64_t>(size - length));
  RunBatch(status);
  EXPECT_FALSE(status->IsNetworkError) << status->Error;
  auto requests = server.Requests("/Android/" + path);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"),
            "bytes=" + std::to_string(length) + "-" + std::to_string(size));
  EXPECT_TRUE(ReadFile(Root() + path) == files[path]);
}

}  // namespace
}  // namespace hs::testing
