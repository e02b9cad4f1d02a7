/*
 * Routes each message to a replaceable sink and, while a capture runs, keeps a copy in memory. One
 * mutex guards the sinks, the flags and the captured entries; a sink is copied out under it and
 * called after it is released. The static helpers use the current Runtime's log and fall back to
 * the default sink when there is none.
 */
#include "platform/core/log.h"

#include <cstdio>

#include "platform/core/runtime.h"

namespace hs {

namespace {
void DefaultSink(LogLevel level, std::string_view m) {
  FILE* out = level == LogLevel::Info ? stdout : stderr;
  std::fwrite(m.data(), 1, m.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}
}  // namespace

Log::Log() : sink_(DefaultSink) {}

void Log::Write(LogLevel level, std::string_view message) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    if (capturing_) captured_.push_back({level, std::string(message)});
    if (capturing_ && quiet_) return;
    // Copied so that the call below runs unlocked: a sink that logs again would otherwise block on
    // this non-recursive mutex. Two threads may therefore be inside the sink at once.
    sink = sink_;
  }
  if (sink) sink(level, message);
}

void Log::SetSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void Log::SetStatusSink(StatusSink sink) {
  std::lock_guard lock(mutex_);
  statusSink_ = std::move(sink);
}

bool Log::showsStatus() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(statusSink_);
}

void Log::Status(const std::string& key, const std::string& text, bool final) {
  StatusSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = statusSink_;
  }
  if (sink) sink(key, text, final);
}

// Entries of an earlier capture stay until ClearCapture, which in turn leaves capturing on.
void Log::StartCapture(bool quiet) {
  std::lock_guard lock(mutex_);
  capturing_ = true;
  quiet_ = quiet;
}

std::vector<LogEntry> Log::Captured() const {
  std::lock_guard lock(mutex_);
  return captured_;
}

std::vector<std::string> Log::Captured(LogLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : captured_)
    if (e.level == level) out.push_back(e.message);
  return out;
}

void Log::ClearCapture() {
  std::lock_guard lock(mutex_);
  captured_.clear();
}

void Log::LogInfo(std::string_view m) {
  if (auto* rt = Runtime::TryCurrent())
    rt->log().Info(m);
  else
    DefaultSink(LogLevel::Info, m);
}
void Log::LogWarning(std::string_view m) {
  if (auto* rt = Runtime::TryCurrent())
    rt->log().Warning(m);
  else
    DefaultSink(LogLevel::Warning, m);
}
void Log::LogError(std::string_view m) {
  if (auto* rt = Runtime::TryCurrent())
    rt->log().Error(m);
  else
    DefaultSink(LogLevel::Error, m);
}

}  // namespace hs
