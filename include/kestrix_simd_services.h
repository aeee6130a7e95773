#pragma once
// The SIMD services interface: one object per instruction set picks the tile
// decoder and the row kernel of a frame, fills the per-frame kernel constants
// and offers a second interface of whole-plane kernels to pipeline plug-ins.
//
// The built-in object serves SSE 4.1; the AVX and AVX2 objects come from the
// sibling libraries ("GetVektane" returns one, living as long as the
// process). Both sides build against this header, so the virtual functions
// below are an ABI: their declaration order is the slot order of the tables,
// and nothing may be inserted, removed or reordered. Each interface starts
// with its virtual destructor (slot 0; the compiler emits it as the complete
// and the deleting destructor).
#include <cstdint>

namespace kestrix {

struct DecodeJobDescriptor;
struct DecodeJobState;
struct FrameHeader;
struct FrameProcessingConstants;
struct TileContext;

// Four-character instruction-set codes, as in the type library's
// instruction-set enumeration.
inline constexpr uint32_t kInstructionSetSSE41 = 0x73653431;  // "se41"
inline constexpr uint32_t kInstructionSetAVX = 0x6176785f;    // "avx_"
inline constexpr uint32_t kInstructionSetAVX2 = 0x61767832;   // "avx2"
inline constexpr uint32_t kInstructionSetNEON = 0x6e656f6e;   // "neon"; no object exists on x86-64

// Converts one band of output rows (rowCount rows from the absolute plane row
// firstRow) of the rectangle rect = {x, y, width, height} into `out`, whose
// row r starts at out + r x (rect width x bytes per pixel). stride is plane
// 0's row pitch in samples; lut3d is the N x N x N lattice of three floats or
// null, lut3dSize its edge N (0 without a 3D LUT).
using RowKernel = void (*)(uint8_t* out, const FrameProcessingConstants* constants, const uint16_t* plane0,
                           const int16_t* planeA, const int16_t* planeB, const uint32_t* rect, uint16_t stride,
                           uint16_t firstRow, uint16_t rowCount, const float* lut3d, uint32_t lut3dSize);

// Decodes one tile of the frame whose bitstream (its header first) starts at
// frameBitstream. False when the tile's codes ran past the tile's bytes.
using TileDecode = bool (*)(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream);

// The vertical pass of the separable block-edge filter over a 16-bit plane
// of 16 x 8 blocks; see the services object's documentation of the entry.
using ColumnDeblockKernel = void (*)(uint16_t* plane, uint32_t firstRow, uint32_t endRow, uint32_t firstColumn,
                                     uint32_t endColumn, uint32_t stride, const uint8_t* codes,
                                     const uint8_t* weights);

// Whole-rectangle plane kernels for plug-ins (reached through slot 3 of
// SimdServices). rect = {x, y, width, height}; the arrays they exchange are
// packed: samples in raster order without a row pitch, each row as long as
// the operation's step rounds the width up to.
class SimdPlaneKernels {
 public:
  // Slot 0: forwards to the owning services object's destructor.
  virtual ~SimdPlaneKernels() = default;

  // Slot 1: full-resolution colour-difference rows interpolated from the
  // half-resolution planes A and B (row pitch stride / 2), with a copy of
  // plane 0 (row pitch stride), 16 x ceil(width / 16) samples per row into
  // out0, outA and outB. pattern is the chroma phase pattern 0 to 3.
  virtual void InterpolateChroma(const FrameProcessingConstants* constants, const uint32_t* rect, uint32_t pattern,
                                 uint16_t stride, const uint16_t* plane0, const int16_t* planeA,
                                 const int16_t* planeB, uint16_t* out0, int16_t* outA, int16_t* outB) = 0;

  // Slot 2: (width x height) / 8 groups of eight samples (a remainder is not
  // converted) into three curved single-precision colour planes. Returns 0.
  virtual uint32_t ConvertToCurvedRgb(const FrameProcessingConstants* constants, const uint32_t* rect,
                                      const uint16_t* in0, const int16_t* inA, const int16_t* inB, float* out0,
                                      float* out1, float* out2) = 0;

  // Slot 3: white balance, colour matrix and the output table (built for a
  // floating-point format) on three planes, 8 x ceil(width / 8) values per row.
  virtual void ApplyBalanceMatrixAndTable(const FrameProcessingConstants* constants, const uint32_t* rect,
                                          const float* in0, const float* in1, const float* in2, float* out0,
                                          float* out1, float* out2) = 0;
};

class SimdServices {
 public:
  // Slot 0.
  virtual ~SimdServices() = default;

  // Slot 1: one of the kInstructionSet codes.
  virtual uint32_t GetInstructionSet() = 0;

  // Slot 2: the device name, owned by the object ("SSE 4.1" for the built-in one).
  virtual const char* GetName() = 0;

  // Slot 3: the object's plane kernels.
  virtual SimdPlaneKernels* GetKernelInterface() = 0;

  // Slot 4: the dequantisation tables and noise amplitudes of one decode job,
  // written into the leading part of its state before any tile task starts.
  virtual void FillKernelConstants(DecodeJobState* job, uint32_t scaleIndex, const FrameHeader* header,
                                   const DecodeJobDescriptor* descriptor) = 0;

  // Slot 5: the tile decoder for the job flags (bit 1: samples, bit 7:
  // planar coefficients, else coefficient records), the scale index (0 full
  // to 3 eighth) and the validated frame header; null for a combination
  // outside the tables.
  virtual TileDecode SelectTileDecoder(uint8_t jobFlags, int32_t scaleIndex, const FrameHeader* header) = 0;

  // Slot 6: the row kernel for the frame's coding mode, the resource format
  // code, the scale index, the job's kernel constants, the flip byte and the
  // 3D LUT size; null for an unknown format or a kernel not provided.
  virtual RowKernel SelectRowKernel(uint32_t codingMode, uint32_t formatCode, int32_t scaleIndex,
                                    const FrameProcessingConstants* constants, uint8_t flip,
                                    uint32_t lut3dSize) = 0;

  // Slot 7: the column pass of the block-edge filter.
  virtual ColumnDeblockKernel GetColumnDeblockKernel() = 0;
};

// The entry point every sibling services library exports.
using GetVektaneFunction = SimdServices* (*)();

}  // namespace kestrix
