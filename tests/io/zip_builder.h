// A small stored-only zip writer for tests that need archives our own writer never makes: raw
// name bytes with or without the UTF-8 flag, absolute and ".." names, link entries, bad CRCs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hs::testing_io {

struct RawEntry {
  std::string name;  // bytes as stored
  std::string data;
  bool utf8Flag = false;
  uint32_t unixMode = 0;  // 0: a regular file, or a folder when the name ends with "/"
  bool badCrc = false;
};

inline uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline std::vector<uint8_t> BuildZip(const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> out, central;
  auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
  };
  auto putStr = [](std::vector<uint8_t>& v, const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
  };
  for (const auto& e : entries) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(e.data) ^ (e.badCrc ? 0x5A5A5A5Au : 0u);
    uint32_t flags = e.utf8Flag ? 0x800 : 0;
    uint32_t mode = e.unixMode;
    if (mode == 0) mode = (!e.name.empty() && e.name.back() == '/') ? 040755 : 0100644;
    auto size = static_cast<uint32_t>(e.data.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, 0);     // stored
    put16(out, 0);     // time
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    putStr(out, e.name);
    putStr(out, e.data);

    put32(central, 0x02014b50);
    put16(central, (3u << 8) | 20u);  // made by Unix
    put16(central, 20);
    put16(central, flags);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, mode << 16);
    put32(central, offset);
    putStr(central, e.name);
  }
  auto cdOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cdOffset);
  put16(out, 0);
  return out;
}

}  // namespace hs::testing_io
