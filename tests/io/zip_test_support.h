// Callbacks that record what ZipUtility reports, and archive inspection helpers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/zip_utility.h"
#include "platform/archive/zip.h"
#include "support/files.h"

namespace hs::testing_io {

struct RecordingZip : ZipUtility::ZipCallback {
  std::vector<std::string> pre, post;
  std::vector<bool> finished;
  std::function<bool(ZipUtility::ZipEntry&)> veto;
  bool OnPreZip(ZipUtility::ZipEntry& e) override {
    pre.push_back(e.Name);
    return veto ? veto(e) : true;
  }
  void OnPostZip(ZipUtility::ZipEntry& e) override { post.push_back(e.Name); }
  void OnFinished(bool r) override { finished.push_back(r); }
};

struct RecordingUnzip : ZipUtility::UnzipCallback {
  std::vector<std::string> pre, post;
  std::vector<bool> finished;
  std::vector<std::thread::id> threads;
  std::function<bool(ZipUtility::ZipEntry&)> veto;
  bool makeFolders = false;
  bool MakesMissingFolders() const override { return makeFolders; }
  bool OnPreUnzip(ZipUtility::ZipEntry& e) override {
    pre.push_back(e.Name);
    threads.push_back(std::this_thread::get_id());
    return veto ? veto(e) : true;
  }
  void OnPostUnzip(ZipUtility::ZipEntry& e) override {
    post.push_back(e.Name);
    threads.push_back(std::this_thread::get_id());
  }
  void OnFinished(bool r) override {
    finished.push_back(r);
    threads.push_back(std::this_thread::get_id());
  }
};

// Every entry of an archive file, folders included, in archive order.
inline std::vector<zip::ZipEntry> Entries(const std::string& path,
                                          const std::string& password = "") {
  zip::ZipReader reader(zip::OpenFileStream(path), password);
  std::vector<zip::ZipEntry> out;
  while (auto e = reader.GetNextEntry()) out.push_back(*e);
  return out;
}

// A stream that cannot seek, as a network stream would be.
class ForwardOnly : public zip::InputStream {
 public:
  explicit ForwardOnly(std::vector<uint8_t> b) : inner_(zip::MemoryStream(std::move(b))) {}
  size_t Read(void* buf, size_t n) override { return inner_->Read(buf, std::min<size_t>(n, 100)); }
  void Close() override { inner_->Close(); }
  bool IsClosed() const override { return inner_->IsClosed(); }

 private:
  std::shared_ptr<zip::InputStream> inner_;
};

// Writes an archive at `path`: a small "first.txt", then `name` holding `size` zeros, which deflate
// squeezes about a thousandfold. With `lieAbout` every record of that member claims it holds only
// that many bytes, as a zip bomb's would.
inline void WriteBomb(const std::string& path, const std::string& name, int64_t size,
                      std::optional<uint32_t> lieAbout = std::nullopt) {
  {
    zip::ZipWriter w(path);
    w.SetLevel(6);
    auto now = std::chrono::system_clock::now();
    w.PutNextEntry({"first.txt", 5, now});
    w.Write("first", 5);
    w.PutNextEntry({name, size, now});
    std::vector<uint8_t> zeros(1 << 20);
    for (int64_t left = size; left > 0; left -= static_cast<int64_t>(zeros.size()))
      w.Write(zeros.data(), static_cast<size_t>(std::min<int64_t>(left, zeros.size())));
    w.Finish();
    w.Close();
  }
  if (!lieAbout) return;
  // The bomb's records are the last of their kinds: its local header, its data descriptor and its
  // central directory record, with the uncompressed size 22, 12 and 24 bytes in.
  std::string bytes = hs::testing::ReadFile(path);
  for (auto [signature, offset] :
       {std::pair{"PK\x03\x04", 22}, {"PK\x07\x08", 12}, {"PK\x01\x02", 24}}) {
    size_t at = bytes.rfind(std::string(signature, 4));
    if (at == std::string::npos) throw std::runtime_error("no zip record to patch");
    for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>(*lieAbout >> (8 * i));
  }
  hs::testing::WriteFile(path, bytes);
}

inline std::vector<std::string> Names(const std::vector<zip::ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name);
  return out;
}

}  // namespace hs::testing_io
