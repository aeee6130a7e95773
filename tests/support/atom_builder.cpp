/*
 * Builds movie atoms byte by byte and derives altered copies of an existing movie for tests.
 * AtomBuilder keeps a stack of open atoms: Begin leaves room for the size, the append calls add
 * payload, End fills the size in, and Take hands over the bytes once the stack is empty. The
 * editing functions find an atom by path and return a new byte vector, leaving the MovieFile as it
 * was. Those that swap a whole atom go through Splice, which keeps the enclosing sizes in step.
 */
#include "support/atom_builder.h"

#include <fstream>
#include <stdexcept>

namespace kestrix::test {
namespace {

// Appends the low bytes of v, highest first: 0x1234 with bytes = 2 adds 0x12, then 0x34. Higher
// bits are dropped.
void PutBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites in place and does not grow the vector, so the four bytes at the position must already
// exist.
void StoreBE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
void StoreBE64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
  StoreBE32(out, at, uint32_t(v >> 32));
  StoreBE32(out, at + 4, uint32_t(v));
}

// The chain of atoms from the top level down to `target`.
bool ChainTo(const std::vector<AtomNode>& level, const AtomNode* target, std::vector<const AtomNode*>& chain) {
  for (const auto& node : level) {
    // Pushed before the test and popped when the branch fails, so on success the chain runs from
    // the top level to the target inclusive. Nodes are matched by address, so the target must come
    // from this same tree.
    chain.push_back(&node);
    if (&node == target || ChainTo(node.children, target, chain)) return true;
    chain.pop_back();
  }
  return false;
}

// Replaces the bytes [begin, end) and grows or shrinks the enclosing atoms.
std::vector<uint8_t> Splice(const MovieFile& file, const AtomNode& target, uint64_t begin, uint64_t end,
                            const std::vector<uint8_t>& insert) {
  std::vector<const AtomNode*> chain;
  if (!ChainTo(file.TopLevel(), &target, chain)) throw std::logic_error("atom not in file");
  chain.pop_back();  // the target itself
  std::vector<uint8_t> out(file.Bytes().begin(), file.Bytes().begin() + long(begin));
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), file.Bytes().begin() + long(end), file.Bytes().end());
  // Signed, since the insert may be shorter: 20 bytes in place of 24 give -4.
  const int64_t delta = int64_t(insert.size()) - int64_t(end - begin);
  // Ancestors start before the replaced range, so their header positions still hold in the new
  // vector. A 16-byte header keeps its size in the 64-bit field 8 bytes in. Nothing but these
  // sizes is adjusted.
  for (const AtomNode* ancestor : chain) {
    const uint64_t size = uint64_t(int64_t(ancestor->size) + delta);
    if (ancestor->header_size == 16) {
      StoreBE64(out, ancestor->offset + 8, size);
    } else {
      StoreBE32(out, ancestor->offset, uint32_t(size));
    }
  }
  return out;
}

}  // namespace

// Writes a zero size as a placeholder and remembers where the atom starts, so that End can fill it
// in.
AtomBuilder& AtomBuilder::Begin(const char (&type)[5]) {
  open_.push_back({bytes_.size(), false, false, 0});
  PutBE(bytes_, 0, 4);
  Code(type);
  return *this;
}

// A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the header
// 16 bytes long.
AtomBuilder& AtomBuilder::BeginLarge(const char (&type)[5]) {
  open_.push_back({bytes_.size(), true, false, 0});
  PutBE(bytes_, 1, 4);
  Code(type);
  PutBE(bytes_, 0, 8);
  return *this;
}

// Applies to the innermost open atom and takes effect in End. Enclosing atoms still count the
// bytes really present, so the forced size can disagree with them.
AtomBuilder& AtomBuilder::ForceSize(uint64_t size) {
  if (open_.empty()) throw std::logic_error("no atom open");
  open_.back().forced = true;
  open_.back().forced_size = size;
  return *this;
}

AtomBuilder& AtomBuilder::End() {
  if (open_.empty()) throw std::logic_error("no atom open");
  const Open atom = open_.back();
  open_.pop_back();
  // Counts header, payload and nested atoms alike: Begin, two U32 calls and End give 4 + 4 + 8 =
  // 16.
  const uint64_t size = atom.forced ? atom.forced_size : bytes_.size() - atom.start;
  if (atom.large) {
    StoreBE64(bytes_, atom.start + 8, size);
  } else {
    StoreBE32(bytes_, atom.start, uint32_t(size));
  }
  return *this;
}

AtomBuilder& AtomBuilder::U8(uint8_t v) { return PutBE(bytes_, v, 1), *this; }
AtomBuilder& AtomBuilder::U16(uint16_t v) { return PutBE(bytes_, v, 2), *this; }
AtomBuilder& AtomBuilder::U32(uint32_t v) { return PutBE(bytes_, v, 4), *this; }
AtomBuilder& AtomBuilder::U64(uint64_t v) { return PutBE(bytes_, v, 8), *this; }
// Leaves out the literal's terminating zero, the fifth element.
AtomBuilder& AtomBuilder::Code(const char (&code)[5]) {
  bytes_.insert(bytes_.end(), code, code + 4);
  return *this;
}
AtomBuilder& AtomBuilder::Text(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}
AtomBuilder& AtomBuilder::Bytes(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}
AtomBuilder& AtomBuilder::Zeros(size_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

// Refuses while atoms are open, because their sizes are still placeholders. The buffer is moved
// out, not copied.
std::vector<uint8_t> AtomBuilder::Take() {
  if (!open_.empty()) throw std::logic_error("atoms left open");
  return std::move(bytes_);
}

// The replacement must bring its own header, since the old atom goes from its first byte to its
// end.
std::vector<uint8_t> ReplaceAtom(const MovieFile& file, const std::string& path,
                                 const std::vector<uint8_t>& replacement) {
  const AtomNode& node = file.Get(path);
  return Splice(file, node, node.offset, node.End(), replacement);
}

std::vector<uint8_t> DuplicateAtom(const MovieFile& file, const std::string& path) {
  const AtomNode& node = file.Get(path);
  std::vector<uint8_t> twice(file.Bytes().begin() + long(node.offset), file.Bytes().begin() + long(node.End()));
  twice.insert(twice.end(), twice.begin(), twice.end());
  return Splice(file, node, node.offset, node.End(), twice);
}

// Changes the first four bytes of the atom and nothing else, so its size can be made to contradict
// its contents and its parents.
std::vector<uint8_t> SetSizeField(const MovieFile& file, const std::string& path, uint32_t size) {
  std::vector<uint8_t> out = file.Bytes();
  StoreBE32(out, file.Get(path).offset, size);
  return out;
}

// The offset counts from the end of the header; in an stts atom, for example, offset 4 is the
// entry count.
std::vector<uint8_t> SetPayloadU32(const MovieFile& file, const std::string& path, uint64_t payload_offset,
                                   uint32_t value) {
  const AtomNode& atom = file.Get(path);
  if (payload_offset + 4 > atom.PayloadSize()) throw std::invalid_argument("field past the atom's end: " + path);
  std::vector<uint8_t> out = file.Bytes();
  StoreBE32(out, atom.PayloadOffset() + payload_offset, value);
  return out;
}

std::string TrackHolding(const MovieFile& file, const std::string& inner) {
  for (size_t t = 0;; ++t) {
    const std::string trak = "moov/trak[" + std::to_string(t) + "]";
    // The first missing track index ends the otherwise unbounded loop, so tracks are tried in
    // order and the first match is returned.
    if (!file.Find(trak)) throw std::runtime_error("no track holds " + inner);
    if (file.Find(trak + "/" + inner)) return trak;
  }
}

std::vector<uint8_t> ChunkOffsetsAs32Bit(const MovieFile& file, size_t track) {
  const std::string path = "moov/trak[" + std::to_string(track) + "]/mdia/minf/stbl/co64";
  const AtomNode& co64 = file.Get(path);
  const uint32_t count = file.PayloadU32(co64, 4);
  AtomBuilder stco;
  stco.Begin("stco").U32(0).U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries follow 4 bytes of version and flags and the 4-byte count, so entry 2 is at 8 + 8 * 2
    // = 24 in the payload.
    const uint64_t offset = file.U64(co64.PayloadOffset() + 8 + 8 * i);
    // Throws rather than cutting the offset down to its low 32 bits.
    if (offset > 0xFFFFFFFFu) throw std::invalid_argument("chunk offset does not fit 32 bits");
    stco.U32(uint32_t(offset));
  }
  return ReplaceAtom(file, path, stco.End().Take());
}

std::vector<uint8_t> SoundDescriptionVersion0(const MovieFile& file, size_t track) {
  const std::string path = "moov/trak[" + std::to_string(track) + "]/mdia/minf/stbl/stsd";
  const AtomNode& stsd = file.Get(path);
  const uint64_t entry = stsd.PayloadOffset() + 8;
  const auto& bytes = file.Bytes();
  AtomBuilder out;
  // The blank type holds the place of the format code, which is copied in once the sizes are
  // filled in.
  out.Begin("stsd").U32(0).U32(1).Begin("    ");
  // Keep the format code, data reference index, channels, sample size and rate.
  std::vector<uint8_t> fields(bytes.begin() + long(entry) + 8, bytes.begin() + long(entry) + 36);
  // The fields begin at byte 8 of the entry, hence the - 8: the two version bytes at 16 and 17 are
  // fields 8 and 9. With its 8-byte header the new entry is 36 bytes, and whatever followed in the
  // old one is dropped.
  fields[16 - 8] = 0;  // version 0
  fields[17 - 8] = 0;
  out.Bytes(fields).End().End();
  std::vector<uint8_t> atom = out.Take();
  // The entry's type is its format code.
  std::copy(bytes.begin() + long(entry) + 4, bytes.begin() + long(entry) + 8, atom.begin() + 8 + 8 + 4);
  return ReplaceAtom(file, path, atom);
}

// Each pair is a run of samples sharing one duration; a single pair gives a 24-byte atom.
std::vector<uint8_t> TimeToSampleAtom(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
  AtomBuilder b;
  b.Begin("stts").U32(0).U32(uint32_t(runs.size()));
  for (const auto& [count, delta] : runs) b.U32(count).U32(delta);
  return b.End().Take();
}

std::vector<uint8_t> ChunkOffsetAtom(const std::vector<uint64_t>& offsets, bool large) {
  AtomBuilder b;
  large ? b.Begin("co64") : b.Begin("stco");
  b.U32(0).U32(uint32_t(offsets.size()));
  // The 32-bit form keeps the low half of an offset without checking: 0x100000005 is stored as 5.
  for (uint64_t offset : offsets) large ? b.U64(offset) : b.U32(uint32_t(offset));
  return b.End().Take();
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open also ends up here, because writing to a stream that did not open leaves it in
  // the failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kestrix::test
