// The demo's whole hot update through the executable: pack, serve, run twice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

using hs::testing::ReadFile;

// Packs the demo's content, serves it from a child process on the local machine and runs the demo
// against it, mostly twice with one data folder so that the second run meets what the first left.
// Results are read from captured output, from a recorded terminal and from the files on disk. The
// order matters: packing fills the folder that is served, and the server's log supplies the
// address that each run is given. The fixture owns the server and the temporary folder and removes
// both after each test.
std::string Hotshell() {
  return std::string(HS_BINARY_DIR) + "/src/cli/hotshell";
}

// Sends both output streams to one file and returns the exit code, or -1 if the command did not
// exit normally. Neither output nor input is a terminal, which the progress test relies on. With
// cwd set, the redirection happens after the cd, so a relative out would land in that folder.
int RunHotshell(const std::string& args, const fs::path& out, const fs::path& cwd = {}) {
  std::string cmd = Hotshell() + " " + args + " >" + out.string() + " 2>&1 </dev/null";
  if (!cwd.empty()) cmd = "cd '" + cwd.string() + "' && " + cmd;
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HotshellUpdate : public ::testing::Test {
 protected:
  HotshellUpdate() {
    // The process id keeps test processes running at the same time apart; the folder is cleared
    // first because an id can come round again.
    tmp_ = fs::temp_directory_path() / ("hotshell-update-" + std::to_string(getpid()));
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  ~HotshellUpdate() override {
    // The guard matters: kill with -1 would signal every process the user may signal. Waiting
    // reaps the child and ensures it has ended before its folder is deleted.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    fs::remove_all(tmp_);
  }

  // Starts `hotshell serve` and returns its address.
  std::string Serve(const fs::path& dir) {
    auto log = tmp_ / "serve.log";
    // Only one child is remembered, so a second call in the same test would leave the first server
    // running.
    server_ = fork();
    if (server_ == 0) {
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      // Port 0 lets the system pick a free port, which is why the address has to be read from the
      // log. execl returns only on failure, and _exit then leaves the child without running the
      // test program's own exit handlers.
      execl(Hotshell().c_str(), "hotshell", "serve", dir.c_str(), "--port", "0", nullptr);
      _exit(127);
    }
    std::smatch m;
    static const std::regex address("http://127\\.0\\.0\\.1:[0-9]+");
    // Waits up to 200 * 25 ms = 5 s for the address to appear; after that the empty result tells
    // the caller that the server did not start.
    for (int i = 0; i < 200; ++i) {
      std::string text = ReadFile(log);
      if (std::regex_search(text, m, address)) return m.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
  }

  // Packs the demo's content and serves it; returns the address.
  std::string PackAndServeDemo() {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; callers stop on an empty address instead. The inner quotes keep the shell
    // from expanding the pattern, so the command receives it as written.
    EXPECT_EQ(RunHotshell("pack " + Demo() + "/Content --out " + (tmp_ / "server").string() +
                              " --version 1.0.0 --zip 'assets/resources/hotfix/*'",
                          tmp_ / "pack.out"),
              0)
        << ReadFile(tmp_ / "pack.out");
    std::string url = Serve(tmp_ / "server");
    EXPECT_FALSE(url.empty()) << ReadFile(tmp_ / "serve.log");
    return url;
  }
  static std::string Demo() { return std::string(HS_SOURCE_DIR) + "/samples/demo"; }

  fs::path tmp_;
  // -1 while no server has been started.
  pid_t server_ = -1;
};

TEST_F(HotshellUpdate, DemoUpdatesThenFindsItselfUpToDate) {
  const std::string demo = Demo();
  std::string url = PackAndServeDemo();
  ASSERT_FALSE(url.empty());

  // Both runs use this same command and data folder, which is what lets the second find the
  // content already there.
  const std::string run =
      "run " + demo + " --data " + (tmp_ / "data").string() + " --fps 0 --arg server=" + url;
  ASSERT_EQ(RunHotshell(run, tmp_ / "first.out"), 0) << ReadFile(tmp_ / "first.out");
  std::string first = ReadFile(tmp_ / "first.out");
  // The lines say what happened: the first run fetches the catalog, downloads and extracts;
  // its clean-up removes the packages, so the second run does neither.
  EXPECT_NE(first.find("catalog updated, 3 files to download"), std::string::npos) << first;
  EXPECT_EQ(first.find("up to date"), std::string::npos) << first;
  EXPECT_NE(first.find("解压完成..."), std::string::npos) << first;
  EXPECT_NE(first.find("removed the extracted packages, "), std::string::npos) << first;
  // The line before accepts any size; this one rules out a clean-up that removed nothing.
  EXPECT_EQ(first.find("removed the extracted packages, 0 B"), std::string::npos) << first;
  // A fresh data folder holds nothing stale, and the stale clean-up keeps what was downloaded.
  EXPECT_NE(first.find("removed stale assets, 0 B"), std::string::npos) << first;
  // The downloaded greeting shadows the packaged one.
  EXPECT_NE(first.find("Greeting: Hello from the hot update"), std::string::npos) << first;

  ASSERT_EQ(RunHotshell(run, tmp_ / "second.out"), 0) << ReadFile(tmp_ / "second.out");
  std::string second = ReadFile(tmp_ / "second.out");
  // Its stale clean-up finds nothing: the first run left nothing behind.
  for (const char* line : {"catalog up to date, nothing to download\n", "no packages to extract\n",
                           "removed stale assets, 0 B\n", "Greeting: Hello from the hot update"})
    EXPECT_NE(second.find(line), std::string::npos) << second;
  // "updated" does not occur in "up to date", so the expected catalog line does not trip this. The
  // leading newlines tie a word to the start of a line.
  for (const char* absent : {"updated", "files to download", "\nprogress", "\ndownloaded ", "解压",
                             "removed the extracted"})
    EXPECT_EQ(second.find(absent), std::string::npos) << absent << " in " << second;
}

// On a terminal the batch and the extraction draw an updating line each, which ends with their
// totals; into a file (the other tests) they write nothing.
TEST_F(HotshellUpdate, ATerminalShowsTheProgressOfDownloadsAndExtractions) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  std::string url = PackAndServeDemo();
  ASSERT_FALSE(url.empty());
  // The command is put between single quotes below, so none of its paths may contain one.
  const std::string run = Hotshell() + " run " + Demo() + " --data " + (tmp_ / "data").string() +
                          " --fps 0 --arg server=" + url;
  const fs::path typescript = tmp_ / "terminal.out";
  // -e passes on the exit code of the command, so the assertion covers the run itself and not just
  // the recording.
  std::string cmd = "script -qec '" + run + "' " + typescript.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(typescript);
  std::string shown = ReadFile(typescript);
  // A carriage return and an erase-line sequence precede each redraw. The terminal may turn the
  // newline into "\r\n", so both are accepted. The elapsed seconds vary, but the count and size
  // come from the demo's content and change with it.
  EXPECT_TRUE(std::regex_search(
      shown, std::regex(R"(\r\x1b\[Kdownload: 3/3 files, 1\.87 KB of 1\.87 KB in \d+ s\r?\n)")))
      << shown;
  EXPECT_TRUE(std::regex_search(
      shown,
      std::regex(
          R"(\r\x1b\[Kextract packages/package1-[0-9a-f]{16}\.zip: 2/2 files in \d+ s\r?\n)")))
      << shown;
  // A new data folder makes this run download again; with the first one there would be no progress
  // to leave out.
  ASSERT_EQ(RunHotshell("run " + Demo() + " --data " + (tmp_ / "data2").string() +
                            " --fps 0 --arg server=" + url,
                        tmp_ / "piped.out"),
            0);
  std::string piped = ReadFile(tmp_ / "piped.out");
  EXPECT_EQ(piped.find("download: "), std::string::npos) << piped;
  EXPECT_EQ(piped.find('\x1b'), std::string::npos) << piped;
}

TEST_F(HotshellUpdate, RelativeDataFolderKeepsTheManifestAndTheBundles) {
  std::string url = PackAndServeDemo();
  ASSERT_FALSE(url.empty());
  // The folder is relative, so it depends on the working directory; both runs start in tmp_ and so
  // share it.
  const std::string run = "run " + Demo() + " --data reldata --fps 0 --arg server=" + url;
  ASSERT_EQ(RunHotshell(run, tmp_ / "first.out", tmp_), 0) << ReadFile(tmp_ / "first.out");
  std::string first = ReadFile(tmp_ / "first.out");
  EXPECT_NE(first.find("cleaned up 0 B"), std::string::npos) << first;
  EXPECT_NE(first.find("Greeting: Hello from the hot update"), std::string::npos) << first;
  // Every file the manifest lists is still there, the manifest copy too; the extracted packages
  // are gone.
  const fs::path root = tmp_ / "reldata/HotfixResources";
  std::string manifest = ReadFile(root / "Update-1.0.0.json");
  // Paths are told apart by position: one found after the "zips" key belongs to a package. This
  // needs the manifest to write that key after the other files.
  const size_t zips = manifest.find("\"zips\"");
  ASSERT_NE(zips, std::string::npos) << manifest;
  std::regex path("\"path\": *\"([^\"]+)\"");
  int listed = 0;
  int packages = 0;
  for (std::sregex_iterator it(manifest.begin(), manifest.end(), path), end; it != end; ++it) {
    const bool package = static_cast<size_t>(it->position()) > zips;
    (package ? packages : listed) += 1;
    // A listed file has to exist and a package has to be gone, so one comparison covers both.
    EXPECT_EQ(fs::exists(root / (*it)[1].str()), !package) << (*it)[1].str();
  }
  // The counts prove that the loop saw both kinds; with no matches it would pass without checking
  // anything.
  EXPECT_EQ(packages, 1);
  EXPECT_GT(listed, 3);

  ASSERT_EQ(RunHotshell(run, tmp_ / "second.out", tmp_), 0) << ReadFile(tmp_ / "second.out");
  std::string second = ReadFile(tmp_ / "second.out");
  EXPECT_NE(second.find("nothing to download"), std::string::npos) << second;
}

}  // namespace
