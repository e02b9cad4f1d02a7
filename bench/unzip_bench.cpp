// Extraction of many small members against the unzip tool: 5,000 members of 2 KiB in 50 folders
// (folder entries first, as `hotshell pack` and ZipUtility.Zip write them), extracted into a fresh
// folder by UnzipFile and by `unzip -o -q`, in alternation in one process (bench/paired.h). The
// tool's time includes starting its process, as a caller of the tool pays it.
//
//   unzip_bench                     the benchmarks (ratio = hotshell / unzip, lower is better)
//   unzip_bench --generate DIR      writes the archive, DIR/small.zip
//   unzip_bench --once ZIP OUT [--make-folders]
//                                   one extraction of ZIP into OUT, for strace -c and perf
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/zip_utility.h"
#include "paired.h"
#include "platform/core/runtime.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 5000;
constexpr int kFolders = 50;
constexpr size_t kMemberBytes = 2048;

// The hot update's callback asks the extraction to make every member's folders.
class MakingFolders : public hs::ZipUtility::UnzipCallback {
 public:
  bool MakesMissingFolders() const override { return true; }
};

fs::path gData;
fs::path gArchive;

fs::path Archive() {
  return gArchive;
}

void Generate() {
  std::mt19937 rng(5);
  fs::path src = gData / "src" / "small";
  for (int i = 0; i < kMembers; ++i) {
    fs::path folder = src / ("f" + std::to_string(i % kFolders));
    fs::create_directories(folder);
    std::string bytes(kMemberBytes, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
  }
  if (!hs::ZipUtility::Zip(std::vector<std::string>{src.string()}, Archive().string())) {
    std::fprintf(stderr, "unzip_bench: cannot make the archive\n");
    std::exit(1);
  }
  fs::remove_all(gData / "src");
}

bool Ours(const fs::path& out, bool makeFolders) {
  std::shared_ptr<hs::ZipUtility::UnzipCallback> cb;
  if (makeFolders) cb = std::make_shared<MakingFolders>();
  return hs::ZipUtility::UnzipFile(Archive().string(), out.string(), std::nullopt, cb);
}

void Theirs(const fs::path& out) {
  std::string cmd = "unzip -o -q '" + Archive().string() + "' -d '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "unzip_bench: unzip failed\n");
}

hs::RuntimeOptions Quiet() {
  hs::RuntimeOptions o;
  o.captureLog = true;
  return o;
}

void Compare(benchmark::State& state, bool makeFolders) {
  bench::Paired paired(/*millis=*/true);
  fs::path ours = gData / "ours", theirs = gData / "theirs";
  bool ok = true;
  for (auto _ : state) {
    // Each side extracts into a folder that does not exist yet; removing it is not timed.
    fs::remove_all(ours);
    fs::remove_all(theirs);
    paired.Time(
        1, [&] { ok = Ours(ours, makeFolders) && ok; }, [&] { Theirs(theirs); });
  }
  if (!ok) state.SkipWithError("extraction failed");
  fs::remove_all(ours);
  fs::remove_all(theirs);
  paired.Report(state, "hotshell", "unzip", "ms");
}

void BM_SmallMembersAgainstUnzip(benchmark::State& state) {
  Compare(state, false);
}
void BM_SmallMembersMakingFoldersAgainstUnzip(benchmark::State& state) {
  Compare(state, true);
}

BENCHMARK(BM_SmallMembersAgainstUnzip)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_SmallMembersMakingFoldersAgainstUnzip)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  hs::Runtime rt(Quiet());
  if (argc >= 4 && std::strcmp(argv[1], "--once") == 0) {
    gArchive = argv[2];
    return Ours(argv[3], argc >= 5 && std::strcmp(argv[4], "--make-folders") == 0) ? 0 : 1;
  }
  const bool generateOnly = argc == 3 && std::strcmp(argv[1], "--generate") == 0;
  gData = generateOnly
              ? fs::path(argv[2])
              : fs::temp_directory_path() / ("hotshell-unzip-bench-" + std::to_string(::getpid()));
  fs::create_directories(gData);
  gArchive = gData / "small.zip";
  Generate();
  if (generateOnly) return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(gData);
  return 0;
}
