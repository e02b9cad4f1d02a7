// The engine log: info, warning and error, one line per message, with a capture for tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hs {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
  LogLevel level;
  std::string message;
};

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  // The default sink writes info to standard output, warnings and errors to standard error.
  Log();

  void Write(LogLevel level, std::string_view message);
  void Info(std::string_view m) { Write(LogLevel::Info, m); }
  void Warning(std::string_view m) { Write(LogLevel::Warning, m); }
  void Error(std::string_view m) { Write(LogLevel::Error, m); }

  void SetSink(Sink sink);

  // Status lines: one line per key that long work (a download batch, an extraction) updates as it
  // goes, drawn by the status sink when one is set (the command line sets one on a terminal);
  // nothing happens without one. `final` ends the key's line: it is drawn once more and stays.
  using StatusSink =
      std::function<void(const std::string& key, const std::string& text, bool final)>;
  void SetStatusSink(StatusSink sink);
  bool showsStatus() const;
  void Status(const std::string& key, const std::string& text, bool final = false);
  // Keeps every message in memory (and still writes it to the sink unless quiet).
  void StartCapture(bool quiet = true);
  std::vector<LogEntry> Captured() const;
  std::vector<std::string> Captured(LogLevel level) const;
  void ClearCapture();

  // Process-wide helpers that write to the current Runtime's log (or standard error without one).
  static void LogInfo(std::string_view m);
  static void LogWarning(std::string_view m);
  static void LogError(std::string_view m);

 private:
  mutable std::mutex mutex_;
  Sink sink_;
  StatusSink statusSink_;
  bool capturing_ = false;
  bool quiet_ = false;
  std::vector<LogEntry> captured_;
};

}  // namespace hs
