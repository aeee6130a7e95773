#pragma once
// Seed writing for the fuzz targets: see README.md in this folder.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kestrix::fuzz {

// Writes one seed file when KX_FUZZ_WRITE_SEEDS names a folder.
inline void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("KX_FUZZ_WRITE_SEEDS");
  if (!dir || !*dir) return;
  std::ofstream out(std::string(dir) + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool SeedsWanted() {
  const char* dir = std::getenv("KX_FUZZ_WRITE_SEEDS");
  return dir && *dir;
}

}  // namespace kestrix::fuzz
