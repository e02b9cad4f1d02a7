// Callbacks that record what ZipUtility reports, and archive inspection helpers.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/zip_utility.h"
#include "platform/zip.h"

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

inline std::vector<std::string> Names(const std::vector<zip::ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name);
  return out;
}

}  // namespace hs::testing_io
