// The `hotshell` executable.
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/client.h"

namespace {

int Fail(const std::string& message, int code = 2) {
  std::fprintf(stderr, "hotshell: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Entry names and text conversions go through the locale: take a UTF-8 one.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "");

  CLI::App cli{"hotshell: the client shell of a hot-updated game"};
  cli.require_subcommand(1);

  hs::ClientOptions run;
  std::string project;
  std::string data;
  std::vector<std::string> args;
  auto* runCmd = cli.add_subcommand("run", "Boot a game project");
  runCmd->add_option("project-dir", project, "Folder with Resources/ and scene.json")->required();
  runCmd->add_option("--data", data, "Persistent data folder");
  runCmd->add_option("--frames", run.frames, "End with exit code 0 after N frames")
      ->check(CLI::PositiveNumber);
  runCmd->add_option("--fps", run.fps, "Target frame rate; 0 runs unthrottled")
      ->check(CLI::NonNegativeNumber);
  std::string reachability;
  runCmd->add_option("--reachability", reachability,
                     "Force the network status: none, carrier or lan");
  runCmd->add_option("--arg", args, "key=value read by the script through Application.GetArgument");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    return Fail(what.empty() ? "bad arguments" : what);
  }

  try {
    if (runCmd->parsed()) {
      run.projectDir = project;
      if (!data.empty()) run.dataDir = data;
      if (!reachability.empty()) run.reachability = reachability;
      for (auto& a : args) {
        auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
          throw hs::UsageError("--arg expects key=value, got '" + a + "'");
        run.arguments[a.substr(0, eq)] = a.substr(eq + 1);
      }
      return hs::RunClient(run);
    }
  } catch (const hs::UsageError& e) {
    return Fail(e.what());
  } catch (const std::exception& e) {
    return Fail(std::string("error: ") + e.what(), 1);
  }
  return 0;
}
