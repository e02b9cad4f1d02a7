/*
 * Keeps one status line on a terminal, joined from the texts of the work under way and redrawn in
 * place. Set changes the texts and redraws; BeforeLine erases the line and keeps the mutex locked
 * until AfterLine has drawn it again, so the two must be called as a pair on the same thread. The
 * output function runs with the mutex held and must not call back into Set, BeforeLine or End.
 */
#include "app/terminal_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace hs {

namespace {

// Back to the start of the line and erase it.
constexpr std::string_view kClear = "\r\x1b[K";

// Columns a code point takes: the wide East Asian ranges take two.
size_t Columns(uint32_t c) {
  bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
              (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
              (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
              (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// As much of UTF-8 text as fits in `columns`, cut between characters.
std::string Fit(const std::string& text, size_t columns) {
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // Keeps the payload bits of the lead byte: for 0xE4 the length is 3, the mask 0x0F and the
    // result 4.
    uint32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    used += Columns(c);
    // `i` is still the start of the character that did not fit, so the cut leaves it out whole.
    if (used > columns) return text.substr(0, i);
    i += length;
  }
  return text;
}

}  // namespace

// At least 2, so that `width_ - 1` leaves one column and cannot wrap around below zero.
TerminalStatus::TerminalStatus(std::function<void(std::string_view)> out, size_t width)
    : out_(std::move(out)), width_(std::max<size_t>(width, 2)) {}

size_t TerminalStatus::StdoutWidth() {
  if (!::isatty(STDOUT_FILENO)) return 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void TerminalStatus::Set(const std::string& key, const std::string& text, bool final) {
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(lines_.begin(), lines_.end(), [&](const auto& l) { return l.first == key; });
  if (final) {
    if (it != lines_.end()) lines_.erase(it);
    // The status line goes first, so the finished text takes its place; Draw then puts the
    // remaining work on the line below.
    Clear();
    out_(Fit(text, width_ - 1) + "\n");
  } else if (it != lines_.end()) {
    it->second = text;
  } else {
    lines_.emplace_back(key, text);
  }
  Draw();
}

void TerminalStatus::BeforeLine() {
  mutex_.lock();
  Clear();
}

void TerminalStatus::AfterLine() {
  Draw();
  mutex_.unlock();
}

void TerminalStatus::End() {
  std::lock_guard lock(mutex_);
  if (drawn_) out_("\n");
  drawn_ = false;
  lines_.clear();
}

void TerminalStatus::Clear() {
  if (!drawn_) return;
  out_(kClear);
  drawn_ = false;
}

void TerminalStatus::Draw() {
  if (lines_.empty()) {
    Clear();
    return;
  }
  std::string text;
  for (const auto& [key, line] : lines_) text += (text.empty() ? "" : " | ") + line;
  // One column short of the width, so the line never wraps.
  out_(std::string(kClear) + Fit(text, width_ - 1));
  drawn_ = true;
}

}  // namespace hs
