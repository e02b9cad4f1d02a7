// The `hotshell` executable.
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/client.h"
#include "update/dev_server.h"
#include "update/packer.h"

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
  std::string assetMode;
  runCmd->add_option("--asset-mode", assetMode,
                     "Where the hot update takes its content from: Editor, Debug or Release");
  std::string reachability;
  runCmd->add_option("--reachability", reachability,
                     "Force the network status: none, carrier or lan");
  runCmd->add_option("--arg", args, "key=value read by the script through Application.GetArgument");

  hs::PackOptions pack;
  std::string content, out, depsFile, signKey;
  auto* packCmd = cli.add_subcommand("pack", "Build what the content server serves");
  packCmd->add_option("content-dir", content, "Folder of the content, by source path")->required();
  packCmd->add_option("--out", out, "Server folder to write")->required();
  packCmd->add_option("--version", pack.version, "Assets version")->required();
  packCmd->add_option("--zip", pack.zipGlobs, "Glob of source paths delivered as one zip package");
  packCmd->add_option("--deps", depsFile, "JSON object: source path -> its dependencies");
  packCmd->add_option("--sign-key", signKey,
                      "Signing key file for the hotfix script (made with its .pub when missing)");

  std::string serveDir;
  int port = 0;
  auto* serveCmd = cli.add_subcommand("serve", "Serve a content folder on 127.0.0.1");
  serveCmd->add_option("dir", serveDir, "Folder to serve")->required();
  serveCmd->add_option("--port", port, "Port (0: a free one)")->check(CLI::Range(0, 65535));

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
      if (!assetMode.empty()) run.assetMode = assetMode;
      for (auto& a : args) {
        auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
          throw hs::UsageError("--arg expects key=value, got '" + a + "'");
        run.arguments[a.substr(0, eq)] = a.substr(eq + 1);
      }
      return hs::RunClient(run);
    }
    if (packCmd->parsed()) {
      pack.contentDir = content;
      pack.outDir = out;
      if (!depsFile.empty()) pack.depsFile = depsFile;
      if (!signKey.empty()) pack.signKey = signKey;
      hs::PackResult r = hs::Pack(pack);
      std::printf("packed %zu files and %zu packages into %s (digest %s)\n", r.files, r.zips,
                  r.platformDir.string().c_str(), r.digest.c_str());
      if (r.generatedKey)
        std::printf("generated the signing key %s and its public key %s.pub\n", signKey.c_str(),
                    signKey.c_str());
      return 0;
    }
    if (serveCmd->parsed()) {
      hs::ServeContent(serveDir, port);
      return 0;
    }
  } catch (const hs::UsageError& e) {
    return Fail(e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(e.what());
  } catch (const std::exception& e) {
    return Fail(std::string("error: ") + e.what(), 1);
  }
  return 0;
}
