// The descriptors of the table-A entries: names, bodies and the member rule.
#include <gtest/gtest.h>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_entries.h"

namespace kestrix {
namespace {

// Pairs an entry number with the two names expected for it. The number packs an option set and a
// column as flags * 9 + column, so 111 is flags 12 (Flip 4 and Lut3D 8) in column 3, RGBAU16.
struct NamedEntry {
  int entry;
  const char* kernel;
  const char* body;
};

// The kernel names spell out each option, the body names leave out Flip, ChromaBlend and Scaled.
// Entry 1007 is 111 * 9 + 8: its flags 64 + 32 + 8 + 4 + 2 + 1 shrink to HR, Curve and Lut3D in
// the body name. A new row has to keep to both rules.
constexpr NamedEntry kNamedEntries[] = {
    {0, "RowKernelA_RGBAU8_None", "OutputStageA_RGBAU8"},
    {36, "RowKernelA_RGBAU8_Flip", "OutputStageA_RGBAU8"},
    {100, "RowKernelA_BGRAU8_HR_Curve_Lut3D", "OutputStageA_BGRAU8_HR_Curve_Lut3D"},
    {111, "RowKernelA_RGBAU16_Flip_Lut3D", "OutputStageA_RGBAU16_Lut3D"},
    {143, "RowKernelA_BGRAF32_HR_Curve_Flip_Lut3D", "OutputStageA_BGRAF32_HR_Curve_Lut3D"},
    {144, "RowKernelA_RGBAU8_SatComp", "OutputStageA_RGBAU8_SatComp"},
    {171, "RowKernelA_RGBAU8_HR_Curve_SatComp", "OutputStageA_RGBAU8_HR_Curve_SatComp"},
    {185, "RowKernelA_RGBU16Planar_Flip_SatComp", "OutputStageA_RGBU16Planar_SatComp"},
    {215, "RowKernelA_BGRAF32_HR_Curve_Flip_SatComp", "OutputStageA_BGRAF32_HR_Curve_SatComp"},
    {216, "RowKernelA_RGBAU8_Lut3D_SatComp", "OutputStageA_RGBAU8_Lut3D_SatComp"},
    {293, "RowKernelA_RGBU16Planar_ChromaBlend", "OutputStageA_RGBU16Planar"},
    {576, "RowKernelA_RGBAU8_Scaled", "OutputStageA_RGBAU8"},
    {729, "RowKernelA_RGBAU8_HR_SatComp_Scaled", "OutputStageA_RGBAU8_HR_SatComp"},
    {864, "RowKernelA_RGBAU8_ChromaBlend_Scaled", "OutputStageA_RGBAU8"},
    {943, "RowKernelA_RGBF32Planar_Lut3D_ChromaBlend_Scaled", "OutputStageA_RGBF32Planar_Lut3D"},
    {1007, "RowKernelA_BGRAF32_HR_Curve_Flip_Lut3D_ChromaBlend_Scaled", "OutputStageA_BGRAF32_HR_Curve_Lut3D"},
    {1008, "RowKernelA_RGBAU8_SatComp_ChromaBlend_Scaled", "OutputStageA_RGBAU8_SatComp"},
    {1069, "RowKernelA_RGBF32Planar_Curve_Flip_SatComp_ChromaBlend_Scaled", "OutputStageA_RGBF32Planar_Curve_SatComp"},
    {1079, "RowKernelA_BGRAF32_HR_Curve_Flip_SatComp_ChromaBlend_Scaled", "OutputStageA_BGRAF32_HR_Curve_SatComp"},
    {1151, "RowKernelA_BGRAF32_HR_Curve_Flip_Lut3D_SatComp_ChromaBlend_Scaled",
     "OutputStageA_BGRAF32_HR_Curve_Lut3D_SatComp"},
};

TEST(RowKernelANames, NamedEntriesHaveTheirKernelAndBody) {
  for (const NamedEntry& named : kNamedEntries) {
    const RowKernelADescriptor d = DescribeRowKernelA(named.entry);
    EXPECT_TRUE(d.kernelName == named.kernel) << named.entry << ": " << d.kernelName.text;
    EXPECT_TRUE(d.bodyName == named.body) << named.entry << ": " << d.bodyName.text;
  }
  // Evaluated while compiling, so the test stops building if DescribeRowKernelA can no longer be
  // used in a constant expression.
  static_assert(DescribeRowKernelA(1151).kernelName == "RowKernelA_BGRAF32_HR_Curve_Flip_Lut3D_SatComp_ChromaBlend_Scaled");
}

TEST(RowKernelANames, DescriptorsFollowTheMemberRule) {
  // Bytes per pixel by column. A planar column counts one sample of one plane: column 5,
  // RGBU16Planar, has 2, while interleaved BGRAF32 in column 8 has 16.
  constexpr int kP[9] = {4, 4, 6, 8, 8, 2, 12, 4, 16};
  for (int i = 0; i < kRowKernelAEntries; ++i) {
    const RowKernelADescriptor d = DescribeRowKernelA(i);
    const int flags = i / 9;
    ASSERT_EQ(d.flags, flags);
    ASSERT_EQ(d.column, i % 9);
    // Bit 32, ChromaBlend, is dropped from the member: entry 293 has flags 32 and column 5, hence
    // member flags 0.
    ASSERT_EQ(d.memberFlags, flags & ~32) << i;
    ASSERT_EQ(d.bytesPerPixel, kP[i % 9]) << i;
    ASSERT_EQ(d.flip, (flags & 4) != 0) << i;
    ASSERT_EQ(d.scaled, (flags & 64) != 0) << i;
    // 27 is 1 + 2 + 8 + 16, the four options that show in a body name.
    ASSERT_EQ(d.key, flags & 27) << i;
    // Entries f and f + 32 share member and names apart from the word.
    if ((flags & 32) == 0) {
      // 32 * 9 moves on by the ChromaBlend bit and keeps the column. With flags up to 127, the
      // highest entry without that bit is 95 * 9 + 8 = 863, whose twin is 1151.
      const RowKernelADescriptor twin = DescribeRowKernelA(i + 32 * 9);
      ASSERT_EQ(twin.memberFlags, d.memberFlags);
      ASSERT_TRUE(twin.bodyName == d.bodyName.text) << i;
    }
  }
}

}  // namespace
}  // namespace kestrix
