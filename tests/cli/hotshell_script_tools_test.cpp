// `hotshell api` and `hotshell check`, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/cli_test.h"
#include "support/files.h"

namespace hs {
namespace {

using testing::CliTest;
using testing::ReadFile;
using testing::WriteFile;
using ScriptToolsTest = CliTest;

// Tests the generated API reference, the generated Lua stubs and the script checker by running the
// executable and reading its files, output and exit codes. The reference is compared with the
// checked-in copy and searched for anchors; the stubs are turned into a list of globals that the
// samples are then linted against. The checker is given small projects, each with a known fault or
// none. Tests that depend on lint warnings ask this function first and skip when the tool is not
// on the PATH, while the rest run either way.
bool HaveLuacheck() {
  return std::system("command -v luacheck >/dev/null 2>&1") == 0;
}

TEST_F(ScriptToolsTest, TheCheckedInReferenceIsWhatTheBindingsGive) {
  auto r = Hotshell("api --markdown " + (tmp_ / "api.md").string());
  ASSERT_EQ(r.code, 0) << "registrations without a summary:\n" << r.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole documents on a mismatch.
  EXPECT_TRUE(ReadFile(tmp_ / "api.md") == ReadFile(std::string(HS_SOURCE_DIR) + "/docs/api.md"))
      << "docs/api.md is out of date: run `hotshell api --markdown docs/api.md` from the "
         "repository (build/src/cli/hotshell) and commit it";
}

// A link reaches each member: every member line but the further forms of an operation starts with
// an anchor of its own, named after its class and itself.
TEST_F(ScriptToolsTest, EveryMemberOfTheReferenceHasAnAnchorOfItsOwn) {
  auto r = Hotshell("api --markdown " + (tmp_ / "api.md").string());
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(ReadFile(tmp_ / "api.md"));
  // The match ends with the backtick that opens the member's name, so the name starts right after
  // it.
  const std::regex anchored(R"re(^- <a id="([^"]+)"></a>`)re");
  std::set<std::string> ids;
  std::string previous;  // the member name of the line before, for the further forms
  bool inClasses = false;
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    // Bullets before the first class heading are ordinary text and are not checked.
    if (line.starts_with("### ")) inClasses = true;
    if (!inClasses || !line.starts_with("- ")) continue;
    if (std::regex_search(line, m, anchored)) {
      EXPECT_TRUE(ids.insert(m[1]).second) << "two members share the anchor " << m[1];
      // Keeps what lies between the backtick and the first parenthesis. From a line that goes on
      // with Info( this keeps Info, and a next line starting with "- `Info(" then passes as a
      // further form.
      previous = line.substr(m[0].length(), line.find('(') - m[0].length());
    } else {
      // The set stays as it is here, so a further form may follow another further form of the same
      // member.
      EXPECT_TRUE(!previous.empty() && line.starts_with("- `" + previous + "("))
          << "a member line without an anchor: " << line;
    }
  }
  // Fixed samples of the naming: lower case, class and member joined by a hyphen, dots in a class
  // name turned into hyphens, and a global function under its bare name. They also fail if the
  // loop above matched nothing.
  for (const char* id : {"downloader-updatecatalogs", "ziputility-unzipfile", "log-info", "async",
                         "loadassettype-release", "vorta-sdkmanager-instance"})
    EXPECT_TRUE(ids.count(id)) << id;
}

// The globals the stubs define, read from the stub files as an editor reads them.
std::set<std::string> StubGlobals(const std::filesystem::path& dir) {
  std::set<std::string> names;
  // Takes the first name of a line that starts at column one: "function
  // Downloader.UpdateCatalogs(" gives Downloader and "App = {}" gives App. Indented lines and
  // those starting with "local" do not match, so fields and locals stay out. The set merges the
  // many lines that share a class.
  const std::regex global(R"(^(?:function )?([A-Za-z_][A-Za-z0-9_]*)(?: = |\.|\())");
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::istringstream lines(ReadFile(f.path()));
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_search(line, m, global)) names.insert(m[1]);
  }
  return names;
}

TEST_F(ScriptToolsTest, TheStubsDefineEveryShellGlobalTheSamplesUse) {
  if (!HaveLuacheck()) GTEST_SKIP() << "lua-check is not installed";
  const auto stubs = tmp_ / "stubs";
  ASSERT_EQ(Hotshell("api --lua-stubs " + stubs.string()).code, 0);
  {
    // Every stub file is Lua the language server and lua-check read (syntax errors only).
    const auto out = tmp_ / "syntax.out";
    // The folder is left unquoted so that the shell expands the *.lua pattern. The output goes to
    // a file to be shown if the command fails.
    std::string cmd = "luacheck --no-config --formatter plain --only 011 -- " + stubs.string() +
                      "/*.lua >" + out.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(out);
  }
  auto globals = StubGlobals(stubs);
  for (const char* name : {"Downloader", "Loader", "App", "Vorta", "async", "await", "print"})
    EXPECT_TRUE(globals.contains(name)) << name;
  // Each name gets a leading space, so the list can be appended directly to --read-globals below.
  std::string list;
  for (const auto& g : globals) list += " " + g;
  // Unknown globals only (W113): everything a sample reads must come from the stubs.
  for (const char* sample :
       {"/samples/demo/Resources/App.bytes", "/samples/new/Resources/App.bytes"}) {
    const auto out = tmp_ / "luacheck.out";
    // The "--" ends the list of globals; without it the sample's path would be read as one more
    // name. --allow-defined-top accepts globals that a sample itself defines at top level.
    std::string cmd =
        "luacheck --no-config --std lua54 --allow-defined-top --only 113 "
        "--formatter plain --read-globals" +
        list + " -- " + std::string(HS_SOURCE_DIR) + sample + " >" + out.string();
    int status = std::system(cmd.c_str());
    EXPECT_EQ(status, 0) << sample << ":\n" << ReadFile(out);
  }
}

// Covers both the template in the source tree and a project freshly made from the command, so a
// fault added while creating the project is caught too. Without lua-check the scripts are still
// compiled.
TEST_F(ScriptToolsTest, EverySampleAndTheNewProjectTemplatePassTheCheck) {
  ASSERT_EQ(Hotshell("new " + (tmp_ / "fresh").string()).code, 0);
  for (const std::string& project :
       {Demo(), std::string(HS_SOURCE_DIR) + "/samples/new", (tmp_ / "fresh").string()}) {
    auto r = Hotshell("check " + project);
    EXPECT_EQ(r.code, 0) << project << "\n" << r.out << r.err;
    // A passing check prints nothing, so a warning that left the exit code at 0 would still be
    // caught here.
    EXPECT_EQ(r.out, "") << project;
  }
}

TEST_F(ScriptToolsTest, TheCheckNamesEachFaultByTheProjectsOwnFileLineAndColumn) {
  if (!HaveLuacheck()) GTEST_SKIP() << "lua-check is not installed";
  struct Case {
    const char* name;
    const char* script;
    const char* expected;  // a line of the output; none: the script passes
  };
  const Case cases[] = {
      {"misspelled class",
       "AppHotfix = {}\nfunction AppHotfix.Main()\n  Donwloader.UpdateCatalogs(nil, nil)\nend\n",
       "Resources/App.bytes:3:3: (W113) accessing undefined variable 'Donwloader'"},
      {"member the class does not have",
       "AppHotfix = {}\nfunction AppHotfix.Main()\n  Downloader.UpdateCatalog(nil, nil)\nend\n",
       "Resources/App.bytes:3:3: (W143) accessing undefined field 'UpdateCatalog' of global "
       "'Downloader'"},
      {"global written inside a function",
       "AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n  count = 1\nend\n",
       "Resources/App.bytes:3:3: (W111) setting non-standard global variable 'count'"},
      {"syntax error", "AppHotfix = {}\nfunction AppHotfix.Main()\n  local x = \nend\n",
       "Resources/App.bytes:4:1: unexpected symbol near 'end'"},
      {"library the host does not open", "AppHotfix = {}\nlocal f = io.open('x')\n",
       "Resources/App.bytes:2:11: (W113) accessing undefined variable 'io'"},
      {"top-level globals and the shell's own", R"(AppHotfix = {}
Settings = { volume = 1 }
function AppHotfix.Main(isOpenGM)
  App.Instance:HideHealth()
  Time.timeScale = Settings.volume
  Downloader.SetDownloadAssetsUrl("http://127.0.0.1/")
  async(function() await(Task.Delay(1)) end)
  Vorta.SdkManager.Instance:HideUILock()
  print(EnvType.Production, Log.Info)
end
)",
       nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The running number gives each case a project folder of its own, so no script is left over
    // from the case before.
    auto project = Project("case" + std::to_string(++n), c.script);
    auto r = Hotshell("check " + project.string());
    if (!c.expected) {
      EXPECT_EQ(r.code, 0) << c.name << "\n" << r.out << r.err;
      EXPECT_EQ(r.out, "") << c.name;
      continue;
    }
    EXPECT_EQ(r.code, 1) << c.name;
    // The added newline requires the message to end there, so extra text after it fails the test.
    EXPECT_NE(r.out.find(std::string(c.expected) + "\n"), std::string::npos) << c.name << ":\n"
                                                                             << r.out << r.err;
  }
}

TEST_F(ScriptToolsTest, AGlobalDefinedAtTheTopOfOneScriptIsKnownToTheOthers) {
  if (!HaveLuacheck()) GTEST_SKIP() << "lua-check is not installed";
  auto project = Project("two", "AppHotfix = {}\nShared = {}\nfunction AppHotfix.Main() end\n");
  // In "  return Shared, Missing" the second name starts at column 18. The whole output is
  // compared, so a warning about Shared, which only the other script defines, would fail the test.
  WriteFile(project / "Resources/Part.lua",
            "function Shared.Use()\n  return Shared, Missing\nend\n");
  auto r = Hotshell("check " + project.string());
  EXPECT_EQ(r.code, 1);
  // Shared is App's; Part.lua's own top-level function is defined in a field, not a global.
  EXPECT_EQ(r.out, "Resources/Part.lua:2:18: (W113) accessing undefined variable 'Missing'\n")
      << r.err;
}

TEST_F(ScriptToolsTest, WithoutLuacheckTheCheckSaysSoAndStillCompiles) {
  // Writing x inside a function is a warning when lua-check runs, so passing here shows that only
  // the compile step was applied.
  auto good = Project("good", "AppHotfix = {}\nfunction AppHotfix.Main() x = 1 end\n");
  // The replaced PATH hides lua-check even on a machine that has it.
  auto r = Hotshell("check " + good.string(), "PATH=/nonexistent");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("lua-check is not installed"), std::string::npos) << r.err;
  auto bad = Project("bad", "AppHotfix = {\n");
  r = Hotshell("check " + bad.string(), "PATH=/nonexistent");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Resources/App.bytes:2:"), std::string::npos) << r.out;
}

// Misuse exits with 2 and reports on the error stream, apart from the 1 that a faulty script
// gives.
TEST_F(ScriptToolsTest, BadUseIsRefusedInOneLine) {
  auto r = Hotshell("check " + (tmp_ / "nowhere").string());
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("is not a project folder"), std::string::npos) << r.err;
  r = Hotshell("api");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--markdown"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace hs
