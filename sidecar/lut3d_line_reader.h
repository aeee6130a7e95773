#pragma once
// Reads the post 3D LUT lattice that a sidecar holds as the string value of
// "post_3dlut_sidecar_data": N³ lines of three decimal numbers, red fastest,
// then green, then blue, ending at the string's closing double quote. The JSON
// parser skipped the string and recorded the offset of its first byte; the
// lines are read from there in 256 KB blocks through the sidecar's open file.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrix {

namespace platform {
class File;
}

// Where the numbers of one line lie in the line, with the number each begins
// with (32-bit float, fixed or scientific notation). `count` is the number of
// fields found, 4 meaning more than three.
struct LutLineFields {
  struct Field {
    const char* start;
    const char* end;
    float value;
    bool isNumber;  // the field begins with a number; value holds it
  };
  Field fields[3];
  uint32_t count;
};

class SidecarLutDataReader {
 public:
  static constexpr size_t kBlockSize = 262144;
  static constexpr size_t kLineCapacity = 256;  // longer lines keep their first 256 bytes

  // Reads the block holding `offset`. The file must stay open while the reader lives.
  SidecarLutDataReader(const platform::File& file, uint64_t offset);
  SidecarLutDataReader(const SidecarLutDataReader&) = delete;
  SidecarLutDataReader& operator=(const SidecarLutDataReader&) = delete;

  // The next line (NUL-terminated) with its fields, or null when the data has
  // ended. Until ConsumeLine the same line is returned again.
  const char* ReadLine(LutLineFields* fields);
  void ConsumeLine() { lineReady_ = false; }
  bool IsOpen() const;

 private:
  void ReadBlock(uint64_t blockStart);
  // Cuts the block at the closing quote, if it holds it.
  void EndAtQuote();
  void FindFields();
  // Follows the fields through the bytes of a long line past its first 256:
  // they are dropped, but a number that begins among them still counts.
  void ScanDropped(const uint8_t* kept, const uint8_t* bytes, size_t size);

  const platform::File& file_;
  bool atEnd_ = true;        // the last block read was short: nothing follows it
  bool quoteSeen_ = false;   // the closing quote ended the data
  std::unique_ptr<uint8_t[]> block_;
  size_t fill_ = 0;
  uint64_t nextBlock_ = 0;
  size_t position_ = 0;
  bool lineReady_ = false;
  char line_[kLineCapacity + 1] = {};  // a line that crosses blocks
  char* text_ = line_;                 // the current line, here or in the block
  size_t lineLength_ = 0;
  bool dropping_ = false;           // the current line has passed its first 256 bytes
  bool droppedInField_ = false;     // the dropped bytes so far end inside a field
  bool droppedFieldStart_ = false;  // a field begins among the dropped bytes
  LutLineFields fields_{};
};

// Fills out[((r·N + g)·N + b) × 3 + 0..2] from N³ lines; false on a line
// without exactly three numbers or a premature end (out may be partly written).
bool LoadLutData(SidecarLutDataReader& reader, uint32_t size, float* out);
// Reads the lattice from the sidecar's open `file` at the skipped string's offset.
bool LoadLut(const platform::File& file, uint64_t offset, uint32_t size, float* out);

}  // namespace kestrix
