/*
 * Starts a private X server, searches and reads its windows over Xlib, and runs child processes,
 * with the waits for child processes bounded by a steady-clock deadline. A test calls
 * XvfbServer::Start first, passes the display string to an XClient and to the environment of a
 * ChildProcess, and waits for the window by title before it asks for geometry, pixels or a close.
 * Child exits are collected through WaitStatus, which reaps the process, so a pid is finished with
 * once a status came back. FindNamed replaces Xlib's error handler, which is one per process and
 * not per connection, for the length of its walk.
 */
#include "support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

// The ChildProcess constructor reads the inherited environment from here; POSIX leaves it to the
// program to declare this variable.
extern char** environ;

namespace hs::testing {

namespace {

using Clock = std::chrono::steady_clock;

Display* D(void* p) {
  return static_cast<Display*>(p);
}

// Waits for `pid` up to `timeout`; the exit status, or none while it runs.
std::optional<int> WaitStatus(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // waitpid gives 0 while the child runs and reaps it on a match, so a status can be fetched
    // only once per pid. The check comes before the deadline test, so a timeout of zero still
    // polls once.
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// SIGTERM lets the process tidy up; SIGKILL cannot be caught, and the second wait then removes the
// zombie. The pid must not have been reaped yet, because the system may give a reaped number to
// another process.
void Stop(pid_t pid, std::chrono::milliseconds patience) {
  kill(pid, SIGTERM);
  if (WaitStatus(pid, patience)) return;
  kill(pid, SIGKILL);
  WaitStatus(pid, std::chrono::seconds(5));
}

// Falls back from _NET_WM_NAME to the older WM_NAME, and returns none when neither can be read.
std::optional<std::string> NameOf(Display* d, Window w) {
  // SDL sets both; the EWMH name is UTF-8.
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length 1024 counts 32-bit units, so up to 4096 bytes of the name are read. Xlib also
  // reports Success for a property that does not exist, hence the separate test of `data`.
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    std::string name(reinterpret_cast<char*>(data), count);
    XFree(data);
    return name;
  }
  char* plain = nullptr;
  if (XFetchName(d, w, &plain) && plain) {
    std::string name(plain);
    XFree(plain);
    return name;
  }
  return std::nullopt;
}

// Xlib ignores the value returned here; the walk notices a vanished window by the status of the
// query itself.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The windows under `root` whose name is `title`, depth first, at most 16 levels down. Windows
// come and go while the tree is walked: one that vanished between its listing and a query of it is
// an X error, which Xlib's own handler answers by ending the process.
std::vector<Window> FindNamed(Display* d, Window root, const std::string& title) {
  // Errors of requests sent earlier arrive during this sync, while the previous handler is still
  // in place, so the walk does not swallow them.
  XSync(d, False);
  auto* previous = XSetErrorHandler(IgnoreXError);
  struct Restore {
    Display* d;
    decltype(previous) handler;
    ~Restore() {
      // Errors caused by the walk must arrive before the old handler returns, or they would reach
      // it later. The destructor does this on every way out, an exception included.
      XSync(d, False);
      XSetErrorHandler(handler);
    }
  } restore{d, previous};
  std::vector<Window> found;
  std::vector<std::pair<Window, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [w, depth] = stack.back();
    stack.pop_back();
    if (NameOf(d, w) == title) found.push_back(w);
    // A window at depth 16 has had its name compared already; only its children are left out.
    if (depth >= 16) continue;
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // A zero status means that the window went away after it was listed; the walk carries on with
    // the rest of the stack.
    if (!XQueryTree(d, w, &rootOut, &parent, &children, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) stack.push_back({children[i], depth + 1});
    if (children) XFree(children);
  }
  return found;
}

// The number of zero bits below the mask: 0xff0000 gives 16, 0x00ff00 gives 8, 0xff gives 0. A
// mask of 0 gives 0; without the first test it would loop forever.
int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // For "/a:/b" the pieces start at 0 and 3; the last has no colon, so `colon` becomes the length
  // 5 and `at` becomes 6, which ends the loop. Empty pieces are skipped.
  for (size_t at = 0; at <= dirs.size();) {
    size_t colon = std::min(dirs.find(':', at), dirs.size());
    std::string dir = dirs.substr(at, colon - at);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

std::unique_ptr<XvfbServer> XvfbServer::Start(std::string& why) {
  if (!OnPath("Xvfb")) {
    why = "Xvfb is not installed (Debian package xvfb): the window tests need it";
    return nullptr;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  // The write end stays open across exec under the same number, so Xvfb can be told it as text.
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  // The array points into `fd` and `screen`, which must live until exec. It is built before the
  // fork, so the child allocates nothing. With -noreset the server keeps its state when the last
  // client disconnects.
  std::vector<const char*> argv{"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                                screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    // _exit skips the parent's exit handlers and copied stdio buffers; 127 is the shell's code for
    // a command that was not found.
    _exit(127);
  }
  // With its own write end open, the parent would never see end-of-file when Xvfb dies early and
  // would wait the full 10 s.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    why = std::string("fork: ") + std::strerror(errno);
    return nullptr;
  }
  // Xvfb writes the display number and a line break once it takes connections.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // At least 1 ms is passed, because a negative timeout makes poll wait without end. A timeout
    // or an interrupted call goes back to the loop condition, which alone decides when to give up.
    if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // Nothing but digits may follow the colon of a display name: "99\n" is trimmed to "99" and
  // becomes ":99". Any other outcome ends and reaps the child before returning null.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    Stop(pid, std::chrono::seconds(2));
    why = "Xvfb did not start within 10 s";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() {
  Stop(pid_, std::chrono::seconds(5));
}

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // Throwing from the constructor means that the destructor does not run, so XCloseDisplay gets no
  // null display.
  if (!display_) throw std::runtime_error("cannot connect to the X server " + display);
}

XClient::~XClient() {
  XCloseDisplay(D(display_));
}

std::optional<XClient::WindowId> XClient::WaitForWindow(const std::string& title,
                                                        std::chrono::milliseconds timeout) {
  Display* d = D(display_);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (Window w : FindNamed(d, DefaultRootWindow(d), title)) {
      XWindowAttributes a{};
      // IsViewable needs the window and all its ancestors mapped; one that is named but not yet
      // mapped is looked at again 20 ms later.
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool XClient::HasWindow(const std::string& title) {
  Display* d = D(display_);
  return !FindNamed(d, DefaultRootWindow(d), title).empty();
}

XClient::Geometry XClient::GeometryOf(WindowId window) {
  Display* d = D(display_);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a)) throw std::runtime_error("no such window");
  int x = 0, y = 0;
  Window child = 0;
  // The x and y in the attributes are relative to the parent, which need not be the root, so the
  // window's own origin (0, 0) is translated to root coordinates.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

bool XClient::TakesDeleteWindow(WindowId window) {
  Display* d = D(display_);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Atom* protocols = nullptr;
  int n = 0;
  bool takes = false;
  // A window without the WM_PROTOCOLS property gives zero here, and there is then no list to free.
  if (XGetWMProtocols(d, window, &protocols, &n)) {
    for (int i = 0; i < n; ++i) takes = takes || protocols[i] == del;
    XFree(protocols);
  }
  return takes;
}

void XClient::SendClose(WindowId window) {
  Display* d = D(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whatever events
  // it selected. The sync after it waits for the X server, not for the program to react.
  XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
}

// Reads the root window, so the result holds whatever lies on top in that area. The area must lie
// inside the screen, or XGetImage raises an X error.
std::vector<uint32_t> XClient::Capture(const Geometry& area) {
  Display* d = D(display_);
  XImage* image =
      XGetImage(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed");
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
  const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask),
            bs = ShiftOf(image->blue_mask);
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      // Each channel is masked and moved down to bit 0: with a red mask of 0xff0000, the pixel
      // 0x123456 gives 0x12.
      uint32_t r = static_cast<uint32_t>((p & image->red_mask) >> rs) & 0xff;
      uint32_t g = static_cast<uint32_t>((p & image->green_mask) >> gs) & 0xff;
      uint32_t b = static_cast<uint32_t>((p & image->blue_mask) >> bs) & 0xff;
      pixels.push_back(r << 16 | g << 8 | b);
    }
  XDestroyImage(image);
  return pixels;
}

// Channels are compared one at a time: with a tolerance of 2, 0x102030 is near 0x122030 but not
// near 0x132030.
bool NearColour(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    int ca = static_cast<int>((a >> shift) & 0xff), cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& setEnv,
                           const std::vector<std::string>& unsetEnv,
                           const std::filesystem::path& out, const std::filesystem::path& err) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : unsetEnv) drop = drop || name == u;
    // Inherited entries for names in `setEnv` are dropped too, so the child sees one value per
    // name and not the old one beside the new.
    for (const auto& s : setEnv) drop = drop || name == s.substr(0, s.find('='));
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), setEnv.begin(), setEnv.end());
  std::vector<char*> envp, args;
  // Pointers are taken only when `env` is complete, since a later push_back could move the strings
  // they point into.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string outPath = out.string(), errPath = err.string();
  pid_ = fork();
  if (pid_ == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // execve does not search the PATH, so argv[0] must be a path to the program, and `argv` must
    // not be empty.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
}

ChildProcess::~ChildProcess() {
  // A stored code means that the child was reaped and its pid may belong to another process by
  // now, so it gets no signal.
  if (!code_) Stop(pid_, std::chrono::seconds(2));
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // The first result is kept because a reaped child cannot be waited for again.
  if (code_) return code_;
  if (auto status = WaitStatus(pid_, timeout))
    code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return code_;
}

std::optional<int> ClickAt(const std::string& display, int x, int y,
                           const std::filesystem::path& log) {
  // /usr/bin/env does the PATH search that execve leaves out. If the tool is still running after
  // the wait, the destructor of `click` ends it.
  ChildProcess click(
      {"/usr/bin/env", "xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
      {"DISPLAY=" + display}, {}, log, log);
  return click.Wait(std::chrono::seconds(10));
}

}  // namespace hs::testing
