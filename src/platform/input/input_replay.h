// Replay files: pointer actions by frame, read before a run starts and written while a person
// plays (docs/input.md gives the format).
//
//   # FRAME ACTION X Y [POINTER]
//   12 down 270 540
//   15 move 280.5 560 -1
//   16 up 280.5 560
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/pointer_source.h"

namespace hs {

// Bounds of a replay file; a file past one is refused whole.
inline constexpr uintmax_t kMaxReplayBytes = 8u << 20;
inline constexpr size_t kMaxReplayLines = 100000;
inline constexpr size_t kMaxReplayLineBytes = 256;
inline constexpr size_t kMaxReplayActionsPerFrame = 1000;
inline constexpr int64_t kMaxReplayFrame = int64_t{1} << 40;
// At most this many bad lines are named in one error.
inline constexpr size_t kMaxReplayErrorsShown = 20;

// A refused replay: each bad line of the file as "FILE:LINE: what", joined by "; ", then how many
// more.
class ReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The actions of a replay text, checked against a screen of `width` x `height` pixels; throws
// ReplayError naming every bad line (up to kMaxReplayErrorsShown).
std::vector<PointerAction> ParseReplay(std::string_view text, std::string_view name, int width,
                                       int height);
// The same for a file, whose size is checked before it is read.
std::vector<PointerAction> ReadReplayFile(const std::filesystem::path& file, int width, int height);
// One line of the format, without its line end; X and Y in the shortest form that reads back
// exactly.
std::string FormatReplayLine(const PointerAction& action);

// Writes actions to a replay file as they are drained. Stops, with one warning, at
// kMaxReplayLines actions, so the file stays readable.
class ReplayRecorder {
 public:
  // Throws std::runtime_error when the file cannot be made.
  explicit ReplayRecorder(const std::filesystem::path& file);
  ~ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  void Write(const std::vector<PointerAction>& actions);

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  size_t written_ = 0;
  bool failed_ = false;
};

}  // namespace hs
