// The stand-in native SDK component's script: how each operation answers (success, failure,
// cancel, silence; after which delay; how many times) and the values it answers with. The
// development backend and the Java stand-in read the same file format (docs/architecture.md).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace hs {

// The class, its static fields, the scene object and the operations its messages go to.
inline constexpr std::string_view kSdkClassName = "com.vorta.sdks.SdkManager";
inline constexpr std::string_view kSdkMessageObject = "SdkManager";
inline constexpr std::string_view kSdkEventMethod = "OnEventMsg";
inline constexpr std::string_view kSdkFailMethod = "OnFailEventMsg";

struct SdkAnswer {
  enum class Kind { Success, Failure, Cancel, Silence };
  Kind kind = Kind::Success;
  int code = -1;                   // of a failure
  std::string message = "failed";  // of a failure
  int delayMs = -1;                // -1: the scenario's delay
  int times = 1;                   // 2 or more: duplicate answers
};

struct SdkScenario {
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;
  static constexpr int kMaxDelayMs = 10 * 60 * 1000;
  static constexpr int kMaxTimes = 10;
  static constexpr std::size_t kMaxTextBytes = 4096;

  int delayMs = 100;
  // The login success's "extend".
  std::string name = "Test Player";
  std::string openId = "test-open-id";
  std::string accessToken = "test-access-token";
  // The tools' results.
  bool isCN = true;
  bool joinQQGroup = true;
  std::string sha1 = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33";
  std::map<std::string, std::string, std::less<>> metaData;
  // By operation name ("login", "payByProduct", "showVideo", ...); absent ones succeed.
  std::map<std::string, SdkAnswer, std::less<>> operations;

  const SdkAnswer& AnswerOf(std::string_view operation) const;
  int DelayOf(const SdkAnswer& answer) const {
    return answer.delayMs < 0 ? delayMs : answer.delayMs;
  }

  // Throws std::invalid_argument naming the member at fault.
  static SdkScenario Parse(std::string_view json);
  // Reads and parses a file of at most kMaxFileBytes; throws std::invalid_argument.
  static SdkScenario Load(const std::filesystem::path& file);
};

}  // namespace hs
