#pragma once
// The table-B row kernels as a family: which template member serves each of
// the 1152 entries of RowKernelTableB, and a compile-time descriptor of every
// entry (its flags, format, bytes per pixel, orientation, body and names).
//
// Entry i serves flags i / 9 and format column i % 9; every entry has a
// member of its own. Only Flip (4) reaches the driver: the member of flags f
// calls the body of key f & ~4, which fixes every other option.
//
// This header only declares the driver (row_kernel_b.h defines it) and the
// bodies, so the table files name the members without compiling them.
#include <array>
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/row_kernel_names.h"

namespace kestrix {

struct FrameProcessingConstants;
struct OutputStageBContext;

template <class Lanes, int Column, int Flags>
void RowKernelB(std::uint8_t* out, const FrameProcessingConstants* rec, const std::uint16_t* plane0,
                const std::int16_t* planeA, const std::int16_t* planeB, const std::uint32_t* rect,
                std::uint16_t stride, std::uint16_t firstRow, std::uint16_t rowCount, const float* lut3d,
                std::uint32_t lut3dSize);

// The table-B bodies (isa/generated/row_bodies_b1/), by flag key and column.
template <class Lanes, int kKey, int kColumn>
void OutputStageB(const OutputStageBContext* ctx, std::uint8_t* rowOut0, std::uint8_t* rowOut1,
                  std::uint64_t blockPos, std::uint64_t posFull, std::uint64_t posDiff);

inline constexpr int kRowKernelBColumns = 9;
inline constexpr int kRowKernelBFlagValues = 128;
inline constexpr int kRowKernelBEntries = kRowKernelBColumns * kRowKernelBFlagValues;
inline constexpr int kRowKernelBFlagFlip = 4;

// Output bytes per pixel of each column (per plane for the planar formats).
inline constexpr std::array<int, kRowKernelBColumns> kRowKernelBBytesPerPixel = {4, 4, 6, 8, 8, 2, 12, 4, 16};

inline constexpr const std::array<const char*, kRowKernelBColumns>& kRowKernelBFormatNames = kRowKernelFormatNames;

constexpr int RowKernelBBodyKey(int flags) { return flags & ~kRowKernelBFlagFlip; }

using RowKernelBName = RowKernelName;

struct RowKernelBDescriptor {
  int entry;
  int flags;          // the entry's RowKernelFlags value
  int column;         // ResourceFormatColumn
  int bytesPerPixel;  // P
  bool flip;
  int key;                    // body key: the flags without Flip
  RowKernelBName kernelName;  // RowKernelB_<Format>_<Flags words> or _None
  RowKernelBName bodyName;    // OutputStageB_<Format>[_<Key words>]
};

constexpr RowKernelBDescriptor DescribeRowKernelB(int entry) {
  constexpr std::array<const char*, 7> kWords = {"HR", "Saturation", "Flip", "Lut3D", "SatComp", "ChromaBlend", "Scaled"};
  RowKernelBDescriptor d{};
  d.entry = entry;
  d.flags = entry / kRowKernelBColumns;
  d.column = entry % kRowKernelBColumns;
  d.bytesPerPixel = kRowKernelBBytesPerPixel[d.column];
  d.flip = (d.flags & kRowKernelBFlagFlip) != 0;
  d.key = RowKernelBBodyKey(d.flags);
  NameRowKernelEntry("RowKernelB_", "OutputStageB_", kWords, d.flags, d.key, d.column, d.kernelName, d.bodyName);
  return d;
}

}  // namespace kestrix
