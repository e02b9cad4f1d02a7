// Patches of a file against its previous version (zstd_patch) against the zstd tool's
// `--patch-from`, on one core.
//
//   patch_bench                          Google Benchmark: Apply and Make in memory (no files)
//   patch_bench --apply [options]        Apply against `zstd -d --patch-from`: both read the
//                                        previous file and the patch from disk and write the
//                                        result to disk (ours without fsync, like the tool);
//                                        prints the medians, our read / apply / write parts and the
//                                        median of the per-round ratios
//   patch_bench --make [options]         Make at each level against `zstd -<level> --long=27
//                                        --patch-from`: both read the two files and write the
//                                        patch; prints seconds per file, MiB/s and patch sizes
//
// Options: --size-mib N (previous file, default 40), --rounds R (default 7 for --apply, 3 for
// --make), --level L (the patch --apply applies, made once by Make, default 12), --levels 3,12,19
// (--make), --cpu C (the core both are pinned to, default the last one this process may use),
// --dir D (the files; default a temporary folder, removed afterwards), --text (words instead of
// random bytes).
//
// The previous file is pseudo-random bytes; the next one has 10% of its 4 KiB blocks, chosen at
// random, replaced by other pseudo-random bytes. The runs alternate (ours first in even rounds,
// the tool first in odd ones) after one warm-up of each, so a shared machine's changing speed falls
// on both alike. bench/patch_compare.sh runs both modes.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/file_ops.h"
#include "platform/archive/zstd_patch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fileops = hs::fileops;
namespace zstd_patch = hs::zstd_patch;

constexpr size_t kBlock = 4096;

Bytes RandomBytes(size_t size, uint64_t seed) {
  Bytes out(size);
  std::mt19937_64 rng(seed);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t v = rng();
    std::copy_n(reinterpret_cast<const uint8_t*>(&v), 8, out.data() + i);
  }
  for (; i < size; ++i) out[i] = static_cast<uint8_t>(rng());
  return out;
}

// Text of words drawn at random from a small vocabulary: compresses about as well as scripts and
// tables do, unlike the random bytes, which stand for already compressed bundles.
Bytes TextBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"local ",     "function ",
                                       "end\n",      "return ",
                                       "self.",      "if ",
                                       "then ",      "else ",
                                       "nil",        " = ",
                                       "(",          ")",
                                       ", ",         "\"Assets/UI/",
                                       ".prefab\"",  "Vector3",
                                       "Color32",    "for i = 1, #",
                                       "do\n",       "  ",
                                       "\t",         "--[[ comment ]]",
                                       "true",       "false",
                                       "GameObject", "transform",
                                       "position",   "0.5",
                                       "100",        "255",
                                       "{",          "}",
                                       "[",          "]",
                                       "\n"};
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  Bytes out;
  out.reserve(size + 32);
  std::mt19937_64 rng(seed);
  while (out.size() < size) {
    const char* w = kWords[rng() % kCount];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

using Maker = Bytes (*)(size_t, uint64_t);

// `previous` with a tenth of its whole 4 KiB blocks, at random places, replaced.
Bytes Changed(const Bytes& previous, uint64_t seed, Maker make) {
  Bytes next = previous;
  std::vector<size_t> blocks(previous.size() / kBlock);
  std::iota(blocks.begin(), blocks.end(), size_t{0});
  std::mt19937_64 rng(seed);
  std::shuffle(blocks.begin(), blocks.end(), rng);
  blocks.resize(blocks.size() / 10);
  const Bytes fresh = make(blocks.size() * kBlock, seed + 1);
  for (size_t n = 0; n < blocks.size(); ++n)
    std::copy_n(fresh.data() + n * kBlock, kBlock, next.data() + blocks[n] * kBlock);
  return next;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs a program to its end; throws unless it exits with 0.
void Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost " + args[0]);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    throw std::runtime_error("failed: " + line);
  }
}

void Write(const fs::path& path, const Bytes& data) {
  fileops::ReplaceAtomically(path.string(), data, false);
}
Bytes Read(const fs::path& path) {
  return fileops::ReadAll(path.string(), fileops::Access::Read);
}

void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

struct Options {
  size_t sizeMiB = 40;
  int rounds = 0;
  int level = 12;           // --apply: the patch's level
  std::vector<int> levels;  // --make
  int cpu = -1;
  fs::path dir;
  Maker data = RandomBytes;
};

// Pins this process, and so the tool it starts, to one core.
int PinToOneCore(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("no CPU set");
  if (cpu < 0) {
    for (int c = CPU_SETSIZE - 1; c >= 0 && cpu < 0; --c)
      if (CPU_ISSET(c, &set)) cpu = c;
  }
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0)
    throw std::runtime_error("cannot pin to CPU " + std::to_string(cpu));
  return cpu;
}

// The folder of the files: the given one, kept, or a temporary one, removed at the end.
class WorkDir {
 public:
  explicit WorkDir(fs::path given) : path_(std::move(given)), owned_(path_.empty()) {
    if (owned_)
      path_ = fs::temp_directory_path() / ("hotshell-patch-bench-" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  ~WorkDir() {
    std::error_code ec;
    if (owned_) fs::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
  bool owned_;
};

struct Files {
  Bytes previous, next;
};

Files Prepare(const WorkDir& dir, const Options& o) {
  Files f;
  f.previous = o.data(o.sizeMiB << 20, 1);
  f.next = Changed(f.previous, 2, o.data);
  Write(dir / "old", f.previous);
  Write(dir / "new", f.next);
  return f;
}

// Rounds that alternate which side goes first, so neither always runs on a warmer cache.
template <class Ours, class Tool>
void Interleave(int rounds, Ours&& runOurs, Tool&& runTool, std::vector<double>& ours,
                std::vector<double>& theirs, std::vector<double>& ratio) {
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = runOurs();
      b = runTool();
    } else {
      b = runTool();
      a = runOurs();
    }
    ours.push_back(a);
    theirs.push_back(b);
    ratio.push_back(a / b);
  }
}

int ApplyMode(const Options& o) {
  const int rounds = o.rounds > 0 ? o.rounds : 7;
  const int cpu = PinToOneCore(o.cpu);
  WorkDir dir(o.dir);
  const Files f = Prepare(dir, o);
  const std::string old = (dir / "old").string(), patchPath = (dir / "patch").string();
  Write(patchPath, zstd_patch::Make(f.previous, f.next, o.level));
  const std::vector<std::string> tool = {"zstd",
                                         "-d",
                                         "-q",
                                         "-f",
                                         "--patch-from=" + old,
                                         patchPath,
                                         "-o",
                                         (dir / "out-tool").string()};

  std::vector<double> ours, read, apply, write, theirs, ratio;
  // The buffers are freed inside the timing, as the tool's are; the check of the result is not.
  auto runOurs = [&] {
    Clock::duration checking{};
    const auto t0 = Clock::now();
    {
      const Bytes previous = Read(old);
      const Bytes patch = Read(patchPath);
      const auto t1 = Clock::now();
      const Bytes out = zstd_patch::Apply(previous, patch, f.next.size());
      const auto t2 = Clock::now();
      Write(dir / "out-ours", out);
      const auto t3 = Clock::now();
      Expect(out == f.next, "Apply made another file");
      checking = Clock::now() - t3;
      read.push_back(Seconds(t1 - t0));
      apply.push_back(Seconds(t2 - t1));
      write.push_back(Seconds(t3 - t2));
    }
    return Seconds(Clock::now() - t0 - checking);
  };
  auto runTool = [&] {
    const auto t0 = Clock::now();
    Run(tool);
    const double s = Seconds(Clock::now() - t0);
    Expect(Read(dir / "out-tool") == f.next, "the tool made another file");
    return s;
  };
  runOurs();
  runTool();
  read.clear(), apply.clear(), write.clear();
  Interleave(rounds, runOurs, runTool, ours, theirs, ratio);
  const double patchBytes = static_cast<double>(fs::file_size(patchPath));
  const double mib = static_cast<double>(f.next.size()) / (1 << 20);
  std::printf(
      "apply: %zu MiB file of %s, a level %d patch of %.2f MiB, CPU %d, medians of %d rounds\n",
      o.sizeMiB, o.data == TextBytes ? "text" : "random bytes", o.level, patchBytes / (1 << 20),
      cpu, rounds);
  std::printf("  %-40s %9s %9s\n", "", "seconds", "MiB/s");
  std::printf("  %-40s %9.4f %9.0f\n", "zstd_patch::Apply (read, apply, write)", Median(ours),
              mib / Median(ours));
  std::printf("  %-40s %9.4f\n", "  reading the previous file and patch", Median(read));
  std::printf("  %-40s %9.4f %9.0f\n", "  Apply", Median(apply), mib / Median(apply));
  std::printf("  %-40s %9.4f\n", "  writing the file", Median(write));
  std::printf("  %-40s %9.4f %9.0f\n", "zstd -d --patch-from", Median(theirs),
              mib / Median(theirs));
  std::printf("  %-40s %9.2f\n", "ratio ours / tool (median of rounds)", Median(ratio));
  return 0;
}

int MakeMode(const Options& o) {
  const std::vector<int> levels = o.levels.empty() ? std::vector<int>{3, 12, 19} : o.levels;
  const int rounds = o.rounds > 0 ? o.rounds : 3;
  const int cpu = PinToOneCore(o.cpu);
  WorkDir dir(o.dir);
  const Files f = Prepare(dir, o);
  const std::string old = (dir / "old").string(), next = (dir / "new").string();
  const double mib = static_cast<double>(f.next.size()) / (1 << 20);
  std::printf("make: %zu MiB file of %s, 10%% changed, CPU %d, medians of %d rounds\n", o.sizeMiB,
              o.data == TextBytes ? "text" : "random bytes", cpu, rounds);
  std::printf("  %-6s %10s %10s %8s %8s %6s %12s %12s\n", "level", "ours s", "tool s", "ours",
              "tool", "ratio", "ours bytes", "tool bytes");
  for (int level : levels) {
    const fs::path oursPath = dir / "patch-ours", toolPath = dir / "patch-tool";
    const std::vector<std::string> tool = {"zstd",
                                           "-qq",
                                           "-f",
                                           "-" + std::to_string(level),
                                           "--long=27",
                                           "--patch-from=" + old,
                                           next,
                                           "-o",
                                           toolPath.string()};
    auto runOurs = [&] {
      const auto t0 = Clock::now();
      {
        const Bytes previous = Read(old);
        const Bytes n = Read(next);
        Write(oursPath, zstd_patch::Make(previous, n, level));
      }
      return Seconds(Clock::now() - t0);
    };
    auto runTool = [&] {
      const auto t0 = Clock::now();
      Run(tool);
      return Seconds(Clock::now() - t0);
    };
    std::vector<double> ours, theirs, ratio;
    Interleave(rounds, runOurs, runTool, ours, theirs, ratio);
    // Each patch applies with the other side, so both made the same kind of patch.
    const Bytes toolPatch = Read(toolPath);
    Expect(zstd_patch::Apply(f.previous, toolPatch, f.next.size()) == f.next,
           "the tool's patch does not apply with Apply");
    Run({"zstd", "-d", "-q", "-f", "--patch-from=" + old, oursPath.string(), "-o",
         (dir / "out-tool").string()});
    Expect(Read(dir / "out-tool") == f.next, "our patch does not apply with the tool");
    std::printf("  %-6d %10.3f %10.3f %8.1f %8.1f %6.2f %12ju %12ju\n", level, Median(ours),
                Median(theirs), mib / Median(ours), mib / Median(theirs), Median(ratio),
                static_cast<uintmax_t>(fs::file_size(oursPath)),
                static_cast<uintmax_t>(fs::file_size(toolPath)));
  }
  std::printf("  (ours, tool: MiB of the new file per second)\n");
  return 0;
}

// ---- Google Benchmark: in memory ------------------------------------------------------------

// 8 MiB, made once for all cases.
const Files& MemoryFiles() {
  static const Files f = [] {
    Files m;
    m.previous = RandomBytes(8 << 20, 1);
    m.next = Changed(m.previous, 2, RandomBytes);
    return m;
  }();
  return f;
}

void BM_Apply(benchmark::State& state) {
  const Files& f = MemoryFiles();
  const Bytes patch = zstd_patch::Make(f.previous, f.next, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Bytes out = zstd_patch::Apply(f.previous, patch, f.next.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.next.size()));
}
BENCHMARK(BM_Apply)->Arg(3)->Arg(19)->Unit(benchmark::kMillisecond);

void BM_Make(benchmark::State& state) {
  const Files& f = MemoryFiles();
  size_t size = 0;
  for (auto _ : state) {
    Bytes patch = zstd_patch::Make(f.previous, f.next, static_cast<int>(state.range(0)));
    size = patch.size();
    benchmark::DoNotOptimize(patch.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.next.size()));
  state.counters["patch_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Make)->Arg(3)->Arg(19)->Unit(benchmark::kMillisecond);

int Number(const char* text, const char* what, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high)
    throw std::invalid_argument(std::string(what) + " must be " + std::to_string(low) + " to " +
                                std::to_string(high));
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::string(argv[1]) != "--apply" && std::string(argv[1]) != "--make")) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  try {
    Options o;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--text") {
        o.data = TextBytes;
        continue;
      }
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      const char* v = argv[++i];
      if (a == "--size-mib") {
        o.sizeMiB = static_cast<size_t>(Number(v, "--size-mib", 1, 1024));
      } else if (a == "--rounds") {
        o.rounds = Number(v, "--rounds", 1, 1000);
      } else if (a == "--cpu") {
        o.cpu = Number(v, "--cpu", 0, CPU_SETSIZE - 1);
      } else if (a == "--dir") {
        o.dir = v;
      } else if (a == "--level") {
        o.level = Number(v, "--level", 1, 19);
      } else if (a == "--levels") {
        for (std::string s = v; !s.empty();) {
          const size_t comma = s.find(',');
          o.levels.push_back(Number(s.substr(0, comma).c_str(), "a level", 1, 19));
          s = comma == std::string::npos ? "" : s.substr(comma + 1);
        }
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
    return std::string(argv[1]) == "--apply" ? ApplyMode(o) : MakeMode(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "patch_bench: %s\n", e.what());
    return 1;
  }
}
