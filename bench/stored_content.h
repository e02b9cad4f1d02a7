// Downloaded content as a hot update leaves it: a root folder holding `entries` files (16 bytes
// each, 100 to a folder, named as `hotshell pack` names bundles) and the update manifest of the
// demo's assets version (1.0.0) that lists them, in the data folder `data`.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

inline void MakeStoredContent(const std::filesystem::path& data, int entries) {
  namespace fs = std::filesystem;
  const fs::path root = data / "HotfixResources";
  fs::remove_all(root);
  fs::create_directories(root);
  std::string manifest = "{\"files\":[";
  char name[96];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(name, sizeof name, "bundles/g%03d/asset%06d-%016x.bundle", i / 100, i,
                  static_cast<unsigned>(i) * 2654435761u);
    const fs::path file = root / name;
    if (i % 100 == 0) fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "0123456789abcdef";
    manifest += std::string(i ? "," : "") + "{\"path\":\"" + name +
                "\",\"size\":16,\"md5\":\"4032af8d61035123906e58e067140cc5\"}";
  }
  manifest += "],\"zips\":[]}";
  std::ofstream(root / "Update-1.0.0.json", std::ios::binary) << manifest;
}

}  // namespace bench
