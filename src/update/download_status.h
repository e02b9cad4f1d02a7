// The state of one download batch, shared between the running routine and whoever watches it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/update_manifest.h"

namespace hs {

// An entry to be made from its earlier version in the root folder and a patch.
struct PatchPlan {
  PatchInfo info;
  std::string oldFile;       // full path
  int64_t countedBytes = 0;  // what TotalBytes counts for the patch
};

struct DownloadStatus {
  std::vector<DownAssetsInfo> DownloadList;
  // By entry path: the entries whose patch is fetched instead (TotalBytes counts the patch).
  std::map<std::string, PatchPlan> Patches;
  bool IsDone = false;
  bool IsNetworkError = false;
  std::string Error;
  int32_t TotalFiles = 0;
  int32_t DownloadedFiles = 0;
  int64_t TotalBytes = 0;
  int64_t RecordDownloadedBytes = 0;
  int64_t TempDownloadedBytes = 0;
  int64_t DownloadSpeed = 0;

  int64_t DownloadedBytes() const { return RecordDownloadedBytes + TempDownloadedBytes; }
  double Progress() const {
    return static_cast<double>(RecordDownloadedBytes + TempDownloadedBytes) /
           static_cast<double>(TotalBytes);
  }
  double Precent() const {
    return static_cast<double>(DownloadedFiles) / static_cast<double>(TotalFiles);
  }
};

}  // namespace hs
