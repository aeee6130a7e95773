#pragma once
// The clip an input of the clip and trim targets stands for. An input whose
// first byte is 2, 3 or 4 is a multi-card recording of that many files: the
// byte, then the sizes of all files but the last as little-endian u32, then
// the files back to back. Any other input is one file (a movie file's first
// byte, the top of an atom size, is 0 in practice).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/movie_file.h"
#include "fuzz/temp_folder.h"
#include "platform/file.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"
#include "support/synthetic_clip.h"

namespace kestrix::fuzz {

inline constexpr uint32_t kMaxCards = 4;

// The path of file `card` (counted from 0) of the recording at `path`.
inline std::string CardPath(const std::string& path, uint32_t card) {
  return card == 0 ? path : path + char('1' + card);
}

namespace clip_input {

inline void WriteFileBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::filesystem::remove(path);
  platform::File file = platform::File::CreateExclusive(path);
  if (size != 0) file.WriteAt(data, size, 0);
  file.Close();
}

}  // namespace clip_input

// Writes the input as one file or as the files of a recording at `path`.
inline void WriteClipInput(const std::string& path, const uint8_t* data, size_t size) {
  for (uint32_t card = 1; card < kMaxCards; ++card) std::filesystem::remove(CardPath(path, card));
  const uint32_t cards = size > 0 && data[0] >= 2 && data[0] <= kMaxCards ? data[0] : 1;
  const size_t header = cards == 1 ? 0 : 1 + 4 * size_t{cards - 1};
  if (cards == 1 || size < header) {
    clip_input::WriteFileBytes(path, data, size);
    return;
  }
  size_t at = header;
  for (uint32_t card = 0; card < cards; ++card) {
    size_t length = size - at;
    if (card + 1 < cards) {
      const uint8_t* field = data + 1 + 4 * card;
      const uint32_t stated = field[0] | field[1] << 8 | field[2] << 16 | uint32_t{field[3]} << 24;
      length = std::min<size_t>(stated, size - at);
    }
    clip_input::WriteFileBytes(CardPath(path, card), data + at, length);
    at += length;
  }
}

// The clip as an input (its files in the form above), its first file damaged
// when a damage is given.
inline std::vector<uint8_t> ClipInputBytes(const test::SyntheticClip& clip, const test::MovieDamage& damage = nullptr) {
  const std::string path = TempPath("seed.ktrx");
  for (uint32_t card = 0; card < kMaxCards; ++card) std::filesystem::remove(CardPath(path, card));
  const std::vector<std::string> files = clip.Write(path);
  if (damage) test::WriteFileBytes(path, damage(LoadMovie(path)));
  std::vector<uint8_t> input;
  if (files.size() > 1) {
    input.push_back(static_cast<uint8_t>(files.size()));
    for (size_t card = 0; card + 1 < files.size(); ++card) {
      const auto size = static_cast<uint32_t>(std::filesystem::file_size(files[card]));
      for (int b = 0; b < 4; ++b) input.push_back(static_cast<uint8_t>(size >> (8 * b)));
    }
  }
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadWholeFile(file);
    input.insert(input.end(), bytes.begin(), bytes.end());
    std::filesystem::remove(file);
  }
  return input;
}

}  // namespace kestrix::fuzz
