// The built-in services object: its identity, the per-frame kernel constants
// and the selectors over the SSE 4.1 tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "isa/kernel_selection.h"
#include "isa/sse41_services.h"
#include "jobs/decode_job_state.h"
#include "jobs/job_buffers.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

TEST(Sse41Services, IdentityAndInterfaces) {
  SimdServices& services = SSE41Services::Instance();
  EXPECT_EQ(&services, &SSE41Services::Instance());
  EXPECT_EQ(services.GetInstructionSet(), 0x73653431u);
  EXPECT_STREQ(services.GetName(), "SSE 4.1");
  SimdPlaneKernels* kernels = services.GetKernelInterface();
  ASSERT_NE(kernels, nullptr);
  // The cast moves the pointer to the SimdPlaneKernels base, whose address may differ from the
  // object's own. Equality shows that the interface is part of the same instance.
  EXPECT_EQ(static_cast<SimdPlaneKernels*>(&SSE41Services::Instance()), kernels);
}

// header points into the heap buffer of bytes. Moving a Job takes that buffer along and keeps the
// pointer valid; a copy's header would still point into the source's buffer.
struct Job {
  std::vector<uint8_t> bytes;
  FrameHeader* header;
};
Job ValidatedFrame(test::FrameHeaderBuilder builder) {
  Job job{builder.Build(), nullptr};
  job.header = reinterpret_cast<FrameHeader*>(job.bytes.data());
  EXPECT_TRUE(FrameHeader::Validate(*job.header, job.bytes.size()));
  return job;
}

TEST(Sse41Services, NoiseAmplitudeRows) {
  struct Case {
    uint16_t luma, chroma;
    bool enabled;
    int16_t a, b;
  };
  // In the fourth row 44057 is above 32767, so b reads back as -21479. The last row expects zeros
  // although both levels are set, because the switch is off.
  const Case cases[] = {
      {0, 0, true, 0, 0},
      {256, 256, true, 86, 172},
      {1000, 1000, true, 336, 672},
      {65535, 65535, true, 22028, int16_t(44057 - 65536)},  // b keeps its low 16 bits
      {65535, 3000, false, 0, 0},
  };
  for (const Case& c : cases) {
    Job frame = ValidatedFrame(test::FrameHeaderBuilder().CodingMode(0).NoiseLevels(c.luma, c.chroma));
    auto state = std::make_unique<DecodeJobState>();
    // make_unique has zeroed the state, where a row of zero amplitudes would look just like an
    // unwritten one. The pattern tells them apart.
    std::memset(state.get(), 0x77, sizeof(DecodeJobState));
    DecodeJobDescriptor descriptor{};
    descriptor.noiseFillEnabled = c.enabled ? 1 : 0;
    SSE41Services::Instance().FillKernelConstants(state.get(), 0, frame.header, &descriptor);
    const int16_t a = c.a;
    // For a = 22028 this is 44056, stored as -21480, one below b. In the other cases 2a equals b
    // (172, for example), so only this one shows a row that swaps them.
    const int16_t A = int16_t(uint16_t(2 * a));  // 2a wraps in 16 bits
    const int16_t b = c.b;
    const int16_t rows[12][8] = {
        {A, A, A, A, a, a, a, a}, {A, A, A, A, a, a, a, a}, {A, A, A, a, a, a, a, A}, {a, a, a, a, a, A, a, A},
        {b, b, b, b, b, b, b, b}, {},                       {A, A, A, A, A, A, a, a}, {a, A, A, A, A, A, A, A},
        {A, A, A, A, a, a, a, a}, {A, A, A, A, A, A, a, a}, {A, A, a, a, A, A, A, A}, {a, a, a, a, a, a, a, a},
    };
    for (int r = 0; r < 12; ++r) {
      for (int l = 0; l < 8; ++l) {
        if (r == 5) {
          EXPECT_EQ(uint16_t(state->noiseFill[r][l]), 0x7777) << "row 5 is left alone";
        } else {
          EXPECT_EQ(state->noiseFill[r][l], rows[r][l]) << c.luma << " row " << r << " lane " << l;
        }
      }
    }
    // The dequantisation tables come first, as the header builds them.
    DequantTable expected;
    FrameHeader::BuildDequantTables(&expected, 0, *frame.header);
    EXPECT_EQ(std::memcmp(&state->dequant, &expected, sizeof expected), 0);
    // And nothing after the amplitude rows is touched.
    EXPECT_EQ(state->reserved3648[0], 0x77);
  }
}

TEST(Sse41Services, SelectorsUseTheSse41Tables) {
  SimdServices& services = SSE41Services::Instance();
  Job frame = ValidatedFrame(test::FrameHeaderBuilder().CodingMode(0).DeblockLevel(3));  // d = 2
  // The first argument picks the table here (15 for C, 1 for D, 241 for E) and the second is the
  // scale. Mode 0 at scale 0 with d = 2 lands on entry 2.
  EXPECT_EQ(services.SelectTileDecoder(15, 0, frame.header), sse41::TileDecoderTableC[2]);
  EXPECT_EQ(services.SelectTileDecoder(1, 2, frame.header), sse41::TileDecoderTableD[2]);
  EXPECT_EQ(services.SelectTileDecoder(241, 3, frame.header), sse41::TileDecoderTableE[3]);
  // Scales run from 0 to 3; the nearest values outside, 4 and -1, must give null instead of an
  // entry.
  EXPECT_EQ(services.SelectTileDecoder(15, 4, frame.header), nullptr);
  EXPECT_EQ(services.SelectTileDecoder(15, -1, frame.header), nullptr);
  EXPECT_NE(services.SelectTileDecoder(15, 0, frame.header), nullptr);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(TileDecoderTables, EveryEntryIsAFunction) {
  for (const auto* c : {&scalar::TileDecoderTableC, &sse41::TileDecoderTableC}) {
    for (TileDecode entry : *c) EXPECT_NE(entry, nullptr);
  }
  for (const auto* d : {&scalar::TileDecoderTableD, &sse41::TileDecoderTableD}) {
    for (TileDecode entry : *d) EXPECT_NE(entry, nullptr);
  }
  for (const auto* e : {&scalar::TileDecoderTableE, &sse41::TileDecoderTableE}) {
    for (uint32_t i = 0; i < e->size(); ++i) {
      EXPECT_NE((*e)[i], nullptr);
      // From index 4 on, both versions of table E hold TileDecodeSkip, which is still a callable
      // function and not null.
      EXPECT_EQ((*e)[i] == &TileDecodeSkip, i >= 4) << i;
    }
  }
  // One decoder serves every d where nothing is deblocked.
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (uint32_t scale = 0; scale < 4; ++scale) {
      // The three d entries of a group are adjacent. In mode 2 at scale 1 neighbours must differ,
      // while in mode 1 at scale 1 one function fills all three.
      const bool variants = scale == 0 || (scale == 1 && mode >= 2);
      const TileDecode* group = &sse41::TileDecoderTableC[TileDecoderIndexC(mode, scale, 0)];
      EXPECT_EQ(group[0] == group[1], !variants) << mode << " " << scale;
      EXPECT_EQ(group[1] == group[2], !variants) << mode << " " << scale;
    }
  }
  EXPECT_NE(sse41::TileDecoderTableC[0], scalar::TileDecoderTableC[0]);
}

}  // namespace
}  // namespace kestrix
