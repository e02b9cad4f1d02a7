/*
 * Turns a JSON scenario into an SdkScenario and answers lookups on it. Load reads a bounded amount
 * of a file and hands the text to Parse, which walks the members and passes each value through a
 * small checker for its type and range. Members that are absent keep the defaults of the structs,
 * while unknown ones are refused. Failed checks end in Bad, whose std::invalid_argument carries
 * the path of the member, such as "login.name".
 */
#include "platform/native/sdk_scenario.h"

#include <array>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace hs {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 9> kOperations = {"login",     "logout",     "payByProduct",
                                                         "init",      "initVideo",  "initBanner",
                                                         "showVideo", "showBanner", "exit"};

[[noreturn]] void Bad(const std::string& where, const std::string& what) {
  throw std::invalid_argument("sdk scenario: " + where + " " + what);
}

int Int(const Json& v, const std::string& where, int lo, int hi) {
  if (!v.is_number_integer()) Bad(where, "must be an integer");
  // The value is read wide and compared before it is narrowed, so 5000000000 is refused instead of
  // being cut down to some other int. A number written as 1.0 has already failed the integer
  // check.
  auto n = v.get<long long>();
  if (n < lo || n > hi)
    Bad(where, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(n);
}

std::string Text(const Json& v, const std::string& where) {
  if (!v.is_string()) Bad(where, "must be a string");
  auto s = v.get<std::string>();
  if (s.size() > SdkScenario::kMaxTextBytes)
    Bad(where, "is longer than " + std::to_string(SdkScenario::kMaxTextBytes) + " bytes");
  return s;
}

bool Bool(const Json& v, const std::string& where) {
  if (!v.is_boolean()) Bad(where, "must be true or false");
  return v.get<bool>();
}

// Returns the same reference it was given, so the loops over items() walk the caller's JSON value
// and not a temporary.
const Json& Object(const Json& v, const std::string& where) {
  if (!v.is_object()) Bad(where, "must be an object");
  return v;
}

SdkAnswer ParseAnswer(const Json& v, const std::string& where) {
  SdkAnswer a;
  for (auto& [key, value] : Object(v, where).items()) {
    std::string at = where + "." + key;
    if (key == "answer") {
      auto kind = Text(value, at);
      if (kind == "success")
        a.kind = SdkAnswer::Kind::Success;
      else if (kind == "failure")
        a.kind = SdkAnswer::Kind::Failure;
      else if (kind == "cancel")
        a.kind = SdkAnswer::Kind::Cancel;
      else if (kind == "silence")
        a.kind = SdkAnswer::Kind::Silence;
      else
        Bad(at, "must be success, failure, cancel or silence, got '" + kind + "'");
    } else if (key == "code") {
      a.code = Int(value, at, INT32_MIN, INT32_MAX);
    } else if (key == "message") {
      a.message = Text(value, at);
    } else if (key == "delayMs") {
      // A written delay starts at 0, so -1 stays reserved for an absent one, which DelayOf
      // replaces with the scenario's own delay.
      a.delayMs = Int(value, at, 0, SdkScenario::kMaxDelayMs);
    } else if (key == "times") {
      a.times = Int(value, at, 1, SdkScenario::kMaxTimes);
    } else {
      Bad(at, "is not a member of an operation's answer");
    }
  }
  return a;
}

}  // namespace

// The reference points either into the operations map or at a shared static default, so a caller
// must not keep it past the scenario's life or a change to that entry.
const SdkAnswer& SdkScenario::AnswerOf(std::string_view operation) const {
  static const SdkAnswer kSuccess;
  auto it = operations.find(operation);
  return it == operations.end() ? kSuccess : it->second;
}

SdkScenario SdkScenario::Parse(std::string_view text) {
  if (text.size() > kMaxFileBytes)
    Bad("file", "is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  // With exceptions turned off, malformed or empty text gives a discarded value, which is then
  // reported in the same form as the other errors.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) Bad("file", "is not JSON");
  SdkScenario s;
  for (auto& [key, value] : Object(root, "file").items()) {
    if (key == "delayMs") {
      s.delayMs = Int(value, key, 0, kMaxDelayMs);
    } else if (key == "login") {
      for (auto& [k, v] : Object(value, key).items()) {
        std::string at = "login." + k;
        if (k == "name")
          s.name = Text(v, at);
        else if (k == "openId")
          s.openId = Text(v, at);
        else if (k == "accessToken")
          s.accessToken = Text(v, at);
        else
          Bad(at, "is not a member of login");
      }
    } else if (key == "tools") {
      for (auto& [k, v] : Object(value, key).items()) {
        std::string at = "tools." + k;
        if (k == "isCN")
          s.isCN = Bool(v, at);
        else if (k == "joinQQGroup")
          s.joinQQGroup = Bool(v, at);
        else if (k == "sha1")
          s.sha1 = Text(v, at);
        else if (k == "metaData") {
          for (auto& [mk, mv] : Object(v, at).items()) s.metaData[mk] = Text(mv, at + "." + mk);
        } else {
          Bad(at, "is not a member of tools");
        }
      }
    } else if (key == "operations") {
      for (auto& [op, answer] : Object(value, key).items()) {
        bool known = false;
        // A misspelt name has to fail here: once stored it would never be looked up, and AnswerOf
        // would report success for the operation that was meant.
        for (auto k : kOperations) known = known || k == op;
        if (!known) Bad("operations." + op, "is not an operation of the component");
        s.operations[op] = ParseAnswer(answer, "operations." + op);
      }
    } else {
      Bad(key, "is not a member of a scenario");
    }
  }
  return s;
}

SdkScenario SdkScenario::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::invalid_argument("sdk scenario: cannot read " + file.string());
  // One byte more than the limit is requested, so an oversized file shows itself without being
  // read whole: 65537 bytes arrive and Parse refuses them, while exactly 65536 pass.
  std::string text(kMaxFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  try {
    return Parse(text);
  } catch (const std::invalid_argument& e) {
    // Parse knows only the member at fault, so the file's path is put in front here.
    throw std::invalid_argument(file.string() + ": " + e.what());
  }
}

}  // namespace hs
