// The stand-in SDK component's scenario reader on any bytes: a scenario within its bounds or an
// invalid_argument, nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/native/sdk_scenario.h"

namespace {

// Exactly kMaxTextBytes bytes still passes; the report carries which instead of the text.
void CheckText(const std::string& s, const char* which) {
  if (s.size() > hs::SdkScenario::kMaxTextBytes) Fault("a text beyond the bound", which);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hs::SdkScenario s;
  try {
    s = hs::SdkScenario::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::invalid_argument&) {
    return 0;
  }
  // Reached only when Parse accepted the input, so a longer one should have ended in
  // invalid_argument above.
  if (size > hs::SdkScenario::kMaxFileBytes) Fault("a file beyond the bound", "read");
  if (s.delayMs < 0 || s.delayMs > hs::SdkScenario::kMaxDelayMs)
    Fault("a delay beyond the bound", std::to_string(s.delayMs));
  CheckText(s.name, "name");
  CheckText(s.openId, "openId");
  CheckText(s.accessToken, "accessToken");
  CheckText(s.sha1, "sha1");
  for (const auto& [key, value] : s.metaData) CheckText(value, key.c_str());
  for (const auto& [op, a] : s.operations) {
    // Compares addresses, not contents: AnswerOf must hand back the very element being visited, so
    // an equal copy would also end the run.
    if (&s.AnswerOf(op) != &a) Fault("an operation's answer is not found", op);
    CheckText(a.message, op.c_str());
    if (a.times < 1 || a.times > hs::SdkScenario::kMaxTimes) Fault("times beyond the bound", op);
    // Asked through DelayOf, so the bound is checked on the delay each operation really gets,
    // besides the scenario's own delayMs.
    int delay = s.DelayOf(a);
    if (delay < 0 || delay > hs::SdkScenario::kMaxDelayMs) Fault("a delay beyond the bound", op);
  }
  return 0;
}
