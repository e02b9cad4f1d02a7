// The `hotshell` executable.
#include <CLI/CLI.hpp>

#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "app/client.h"
#include "cli/new_project.h"
#include "cli/script_tools.h"
#include "update/dev_server.h"
#include "update/packer.h"

namespace {

// Also returned for a UsageError or std::invalid_argument thrown while a command works, since
// main's handlers map both types to this code.
constexpr int kUsageExit = 2;    // bad command line or project: nothing was started
constexpr int kFailureExit = 1;  // the work itself failed

// Every message is one line: what() texts of nested errors may carry line breaks.
int Fail(std::string message, int code = kUsageExit) {
  // The message is a copy, so the caller's text stays as it was. Both CR and LF turn into blanks,
  // so a CRLF leaves two.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "hotshell: %s\n", message.c_str());
  return code;
}

// Numeric options are read here rather than by the parser so that a bad value gets its range in
// words instead of an echo of whatever was typed.
template <class T>
T ParseNumber(const std::string& option, const std::string& text, T min, T max,
              const std::string& range) {
  // std::from_chars ignores the locale that main sets, skips no leading blanks and takes no
  // leading plus sign. It may stop early without an error, as at the "x" of "10x", so the end
  // pointer has to be compared as well. A value too large for T comes back as an error code and
  // gets the same range message as any other bad value.
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The floating-point form of from_chars also reads "inf" and "nan". A NaN would slip through the
  // range test, because both of its comparisons are false for it. Integer types have no such
  // values, so the test is compiled for floating-point types only.
  bool finite = true;
  if constexpr (std::is_floating_point_v<T>) finite = std::isfinite(value);
  if (text.empty() || ec != std::errc() || ptr != end || !finite || value < min || value > max)
    throw hs::UsageError(option + " must be " + range);
  return value;
}

// A frame time as seconds or as a fraction of them ("1/60"), so a rate is written exactly.
double ParseFrameTime(const std::string& text) {
  // Without a slash the text is one number checked directly against the limits. With one, "1/60"
  // splits into 1 and 60 and gives about 0.016667. Only the first slash splits, so "1/2/3" fails
  // on its second part "2/3", where the number ends before the text does.
  auto slash = text.find('/');
  if (slash == std::string::npos)
    return ParseNumber<double>("--frame-time", text, hs::kMinFrameTime, hs::kMaxFrameTime,
                               hs::kFrameTimeRange);
  const std::string range = std::string(hs::kFrameTimeRange) + " (or a fraction A/B of them)";
  // The parts get wide limits of their own because only their quotient has to be a frame time:
  // 1000/60000 is as good as 1/60. DBL_MIN is the smallest positive normal double, so the divisor
  // can be neither zero nor negative.
  double a = ParseNumber<double>("--frame-time", text.substr(0, slash), 0, DBL_MAX, range);
  double b = ParseNumber<double>("--frame-time", text.substr(slash + 1), DBL_MIN, DBL_MAX, range);
  double value = a / b;
  // Two finite parts can still have a quotient that overflows to infinity or rounds to zero, so
  // the limits are applied to the result. The negated form would also refuse a NaN.
  if (!(value >= hs::kMinFrameTime && value <= hs::kMaxFrameTime))
    throw hs::UsageError("--frame-time must be " + range);
  return value;
}

}  // namespace

// Control passes through three stages: the options of all subcommands are declared, the command
// line is parsed, and the one subcommand found is carried out. Numbers and most texts are first
// parsed into plain strings, then checked and copied into the option structs only in the last
// stage. A bad value therefore ends as a one-line message with exit code 2 before its command has
// started.
int main(int argc, char** argv) {
  // Entry names and text conversions go through the locale: take a UTF-8 one.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "");

  CLI::App cli{"hotshell: the client shell of a hot-updated game"};
  // Exactly one subcommand is required, so a command line without any is a parse error, and at
  // most one of the parsed() branches further down can apply.
  cli.require_subcommand(1);
  cli.set_version_flag("--version", std::string("hotshell ") + HS_VERSION);

  // The parser keeps references to these variables and fills them during cli.parse, so they have
  // to live in main's scope until then. A string that is still empty afterwards counts as "not
  // given" and leaves the default of ClientOptions in place.
  hs::ClientOptions run;
  std::string project;
  std::string data;
  std::vector<std::string> args;
  auto* runCmd = cli.add_subcommand("run", "Boot a game project");
  runCmd->add_option("project-dir", project, "Folder with Resources/ and scene.json")->required();
  runCmd->add_option("--data", data, "Persistent data folder")
      ->type_name("DIR")
      ->default_str("$XDG_DATA_HOME/hotshell/<project> or ~/.local/share/hotshell/<project>");
  // Kept as text so that ParseNumber can word the range error; bound to a number, the parser would
  // reject bad input with a message of its own.
  std::string frames, fps;
  runCmd->add_option("--frames", frames, "End with exit code 0 after N frames (1 or more)")
      ->type_name("N");
  runCmd
      ->add_option("--fps", fps,
                   "Target frame rate; 0 runs as fast as it can (frames differ from run to run)")
      ->type_name("FPS")
      ->default_str(std::to_string(static_cast<int>(run.fps)));
  std::string frameTime;
  // The exclusion looks --fps up by name at this point, so --fps has to be declared before it.
  // Giving both options is a parse error and ends with exit code 2.
  runCmd
      ->add_option("--frame-time", frameTime,
                   "Every frame advances the game clock by exactly S seconds (or a fraction: "
                   "1/60); frames run as fast "
                   "as they can, in lockstep with file and asset loads, so a run repeats on every "
                   "machine (network transfers and real-time waits stay on real time)")
      ->type_name("S")
      ->excludes("--fps");
  std::string assetMode;
  runCmd->add_option("--asset-mode", assetMode,
                     "Where the hot update takes its content from: Editor, Debug or Release");
  std::string reachability;
  runCmd->add_option("--reachability", reachability,
                     "Force the network status: none, carrier or lan");
  // The flags of this command carry no value that could be out of range, so they are bound
  // straight to the fields of ClientOptions.
  runCmd->add_flag("--exit-on-error", run.exitOnError,
                   "End with exit code 1 at the first unhandled script error");
  runCmd->add_flag("--watch", run.watch,
                   "Reload the script in the same process when a Lua asset of Resources/ changes "
                   "(and of the downloaded root folder with --asset-mode Debug)");
  runCmd->add_flag("--window", run.window,
                   "Show the frames in a window scaled to fit the display; closing it ends the "
                   "run with exit code 0 (without it the run is headless)");
  runCmd->add_flag("--log-time", run.logTime,
                   "Start each log line with the frame number and the seconds since the start");
  std::string nativeClassPath, sdkScenario;
  runCmd->add_option("--native-classpath", nativeClassPath,
                     "Java class path (folders and jars, ':'-separated) of the native SDK "
                     "component, run in a JVM; without it an in-process stand-in answers");
  runCmd->add_option(
      "--sdk-scenario", sdkScenario,
      "JSON file choosing how the native SDK component answers (docs/architecture.md)");
  // default_str only sets what the help prints. Without the option the string stays empty and the
  // limit in force is the one ClientOptions starts with, so the number shown here has to be kept
  // equal to that one by hand. The same holds for the retry seconds below.
  std::string prefsMaxBytes;
  runCmd
      ->add_option("--prefs-max-bytes", prefsMaxBytes,
                   "The most bytes a preference's key and text value may take together; a larger "
                   "one is refused when the script sets it")
      ->type_name("N")
      ->default_str("16777216");
  std::string downloadRetrySeconds;
  runCmd
      ->add_option("--download-retry-seconds", downloadRetrySeconds,
                   "How long a download whose connection broke off keeps reconnecting while its "
                   "file does not grow; 0: it fails at once")
      ->type_name("S")
      ->default_str("180");
  runCmd->add_flag("--no-patches", run.noPatches,
                   "Download whole files even where the update manifest lists patches against "
                   "files the client has");
  runCmd->add_option("--arg", args, "key=value read by the script through Application.GetArgument");
  std::string audio, audioOut;
  runCmd->add_option("--audio", audio, "Sound output: device (when one opens) or none")
      ->type_name("device|none")
      ->default_str("device");
  runCmd->add_option("--audio-out", audioOut, "Write the mix to this WAV file instead")
      ->type_name("FILE.wav");
  std::string inputReplay, recordInput;
  runCmd
      ->add_option("--input", inputReplay,
                   "Replay the pointer actions of this file, each in its frame (docs/input.md); "
                   "checked before the first frame")
      ->type_name("FILE");
  runCmd
      ->add_option("--record-input", recordInput,
                   "Write the pointer actions of the run (the window's) to this file, in the "
                   "format --input reads")
      ->type_name("FILE");

  // Split at the "x" and range-checked after parsing, since the parser sees only one word here.
  std::string screen;
  runCmd
      ->add_option("--screen", screen,
                   "Screen size in pixels (Screen.width, Screen.height); the UI scales its "
                   "1080x2160 design to it")
      ->type_name("WxH")
      ->default_str("540x1080");
  // Each use of the option adds one FRAME:FILE text; the texts are counted and split after
  // parsing.
  std::vector<std::string> screenshots;
  runCmd
      ->add_option("--screenshot", screenshots,
                   "Write the screen of frame FRAME (1 is the first, as --frames counts) as a PNG "
                   "file; repeatable, at most 1000")
      ->type_name("FRAME:FILE");

  hs::PackOptions pack;
  std::string content, out, depsFile, signKey;
  auto* packCmd = cli.add_subcommand("pack", "Build what the content server serves");
  packCmd->add_option("content-dir", content, "Folder of the content, by source path")->required();
  packCmd->add_option("--out", out, "Server folder to write")->required();
  // Behind the word `pack`, --version is this required option with a value. The flag of the same
  // name on the top-level command prints the program's version and belongs in front of a
  // subcommand.
  packCmd->add_option("--version", pack.version, "Assets version")->required();
  packCmd->add_option("--zip", pack.zipGlobs, "Glob of source paths delivered as one zip package");
  packCmd->add_option("--deps", depsFile, "JSON object: source path -> its dependencies");
  packCmd->add_option("--sign-key", signKey,
                      "Signing key file for the hotfix script (made with its .pub when missing)");
  std::string keep;
  packCmd
      ->add_option("--keep", keep,
                   "Remove the files of older versions that none of the last N versions lists")
      ->type_name("N");
  // The folders are collected as text first; their number and their existence are checked before
  // packing begins.
  std::vector<std::string> previous;
  std::string patchRatio, patchLevel;
  packCmd
      ->add_option("--previous", previous,
                   "Earlier output folder: changed files get patches against its versions "
                   "(repeatable; the newest 8 versions found count)")
      ->type_name("DIR");
  packCmd
      ->add_option("--patch-ratio", patchRatio,
                   "Largest patch, as a fraction of its file, worth listing (default 0.6)")
      ->type_name("R");
  packCmd
      ->add_option("--patch-level", patchLevel, "zstd level of the patches, 1 to 19 (default 12)")
      ->type_name("N");
  std::string patchJobs;
  packCmd
      ->add_option("--patch-jobs", patchJobs,
                   "Patches made at once, each holding both versions of its file in memory "
                   "(default: one per core, at most 8)")
      ->type_name("N");

  std::string serveDir;
  std::string port;
  auto* serveCmd = cli.add_subcommand("serve", "Serve a content folder on 127.0.0.1");
  serveCmd->add_option("dir", serveDir, "Folder to serve")->required();
  serveCmd->add_option("--port", port, "Port, 0 to 65535; 0 takes a free one")
      ->type_name("PORT")
      ->default_str("0");
  bool serveLog = false;
  serveCmd->add_flag("--log", serveLog,
                     "Print one line per request: method, path, range, status, bytes, time");

  std::string newDir;
  auto* newCmd = cli.add_subcommand("new", "Write a project folder that runs at once");
  newCmd->add_option("dir", newDir, "Folder to create (missing or empty)")->required();

  // Neither option is marked as required, because one of them is enough. The branch for `api`
  // refuses a command line that has neither.
  std::string apiMarkdown, apiStubs;
  auto* apiCmd = cli.add_subcommand("api", "Write the Lua API reference and editor stubs");
  apiCmd->add_option("--markdown", apiMarkdown, "Markdown reference to write (docs/api.md)")
      ->type_name("FILE");
  apiCmd
      ->add_option("--lua-stubs", apiStubs,
                   "Folder to write annotation files for the Lua language server into")
      ->type_name("DIR");

  std::string checkDir;
  auto* checkCmd = cli.add_subcommand(
      "check", "Compile a project's Lua assets and check them with lua-check, without running");
  checkCmd->add_option("project-dir", checkDir, "Folder with Resources/")->required();

  // The parser's own message for a word that is no command does not name it.
  if (argc > 1 && argv[1][0] != '-') {
    // This runs before cli.parse, so that the message can name the word and list the commands. A
    // first argument that starts with "-" is left to the parser, which handles --help and
    // --version.
    std::string name = argv[1];
    bool known = false;
    std::string names;
    // The empty filter makes this call return every declared subcommand. The overload without an
    // argument returns the parsed ones, and nothing has been parsed yet.
    for (const auto* sub : cli.get_subcommands({})) {
      known = known || sub->get_name() == name;
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) return Fail("unknown command '" + name + "' (commands: " + names + ")");
  }

  // Requests for help or the version arrive as exceptions derived from CLI::ParseError, so their
  // handlers have to stand before the general one. For them cli.exit prints the text and returns
  // 0. Real parse errors go through Fail, which gives them this program's one-line form and exit
  // code 2 in place of the library's own codes.
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    return Fail(what.empty() ? "bad arguments" : what);
  }

  // Everything a command throws is turned into an exit code by the handlers at the end of this
  // block, so the branches return only the codes of finished work.
  try {
    if (runCmd->parsed()) {
      run.projectDir = project;
      // A count beyond long long fails inside from_chars, so the upper limit here only fills the
      // parameter. Without the option run.frames is not touched.
      if (!frames.empty())
        run.frames = ParseNumber<long long>("--frames", frames, 1, LLONG_MAX, "1 or more");
      if (!fps.empty()) run.fps = ParseNumber<double>("--fps", fps, 0, DBL_MAX, "0 or more");
      if (!frameTime.empty()) run.frameTime = ParseFrameTime(frameTime);
      if (!data.empty()) run.dataDir = data;
      if (!prefsMaxBytes.empty())
        run.prefsMaxBytes = ParseNumber<long long>("--prefs-max-bytes", prefsMaxBytes, 1,
                                                   1000000000, "from 1 to 1000000000");
      if (!downloadRetrySeconds.empty())
        run.downloadRetrySeconds = ParseNumber<double>(
            "--download-retry-seconds", downloadRetrySeconds, 0, 86400, "from 0 to 86400");
      if (!reachability.empty()) run.reachability = reachability;
      if (!assetMode.empty()) run.assetMode = assetMode;
      if (!audio.empty()) run.audio = audio;
      if (!audioOut.empty()) run.audioOut = audioOut;
      if (!nativeClassPath.empty()) run.nativeClassPath = nativeClassPath;
      if (!sdkScenario.empty()) run.sdkScenario = sdkScenario;
      // "540x1080" has its "x" at index 3 and gives "540" and "1080". A missing side is an empty
      // text, which ParseNumber refuses, and "540x1080x2" fails because its second part "1080x2"
      // does not end with the number. Only a lower-case "x" separates.
      if (!screen.empty()) {
        const auto x = screen.find('x');
        if (x == std::string::npos) throw hs::UsageError("--screen expects WxH, e.g. 540x1080");
        run.screen = {
            ParseNumber<int>("--screen width", screen.substr(0, x), 1, 8192, "1 to 8192"),
            ParseNumber<int>("--screen height", screen.substr(x + 1), 1, 8192, "1 to 8192")};
      }
      if (screenshots.size() > hs::kMaxScreenshots)
        throw hs::UsageError("at most " + std::to_string(hs::kMaxScreenshots) +
                             " --screenshot options");
      // The first colon splits, so a file name may contain more of them: "12:a:b.png" means frame
      // 12 and the file "a:b.png". A missing file name is refused by the index test, while a
      // missing frame number gets through to ParseNumber and is refused there.
      for (auto& shot : screenshots) {
        const auto colon = shot.find(':');
        if (colon == std::string::npos || colon + 1 == shot.size())
          throw hs::UsageError("--screenshot expects FRAME:FILE, got '" + shot + "'");
        run.screenshots.emplace_back(
            ParseNumber<long long>("--screenshot FRAME", shot.substr(0, colon), 1, LLONG_MAX,
                                   "1 or more"),
            shot.substr(colon + 1));
      }
      if (!inputReplay.empty()) run.inputReplay = inputReplay;
      if (!recordInput.empty()) run.recordInput = recordInput;
      // The first "=" splits, so "mode=a=b" gives the key "mode" and the value "a=b". An empty
      // value is accepted, an empty key is not. When a key is given twice, the later value
      // replaces the earlier one.
      for (auto& a : args) {
        auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
          throw hs::UsageError("--arg expects key=value, got '" + a + "'");
        run.arguments[a.substr(0, eq)] = a.substr(eq + 1);
      }
      // The client's result becomes the exit code of the process unchanged.
      return hs::RunClient(run);
    }
    if (packCmd->parsed()) {
      pack.contentDir = content;
      pack.outDir = out;
      // The overload with an error code does not throw, so a path that cannot be examined is
      // reported as a usage error with exit code 2. The throwing overload would end in the general
      // handler with exit code 1.
      std::error_code ec;
      if (!depsFile.empty() && !std::filesystem::is_regular_file(depsFile, ec))
        throw hs::UsageError("dependency file not found: " + depsFile);
      if (!depsFile.empty()) pack.depsFile = depsFile;
      if (!signKey.empty()) pack.signKey = signKey;
      if (!keep.empty()) pack.keep = ParseNumber<size_t>("--keep", keep, 1, 1000, "1 to 1000");
      if (previous.size() > hs::kMaxPreviousVersions)
        throw hs::UsageError("--previous may be given at most " +
                             std::to_string(hs::kMaxPreviousVersions) + " times");
      // All folders are looked at before Pack is called, so a mistyped one stops the command
      // before any output is written.
      for (const auto& p : previous) {
        std::error_code dirError;
        if (!std::filesystem::is_directory(p, dirError))
          throw hs::UsageError("previous output folder not found: " + p);
        pack.previous.emplace_back(p);
      }
      if (!patchRatio.empty())
        pack.patchRatio = ParseNumber<double>("--patch-ratio", patchRatio, DBL_MIN, 1,
                                              "a fraction above 0 and at most 1");
      if (!patchLevel.empty())
        pack.patchLevel = ParseNumber<int>("--patch-level", patchLevel, 1, 19, "1 to 19");
      if (!patchJobs.empty())
        pack.patchJobs = ParseNumber<unsigned>("--patch-jobs", patchJobs, 1, 64, "1 to 64");
      hs::PackResult r = hs::Pack(pack);
      // Adds a plain "s" unless the number is 1: "0 packages", "1 package", "2 packages". Patches
      // need "es" and are therefore put together separately below.
      auto count = [](size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
      };
      // The bundle count printed is one less than r.files, and the sentence names the dependency
      // manifest by itself. The strings made here are temporaries that live until the end of the
      // full expression, so their c_str() pointers hold for the whole call.
      std::printf(
          "packed %s into %s (digest %s): %s, %s, and the dependency manifest %s, %s "
          "and %s\n",
          count(r.contentFiles, "content file").c_str(), r.platformDir.string().c_str(),
          r.digest.c_str(), count(r.files - 1, "bundle file").c_str(),
          count(r.zips, "package").c_str(), r.dependencyManifest.c_str(), r.updateJsonName.c_str(),
          r.md5TxtName.c_str());
      // Printed whenever --keep was given, even if nothing had to go; the list of versions then
      // reads "none".
      if (pack.keep) {
        std::string dropped;
        for (const auto& v : r.droppedVersions) dropped += (dropped.empty() ? "" : ", ") + v;
        std::printf(
            "kept the last %zu versions; removed %zu files (%llu bytes) of the versions "
            "before them: %s\n",
            *pack.keep, r.removedFiles, static_cast<unsigned long long>(r.removedBytes),
            dropped.empty() ? "none" : dropped.c_str());
      }

      if (!pack.previous.empty()) {
        // This can stay empty although folders were given, in which case the line says "no
        // version". The casts below match the %llu conversions whatever integer type the counters
        // have.
        std::string versions;
        for (const auto& v : r.previousVersions) versions += (versions.empty() ? "" : ", ") + v;
        std::printf("%s against %s: %llu bytes in place of %llu\n",
                    (std::to_string(r.patches) + (r.patches == 1 ? " patch" : " patches")).c_str(),
                    versions.empty() ? "no version" : versions.c_str(),
                    static_cast<unsigned long long>(r.patchBytes),
                    static_cast<unsigned long long>(r.patchedFileBytes));
      }
      if (r.generatedKey)
        std::printf("generated the signing key %s and its public key %s.pub\n", signKey.c_str(),
                    signKey.c_str());
      return 0;
    }
    if (newCmd->parsed()) {
      // The project has to be written before the stubs: WriteNewProject accepts only a missing or
      // empty folder, and stubs written first would make it refuse. Its count n does not include
      // the stubs.
      size_t n = hs::WriteNewProject(newDir);
      // The editor stubs of this shell, where the project's .luarc.json points the Lua language
      // server.
      hs::ApiOptions stubs;
      stubs.luaStubs = std::filesystem::path(newDir) / ".hotshell/stubs";
      // The result is not used, so an entry without a summary prints its note but does not make
      // `new` fail.
      hs::WriteApi(stubs);
      std::printf(
          "wrote a project of %zu files into %s, with the editor stubs in %s; run it "
          "with: hotshell run %s\n",
          n, newDir.c_str(), stubs.luaStubs->c_str(), newDir.c_str());
      return 0;
    }
    if (apiCmd->parsed()) {
      if (apiMarkdown.empty() && apiStubs.empty())
        throw hs::UsageError("api: give --markdown FILE, --lua-stubs DIR or both");
      hs::ApiOptions api;
      if (!apiMarkdown.empty()) api.markdown = apiMarkdown;
      if (!apiStubs.empty()) api.luaStubs = apiStubs;
      // This can be 1 although the files were written, namely when an entry of the script API has
      // no summary.
      return hs::WriteApi(api);
    }
    if (checkCmd->parsed()) return hs::CheckProject(checkDir);
    if (serveCmd->parsed()) {
      // Without --port the number is 0, which takes a free port.
      int p = port.empty() ? 0 : ParseNumber<int>("--port", port, 0, 65535, "0 to 65535");
      std::error_code ec;
      if (!std::filesystem::is_directory(serveDir, ec))
        throw hs::UsageError("content folder not found: " + serveDir);
      hs::ServeContent(serveDir, p, serveLog);
      return 0;
    }
  } catch (const hs::UsageError& e) {
    return Fail(e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(e.what());
  } catch (const std::exception& e) {
    return Fail(std::string("error: ") + e.what(), kFailureExit);
  }
  return 0;
}
