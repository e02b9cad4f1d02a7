// The runtime's record of one file. A least type for now: the file utilities fill it in later.
#pragma once

#include <cstdint>
#include <string>

namespace hs {

struct FileInfo {
  std::string FullName;  // the path, "/"-separated
  std::string Name;      // the file name with its extension
  int64_t Length = 0;    // bytes
};

}  // namespace hs
