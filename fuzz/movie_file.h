#pragma once
// A file's bytes, and a movie file walked by the tests' atom walker
// (tests/support/atom_walker.h), read in one call: the targets load the
// files they check several times an input, and a read a byte at a time
// costs more than the checks themselves.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/atom_walker.h"

namespace kestrix::fuzz {

// Empty when the file cannot be read.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

// Throws as test::MovieFile does for bytes that are no movie.
inline test::MovieFile LoadMovie(const std::string& path) { return test::MovieFile(ReadWholeFile(path)); }

}  // namespace kestrix::fuzz
