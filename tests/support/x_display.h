// Tests that need a display: an Xvfb server of their own, an Xlib client that finds, reads back and
// closes windows as a window manager would, and child processes waited for with a bound.
// Xlib's headers stay in x_display.cpp: their macros (None, Bool, Status) clash with test code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hs::testing {

// An Xvfb server on a display number it picks itself (-displayfd), 1280x1024, 24 bits, no TCP.
class XvfbServer {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;

  // Starts one within 10 s; null with `why` set when Xvfb is not installed or does not start.
  static std::unique_ptr<XvfbServer> Start(std::string& why);
  ~XvfbServer();  // SIGTERM, then SIGKILL after 5 s
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"

 private:
  XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

// One connection to a display. Each thread uses a client of its own.
class XClient {
 public:
  using WindowId = unsigned long;
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // on the root window
  };

  explicit XClient(const std::string& display);  // throws std::runtime_error
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // A viewable window named `title` anywhere in the tree, waited for up to `timeout`.
  std::optional<WindowId> WaitForWindow(const std::string& title,
                                        std::chrono::milliseconds timeout);
  // Whether a window of that name is in the tree now, viewable or not.
  bool HasWindow(const std::string& title);
  Geometry GeometryOf(WindowId window);
  // Whether the window takes WM_DELETE_WINDOW, as a window manager checks before it sends it.
  bool TakesDeleteWindow(WindowId window);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void SendClose(WindowId window);
  // What the X server shows in `area` of the screen, 0xRRGGBB, top row first.
  std::vector<uint32_t> Capture(const Geometry& area);

 private:
  void* display_;  // Display*
};

// The pixel at (x, y) of a capture of `area`.
inline uint32_t PixelAt(const std::vector<uint32_t>& capture, const XClient::Geometry& area, int x,
                        int y) {
  return capture.at(static_cast<size_t>(y) * static_cast<size_t>(area.width) +
                    static_cast<size_t>(x));
}

// Whether two 0xRRGGBB colours differ by at most `tolerance` in every channel.
bool NearColour(uint32_t a, uint32_t b, int tolerance = 2);

// A child process with some variables set (NAME=VALUE) and some removed (NAME), its standard
// output and error in files, no standard input. Killed if it still runs when destroyed.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
               const std::vector<std::string>& unsetEnv, const std::filesystem::path& out,
               const std::filesystem::path& err);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit code once it exited within `timeout`; -1 when a signal ended it; none while it runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// Whether `program` is an executable on the PATH.
bool OnPath(const std::string& program);

// A person's click of the left button at (x, y) of the screen of `display`, through xdotool (its
// output in `log`): the tool's exit code, none when it did not end within 10 s.
std::optional<int> ClickAt(const std::string& display, int x, int y,
                           const std::filesystem::path& log);

}  // namespace hs::testing
