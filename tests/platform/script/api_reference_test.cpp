// The reference made from registrations: Lua shapes of the C++ signatures, summaries, what a
// member without one is called, and the stub and lua-check renderings of the same model.
#include "platform/script/api_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/task.h"
#include "platform/script/bind.h"

namespace hs {
namespace {

// The bound record. Its int member is registered as "count", which the model reports as the Lua
// type "integer".
struct Widget {
  int count = 0;
};
// Off is 0 and On is 1 by the language's rule, and the stub test expects these numbers in the
// rendered table.
enum class Mode { Off, On };

// Finds a class by its registered name and adds the name to the failure message. The result refers
// into m.classes, so it stays valid only while that model lives and its list is unchanged.
const script::ApiClass& ClassNamed(const script::ApiModel& m, const std::string& name) {
  auto it = std::find_if(m.classes.begin(), m.classes.end(),
                         [&](const auto& c) { return c.name == name; });
  EXPECT_NE(it, m.classes.end()) << name;
  return *it;
}

// Overloads registered under one name share a member, so looking up "Find" gives a single entry
// whose overloads list holds both signatures.
const script::ApiMember& MemberNamed(const script::ApiClass& c, const std::string& name) {
  auto it = std::find_if(c.members.begin(), c.members.end(),
                         [&](const auto& m) { return m.name == name; });
  EXPECT_NE(it, c.members.end()) << name;
  return *it;
}

// GoogleTest builds a new fixture for each test, so no registration or model is carried from one
// test to the next.
class ApiReferenceTest : public ::testing::Test {
 protected:
  ApiReferenceTest() {
    d.Enum<Mode>("Mode", {{"Off", Mode::Off}, {"On", Mode::On}}, "A switch.");
    // Each entry feeds a check below: two "Find" overloads, a task-returning "Later", entries with
    // the summary left out, and a constant whose name cannot be written after a dot in Lua.
    d.Class<Widget>("Widget", "A test record.")
        .Constructor<>("A new widget.")
        .Field("count", &Widget::count, "How many.")
        .StaticFunction(
            "Find", [](std::string, std::optional<int>) -> std::shared_ptr<Widget> { return {}; },
            {"Finds one.", "name, limit"})
        .StaticFunction("Find", [](Mode) -> std::vector<std::string> { return {}; },
                        {"By mode.", "mode"})
        .StaticFunction("Later", [](std::function<void(int)>) { return Task<bool>(); },
                        {"Waits.", "done"})
        .Method("Grow", [](Widget& w, int by) { w.count += by; })  // no summary
        .Constant("Limit", 10)                                     // no summary
        .Constant("名字", std::string("x"), "Not an identifier.");
    // The model is built from the finished domain, so this must come after the registrations for
    // the tests to see them.
    model = script::BuildApiModel(d);
  }
  script::ScriptDomain d;
  script::ApiModel model;
};

TEST_F(ApiReferenceTest, SignaturesReadAsLuaTypesWithTheGivenParameterNames) {
  const auto& widget = ClassNamed(model, "Widget");
  const auto& find = MemberNamed(widget, "Find");
  // An ASSERT, because the lines below index overloads 0 and 1 and must not run on a shorter list.
  ASSERT_EQ(find.overloads.size(), 2u);
  EXPECT_EQ(find.overloads[0].paramNames, (std::vector<std::string>{"name", "limit"}));
  // std::optional<int> appears as plain "integer" here; that it may be left out is recorded apart,
  // in the optional flags.
  EXPECT_EQ(find.overloads[0].paramTypes, (std::vector<std::string>{"string", "integer"}));
  EXPECT_EQ(find.overloads[0].optional, (std::vector<bool>{false, true}));
  // A shared_ptr result can be null, so its type carries a question mark.
  EXPECT_EQ(find.overloads[0].results, (std::vector<std::string>{"Widget?"}));
  // An enumeration crosses as its registered table; a list as an array.
  EXPECT_EQ(find.overloads[1].paramTypes, (std::vector<std::string>{"Mode"}));
  EXPECT_EQ(find.overloads[1].results, (std::vector<std::string>{"string[]"}));
  const auto& later = MemberNamed(widget, "Later");
  // Returning a Task is what makes the overload async; the registration sets no flag for it.
  EXPECT_TRUE(later.overloads[0].async);
  // The parameters of a C++ function type have no names, so the callback's int is called a1.
  EXPECT_EQ(later.overloads[0].paramTypes, (std::vector<std::string>{"fun(a1: integer)"}));
  EXPECT_EQ(later.overloads[0].results, (std::vector<std::string>{"Task<boolean>"}));
  const auto& count = MemberNamed(widget, "count");
  EXPECT_EQ(count.type, "integer");
  EXPECT_TRUE(count.writable);
  EXPECT_EQ(MemberNamed(widget, "new").kind, script::ApiMember::Kind::Constructor);
}

TEST_F(ApiReferenceTest, EveryRegistrationWithoutASummaryIsNamed) {
  const auto& missing = model.missingSummaries;
  // An instance method is listed with a colon and a class-level member with a dot, as they are
  // written in Lua.
  EXPECT_NE(std::find(missing.begin(), missing.end(), "Widget:Grow"), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), "Widget.Limit"), missing.end());
  for (const auto& m : missing) {
    EXPECT_NE(m, "Widget") << "the class has a summary";
    EXPECT_NE(m, "Mode") << "the enumeration has one";
    // Searches for the text inside the entry instead of comparing the whole, so an entry with
    // something added to the name is caught too.
    EXPECT_EQ(m.find("Widget.Find"), std::string::npos) << "both overloads have one";
  }
}

TEST_F(ApiReferenceTest, StubsAnnotateOverloadsTasksAndEnumerations) {
  // The stubs are joined so that the searches below need not know which stub holds which text.
  std::string all;
  for (const auto& [name, text] : script::RenderLuaStubs(model)) {
    EXPECT_TRUE(text.starts_with("---@meta")) << name;
    // Every stub file is Lua the language server and lua-check can read.
    EXPECT_EQ(script::ScriptDomain::Compile(text, name), std::nullopt) << name;
    all += text;
  }
  EXPECT_NE(all.find("---A test record.\n---@class Widget\n"), std::string::npos) << all;
  EXPECT_NE(all.find("---@field count integer # How many.\nWidget = {}\n"), std::string::npos)
      << all;
  // The first registered overload becomes the function itself, with its parameter lines; the
  // second is folded into an overload line above it.
  EXPECT_NE(all.find("---@param limit? integer\n---@return Widget?\n---@overload fun(mode: Mode): "
                     "string[]\nfunction Widget.Find(name, limit) end"),
            std::string::npos)
      << all;
  // A name that is no Lua identifier becomes a keyed field of the table.
  EXPECT_NE(all.find("---Not an identifier.\n---@type string\nWidget[\"名字\"] = nil\n"),
            std::string::npos)
      << all;
  // The keyed name must not also appear as a field annotation, where it would be listed twice.
  EXPECT_EQ(all.find("---@field 名字"), std::string::npos) << all;
  // The language server has no generic Task: the value type is dropped there.
  EXPECT_NE(all.find("---@async\n---@param done fun(a1: integer)\n---@return Task\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("---@enum Mode\nMode = {\n  Off = 0,\n  On = 1,\n}"), std::string::npos)
      << all;
}

TEST_F(ApiReferenceTest, TheLuacheckGlobalsListClassLevelMembersOnly) {
  std::string config = script::RenderLuacheckConfig(model);
  // The configuration is itself Lua source, so it must compile; nullopt means there was no error.
  EXPECT_EQ(script::ScriptDomain::Compile(config, "config"), std::nullopt) << config;
  // "On" comes from the Mode table and the others from Widget, so both enumerations and classes
  // are covered.
  for (const char* field : {"[\"Find\"]", "[\"Later\"]", "[\"new\"]", "[\"Limit\"]", "[\"On\"]"})
    EXPECT_NE(config.find(field), std::string::npos) << field;
  // Instance members are no fields of the class table.
  EXPECT_EQ(config.find("[\"Grow\"]"), std::string::npos) << config;
  EXPECT_EQ(config.find("[\"count\"]"), std::string::npos) << config;
}

}  // namespace
}  // namespace hs
