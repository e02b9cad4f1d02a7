// Fuzzes the zip reader and the extraction on top of it: any input may fail, but nothing may crash,
// leak, or be written outside the output folder.
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "io/zip_utility.h"
#include "platform/archive/zip.h"
#include "platform/core/runtime.h"

namespace fs = std::filesystem;

namespace {

// A forward-only view, which takes the member-by-member reading path.
class ForwardOnly : public hs::zip::InputStream {
 public:
  // Owns the bytes through the inner memory stream, so the view stays valid after the caller's
  // vector is gone.
  explicit ForwardOnly(std::vector<uint8_t> b) : inner_(hs::zip::MemoryStream(std::move(b))) {}
  size_t Read(void* buf, size_t n) override { return inner_->Read(buf, n); }
  void Close() override { inner_->Close(); }
  bool IsClosed() const override { return inner_->IsClosed(); }

 private:
  std::shared_ptr<hs::zip::InputStream> inner_;
};

// Holds the runtime and a scratch folder for the whole process. The output folder lies one level
// inside the sandbox, so an entry that climbs out with a single ".." lands where the check after
// extraction can see it.
struct Env {
  std::unique_ptr<hs::Runtime> runtime;
  fs::path sandbox;
  fs::path out;
  Env() {
    std::setlocale(LC_ALL, "C.UTF-8");
    hs::RuntimeOptions o;
    o.captureLog = true;
    o.workerThreads = 1;
    runtime = std::make_unique<hs::Runtime>(o);
    // The process id keeps fuzzers running side by side out of each other's folders.
    sandbox = fs::temp_directory_path() / ("hs-zip-fuzz-" + std::to_string(::getpid()));
    out = sandbox / "out";
    fs::remove_all(sandbox);
    fs::create_directories(out);
  }
  ~Env() {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    fs::remove_all(sandbox, ec);
  }
};

void ReadEverything(std::shared_ptr<hs::zip::InputStream> stream, const char* password) {
  constexpr size_t kBudget = 64u << 20;  // a zip bomb must not take the run down
  try {
    hs::zip::ZipReader reader(std::move(stream), password);
    std::vector<uint8_t> buf(16 * 1024);
    size_t total = 0;
    while (auto e = reader.GetNextEntry()) {
      // A read of 0 ends the entry. The total runs on across entries, so many small ones use up
      // the budget just as one huge one does.
      while (size_t n = reader.Read(buf.data(), buf.size())) {
        total += n;
        if (total > kBudget) return;
      }
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built at the first input and reused by the later ones.
  static Env env;
  std::vector<uint8_t> bytes(data, data + size);
  hs::zip::SetEntryNameCodePage(hs::zip::kCodePageGbk);
  ReadEverything(hs::zip::MemoryStream(bytes), "");
  ReadEverything(std::make_shared<ForwardOnly>(bytes), "pw");

  // Extraction touches the disk, so inputs of 1 MiB or more get only the two in-memory passes.
  if (size < (1u << 20)) {
    try {
      (void)hs::ZipUtility::UnzipFile(std::optional<hs::Bytes>(bytes), env.out.string());
    } catch (const std::exception&) {
    }
    // Runs even after a failed extraction, since files may have been written before the exception.
    for (const auto& e : fs::directory_iterator(env.sandbox)) {
      if (e.path() != env.out) {
        std::fprintf(stderr, "written outside the output folder: %s\n", e.path().c_str());
        std::abort();
      }
    }
    // Empties the folder and the captured log, so the next input starts without leftovers and the
    // log does not grow over the run.
    fs::remove_all(env.out);
    fs::create_directories(env.out);
    env.runtime->log().ClearCapture();
  }
  return 0;
}
