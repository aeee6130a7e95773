#include "sidecar/lut3d_line_reader.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace kestrix {

namespace {

bool StartsField(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e'; }

// The field's characters must begin with a number; anything after it inside
// the field is ignored. The text is copied out so that the conversion sees
// only the field.
bool ParseField(const LutLineFields::Field& field, float* value) {
  char text[SidecarLutDataReader::kLineCapacity];
  const size_t length = static_cast<size_t>(field.end - field.start);
  std::memcpy(text, field.start, length);
  const auto result = fast_float::from_chars(text, text + length, *value, fast_float::chars_format::general);
  return result.ec == std::errc();
}

}  // namespace

SidecarLutDataReader::SidecarLutDataReader(const platform::File& file, uint64_t offset) : file_(file) {
  if (!file_.IsOpen()) return;
  block_ = std::make_unique<uint8_t[]>(kBlockSize);
  ReadBlock(offset - offset % kBlockSize);
  position_ = std::min<size_t>(offset % kBlockSize, fill_);
}

bool SidecarLutDataReader::IsOpen() const { return file_.IsOpen() && block_; }

void SidecarLutDataReader::ReadBlock(uint64_t blockStart) {
  try {
    fill_ = file_.ReadAt(block_.get(), kBlockSize, blockStart);
  } catch (const std::exception&) {
    fill_ = 0;  // a failed read ends the data
  }
  atEnd_ = fill_ < kBlockSize;
  nextBlock_ = blockStart + fill_;
  position_ = 0;
}

const char* SidecarLutDataReader::ReadLine(LutLineFields* fields) {
  if (!IsOpen()) return nullptr;
  if (lineReady_) {
    *fields = fields_;
    return line_;
  }
  lineLength_ = 0;
  bool seen = false;
  bool complete = false;
  while (!complete) {
    if (position_ >= fill_) {
      if (atEnd_ || quoteSeen_) break;
      ReadBlock(nextBlock_);
      continue;
    }
    const uint8_t* bytes = block_.get() + position_;
    const size_t available = fill_ - position_;
    size_t run = 0;
    while (run < available && bytes[run] != '\n' && bytes[run] != '"') ++run;
    const size_t kept = std::min(run, kLineCapacity - lineLength_);
    std::memcpy(line_ + lineLength_, bytes, kept);
    lineLength_ += kept;
    seen = seen || run > 0;
    position_ += run;
    if (run < available) {
      // A line feed ends the line; the closing quote ends the whole block,
      // whatever JSON follows it.
      if (bytes[run] == '"') {
        quoteSeen_ = true;
        fill_ = position_;
        complete = seen;
      } else {
        ++position_;
        complete = true;
      }
      break;
    }
  }
  if (!complete && !seen) return nullptr;
  line_[lineLength_] = 0;
  FindFields();
  lineReady_ = true;
  *fields = fields_;
  return line_;
}

void SidecarLutDataReader::FindFields() {
  fields_ = {};
  bool inField = false;
  for (size_t i = 0; i < lineLength_; ++i) {
    const char c = line_[i];
    if (!inField) {
      if (!StartsField(c)) continue;
      if (fields_.count == 3) {
        fields_.count = 4;
        return;
      }
      fields_.fields[fields_.count].start = line_ + i;
      inField = true;
    } else if (c == ' ' || c == '\t') {
      fields_.fields[fields_.count++].end = line_ + i;
      inField = false;
    }
  }
  if (inField) fields_.fields[fields_.count++].end = line_ + lineLength_;
}

bool LoadLutData(SidecarLutDataReader& reader, uint32_t size, float* out) {
  const size_t n = size;
  for (size_t b = 0; b < n; ++b) {
    for (size_t g = 0; g < n; ++g) {
      for (size_t r = 0; r < n; ++r) {
        LutLineFields fields;
        if (!reader.ReadLine(&fields) || fields.count != 3) return false;
        float* entry = out + ((r * n + g) * n + b) * 3;
        for (int k = 0; k < 3; ++k) {
          if (!ParseField(fields.fields[k], entry + k)) return false;
        }
        reader.ConsumeLine();
      }
    }
  }
  return true;
}

bool LoadLut(const platform::File& file, uint64_t offset, uint32_t size, float* out) {
  SidecarLutDataReader reader(file, offset);
  if (!reader.IsOpen()) return false;
  return LoadLutData(reader, size, out);
}

}  // namespace kestrix
