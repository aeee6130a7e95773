// The eight-pixel writers: table positions and their limits, layouts, and
// the normalised encoding, in both builds.
#include <vector>

#include "isa/output/pixel_writers.h"
#include "output_test_support.h"

namespace kestrix {
namespace {

using namespace output_test;

// Gives the writers of all columns one signature, so that they fit in an array. The element type
// of the table depends on the column and is lost in the void pointer; the caller must pass a table
// of the matching type, as Table::For does.
template <class Lanes, int Column>
void CallWriter(std::uint8_t* out, std::uint32_t planeStride, float scale, const void* table, const Rgb4& low,
                const Rgb4& high) {
  const Float4 s = SplatFloat4(scale);
  WritePixels8<Lanes, Column>(out, planeStride, &s, static_cast<const OutputElement<Column>*>(table), &low, &high);
}

using WriterCall = void (*)(std::uint8_t*, std::uint32_t, float, const void*, const Rgb4&, const Rgb4&);
using NormalisedCall = void (*)(std::uint8_t*, std::uint32_t, const Rgb4*, const Rgb4*);

template <class Lanes, int... C>
constexpr std::array<WriterCall, kOutputColumnCount> WriterCalls(std::integer_sequence<int, C...>) {
  // The sequence runs from 0 upwards, so a writer's position in the array is its column number.
  return {&CallWriter<Lanes, C>...};
}
template <class Lanes, int... C>
constexpr std::array<NormalisedCall, kOutputColumnCount> NormalisedCalls(std::integer_sequence<int, C...>) {
  return {&WriteNormalized8<Lanes, C>...};
}
constexpr auto kColumns = std::make_integer_sequence<int, kOutputColumnCount>{};

class Writers : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  }
  // Both arrays hold plain function addresses, so building them runs no SSE 4.1 code; SetUp has
  // already skipped the test where such a call could not run.
  WriterCall Writer(int column) const {
    static constexpr auto kScalar = WriterCalls<scalar::Lanes>(kColumns);
    static constexpr auto kSse41 = WriterCalls<sse41::Lanes>(kColumns);
    return (GetParam() ? kSse41 : kScalar)[column];
  }
  NormalisedCall Normalised(int column) const {
    static constexpr auto kScalar = NormalisedCalls<scalar::Lanes>(kColumns);
    static constexpr auto kSse41 = NormalisedCalls<sse41::Lanes>(kColumns);
    return (GetParam() ? kSse41 : kScalar)[column];
  }
};
INSTANTIATE_TEST_SUITE_P(Builds, Writers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sse41" : "Scalar"; });

// Eight pixels, channel k of pixel p = value(p, k).
template <class F>
void MakePixels(Rgb4& low, Rgb4& high, F value) {
  // Pixels 0 to 3 go to the four lanes of low and pixels 4 to 7 to those of high: pixel 5 is lane
  // 1 of high.
  for (int p = 0; p < 8; ++p)
    for (int k = 0; k < 3; ++k) (p < 4 ? low : high).c[k].v[p % 4] = value(p, k);
}

// Reads the stored sample of pixel p, channel k (k = 3: the fourth
// component) as a double, from a buffer written with plane stride 8.
double Sample(int column, const std::vector<std::uint8_t>& out, int p, int k) {
  std::size_t index;
  if (IsPlanarColumn(column)) {
    index = static_cast<std::size_t>(8 * k + p);
  } else {
    // BGR order mirrors the three colours and leaves the fourth component last: red of pixel 2 in
    // a BGRA format is element 4 x 2 + 2 = 10.
    const int position = (IsBgrColumn(column) && k < 3) ? 2 - k : k;
    index = static_cast<std::size_t>(ComponentsPerPixel(column) * p + position);
  }
  if (IsEightBitColumn(column)) return out[index];
  if (IsFloatColumn(column)) {
    // The index counts elements, so it is scaled by the element size here. A double holds every
    // value of the three sample types exactly, which lets the tests compare without a tolerance.
    float v;
    std::memcpy(&v, out.data() + 4 * index, 4);
    return v;
  }
  std::uint16_t v;
  std::memcpy(&v, out.data() + 2 * index, 2);
  return v;
}

// BytesPerEightPixels covers one plane of a planar format. With a plane stride of 8 the three
// planes follow one another without gaps.
std::size_t WrittenBytes(int column) { return (IsPlanarColumn(column) ? 3 : 1) * BytesPerEightPixels(column); }

// Each sample type has its own 32768 entries, and For picks the one that fits the column's element
// type.
struct Table {
  std::vector<std::uint8_t> u8 = std::vector<std::uint8_t>(32768);
  std::vector<std::uint16_t> u16 = std::vector<std::uint16_t>(32768);
  std::vector<float> f32 = std::vector<float>(32768);
  const void* For(int column) const {
    return IsEightBitColumn(column) ? static_cast<const void*>(u8.data())
           : IsFloatColumn(column)  ? static_cast<const void*>(f32.data())
                                    : static_cast<const void*>(u16.data());
  }
};

TEST_P(Writers, IntegerFormatsReadTheEntryBelowHalfTheScaledValue) {
  Table table;
  for (int i = 0; i < 32768; ++i) {
    // With 251 instead of 256, a position wrong by a multiple of 256 reads a different byte.
    table.u8[i] = static_cast<std::uint8_t>(i % 251);
    table.u16[i] = static_cast<std::uint16_t>(i);
  }
  struct Case {
    float scale, x;
    int entry;
  };
  // The scaled value is truncated and kept within 0..32767: 65533.9 x 0.5 = 32766.95 reads entry
  // 32766, and 524287 x 0.0625 = 32767.9 reads the last one. Negative values and NaN read entry 0.
  // Half of 3e38 does not fit a 32-bit integer, so it checks that the limit holds for values a
  // plain conversion could not represent.
  const Case cases[] = {{0.5f, 0.0f, 0},        {0.5f, 1.0f, 0},          {0.5f, 2.0f, 1},
                        {0.5f, 65533.9f, 32766}, {0.5f, 65534.0f, 32767},  {0.5f, 2147483648.0f, 32767},
                        {0.5f, kInf, 32767},     {0.5f, -5.0f, 0},         {0.5f, -kInf, 0},
                        {0.5f, kNaN, 0},         {0.5f, 3e38f, 32767},     {0.0625f, 524287.0f, 32767},
                        {0.0625f, 160.0f, 10},   {0.0625f, 1e9f, 32767}};
  for (int column = 0; column < kOutputColumnCount; ++column) {
    if (IsFloatColumn(column)) continue;
    for (const Case& c : cases) {
      Rgb4 low, high;
      // A single sample carries the case, in the upper four pixels; the rest read entry 0.
      MakePixels(low, high, [&](int p, int k) { return p == 5 && k == 1 ? c.x : 0.0f; });
      std::vector<std::uint8_t> out(WrittenBytes(column));
      Writer(column)(out.data(), 8, c.scale, table.For(column), low, high);
      const double expected = IsEightBitColumn(column) ? c.entry % 251 : c.entry;
      EXPECT_EQ(Sample(column, out, 5, 1), expected) << kOutputColumnNames[column] << " x " << c.x;
    }
  }
}

TEST_P(Writers, FloatFormatsInterpolateBetweenEntries) {
  Table table;
  // The i % 7 term bends the table, so neighbouring steps differ and reading the wrong pair of
  // entries shows.
  for (int i = 0; i < 32768; ++i) table.f32[i] = static_cast<float>(i) * 0.75f + static_cast<float>(i % 7);
  const float t100 = table.f32[100], t101 = table.f32[101], t32766 = table.f32[32766];
  struct Case {
    float x, expected;
  };
  // 201 x 0.5 = 100.5 lies halfway between entries 100 (77) and 101 (78.75), which gives 77.875.
  // Positions stop at 32766, so the entry after it is still inside the table; larger values and
  // infinity therefore give entry 32766 and not the last one.
  const Case cases[] = {{201.0f, t100 + 0.5f * (t101 - t100)}, {200.0f, t100},     {65532.0f, t32766},
                        {1e30f, t32766},                       {kInf, t32766},     {-3.0f, table.f32[0]},
                        {kNaN, table.f32[0]},                  {0.0f, table.f32[0]}};
  for (int column : {kColumnRGBF32, kColumnRGBF32Planar, kColumnBGRAF32}) {
    for (const Case& c : cases) {
      Rgb4 low, high;
      MakePixels(low, high, [&](int p, int k) { return p == 2 && k == 2 ? c.x : 0.0f; });
      std::vector<std::uint8_t> out(WrittenBytes(column));
      Writer(column)(out.data(), 8, 0.5f, table.For(column), low, high);
      EXPECT_EQ(Sample(column, out, 2, 2), c.expected) << kOutputColumnNames[column] << " x " << c.x;
    }
  }
}

// Every format puts each pixel's channels where its layout says, adds the
// constant fourth component and writes nothing else; planar formats write
// eight samples per plane at out + k * planeStride elements.
TEST_P(Writers, LayoutsWriteExactlyTheEightPixels) {
  Table table;
  for (int i = 0; i < 32768; ++i) {
    table.u8[i] = static_cast<std::uint8_t>(i);
    table.u16[i] = static_cast<std::uint16_t>(i);
    table.f32[i] = static_cast<float>(i);
  }
  // The results run from 1 to 73, differ for each pixel and channel, fit in a byte and cannot be
  // mistaken for the fill 0xCD (205).
  const auto value = [](int p, int k) { return static_cast<float>(2 * (10 * p + k) + 2); };  // entry 10p + k + 1
  for (int column = 0; column < kOutputColumnCount; ++column) {
    for (const bool normalised : {false, true}) {
      if (normalised && IsFloatColumn(column)) continue;
      // A stride larger than 8 leaves 29 elements between the planes, which must keep their fill.
      const std::uint32_t planeStride = 37;
      const std::size_t planeBytes = static_cast<std::size_t>(planeStride) * OutputElementBytes(column);
      std::vector<std::uint8_t> out(3 * planeBytes + 64, 0xCD), expected(out.size(), 0xCD);
      Rgb4 low, high;
      if (normalised) {
        const float full = IsEightBitColumn(column) ? 255.0f : 65535.0f;
        // Dividing by full scale makes the normalised writer come back to the same integers as the
        // table path, so both share one expected buffer.
        MakePixels(low, high, [&](int p, int k) { return static_cast<float>(10 * p + k + 1) / full; });
        Normalised(column)(out.data(), planeStride, &low, &high);
      } else {
        MakePixels(low, high, value);
        Writer(column)(out.data(), planeStride, 0.5f, table.For(column), low, high);
      }
      const std::size_t elementBytes = OutputElementBytes(column);
      // A planar format counts one component per pixel, so the 2 added makes k run over its three
      // planes.
      for (int p = 0; p < 8; ++p)
        for (int k = 0; k < ComponentsPerPixel(column) + (IsPlanarColumn(column) ? 2 : 0); ++k) {
          std::size_t offset;
          double v;
          if (IsPlanarColumn(column)) {
            offset = k * planeBytes + p * elementBytes;
            v = 10 * p + k + 1;
          } else {
            const int position = k;
            // Here k is a position in memory and the channel is derived from it, the reverse of
            // what Sample does.
            const int channel = k == 3 ? 3 : (IsBgrColumn(column) ? 2 - k : k);
            offset = (static_cast<std::size_t>(ComponentsPerPixel(column)) * p + position) * elementBytes;
            v = channel == 3 ? (IsEightBitColumn(column) ? 255.0 : IsFloatColumn(column) ? 1.0 : 65535.0)
                             : 10 * p + channel + 1;
          }
          if (IsEightBitColumn(column)) {
            expected[offset] = static_cast<std::uint8_t>(v);
          } else if (IsFloatColumn(column)) {
            const float f = static_cast<float>(v);
            std::memcpy(&expected[offset], &f, 4);
          } else {
            const std::uint16_t u = static_cast<std::uint16_t>(v);
            std::memcpy(&expected[offset], &u, 2);
          }
        }
      // The whole buffer is compared, so a stray write into a gap between planes or into the tail
      // fails too.
      EXPECT_TRUE(SameBytes(out.data(), expected.data(), out.size()))
          << kOutputColumnNames[column] << (normalised ? " normalised" : " through the table");
    }
  }
}

TEST_P(Writers, NormalisedValuesRoundToEvenAndSaturate) {
  struct Case {
    float x;
    int u8, u16;
  };
  // Ties go to the even neighbour: 254.5 falls to 254 while 253.5 rises to 254. In 16 bits the
  // same inputs are 65406.5 and 65149.5, giving 65406 and 65150. Values outside 0..1 saturate and
  // do not wrap, as 200 shows, and NaN becomes 0.
  const Case cases[] = {{1.0f, 255, 65535},         {0.0f, 0, 0},         {-1.0f, 0, 0},
                        {1.5f, 255, 65535},         {0.5f, 128, 32768},   {kNaN, 0, 0},
                        {1.0f / 255.0f, 1, 257},    {2147483648.0f, 255, 65535},
                        {kInf, 255, 65535},         {-kInf, 0, 0},        {200.0f, 255, 65535},
                        {254.5f / 255.0f, 254, 65406}, {253.5f / 255.0f, 254, 65150}};
  for (int column = 0; column < kOutputColumnCount; ++column) {
    if (IsFloatColumn(column)) continue;
    for (const Case& c : cases) {
      Rgb4 low, high;
      MakePixels(low, high, [&](int p, int k) { return p == 6 && k == 0 ? c.x : 0.25f; });
      std::vector<std::uint8_t> out(WrittenBytes(column));
      Normalised(column)(out.data(), 8, &low, &high);
      EXPECT_EQ(Sample(column, out, 6, 0), IsEightBitColumn(column) ? c.u8 : c.u16)
          << kOutputColumnNames[column] << " x " << c.x;
    }
  }
  // Float formats store the values as they are.
  Rgb4 low, high;
  // Pixels 1 and 2 hold values outside 0..1, which a float format must not clamp; the others hold
  // k + 7, so channel 1 of pixel 7 is 8.
  MakePixels(low, high, [](int p, int k) { return p == 1 ? -2.5f : p == 2 ? kInf : static_cast<float>(k) + 7.0f; });
  std::vector<std::uint8_t> out(WrittenBytes(kColumnBGRAF32));
  Normalised(kColumnBGRAF32)(out.data(), 8, &low, &high);
  EXPECT_EQ(Sample(kColumnBGRAF32, out, 1, 0), -2.5);
  EXPECT_EQ(Sample(kColumnBGRAF32, out, 2, 2), kInf);
  EXPECT_EQ(Sample(kColumnBGRAF32, out, 7, 1), 8.0);
}

TEST(WritersBuilds, ScalarAndSse41AgreeOnEdgyValues) {
  KX_OUTPUT_SKIP_WITHOUT_SSE41();
  std::mt19937 random(7101);
  Table table;
  for (int i = 0; i < 32768; ++i) {
    table.u8[i] = static_cast<std::uint8_t>(random());
    table.u16[i] = static_cast<std::uint16_t>(random());
    // About one entry in 32 is an edge value, so interpolation also meets NaN and infinities
    // coming from the table itself.
    table.f32[i] = random() % 32 == 0 ? EdgyFloat(random, 2) : static_cast<float>(random() % 1000) / 999.0f;
  }
  static constexpr auto kScalar = WriterCalls<scalar::Lanes>(kColumns);
  static constexpr auto kSse41 = WriterCalls<sse41::Lanes>(kColumns);
  static constexpr auto kScalarNormalised = NormalisedCalls<scalar::Lanes>(kColumns);
  static constexpr auto kSse41Normalised = NormalisedCalls<sse41::Lanes>(kColumns);
  for (int round = 0; round < 3000; ++round) {
    Rgb4 low, high;
    // Ordinary values reach from -0.5 to 1.5 times the span. A span of 2 stays near the normalised
    // range, 140000 passes the table's end at 65536 for scale 0.5, and 1e6 passes the end at
    // 524288 for scale 0.0625.
    const float span = round % 3 == 0 ? 2.0f : round % 3 == 1 ? 140000.0f : 1e6f;
    MakePixels(low, high, [&](int, int) { return EdgyFloat(random, span); });
    const float scale = round % 2 ? 0.5f : 0.0625f;
    for (int column = 0; column < kOutputColumnCount; ++column) {
      // 128 bytes is the largest output, eight pixels of four floats. The arrays start
      // uninitialised, so the comparisons stop at WrittenBytes.
      std::uint8_t a[128], b[128];
      kScalar[column](a, 8, scale, table.For(column), low, high);
      kSse41[column](b, 8, scale, table.For(column), low, high);
      ASSERT_TRUE(SameOutput(column, a, b, WrittenBytes(column))) << kOutputColumnNames[column];
      kScalarNormalised[column](a, 8, &low, &high);
      kSse41Normalised[column](b, 8, &low, &high);
      ASSERT_TRUE(SameOutput(column, a, b, WrittenBytes(column))) << kOutputColumnNames[column] << " normalised";
    }
  }
}

}  // namespace
}  // namespace kestrix
