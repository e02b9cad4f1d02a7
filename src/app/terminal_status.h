// The log's status lines on a terminal: the lines of the work under way share the bottom line,
// rewritten in place; log lines are written above it, and a finished line stays where it is.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hs {

class TerminalStatus {
 public:
  // `out` writes to the terminal the status line is on; `width` is its width in columns.
  TerminalStatus(std::function<void(std::string_view)> out, size_t width);

  // The log's status sink (Log::SetStatusSink).
  void Set(const std::string& key, const std::string& text, bool final);
  // Around every log line written to the terminal: the status line makes room, then comes back.
  void BeforeLine();
  void AfterLine();
  // At the end of the run: a line still drawn (work the quit cut short) stays as it is.
  void End();

  // The width of the terminal on standard output, or none when standard output is no terminal.
  static size_t StdoutWidth();

 private:
  void Clear();  // the mutex held
  void Draw();   // the mutex held

  std::function<void(std::string_view)> out_;
  size_t width_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;  // in the order they began
  bool drawn_ = false;
};

}  // namespace hs
