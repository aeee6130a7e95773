/*
 * Splits the bytes of a movie file into a tree of atoms and answers lookups on that tree. The
 * MovieFile constructor parses the whole byte vector once; Find then walks the tree by path, and
 * Samples uses such lookups to expand a track's tables into one entry per sample. Nodes store
 * positions in the file, not copies of its bytes, so a node means something only together with the
 * MovieFile it came from. Integers are read big-endian, and a read past the end throws
 * std::out_of_range.
 */
#include "support/atom_walker.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "movie/qtmovie/movie_layout.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;

uint32_t BE32(const std::vector<uint8_t>& b, uint64_t o) {
  if (o + 4 > b.size()) throw std::out_of_range("read past the end of the movie file");
  return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3];
}

// Where the children of an atom begin within its payload, or -1 for a leaf.
int64_t ChildrenStart(uint32_t parent, uint32_t type) {
  switch (type) {
    case FourCC("moov"): case FourCC("trak"): case FourCC("edts"): case FourCC("mdia"):
    case FourCC("minf"): case FourCC("dinf"): case FourCC("stbl"): case FourCC("gmhd"):
    case FourCC("tref"): case FourCC("meta"): case FourCC("wave"):
      return 0;
    // The version, flags and entry count take 8 bytes before the first sample entry.
    case FourCC("stsd"):
      return 8;
    // As a sample entry it starts with six reserved bytes and a data reference index, so its child
    // atoms begin at 8.
    case FourCC("mebx"):
      return parent == FourCC("stsd") ? 8 : -1;
    // The same code also names a sample entry and a track reference, which are leaves here; it is
    // a container under "gmhd" alone.
    case FourCC("tmcd"):
      return parent == FourCC("gmhd") ? 0 : -1;
    case FourCC("keys"):
      return parent == FourCC("mebx") ? 0 : -1;
    default:
      return parent == FourCC("keys") ? 0 : -1;  // a timed-metadata key holds keyd and dtyp
  }
}

// Walks the sibling atoms in [begin, end) and recurses into containers. A size that cannot be
// right ends the walk of this level without an error: the atoms before it stay in `out`, and the
// caller carries on after the enclosing atom.
void Parse(const std::vector<uint8_t>& bytes, uint64_t begin, uint64_t end, uint32_t parent,
           std::vector<AtomNode>& out, int depth) {
  // Bounds the recursion for deeply nested input; a container at the limit is kept, without
  // children.
  if (depth > 16) return;
  uint64_t pos = begin;
  while (pos + 8 <= end) {
    AtomNode node;
    node.offset = pos;
    uint64_t size = BE32(bytes, pos);
    node.type = BE32(bytes, pos + 4);
    // Size field 1 means that the real size follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (size == 1) {
      if (pos + 16 > end) break;
      size = (uint64_t(BE32(bytes, pos + 8)) << 32) | BE32(bytes, pos + 12);
      node.header_size = 16;
    }
    // A size below the header's would make PayloadSize wrap, and size 0 would keep `pos` in place
    // for ever. Comparing with `end - pos` avoids a sum that could overflow with a 64-bit size.
    if (size < node.header_size || size > end - pos) break;
    node.size = size;
    const int64_t start = ChildrenStart(parent, node.type);
    // A container too short for its fixed fields is kept as a leaf.
    if (start >= 0 && uint64_t(start) <= node.PayloadSize()) {
      Parse(bytes, node.PayloadOffset() + uint64_t(start), node.End(), node.type, node.children, depth + 1);
    }
    out.push_back(std::move(node));
    pos += size;
  }
}

}  // namespace

std::string FourCCText(uint32_t code) {
  std::string s(4, ' ');
  // The top byte comes first: 0x6D6F6F76 gives "moov".
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(code >> (24 - 8 * i));
  return s;
}

const AtomNode* AtomNode::Child(uint32_t child_type, size_t nth) const {
  for (const auto& child : children) {
    // The type test comes first, so `nth` counts down on matching children only.
    if (child.type == child_type && nth-- == 0) return &child;
  }
  return nullptr;
}

size_t AtomNode::CountChildren(uint32_t child_type) const {
  size_t n = 0;
  for (const auto& child : children) n += child.type == child_type;
  return n;
}

MovieFile MovieFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return MovieFile(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

MovieFile::MovieFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  Parse(bytes_, 0, bytes_.size(), 0, top_, 0);
}

// Resolves one path element per tree level: "moov/trak[1]" takes the first "moov" of the top
// level, then the second "trak" among its children. An empty path gives null.
const AtomNode* MovieFile::Find(const std::string& path) const {
  const std::vector<AtomNode>* level = &top_;
  const AtomNode* node = nullptr;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string element = path.substr(pos, slash - pos);
    size_t index = 0;
    if (const size_t bracket = element.find('['); bracket != std::string::npos) {
      // stoul stops at the closing bracket, so the index needs no trimming.
      index = std::stoul(element.substr(bracket + 1));
      element.resize(bracket);
    }
    if (element.size() != 4) throw std::invalid_argument("bad atom path " + path);
    const uint32_t type = (uint32_t(uint8_t(element[0])) << 24) | (uint32_t(uint8_t(element[1])) << 16) |
                          (uint32_t(uint8_t(element[2])) << 8) | uint8_t(element[3]);
    // Cleared at each level, or a missing child would return its parent.
    node = nullptr;
    for (const auto& candidate : *level) {
      if (candidate.type == type && index-- == 0) {
        node = &candidate;
        break;
      }
    }
    if (!node) return nullptr;
    level = &node->children;
    pos = slash + 1;
  }
  return node;
}

const AtomNode& MovieFile::Get(const std::string& path) const {
  const AtomNode* node = Find(path);
  if (!node) throw std::runtime_error("no atom at " + path);
  return *node;
}

// A view into this object's bytes, valid while the MovieFile lives.
std::span<const uint8_t> MovieFile::Payload(const AtomNode& atom) const {
  return std::span<const uint8_t>(bytes_.data() + atom.PayloadOffset(), atom.PayloadSize());
}

uint16_t MovieFile::U16(uint64_t offset) const {
  if (offset + 2 > bytes_.size()) throw std::out_of_range("read past the end of the movie file");
  return uint16_t((bytes_[offset] << 8) | bytes_[offset + 1]);
}
uint32_t MovieFile::U32(uint64_t offset) const { return BE32(bytes_, offset); }
uint64_t MovieFile::U64(uint64_t offset) const { return (uint64_t(U32(offset)) << 32) | U32(offset + 4); }
uint32_t MovieFile::PayloadU32(const AtomNode& atom, uint64_t payload_offset) const {
  // Checked against the atom, not just the file, so a table whose count is too large throws
  // instead of reading on into the next atom.
  if (payload_offset + 4 > atom.PayloadSize()) throw std::out_of_range("read past the end of an atom");
  return U32(atom.PayloadOffset() + payload_offset);
}

// Expands the run-length tables of one track. Sizes and durations come straight from "stsz" and
// "stts"; offsets need the chunk positions and "stsc" as well.
MovieFile::TrackSamples MovieFile::Samples(size_t track_index) const {
  const std::string stbl = "moov/trak[" + std::to_string(track_index) + "]/mdia/minf/stbl";
  const AtomNode& stsz = Get(stbl + "/stsz");
  const AtomNode& stsc = Get(stbl + "/stsc");
  const AtomNode& stts = Get(stbl + "/stts");
  const AtomNode* co64 = Find(stbl + "/co64");
  const AtomNode* stco = Find(stbl + "/stco");

  TrackSamples out;
  const uint32_t constant = PayloadU32(stsz, 4);
  const uint32_t count = PayloadU32(stsz, 8);
  // A nonzero constant size applies to all samples, and no per-sample table is read then.
  for (uint32_t i = 0; i < count; ++i) out.sizes.push_back(constant ? constant : PayloadU32(stsz, 12 + 4 * i));

  for (uint32_t e = 0, n = PayloadU32(stts, 4); e < n; ++e) {
    const uint32_t run = PayloadU32(stts, 8 + 8 * e);
    const uint32_t duration = PayloadU32(stts, 12 + 8 * e);
    for (uint32_t k = 0; k < run; ++k) out.durations.push_back(duration);
  }

  std::vector<uint64_t> chunks;
  if (co64) {
    for (uint32_t c = 0, n = PayloadU32(*co64, 4); c < n; ++c) chunks.push_back(U64(co64->PayloadOffset() + 8 + 8 * c));
  } else if (stco) {
    for (uint32_t c = 0, n = PayloadU32(*stco, 4); c < n; ++c) chunks.push_back(PayloadU32(*stco, 8 + 4 * c));
  }
  const uint32_t stsc_entries = PayloadU32(stsc, 4);
  size_t sample = 0;
  for (uint32_t e = 0; e < stsc_entries; ++e) {
    const uint32_t first = PayloadU32(stsc, 8 + 12 * e);
    const uint32_t per_chunk = PayloadU32(stsc, 12 + 12 * e);
    // An "stsc" entry holds from its first chunk, counted from 1, up to the next entry's; the last
    // one runs to the final chunk. With 4 chunks, entries {1, 3} and {3, 2} (first chunk, samples
    // per chunk) give chunks of 3, 3, 2 and 2 samples.
    const uint32_t next_first = e + 1 < stsc_entries ? PayloadU32(stsc, 8 + 12 * (e + 1)) : uint32_t(chunks.size() + 1);
    for (uint32_t c = first; c < next_first && c <= chunks.size(); ++c) {
      uint64_t offset = chunks[c - 1];
      // Samples lie back to back in a chunk, so each offset is the previous one plus that sample's
      // size. Should the chunks hold fewer samples than "stsz" counts, `offsets` ends up shorter
      // than `sizes`.
      for (uint32_t k = 0; k < per_chunk && sample < out.sizes.size(); ++k, ++sample) {
        out.offsets.push_back(offset);
        offset += out.sizes[sample];
      }
    }
  }
  return out;
}

}  // namespace kestrix::test
