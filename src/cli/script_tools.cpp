/*
 * Carries out the `api` and `check` commands. Both draw on one model of the script API, built by
 * registering the bindings in a short-lived runtime: WriteApi renders it as a Markdown reference
 * and editor stubs, CheckProject as a configuration for luacheck. A check first compiles each
 * script in this process, then starts luacheck as a child process on those that compiled. The two
 * entry points return 0 or 1 as an exit code; a folder that is no project raises UsageError, and
 * failures of the system raise std::runtime_error.
 */
#include "cli/script_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_bindings.h"
#include "app/client.h"
#include "hotfix/bindings.h"
#include "platform/core/runtime.h"
#include "platform/script/api_reference.h"
#include "platform/script/script_domain.h"

// Handed to posix_spawn so that the child process gets this process's environment.
extern char** environ;

namespace hs {

namespace fs = std::filesystem;

namespace {

// The domain a loaded hotfix script sees, in a runtime of its own that writes nothing.
script::ApiModel ShellApiModel() {
  // The domain is declared after the runtime and is therefore destroyed before it. The model is
  // returned by value and outlives both.
  RuntimeOptions options;
  options.captureLog = true;
  options.workerThreads = 1;
  Runtime runtime(options);
  AddBindings(RegisterAppBindings);
  script::ScriptDomain domain;
  RegisterScriptApi(domain);
  return script::BuildApiModel(domain);
}

// Replaces an existing file and writes the bytes unchanged. The flush comes before the test
// because a full disk may show only when the buffer is written out; a file that could not be
// opened fails the same test.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write '" + path.string() + "'");
}

// Bounds of what `check` reads from a project: a script larger than this is no script.
constexpr uintmax_t kMaxScriptBytes = uintmax_t{16} << 20;
// Counts folders and files of every kind, not only scripts, so that a check started on a home
// folder by mistake ends early.
constexpr size_t kMaxProjectEntries = 100000;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxCheckOutput = size_t{8} << 20;
constexpr auto kCheckTimeout = std::chrono::seconds(120);

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII names can be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The relative path is also the chunk name given to the compiler, which is how CompileMessage
// recognises the prefix of an error text.
struct Script {
  fs::path relative;  // to the project folder, as messages name it
  std::string text;
};

// The project's Lua assets: Resources/App.* first, then every other .lua and .bytes text file
// under the project folder by path. Precompiled chunks and binary assets are not scripts.
std::vector<Script> FindScripts(const fs::path& project) {
  std::vector<fs::path> found;
  size_t entries = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(project, fs::directory_options::none, ec), end;
  if (ec) throw UsageError("cannot read '" + project.string() + "': " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) throw UsageError("cannot read '" + project.string() + "': " + ec.message());
    if (++entries > kMaxProjectEntries)
      throw UsageError("'" + project.string() + "' has more than " +
                       std::to_string(kMaxProjectEntries) + " entries: is it a project folder?");
    // The iterator counts depth from 0 for the direct children of the project. A folder at depth
    // 32 is still visited as an entry but not entered.
    if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
    if (!it->is_regular_file(ec)) continue;
    std::string ext = Lower(it->path().extension().string());
    if (ext == ".lua" || ext == ".bytes") found.push_back(fs::relative(it->path(), project, ec));
  }
  auto isApp = [](const fs::path& p) {
    return Lower(p.parent_path().string()) == "resources" && Lower(p.stem().string()) == "app";
  };
  // Directory iteration has no defined order, so sorting also keeps the messages in the same order
  // from run to run. The comparison for App ignores case, so "resources/app.lua" comes first too.
  std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
    if (isApp(a) != isApp(b)) return isApp(a);
    return a < b;
  });
  std::vector<Script> scripts;
  for (const auto& rel : found) {
    const fs::path path = project / rel;
    if (fs::file_size(path, ec) > kMaxScriptBytes) {
      std::fprintf(stderr, "%s: skipped: larger than %ju bytes\n", rel.string().c_str(),
                   kMaxScriptBytes);
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = std::move(text).str();
    // These four bytes open a precompiled Lua chunk. The test stands before the search for NUL
    // bytes, since such a chunk usually contains some and would then be dropped without a message.
    if (s.starts_with("\x1bLua")) {
      std::fprintf(stderr, "%s: skipped: a precompiled chunk\n", rel.string().c_str());
      continue;
    }
    if (s.find('\0') != std::string::npos) continue;  // a binary asset
    scripts.push_back({rel, std::move(s)});
  }
  return scripts;
}

// "Resources/App.bytes:4: unexpected symbol near 'end'" as file:line:column: message, the column
// that of the token the message names on that line (1 when it names none).
std::string CompileMessage(const Script& script, const std::string& error) {
  std::string name = script.relative.string();
  std::string rest = error.starts_with(name + ":") ? error.substr(name.size() + 1) : error;
  size_t colon = rest.find(':');
  long line = colon == std::string::npos ? 0 : std::strtol(rest.c_str(), nullptr, 10);
  std::string message = line > 0 ? rest.substr(colon + 1) : rest;
  if (message.starts_with(" ")) message.erase(0, 1);
  if (line <= 0) return name + ":1:1: " + message;
  size_t column = 1;
  // The 6 is the length of "near '", so the token runs from there to the next quote. A message
  // that ends in near <eof> has no quote and keeps column 1.
  if (auto near = message.find("near '"); near != std::string::npos) {
    std::string token = message.substr(near + 6, message.find('\'', near + 6) - near - 6);
    std::istringstream lines(script.text);
    std::string text;
    for (long n = 0; n < line && std::getline(lines, text); ++n) {
    }
    // The first occurrence on the line counts. Columns are bytes counted from 1, so a token at
    // offset 2 gives column 3.
    if (auto at = text.find(token); !token.empty() && at != std::string::npos) column = at + 1;
  }
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

std::optional<fs::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH stands for the current folder by convention; it is skipped here.
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Spawned {
  int code = -1;  // the exit code; -1 when it did not exit by itself
  std::string output;
};

// Runs a program in `dir` and collects its standard output and error, bounded in size and time.
Spawned Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program, while the
  // duplicates made as 1 and 2 stay open there. The parent closes its write end right after the
  // start, because read would otherwise never see the end of the output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // With an empty standard input the program cannot wait for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // argv needs writable char pointers. They are taken once the copy is complete, so it does not
  // reallocate under them, and it stays alive through the call.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns the error number instead of setting errno, so rc is what strerror gets.
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + name + ": " + std::strerror(rc));
  }
  Spawned out;
  // One deadline covers the whole run: each pass waits only for the time left, so a program that
  // keeps printing cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + kCheckTimeout;
  bool killed = false;
  char buf[65536];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond the limit is read and thrown away. If reading stopped, the pipe would fill up
    // and the child would block until the deadline.
    if (out.output.size() < kMaxCheckOutput) out.output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // A killed child has to be waited for as well, or it would remain as a zombie. Its code stays
  // -1, which CheckProject reports as not finished.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!killed && WIFEXITED(status)) out.code = WEXITSTATUS(status);
  return out;
}

// A temporary file removed at scope exit.
struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& text) {
    // mkstemp replaces the X characters in this buffer, so the final name is known only after the
    // call.
    std::string name = (fs::temp_directory_path() / "hotshell-check-XXXXXX").string();
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    path = name;
    WriteText(path, text);
  }
  ~TempFile() {
    // The overload with an error code keeps the destructor from throwing when the file is already
    // gone or cannot be removed.
    std::error_code ec;
    fs::remove(path, ec);
  }
  // Two copies would both remove the same file, the first of them while the other is still in use.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

}  // namespace

int WriteApi(const ApiOptions& options) {
  script::ApiModel model = ShellApiModel();
  if (options.markdown) WriteText(*options.markdown, script::RenderMarkdown(model));
  if (options.luaStubs) {
    fs::create_directories(*options.luaStubs);
    for (const auto& [name, text] : script::RenderLuaStubs(model))
      WriteText(*options.luaStubs / name, text);
  }
  // Missing summaries are reported after the files are written, so the output is complete even
  // when the result is 1.
  for (const auto& m : model.missingSummaries)
    std::fprintf(stderr, "hotshell: %s is registered without a summary\n", m.c_str());
  return model.missingSummaries.empty() ? 0 : 1;
}

int CheckProject(const fs::path& projectDir) {
  std::error_code ec;
  if (!fs::is_directory(projectDir / "Resources", ec))
    throw UsageError("'" + projectDir.string() + "' is not a project folder (no Resources/)");
  std::vector<Script> scripts = FindScripts(projectDir);
  bool failed = false;
  std::vector<std::string> compiled;
  for (const auto& s : scripts) {
    // Compile returns the error text, or nothing on success. Scripts that fail are left out of the
    // later pass, as their error is already printed.
    if (auto error = script::ScriptDomain::Compile(s.text, s.relative.string())) {
      std::printf("%s\n", CompileMessage(s, *error).c_str());
      failed = true;
    } else {
      compiled.push_back(s.relative.string());
    }
  }
  // Empties the buffer so that the compile messages come before the notes on stderr when both
  // streams go to the same place.
  std::fflush(stdout);
  // A missing luacheck is not a failure by itself; the compile results alone then decide the exit
  // code.
  auto luacheck = FindOnPath("luacheck");
  if (!luacheck) {
    std::fprintf(stderr,
                 "hotshell check: lua-check is not installed (the Debian package lua-check): "
                 "the scripts were compiled but not checked for unknown names\n");
    return failed ? 1 : 0;
  }
  if (compiled.empty()) return failed ? 1 : 0;
  TempFile config(script::RenderLuacheckConfig(ShellApiModel()));
  auto luacheckOn = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"--config", config.path.string(), "--formatter", "plain",
                                     "--codes",  "--no-color"};
    args.insert(args.end(), options.begin(), options.end());
    // Ends the options, so that script names are not taken as further values of --ignore or
    // --globals, nor a name starting with "-" as an option.
    args.push_back("--");
    args.insert(args.end(), compiled.begin(), compiled.end());
    return Run(*luacheck, args, projectDir);
  };
  // A global defined at the top of one script may be read by the others: lua-check checks each
  // file alone, so a first pass gathers those globals (its "unused global" reports) for the
  // second. Unused at the top of its own file is no fault: the host or another script uses it.
  std::vector<std::string> options = {"--ignore", "131"};
  if (compiled.size() > 1) {
    Spawned defined = luacheckOn({"--only", "131"});
    // Matches the plain format with codes that the arguments above ask for, and captures the name
    // between the quotes. The set merges a global reported by several scripts into one entry.
    static const std::regex kDefined(R"(\(W131\) unused global variable '([^']+)')");
    std::set<std::string> names;
    for (std::sregex_iterator it(defined.output.begin(), defined.output.end(), kDefined), end;
         it != end; ++it)
      names.insert((*it)[1]);
    if (!names.empty()) {
      options.push_back("--globals");
      options.insert(options.end(), names.begin(), names.end());
    }
  }
  Spawned r = luacheckOn(options);
  std::fwrite(r.output.data(), 1, r.output.size(), stdout);
  // Codes 0 to 2 count as a completed check, with or without findings. Anything else, including
  // the -1 of a killed child, is reported as unfinished.
  if (r.code < 0 || r.code > 2) {
    std::fprintf(stderr, "hotshell check: lua-check did not finish (exit %d)\n", r.code);
    return 1;
  }
  return failed || r.code != 0 ? 1 : 0;
}

}  // namespace hs
