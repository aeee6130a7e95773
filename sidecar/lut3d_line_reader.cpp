#include "sidecar/lut3d_line_reader.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/file.h"

namespace kestrix {

namespace {

enum class ByteClass : uint8_t { Other, FieldStart, Separator };

// Outside a field, a minus sign, a decimal point, a digit or the letter e
// starts one; inside, a space or a tab ends it.
constexpr std::array<ByteClass, 256> MakeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = ByteClass::FieldStart;
  classes['-'] = classes['.'] = classes['e'] = ByteClass::FieldStart;
  classes[' '] = classes['\t'] = ByteClass::Separator;
  return classes;
}
constexpr std::array<ByteClass, 256> kByteClass = MakeByteClasses();

// Whether a field is still open after these bytes: one began after the last
// separator.
bool EndsInsideField(const uint8_t* bytes, size_t size) {
  bool inside = false;
  for (size_t i = 0; i < size; ++i) {
    if (kByteClass[bytes[i]] == ByteClass::Separator) inside = false;
    else if (kByteClass[bytes[i]] == ByteClass::FieldStart) inside = true;
  }
  return inside;
}

}  // namespace

SidecarLutDataReader::SidecarLutDataReader(const platform::File& file, uint64_t offset) : file_(file) {
  if (!file_.IsOpen()) return;
  block_ = std::make_unique<uint8_t[]>(kBlockSize + 1);  // room for the NUL of a last line
  ReadBlock(offset - offset % kBlockSize);
  position_ = std::min<size_t>(offset % kBlockSize, fill_);
  EndAtQuote();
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

void SidecarLutDataReader::EndAtQuote() {
  // The closing quote ends the whole block, whatever JSON follows it.
  if (quoteSeen_ || position_ >= fill_) return;
  if (const void* quote = std::memchr(block_.get() + position_, '"', fill_ - position_)) {
    fill_ = static_cast<size_t>(static_cast<const uint8_t*>(quote) - block_.get());
    quoteSeen_ = true;
  }
}

const char* SidecarLutDataReader::ReadLine(LutLineFields* fields) {
  if (!IsOpen()) return nullptr;
  if (lineReady_) {
    *fields = fields_;
    return text_;
  }
  dropping_ = droppedInField_ = droppedFieldStart_ = false;
  // A line that ends inside the block is used in place: its end (the line
  // feed, a dropped byte of a long line, the quote or the byte after the
  // data) becomes its NUL.
  if (position_ < fill_) {
    uint8_t* bytes = block_.get() + position_;
    const size_t available = fill_ - position_;
    const void* newline = std::memchr(bytes, '\n', available);
    if (newline || atEnd_ || quoteSeen_) {
      const size_t run = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - bytes) : available;
      lineLength_ = std::min(run, kLineCapacity);
      if (run > lineLength_) ScanDropped(bytes, bytes + lineLength_, run - lineLength_);
      bytes[lineLength_] = 0;
      text_ = reinterpret_cast<char*>(bytes);
      position_ += newline ? run + 1 : run;
      FindFields();
      lineReady_ = true;
      *fields = fields_;
      return text_;
    }
  }
  // A line cut by the block's end is gathered in the line buffer.
  text_ = line_;
  lineLength_ = 0;
  bool seen = false;
  bool complete = false;
  while (!complete) {
    if (position_ >= fill_) {
      if (atEnd_ || quoteSeen_) break;
      ReadBlock(nextBlock_);
      EndAtQuote();
      continue;
    }
    const uint8_t* bytes = block_.get() + position_;
    const size_t available = fill_ - position_;
    const void* newline = std::memchr(bytes, '\n', available);
    const size_t run = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - bytes) : available;
    const size_t kept = std::min(run, kLineCapacity - lineLength_);
    std::memcpy(line_ + lineLength_, bytes, kept);
    lineLength_ += kept;
    if (kept < run) ScanDropped(reinterpret_cast<const uint8_t*>(line_), bytes + kept, run - kept);
    seen = seen || run > 0;
    position_ += run;
    if (newline) {
      ++position_;
      complete = true;
    }
  }
  if (!complete && !seen) return nullptr;
  line_[lineLength_] = 0;
  FindFields();
  lineReady_ = true;
  *fields = fields_;
  return text_;
}

void SidecarLutDataReader::ScanDropped(const uint8_t* kept, const uint8_t* bytes, size_t size) {
  if (!dropping_) {
    dropping_ = true;
    droppedInField_ = EndsInsideField(kept, kLineCapacity);
  }
  for (size_t i = 0; i < size && !droppedFieldStart_; ++i) {
    const ByteClass c = kByteClass[bytes[i]];
    if (droppedInField_) {
      droppedInField_ = c != ByteClass::Separator;
    } else {
      droppedFieldStart_ = c == ByteClass::FieldStart;
    }
  }
}

void SidecarLutDataReader::FindFields() {
  fields_.count = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text_);
  const uint8_t* end = p + lineLength_;
  for (;;) {
    while (p < end && kByteClass[*p] != ByteClass::FieldStart) ++p;
    if (p == end) break;
    if (fields_.count == 3) {
      fields_.count = 4;
      return;
    }
    LutLineFields::Field& field = fields_.fields[fields_.count++];
    field.start = reinterpret_cast<const char*>(p);
    // The field must begin with a number; characters after it inside the
    // field are ignored. A number holds no space or tab, so converting up to
    // the line's end reads exactly what converting up to the field's end
    // would, and the conversion starts the scan for the field's end.
    const auto parsed = fast_float::from_chars(field.start, reinterpret_cast<const char*>(end), field.value,
                                               fast_float::chars_format::general);
    field.isNumber = parsed.ec == std::errc();
    if (field.isNumber) p = reinterpret_cast<const uint8_t*>(parsed.ptr);
    while (p < end && kByteClass[*p] != ByteClass::Separator) ++p;
    field.end = reinterpret_cast<const char*>(p);
  }
  if (droppedFieldStart_) {
    // A field that begins past the kept bytes holds none of them: no number.
    if (fields_.count == 3) {
      fields_.count = 4;
    } else {
      const char* lineEnd = reinterpret_cast<const char*>(end);
      fields_.fields[fields_.count++] = {lineEnd, lineEnd, 0.0f, false};
    }
  }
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
          if (!fields.fields[k].isNumber) return false;
          entry[k] = fields.fields[k].value;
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
