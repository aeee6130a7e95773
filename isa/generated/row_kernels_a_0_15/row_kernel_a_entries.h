#pragma once
// The table-A row kernels as a family: which template member serves each of
// the 1152 entries of RowKernelTableA, and a compile-time descriptor of every
// entry (its flags, format, bytes per pixel, orientation, body and names).
//
// Entry i serves flags i / 9 and format column i % 9. The chroma-blend bit
// (32) changes nothing in table A, so flags f and f | 32 share one member:
// only the 576 members with bit 32 clear exist, and the entry of f | 32 holds
// the member of f. Their bodies ignore Flip (4) and Scaled (64) as well; the
// body key keeps HR (1), Curve (2), Lut3D (8) and SatComp (16).
//
// This header only declares the driver (row_kernel_a.h defines it), so the
// table files name the members without compiling them.
#include <array>
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/row_kernel_names.h"

namespace kestrix {

struct FrameProcessingConstants;

template <class Lanes, int Column, int Flags>
void RowKernelA(std::uint8_t* out, const FrameProcessingConstants* rec, const std::uint16_t* plane0,
                const std::int16_t* planeA, const std::int16_t* planeB, const std::uint32_t* rect,
                std::uint16_t stride, std::uint16_t firstRow, std::uint16_t rowCount, const float* lut3d,
                std::uint32_t lut3dSize);

inline constexpr int kRowKernelAColumns = 9;
inline constexpr int kRowKernelAFlagValues = 128;
inline constexpr int kRowKernelAEntries = kRowKernelAColumns * kRowKernelAFlagValues;

inline constexpr int kRowKernelAFlagHR = 1;
inline constexpr int kRowKernelAFlagCurve = 2;
inline constexpr int kRowKernelAFlagFlip = 4;
inline constexpr int kRowKernelAFlagLut3D = 8;
inline constexpr int kRowKernelAFlagSatComp = 16;
inline constexpr int kRowKernelAFlagChromaBlend = 32;
inline constexpr int kRowKernelAFlagScaled = 64;

// Output bytes per pixel of each column (per plane for the planar formats).
inline constexpr std::array<int, kRowKernelAColumns> kRowKernelABytesPerPixel = {4, 4, 6, 8, 8, 2, 12, 4, 16};

inline constexpr const std::array<const char*, kRowKernelAColumns>& kRowKernelAFormatNames = kRowKernelFormatNames;

// The member that serves flags f, and the key of the body it calls.
constexpr int RowKernelAMemberFlags(int flags) { return flags & ~kRowKernelAFlagChromaBlend; }
constexpr int RowKernelABodyKey(int flags) {
  return flags & (kRowKernelAFlagHR | kRowKernelAFlagCurve | kRowKernelAFlagLut3D | kRowKernelAFlagSatComp);
}

using RowKernelAName = RowKernelName;

struct RowKernelADescriptor {
  int entry;
  int flags;          // the entry's RowKernelFlags value
  int column;         // ResourceFormatColumn
  int memberFlags;    // flags of the member that serves it (bit 32 cleared)
  int bytesPerPixel;  // P
  bool flip;
  bool scaled;
  int key;  // body key: HR, Curve, Lut3D and SatComp bits
  RowKernelAName kernelName;  // RowKernelA_<Format>_<Flags words> or _None
  RowKernelAName bodyName;    // OutputStageA_<Format>[_<Key words>]
};

constexpr RowKernelADescriptor DescribeRowKernelA(int entry) {
  constexpr std::array<const char*, 7> kWords = {"HR", "Curve", "Flip", "Lut3D", "SatComp", "ChromaBlend", "Scaled"};
  RowKernelADescriptor d{};
  d.entry = entry;
  d.flags = entry / kRowKernelAColumns;
  d.column = entry % kRowKernelAColumns;
  d.memberFlags = RowKernelAMemberFlags(d.flags);
  d.bytesPerPixel = kRowKernelABytesPerPixel[d.column];
  d.flip = (d.flags & kRowKernelAFlagFlip) != 0;
  d.scaled = (d.flags & kRowKernelAFlagScaled) != 0;
  d.key = RowKernelABodyKey(d.flags);
  NameRowKernelEntry("RowKernelA_", "OutputStageA_", kWords, d.flags, d.key, d.column, d.kernelName, d.bodyName);
  return d;
}

}  // namespace kestrix
