#pragma once
// A small reader of movie files for tests that check what the writers
// produced without going through the library's reader: it loads a file,
// splits it into atoms (descending into the known containers) and answers
// lookups by path such as "moov/trak[1]/mdia/minf/stbl/stsz".
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrix::test {

struct AtomNode {
  uint32_t type = 0;
  uint64_t offset = 0;  // of the atom's header in the file
  uint64_t size = 0;    // header included
  uint64_t header_size = 8;
  std::vector<AtomNode> children;

  uint64_t PayloadOffset() const { return offset + header_size; }
  uint64_t PayloadSize() const { return size - header_size; }
  uint64_t End() const { return offset + size; }
  // The nth child of a type, or null.
  const AtomNode* Child(uint32_t child_type, size_t nth = 0) const;
  size_t CountChildren(uint32_t child_type) const;
};

class MovieFile {
 public:
  static MovieFile Load(const std::string& path);
  explicit MovieFile(std::vector<uint8_t> bytes);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  const std::vector<AtomNode>& TopLevel() const { return top_; }

  // Path elements are four-character codes, optionally with a 0-based index
  // among the siblings of that type: "moov/trak[2]/tkhd". Null when absent.
  const AtomNode* Find(const std::string& path) const;
  // Throws std::runtime_error naming the path when absent.
  const AtomNode& Get(const std::string& path) const;
  std::span<const uint8_t> Payload(const AtomNode& atom) const;

  uint16_t U16(uint64_t offset) const;
  uint32_t U32(uint64_t offset) const;
  uint64_t U64(uint64_t offset) const;
  // Big-endian u32 at an offset inside an atom's payload.
  uint32_t PayloadU32(const AtomNode& atom, uint64_t payload_offset) const;

  // The sample tables of a track, expanded: per-sample sizes and file offsets.
  struct TrackSamples {
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> durations;
  };
  TrackSamples Samples(size_t track_index) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<AtomNode> top_;
};

std::string FourCCText(uint32_t code);

}  // namespace kestrix::test
