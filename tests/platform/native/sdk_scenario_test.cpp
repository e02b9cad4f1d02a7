/*
 * Checks how a JSON scenario becomes the answers that SDK operations give. Parse turns the text
 * into an SdkScenario or throws std::invalid_argument with the offending member in its message;
 * AnswerOf and DelayOf then supply an operation's answer and wait, falling back to defaults. Load
 * does the same for a file and puts the file's name in the error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/native/sdk_scenario.h"
#include "support/files.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

TEST(SdkScenario, ReadsEveryMember) {
  auto s = SdkScenario::Parse(R"({
    "delayMs": 20,
    "login": {"name": "N", "openId": "O", "accessToken": "A"},
    "tools": {"isCN": false, "joinQQGroup": false, "sha1": "S", "metaData": {"k": "v"}},
    "operations": {"login": {"answer": "failure", "code": 5, "message": "m", "delayMs": 7,
                             "times": 2},
                   "showVideo": {"answer": "silence"}}})");
  EXPECT_EQ(s.delayMs, 20);
  EXPECT_EQ(s.name + s.openId + s.accessToken, "NOA");
  EXPECT_FALSE(s.isCN);
  EXPECT_FALSE(s.joinQQGroup);
  EXPECT_EQ(s.sha1, "S");
  EXPECT_EQ(s.metaData.at("k"), "v");
  auto& login = s.AnswerOf("login");
  EXPECT_EQ(login.kind, SdkAnswer::Kind::Failure);
  EXPECT_EQ(login.code, 5);
  EXPECT_EQ(login.message, "m");
  // An operation's own delayMs wins over the scenario's: login waits 7, while the unlisted logout
  // falls back to success and the common 20.
  EXPECT_EQ(s.DelayOf(login), 7);
  EXPECT_EQ(login.times, 2);
  EXPECT_EQ(s.AnswerOf("showVideo").kind, SdkAnswer::Kind::Silence);
  EXPECT_EQ(s.AnswerOf("logout").kind, SdkAnswer::Kind::Success);
  EXPECT_EQ(s.DelayOf(s.AnswerOf("logout")), 20);
}

TEST(SdkScenario, RefusesBadFilesNamingTheMember) {
  struct Case {
    std::string json, named;
  };
  // The named text must occur in the error. The last case is valid JSON padded with spaces, so its
  // size alone is what gets it refused.
  const std::vector<Case> cases = {
      {"not json", "not JSON"},
      {"[]", "file must be an object"},
      {R"({"delay": 1})", "delay"},
      {R"({"delayMs": -1})", "delayMs"},
      {R"({"delayMs": 1e9})", "delayMs"},
      {R"({"operations": {"fly": {}}})", "operations.fly"},
      {R"({"operations": {"login": {"answer": "maybe"}}})", "operations.login.answer"},
      {R"({"operations": {"login": {"times": 11}}})", "operations.login.times"},
      {R"({"operations": {"login": {"code": "x"}}})", "operations.login.code"},
      {R"({"login": {"name": 3}})", "login.name"},
      {R"({"tools": {"isCN": 1}})", "tools.isCN"},
      {R"({"tools": {"metaData": {"k": 1}}})", "tools.metaData.k"},
      {R"({"login": {"name": ")" + std::string(SdkScenario::kMaxTextBytes + 1, 'x') + "\"}}",
       "login.name"},
      {"{\"delayMs\": 1" + std::string(SdkScenario::kMaxFileBytes, ' ') + "}", "larger than"},
  };
  for (auto& c : cases) {
    try {
      SdkScenario::Parse(c.json);
      ADD_FAILURE() << "accepted: " << c.json.substr(0, 80);
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

class SdkScenarioFile : public testing::RuntimeTest {};

TEST_F(SdkScenarioFile, LoadNamesTheFileItCannotUse) {
  auto dir = rt->persistentDataPath();
  auto path = dir / "scenario.json";
  testing::WriteFile(path, R"({"operations": {"login": {"answer": "cancel"}}})");
  EXPECT_EQ(SdkScenario::Load(path).AnswerOf("login").kind, SdkAnswer::Kind::Cancel);
  testing::WriteFile(path, "{");
  // The inner catch checks the text and rethrows, so EXPECT_THROW still sees the exception and its
  // type; without the throw the outer check would fail.
  EXPECT_THROW(
      {
        try {
          SdkScenario::Load(path);
        } catch (const std::invalid_argument& e) {
          EXPECT_NE(std::string(e.what()).find("scenario.json"), std::string::npos);
          throw;
        }
      },
      std::invalid_argument);
  // A file that does not exist gives the same exception type as one with bad content.
  EXPECT_THROW(SdkScenario::Load(dir / "missing.json"), std::invalid_argument);
}

}  // namespace
}  // namespace hs
