#pragma once
// The coefficient reader of coding modes 1-3. A tile's codes are spread over up
// to four partitions, each its own byte range of the frame bitstream:
// partition 0 holds every first-coefficient code, the first remaining code of
// every block and the side-information fields; partition k holds the codes
// that follow a coefficient whose scan position the partition map assigns to
// k. Each partition is read as one continuous stream of codes in block order.
//
// Loads never leave the buffer the cursor was given (zeros are read past it);
// once a code runs past its partition's end the partition's reading position
// stops at that end, so every later code of that partition fails at once; a
// code that no table assigns counts as running past the end.
#include <cstdint>

#include "isa/bit_reader.h"
#include "isa/build_namespace.h"
#include "isa/coefficient_dequantise.h"
#include "isa/coefficient_tables.h"
#include "isa/partitioned_scans.h"

namespace kestrix {

inline constexpr int kMaxPartitions = 4;

inline namespace KX_BUILD_NAMESPACE {

struct BlockCursor {
  uint64_t cache;     // unread bits, the next at bit 63
  uint64_t cachePos;  // bit position of the cache's first bit; a multiple of 8
  uint64_t end;       // end bit position of the current partition
  const uint8_t* data;
  uint32_t used;      // bits of the cache consumed: the reading position is cachePos + used
  int32_t count;      // non-empty partitions
  int32_t current;    // partition being read
  uint64_t resume[kMaxPartitions];  // where each partition's reading continues
  uint64_t limit[kMaxPartitions];   // each partition's end bit position
  uint64_t readable;  // bytes of `data` that may be loaded

  // Sets up the cursor over the byte ranges (offsets[k], sizes[k]) of `data`;
  // a size of 0 marks an absent partition. The non-empty ranges take slots
  // 0, 1, ... in order. `readable` bytes from `data` may be loaded (the frame
  // bitstream and its read-ahead margin). Returns the cursor, on partition 0.
  static BlockCursor* Init(BlockCursor* cursor, const uint8_t* data, const uint32_t offsets[kMaxPartitions],
                           const uint32_t sizes[kMaxPartitions], uint64_t readable) {
    cursor->data = data;
    cursor->readable = readable;
    cursor->cache = 0;
    cursor->cachePos = 0;
    cursor->end = 0;
    cursor->used = 0;
    cursor->count = 0;
    cursor->current = 0;
    for (int slot = 0; slot < kMaxPartitions; ++slot) cursor->resume[slot] = cursor->limit[slot] = 0;
    for (int range = 0; range < kMaxPartitions; ++range) {
      if (sizes[range] == 0) continue;
      cursor->resume[cursor->count] = 8 * uint64_t{offsets[range]};
      cursor->limit[cursor->count] = 8 * (uint64_t{offsets[range]} + sizes[range]);
      ++cursor->count;
    }
    cursor->LoadPartition(0);
    return cursor;
  }

  uint64_t Position() const { return cachePos + used; }
  bool Overrun() const { return Position() > end; }

  // Before every code: at least 32 unread bits in the cache.
  void Refill() {
    if (used > 32) LoadAt(Position());
  }
  uint32_t Peek32() const { return static_cast<uint32_t>(cache >> 32); }
  void Consume(unsigned bits) {
    cache = bits < 64 ? cache << bits : 0;
    used += bits;
  }

  // After a code ran past the partition's end: the partition reads on from its end.
  void StopAtEnd() { LoadAt(end); }

  void SwitchTo(int partition) {
    resume[current] = Position();
    LoadPartition(partition);
  }
  void ReturnToPartition0() {
    if (current != 0) SwitchTo(0);
  }

  void LoadAt(uint64_t position) {
    cachePos = position & ~uint64_t{7};
    used = static_cast<uint32_t>(position & 7);
    cache = LoadBigEndian64(data, readable, position >> 3) << used;
  }
  void LoadPartition(int partition) {
    current = partition;
    end = limit[partition];
    LoadAt(resume[partition]);
  }
};

// Decodes one block: the first coefficient (added to `predictor`, which then
// holds the block's level) and the remaining coefficients at scan positions
// below `positions`, each followed by a switch to the partition that map[]
// names for its position; a partition at or above `limit` ends the block. A
// null `scan` decodes the remaining coefficients without storing them. A code
// that runs past its partition sets the predictor to OverrunMarker. Starts and
// ends on partition 0.
//
// With a limit of 1 (eighth scale) a coefficient at or beyond `positions`
// does not end the block while the map keeps the next code in partition 0:
// those codes are consumed unstored, so every later block reads partition 0
// from the right place; `mapEntries` (the map's length) bounds that walk. A
// `mapEntries` of 0 ends the block at the first position at or beyond
// `positions`.
KX_KERNEL_INLINE void DecodePartitionedBlock(BlockCursor& cursor, int32_t& predictor, int positions, const ScanOrder* scan,
                                   const PartitionMap* map, int limit, const uint32_t* factors, int16_t* block,
                                   int mapEntries = 0) {
  cursor.Refill();
  const uint32_t firstTop = cursor.Peek32();
  const CodeLookupEntry first = ResolveCode(DcCodeTable, firstTop);
  cursor.Consume(first.prefixLength);
  if (!first.IsLeaf() || cursor.Overrun()) {
    predictor = OverrunMarker;
    cursor.StopAtEnd();
    return;
  }
  const unsigned firstLength = first.prefixLength + first.size;
  const uint32_t suffix = static_cast<uint32_t>((uint64_t{firstTop} >> (32 - firstLength)) & ((1u << first.size) - 1));
  cursor.Consume(first.size);
  predictor = AddWrapping(predictor, ExtendLevel(suffix, first.size));
  block[0] = Dequantise(factors[0], predictor);

  int position = 0;
  for (;;) {
    cursor.Refill();
    const uint32_t top = cursor.Peek32();
    DirectAcCode code = AcDirectCodes[top >> (32 - kAcDirectBits)];
    bool assigned = true;
    if (__builtin_expect(code.length == 0, 0)) {
      const CodeLookupEntry& entry = ResolveCode(AcCodeTable, top);
      assigned = entry.IsLeaf();
      code = {static_cast<uint8_t>(entry.prefixLength + entry.size), entry.run,
              static_cast<uint16_t>((1u << entry.size) - 1)};
    }
    const unsigned length = code.length;
    cursor.Consume(length);
    if (!assigned || cursor.Overrun()) {
      predictor = OverrunMarker;
      cursor.StopAtEnd();
      break;
    }
    if (code.run < 0) break;
    position += code.run + 1;
    if (position >= positions) {
      if (limit != 1 || position >= mapEntries || map[position] >= limit) break;
      continue;
    }
    const uint32_t levelBits = static_cast<uint32_t>(uint64_t{top} >> (32 - length)) & code.levelMask;
    const int32_t level = LevelTable[code.levelMask + levelBits];
    if (level != 0 && scan) {
      const int index = scan[position];
      block[index] = Dequantise(factors[index], level);
    }
    const int partition = map[position];
    if (partition >= limit) break;
    if (partition != cursor.current) cursor.SwitchTo(partition);
  }
  cursor.ReturnToPartition0();
}

// The s side-information bits after a macroblock (s = 0 to 24), stored as
// `bytes` bytes, least significant first, at `destination`, or only consumed
// when `destination` is null. Not tested against the partition's end.
inline void ReadSideInfoField(BlockCursor& cursor, unsigned bits, unsigned bytes, uint8_t* destination) {
  if (bits == 0) return;
  if (cursor.used + bits > 64) cursor.LoadAt(cursor.Position());
  const uint32_t value = static_cast<uint32_t>(cursor.cache >> (64 - bits));
  cursor.Consume(bits);
  if (destination) {
    for (unsigned byte = 0; byte < bytes; ++byte) destination[byte] = static_cast<uint8_t>(value >> (8 * byte));
  }
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
