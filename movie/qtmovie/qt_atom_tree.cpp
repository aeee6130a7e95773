/*
 * Builds a movie header as a tree of atoms laid over one contiguous buffer. The nodes hold offsets
 * and sizes, while headers and payloads lie in the buffer in preorder, so an edit opens or closes
 * a gap, shifts the offsets of the nodes behind it and then corrects the size fields up to the
 * root. An atom with a generator takes no room in the buffer: its size is counted apart, and its
 * bytes are produced during Serialise, which calls GetSize first so that the size fields written
 * ahead of them are right.
 */
#include "movie/qtmovie/qt_atom_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_header_serialiser.h"

namespace HVNQTMovie {
namespace {

constexpr uint64_t kInitialBufferSize = 8192;

// Steps to the first child, else climbs until an ancestor has a next sibling. The climb does not
// stop at the atom a walk began with, so a walk started below the root runs on to the end of the
// tree.
QTAtomTree::Atom* NextInPreorder(QTAtomTree::Atom* atom) {
  if (atom->first_child) return atom->first_child;
  while (atom) {
    if (atom->next_sibling) return atom->next_sibling;
    atom = atom->parent;
  }
  return nullptr;
}

}  // namespace

QTAtomTree::QTAtomTree(HeaderAllocator& allocator, uint32_t root_type) : allocator_(allocator) {
  buffer_ = static_cast<uint8_t*>(allocator_.Allocate(kInitialBufferSize, kInitialBufferSize, &capacity_));
  if (!buffer_ || capacity_ < kAtomHeaderSize) throw std::bad_alloc();
  // Nodes are linked by raw pointers, and callers hold them too, so nodes_ has to be a container
  // that leaves its elements in place when it grows.
  root_ = &nodes_.emplace_back();
  root_->type = root_type;
  root_->buffer_size = kAtomHeaderSize;
  used_ = kAtomHeaderSize;
  StoreSizeField(root_);
  StoreU32BE(buffer_ + 4, root_type);
}

QTAtomTree::~QTAtomTree() { allocator_.Free(buffer_); }

// Gives the last node of the subtree in preorder, or the atom itself when it has no children.
// ShiftFollowing takes it as the last node whose offset stays.
const QTAtomTree::Atom* QTAtomTree::LastInSubtree(const Atom* atom) {
  while (atom->last_child) atom = atom->last_child;
  return atom;
}

template <typename Visit>
void QTAtomTree::Preorder(Atom* atom, Visit&& visit) {
  for (Atom* a = atom; a; a = NextInPreorder(a)) visit(a);
}

// Opens a zeroed gap in the buffer alone: node offsets and size fields are stale until the caller
// runs ShiftFollowing and AddToAncestry. Reallocation may move the block, which is why nodes store
// offsets and not pointers.
void QTAtomTree::InsertBytes(size_t position, size_t length) {
  // Tested before the addition, since used_ + length could wrap and then seem to fit.
  if (length > std::numeric_limits<size_t>::max() - used_) throw std::length_error("Movie header too large");
  if (used_ + length > capacity_) {
    void* block = buffer_;
    uint64_t capacity = capacity_;
    allocator_.Reallocate(std::max<uint64_t>(used_ + length, capacity_ * 2), &block, &capacity);
    if (!block || capacity < used_ + length) throw std::bad_alloc();
    buffer_ = static_cast<uint8_t*>(block);
    capacity_ = capacity;
  }
  std::memmove(buffer_ + position + length, buffer_ + position, used_ - position);
  std::memset(buffer_ + position, 0, length);
  used_ += length;
}

void QTAtomTree::EraseBytes(size_t position, size_t length) {
  std::memmove(buffer_ + position, buffer_ + position + length, used_ - position - length);
  used_ -= length;
}

// Goes by preorder place and not by offset, because a generator atom shares its offset with
// whatever follows it. Inserting 12 bytes before an atom at offset 40 moves that atom to 52, while
// a generator just ahead of it, also at 40, stays.
void QTAtomTree::ShiftFollowing(const Atom* last_unmoved, int64_t delta) {
  bool after = false;
  Preorder(root_, [&](Atom* a) {
    if (after) a->buffer_offset = size_t(int64_t(a->buffer_offset) + delta);
    if (a == last_unmoved) after = true;
  });
}

// The stored size covers header, payload and descendants, generated bytes included. The field is
// 32 bits wide, so a larger sum throws instead of being cut.
void QTAtomTree::StoreSizeField(const Atom* atom) {
  if (atom->generator) return;  // its header exists only while serialising
  const uint64_t size = atom->buffer_size + atom->generated_size;
  if (size > std::numeric_limits<uint32_t>::max()) throw std::length_error("Movie header atom too large");
  StoreU32BE(buffer_ + atom->buffer_offset, uint32_t(size));
}

// Starts with the atom itself and ends at the root; deltas may be negative. With 8-byte headers, a
// new atom with 4 payload bytes adds 12 to buffer_size of its ancestors, and a new generator atom
// adds 8 to their generated_size.
void QTAtomTree::AddToAncestry(Atom* atom, int64_t buffer_delta, int64_t generated_delta) {
  for (Atom* a = atom; a; a = a->parent) {
    a->buffer_size = size_t(int64_t(a->buffer_size) + buffer_delta);
    a->generated_size = uint64_t(int64_t(a->generated_size) + generated_delta);
    StoreSizeField(a);
  }
}

void QTAtomTree::CheckNotGenerator(const Atom* atom, bool writing) const {
  if (atom->generator) {
    throw std::logic_error(writing ? "Writing to atom with custom data generator"
                                   : "Reading from atom with custom data generator");
  }
}

// Places the new atom ahead of before, or behind the parent's last byte when before is null. A
// null payload with a length leaves zeros that WriteData can fill later. With a generator, payload
// and length are ignored.
QTAtomTree::Atom* QTAtomTree::CreateAtom(Atom* parent, Atom* before, uint32_t type, const void* payload,
                                         size_t length, const QTAtomDataGenerator* generator) {
  if (!parent) throw std::invalid_argument("Atom needs a parent");
  if (parent->generator) throw std::logic_error("Writing to atom with custom data generator");
  if (before && before->parent != parent) throw std::invalid_argument("Sibling belongs to another atom");
  if (generator) length = 0;

  const size_t position = before ? before->buffer_offset : parent->buffer_offset + parent->buffer_size;
  const size_t bytes = generator ? 0 : kAtomHeaderSize + length;
  InsertBytes(position, bytes);

  Atom* atom = &nodes_.emplace_back();
  atom->parent = parent;
  atom->type = type;
  atom->buffer_offset = position;
  atom->buffer_size = bytes;
  atom->generator = generator;
  if (before) {
    atom->next_sibling = before;
    atom->prev_sibling = before->prev_sibling;
    (before->prev_sibling ? before->prev_sibling->next_sibling : parent->first_child) = atom;
    before->prev_sibling = atom;
  } else {
    atom->prev_sibling = parent->last_child;
    (parent->last_child ? parent->last_child->next_sibling : parent->first_child) = atom;
    parent->last_child = atom;
  }
  // The node must be linked by now, since the preorder walk has to meet it to know where shifting
  // starts.
  ShiftFollowing(atom, int64_t(bytes));

  if (generator) {
    generator_atoms_.push_back(atom);
    // Sizes are brought up to date by GetSize; count the bare header until then.
    atom->generated_size = kAtomHeaderSize;
    AddToAncestry(parent, 0, int64_t(kAtomHeaderSize));
  } else {
    StoreSizeField(atom);
    StoreU32BE(buffer_ + position + 4, type);
    if (payload && length) std::memcpy(buffer_ + position + kAtomHeaderSize, payload, length);
    AddToAncestry(parent, int64_t(bytes), 0);
  }
  return atom;
}

// The new bytes go behind any children, not straight after the atom's own payload. A null source
// leaves zeros, which is how ResizeAtom grows an atom.
void QTAtomTree::AppendData(Atom* atom, const void* bytes, size_t length) {
  CheckNotGenerator(atom, true);
  const size_t position = atom->buffer_offset + atom->buffer_size;
  InsertBytes(position, length);
  if (bytes && length) std::memcpy(buffer_ + position, bytes, length);
  ShiftFollowing(LastInSubtree(atom), int64_t(length));
  AddToAncestry(atom, int64_t(length), 0);
}

void QTAtomTree::ResizeAtom(Atom* atom, int64_t delta) {
  CheckNotGenerator(atom, true);
  if (delta >= 0) {
    AppendData(atom, nullptr, size_t(delta));
    return;
  }
  const size_t remove = size_t(-delta);
  // Only bytes behind the last child, or behind the header if there are no children, may be cut.
  // With an 8-byte header and 10 payload bytes, a delta of -4 leaves buffer_size at 14 and -11
  // throws.
  const size_t tail_start = atom->last_child ? atom->last_child->buffer_offset + atom->last_child->buffer_size
                                             : atom->buffer_offset + kAtomHeaderSize;
  const size_t end = atom->buffer_offset + atom->buffer_size;
  if (remove > end - tail_start) throw std::invalid_argument("Atom shrunk past its payload");
  EraseBytes(end - remove, remove);
  ShiftFollowing(LastInSubtree(atom), delta);
  AddToAncestry(atom, delta, 0);
}

void QTAtomTree::WriteData(Atom* atom, const void* bytes, size_t length, size_t payload_offset) {
  CheckNotGenerator(atom, true);
  if (payload_offset > PayloadSize(atom) || length > PayloadSize(atom) - payload_offset) {
    throw std::out_of_range("Write past the end of an atom");
  }
  std::memcpy(buffer_ + atom->buffer_offset + kAtomHeaderSize + payload_offset, bytes, length);
}

void QTAtomTree::ReadData(const Atom* atom, void* out, size_t length, size_t payload_offset) const {
  CheckNotGenerator(atom, false);
  if (payload_offset > PayloadSize(atom) || length > PayloadSize(atom) - payload_offset) {
    throw std::out_of_range("Read past the end of an atom");
  }
  std::memcpy(out, buffer_ + atom->buffer_offset + kAtomHeaderSize + payload_offset, length);
}

uint32_t QTAtomTree::Type(const Atom* atom) const { return atom->type; }

// For an atom with children this counts their bytes too, headers included, because buffer_size
// covers the subtree.
size_t QTAtomTree::PayloadSize(const Atom* atom) const {
  return atom->generator ? 0 : atom->buffer_size - kAtomHeaderSize;
}

// Asks each generator for its present length and passes on just the difference, so repeated calls
// count nothing twice. A generator atom that grew from 8 to 108 bytes adds 100 to each ancestor.
uint64_t QTAtomTree::GetSize() {
  for (Atom* atom : generator_atoms_) {
    const uint64_t size = kAtomHeaderSize + atom->generator->GetSize();
    if (size > std::numeric_limits<uint32_t>::max()) throw std::length_error("Sample table too large");
    const int64_t delta = int64_t(size) - int64_t(atom->generated_size);
    if (delta) {
      atom->generated_size = size;
      AddToAncestry(atom->parent, 0, delta);
    }
  }
  return root_->buffer_size + root_->generated_size;
}

void QTAtomTree::Serialise(kestrix::platform::File& file, uint64_t offset, uint64_t sector_size,
                           const uint8_t* zero_buffer, size_t zero_buffer_size) {
  GetSize();
  uint64_t generated = 0;
  for (const Atom* atom : generator_atoms_) generated += atom->generated_size;

  Serialiser serialiser(file, offset, sector_size, allocator_, generated);
  size_t cursor = 0;
  Preorder(root_, [&](Atom* atom) {
    if (!atom->generator) return;
    // Queues the buffered bytes since the previous generator. Offsets do not fall in preorder, so
    // the length cannot go below zero; two generators side by side give zero, which AddWrite
    // drops.
    serialiser.AddWrite(buffer_ + cursor, atom->buffer_offset - cursor);
    cursor = atom->buffer_offset;
    uint8_t* header = nullptr;
    size_t available = 0;
    serialiser.GetWriteBuffer(kAtomHeaderSize, &header, &available);
    StoreU32BE(header, uint32_t(atom->generated_size));
    StoreU32BE(header + 4, atom->type);
    serialiser.AddWrite(header, kAtomHeaderSize);
    const uint64_t before = serialiser.BytesQueued();
    atom->generator->Generate(serialiser);
    // The announced size already stands in the headers queued earlier, so another length would put
    // the atoms behind this one in the wrong place.
    if (serialiser.BytesQueued() - before + kAtomHeaderSize != atom->generated_size) {
      throw std::logic_error("Sample table generator wrote another length than announced");
    }
  });
  serialiser.AddWrite(buffer_ + cursor, used_ - cursor);
  serialiser.PadToSector(zero_buffer, zero_buffer_size);
  serialiser.Finish();
}

}  // namespace HVNQTMovie
