/*
 * Reads and writes pointer actions as text, one per line: frame, action, x, y and an optional
 * pointer. ParseReplay checks each line on its own and against the lines accepted before it,
 * tracking which pointers are down, and throws the gathered errors together, so a caller gets a
 * complete list or none. ReplayRecorder writes the batches it is given through FormatReplayLine,
 * in a notation the parser accepts, and stops for good at the first failure or at the line limit.
 */
#include "platform/input/input_replay.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/core/log.h"

namespace hs {

namespace {

// Splits at runs of spaces and tabs. The fields are views into the line, so they are valid only as
// long as its text.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of the line would otherwise add an empty field.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// True only when the number fills the whole field, so "12x" fails. With the fixed format "1e3"
// fails too, as reading stops at the e.
template <class T>
bool ParseWhole(std::string_view s, T& value) {
  const char* end = s.data() + s.size();
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>)
    r = std::from_chars(s.data(), end, value, std::chars_format::fixed);
  else
    r = std::from_chars(s.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

// The errors of one file: all are gathered, the first few named.
class Errors {
 public:
  explicit Errors(std::string_view name) : name_(name) {}
  void Add(size_t line, const std::string& what) {
    // Counts errors past the limit as well, so that ThrowIfAny can say how many were not named.
    if (count_++ < kMaxReplayErrorsShown)
      text_ += (text_.empty() ? "" : "; ") + name_ + ":" + std::to_string(line) + ": " + what;
  }
  void ThrowIfAny() const {
    if (count_ == 0) return;
    std::string all = text_;
    if (count_ > kMaxReplayErrorsShown)
      all += "; " + name_ + ": and " + std::to_string(count_ - kMaxReplayErrorsShown) +
             " more bad lines";
    throw ReplayError(all);
  }

 private:
  std::string name_;
  std::string text_;
  size_t count_ = 0;
};

// Without a precision, to_chars writes the shortest text that reads back as the same float, such
// as 0.1. Fixed notation is needed because ParseWhole refuses exponents.
std::string Number(float v) {
  std::array<char, 64> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

}  // namespace

std::vector<PointerAction> ParseReplay(std::string_view text, std::string_view name, int width,
                                       int height) {
  Errors errors(name);
  std::vector<PointerAction> actions;
  // One flag for each pointer id, shifted so that the lowest lands on 0: -3 is at 0, -1 at 2,
  // touch 0 at 3 and touch 9 at 12.
  std::array<bool, kMaxTouchPointers - kMousePointerMiddle> down{};
  int64_t lastFrame = 0;
  size_t inLastFrame = 0;
  size_t lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // For a last line without a newline this passes the end of the text and ends the loop.
    pos = end + 1;
    // Blank and comment lines count too. This limit throws at once instead of joining the gathered
    // errors.
    if (++lineNumber > kMaxReplayLines)
      throw ReplayError(std::string(name) + ": more than " + std::to_string(kMaxReplayLines) +
                        " lines");
    // Accepts files with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Measured before the comment is cut off, so a long comment is refused as well.
    if (line.size() > kMaxReplayLineBytes) {
      errors.Add(lineNumber, "longer than " + std::to_string(kMaxReplayLineBytes) + " bytes");
      continue;
    }
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto f = Fields(line);
    if (f.empty()) continue;
    if (f.size() < 4 || f.size() > 5) {
      errors.Add(lineNumber, "expected FRAME ACTION X Y [POINTER], got " +
                                 std::to_string(f.size()) + " fields");
      continue;
    }
    PointerAction a;
    if (!ParseWhole(f[0], a.frame) || a.frame < 1 || a.frame > kMaxReplayFrame) {
      errors.Add(lineNumber, "frame '" + std::string(f[0]) + "' is not a whole number from 1 to " +
                                 std::to_string(kMaxReplayFrame));
      continue;
    }
    // Equal frames are fine and keep their order in the file. EventSystem::Update stops at the
    // first later frame and so depends on this order.
    if (a.frame < lastFrame) {
      errors.Add(lineNumber, "frame " + std::to_string(a.frame) + " comes after frame " +
                                 std::to_string(lastFrame) + " (frames must not go back)");
      continue;
    }
    if (f[1] == "down")
      a.kind = PointerActionKind::Down;
    else if (f[1] == "move")
      a.kind = PointerActionKind::Move;
    else if (f[1] == "up")
      a.kind = PointerActionKind::Up;
    else {
      errors.Add(lineNumber, "unknown action '" + std::string(f[1]) + "' (down, move or up)");
      continue;
    }
    float x = 0, y = 0;
    // from_chars also reads "inf" and "nan", which is why finiteness is checked separately.
    if (!ParseWhole(f[2], x) || !ParseWhole(f[3], y) || !std::isfinite(x) || !std::isfinite(y)) {
      errors.Add(lineNumber, "X and Y must be decimal numbers, got '" + std::string(f[2]) + "' '" +
                                 std::string(f[3]) + "'");
      continue;
    }
    // The far edges are included: on a screen 1280 wide, x = 1280 passes.
    if (x < 0 || y < 0 || x > static_cast<float>(width) || y > static_cast<float>(height)) {
      errors.Add(lineNumber, "point (" + std::string(f[2]) + ", " + std::string(f[3]) +
                                 ") is outside the screen of " + std::to_string(width) + "x" +
                                 std::to_string(height) + " pixels");
      continue;
    }
    a.position = {x, y};
    if (f.size() == 5 && (!ParseWhole(f[4], a.pointerId) || !IsValidPointerId(a.pointerId))) {
      errors.Add(lineNumber, "pointer '" + std::string(f[4]) +
                                 "' is not -1, -2, -3 (mouse buttons) or 0 to 9 (touches)");
      continue;
    }
    // The id was checked above, which keeps this index inside the array.
    bool& isDown = down[static_cast<size_t>(a.pointerId - kMousePointerMiddle)];
    const std::string pointer = "pointer " + std::to_string(a.pointerId);
    if (a.kind == PointerActionKind::Down && isDown) {
      errors.Add(lineNumber, pointer + " is down already");
      continue;
    }
    if (a.kind == PointerActionKind::Up && !isDown) {
      errors.Add(lineNumber, pointer + " is not down");
      continue;
    }
    // The mouse may move without being pressed, but a touch exists only while it is down.
    if (a.kind == PointerActionKind::Move && a.pointerId >= 0 && !isDown) {
      errors.Add(lineNumber, pointer + " is a touch that is not down, so it cannot move");
      continue;
    }
    // Frames 5, 5, 6 count 1, 2, 1. lastFrame starts at 0, below the lowest valid frame, so the
    // first action starts a new count.
    inLastFrame = a.frame == lastFrame ? inLastFrame + 1 : 1;
    if (inLastFrame > kMaxReplayActionsPerFrame) {
      errors.Add(lineNumber, "more than " + std::to_string(kMaxReplayActionsPerFrame) +
                                 " actions in frame " + std::to_string(a.frame));
      continue;
    }
    // State changes only once a line has passed each check, so a refused line does not affect how
    // later ones are judged.
    if (a.kind != PointerActionKind::Move) isDown = a.kind == PointerActionKind::Down;
    lastFrame = a.frame;
    actions.push_back(a);
  }
  errors.ThrowIfAny();
  return actions;
}

std::vector<PointerAction> ReadReplayFile(const std::filesystem::path& file, int width,
                                          int height) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw ReplayError(file.string() + ": cannot read the file: " + ec.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxReplayBytes)
    throw ReplayError(file.string() + ": larger than " + std::to_string(kMaxReplayBytes) +
                      " bytes");
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  // Also fails when the file could not be opened or has become shorter since it was measured.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    throw ReplayError(file.string() + ": cannot read the file");
  return ParseReplay(text, file.string(), width, height);
}

std::string FormatReplayLine(const PointerAction& a) {
  return std::to_string(a.frame) + " " + PointerActionName(a.kind) + " " + Number(a.position.x) +
         " " + Number(a.position.y) + " " + std::to_string(a.pointerId);
}

ReplayRecorder::ReplayRecorder(const std::filesystem::path& file) : path_(file) {
  // Truncates an existing file; binary mode keeps the line ends as written.
  file_ = std::fopen(file.c_str(), "wb");
  if (!file_)
    throw std::runtime_error(file.string() +
                             ": cannot write the file: " + std::generic_category().message(errno));
  // The parser drops everything from the # on, so the header does not disturb a replay.
  std::fputs("# hotshell pointer replay: FRAME ACTION X Y POINTER (docs/input.md)\n", file_);
  std::fflush(file_);
}

ReplayRecorder::~ReplayRecorder() {
  if (file_) std::fclose(file_);
}

void ReplayRecorder::Write(const std::vector<PointerAction>& actions) {
  if (!file_ || failed_ || actions.empty()) return;
  for (const auto& a : actions) {
    // The header takes a line of the reader's bound.
    if (written_ + 1 >= kMaxReplayLines) {
      // With a limit of N lines, N - 1 actions fit beside the header.
      failed_ = true;
      Log::LogWarning(path_.string() + ": the recording stops at " +
                      std::to_string(kMaxReplayLines) + " lines, the most a replay file holds");
      // Leaves the loop but not the method, so lines written before the limit are still flushed.
      break;
    }
    const std::string line = FormatReplayLine(a) + "\n";
    if (std::fputs(line.c_str(), file_) < 0) {
      failed_ = true;
      Log::LogError(path_.string() + ": the recording stopped: cannot write the file");
      return;
    }
    ++written_;
  }
  // Each frame's actions reach the file, so a run that is killed keeps what was played.
  if (std::fflush(file_) != 0 && !failed_) {
    failed_ = true;
    Log::LogError(path_.string() + ": the recording stopped: cannot write the file");
  }
}

}  // namespace hs
