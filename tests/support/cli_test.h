// Tests that run the built `hotshell` executable: a folder of their own (process and test name, so
// parallel runs of the same test never share it) and runs that keep the exit code and both outputs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace hs::testing {

struct CliResult {
  int code = -1;  // the exit code, -1 when the process did not exit by itself
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    tmp_ =
        std::filesystem::temp_directory_path() / ("hotshell-" + std::to_string(::getpid()) + "-" +
                                                  info->test_suite_name() + "." + info->name());
    std::filesystem::remove_all(tmp_);
    std::filesystem::create_directories(tmp_);
  }
  ~CliTest() override {
    std::error_code ec;
    std::filesystem::remove_all(tmp_, ec);
  }

  static std::string Executable() { return std::string(HS_BINARY_DIR) + "/src/cli/hotshell"; }
  static std::string Demo() { return std::string(HS_SOURCE_DIR) + "/samples/demo"; }

  // Runs `hotshell ARGS`, with `environment` (NAME=VALUE ...) set for it and no standard input.
  // Runs at the same time need outputs of their own: `tag` names them.
  CliResult Hotshell(const std::string& args, const std::string& environment = "",
                     const std::string& tag = "") const {
    const auto out = tmp_ / (tag + "out"), err = tmp_ / (tag + "err");
    const std::string cmd = environment + " " + Executable() + " " + args + " >" + out.string() +
                            " 2>" + err.string() + " </dev/null";
    const int status = std::system(cmd.c_str());
    CliResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  // A project folder `name` whose App script is `lua`, with the demo's health screen and its font
  // (the system's CJK font of scripts/setup.sh, linked), so no font line joins the output.
  std::filesystem::path Project(const std::string& name, const std::string& lua) const {
    const auto project = tmp_ / name;
    WriteFile(project / "Resources/AssetsConfig.json",
              R"(["assets/resources/app.bytes", "assets/resources/ui/health.json"])");
    WriteFile(project / "Resources/App.bytes", lua);
    WriteFile(project / "Resources/UI/Health.json", ReadFile(Demo() + "/Resources/UI/Health.json"));
    std::filesystem::create_directories(project / "Resources/Fonts");
    std::error_code ec;
    std::filesystem::create_symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                    project / "Resources/Fonts/SourceHanSansCN-Medium.ttc", ec);
    return project;
  }

  std::filesystem::path tmp_;
};

}  // namespace hs::testing
