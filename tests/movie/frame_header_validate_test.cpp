/*
 * Builds frame headers as stored big-endian bytes, runs them through FrameHeader::Validate and
 * compares the outcome field by field or byte by byte. FrameHeaderBuilder produces a whole
 * bitstream, HeaderFrom copies its leading bytes into a header, and Validate receives that header
 * together with the bitstream's size. Validate works in place: an accepted header ends up with
 * native values and a derived coding mode and sub-stream count, while a rejected one must keep the
 * bytes it was read with. The accepted and the malformed headers are listed in tables, one row for
 * each rule or limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "movie/frame_header.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

using test::FrameHeaderBuilder;
using test::PutBigEndian16;
using test::PutBigEndian32;

// Copies without converting, so the fields still hold the stored byte order when Validate gets
// them. The vector must have at least sizeof(FrameHeader) bytes, because the length of the copy
// does not depend on the vector's size.
FrameHeader HeaderFrom(const std::vector<uint8_t>& bytes) {
  FrameHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

// The widths 96 + 144 and two rows of 48 cover the 240 x 96 frame exactly. Values such as 0x1234
// have unequal bytes, so a field that is left unconverted, or swapped twice, cannot compare equal.
TEST(FrameHeaderValidate, ConvertsEveryFieldOfAWellFormedHeader) {
  std::vector<uint8_t> bytes = FrameHeaderBuilder()
                                   .CodingMode(2)
                                   .Frame(240, 96)
                                   .TileGrid(2, 2)
                                   .TileColumnWidths({96, 144})
                                   .TileHeight(48)
                                   .Quantiser(77)
                                   .DeblockLevel(1)
                                   .ResolutionReduction(1)
                                   .ExtraFlagBits(0x8001)
                                   .DcCaps(1000, 2000)
                                   .Options(0x88)  // bits 3 and 7 carry nothing
                                   .NoiseLevels(0x1234, 0x5678)
                                   .NoiseSeeds(0x0102030405060708ull, 0x1112131415161718ull)
                                   .TilePayload(1, 1, 2, std::vector<uint8_t>(20, 0xAB))
                                   .Build();
  // An entry beyond the used part of the offset table and a reserved byte
  // stay as stored.
  PutBigEndian32(bytes, offsetof(FrameHeader, tileOffsets) + 4 * 16, 0x01020304);
  bytes[offsetof(FrameHeader, reserved4416)] = 0x5A;

  FrameHeader header = HeaderFrom(bytes);
  ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));

  EXPECT_EQ(header.magic, kFrameHeaderMagic);
  // In memory the converted magic reads as the reverse of the stored bytes on a little-endian
  // host. Validate refuses a magic in this form, which is how a header that was already converted
  // is recognised.
  EXPECT_EQ(std::memcmp(&header.magic, "xrtk", 4), 0);
  EXPECT_EQ(header.bitstreamSize, bytes.size());
  EXPECT_EQ(header.version, 4);
  EXPECT_EQ(header.quantiserLevel, 77);
  EXPECT_EQ(header.tileColumns, 2);
  EXPECT_EQ(header.tileRows, 2);
  EXPECT_EQ(header.frameWidth, 240);
  EXPECT_EQ(header.frameHeight, 96);
  EXPECT_EQ(header.tileHeight, 48);
  // The extra bits 0x8001 must survive beside the bits that the coding mode, deblock level and
  // reduction set: 0x8001 | 0x2 | 0x8 | 0x100 = 0x810B.
  EXPECT_EQ(header.flags, 0x8001 | 1 << 1 | 1 << 3 | 1 << 8);
  EXPECT_EQ(header.lumaNoiseLevel, 0x1234);
  EXPECT_EQ(header.chromaNoiseLevel, 0x5678);
  EXPECT_EQ(header.lumaDcCap, 1000);
  EXPECT_EQ(header.chromaDcCap, 2000);
  EXPECT_EQ(header.options, 0x88);
  EXPECT_EQ(header.tileColumnWidths[0], 96);
  EXPECT_EQ(header.tileColumnWidths[1], 144);
  EXPECT_EQ(header.noiseSeed[0], 0x0102030405060708ull);
  EXPECT_EQ(header.noiseSeed[1], 0x1112131415161718ull);
  EXPECT_EQ(header.codingMode, kCodingModeBlockShape1);
  // Outside coding mode 0 there are four sub-streams less one for each step of resolution
  // reduction, here 4 - 1 = 3.
  EXPECT_EQ(header.substreamCount, 3);
  EXPECT_EQ(header.DeblockSubIndex(), 1u);
  // The table keeps room for four sub-streams per tile even though this header uses three: 2
  // columns x 4 x 2 rows = 16 entries. An index computed from substreamCount would therefore land
  // on the wrong entry.
  ASSERT_EQ(header.TileOffsetCount(), 16u);
  EXPECT_EQ(header.tileOffsets[0], 4608u);
  // Column 1, sub-stream 2, row 1 is entry 1 x 8 + 2 x 2 + 1 = 13.
  EXPECT_EQ(header.tileOffsets[13], 4608u);
  // The 20 bytes at entry 13 are padded to the next multiple of 8, so the following extent starts
  // 24 bytes later.
  EXPECT_EQ(header.tileOffsets[14], 4608u + 24);
  // Entry 16 lies past the 16 used ones and is not swapped: the stored bytes 01 02 03 04 read as
  // 0x04030201 on a little-endian host.
  EXPECT_EQ(header.tileOffsets[16], 0x04030201u);
  EXPECT_EQ(header.reserved4416[0], 0x5A);
}

struct AcceptCase {
  std::string name;
  FrameHeaderBuilder builder;
  CodingMode codingMode;
  uint8_t substreamCount;
};

// Several rows sit just inside a limit that the reject table crosses. 16 x 16 tiles with 4
// sub-streams give 1024 offsets, against the refused 1088, and 32 x 32 tiles give the same 1024 in
// mode 0, which has one sub-stream per tile. In the last row the second tile row starts at 64,
// exactly the frame height, so it is empty but still accepted.
TEST(FrameHeaderValidate, DerivesCodingModeAndSubstreamCount) {
  const AcceptCase cases[] = {
      {"version 1", FrameHeaderBuilder().Version(1), kCodingModeHeaderMatrices, 1},
      {"version 2", FrameHeaderBuilder().Version(2), kCodingModeHeaderMatrices, 1},
      {"mode 1", FrameHeaderBuilder().CodingMode(1), kCodingModeBlockShape0, 4},
      {"mode 1 reduced 3", FrameHeaderBuilder().CodingMode(1).ResolutionReduction(3), kCodingModeBlockShape0, 1},
      {"mode 2", FrameHeaderBuilder().CodingMode(2), kCodingModeBlockShape1, 4},
      {"mode 3 reduced 1", FrameHeaderBuilder().CodingMode(3).ResolutionReduction(1), kCodingModeBlockShape2, 3},
      {"mode 3 reduced 2", FrameHeaderBuilder().CodingMode(3).ResolutionReduction(2), kCodingModeBlockShape2, 2},
      {"1024 offsets", FrameHeaderBuilder().CodingMode(1).TileGrid(16, 16), kCodingModeBlockShape0, 4},
      {"32 x 32 tiles in mode 0", FrameHeaderBuilder().CodingMode(0).Frame(4096, 2048).TileGrid(32, 32),
       kCodingModeHeaderMatrices, 1},
      {"deblock level 3, shape 0", FrameHeaderBuilder().CodingMode(1).DeblockLevel(3), kCodingModeBlockShape0, 4},
      {"deblock level 2, shape 1", FrameHeaderBuilder().CodingMode(2).DeblockLevel(2), kCodingModeBlockShape1, 4},
      {"mode 0 ignores the option byte", FrameHeaderBuilder().CodingMode(0).Options(0xFF),
       kCodingModeHeaderMatrices, 1},
      {"empty last tile row", FrameHeaderBuilder().Frame(128, 64).TileGrid(1, 2).TileHeight(64),
       kCodingModeBlockShape0, 4},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.builder.Build();
    FrameHeader header = HeaderFrom(bytes);
    ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));
    // Stored versions 1 and 2 also come out as 4, so code that runs after Validate meets a single
    // version number.
    EXPECT_EQ(header.version, 4);
    EXPECT_EQ(header.codingMode, c.codingMode);
    EXPECT_EQ(header.substreamCount, c.substreamCount);
  }
}

// The stored 7 and 9 differ from the forced 65535 and 256, so the test can tell which pair was
// used. Version 2 is the contrast: it keeps what was stored.
TEST(FrameHeaderValidate, Version1ForcesTheCapsWhateverWasStored) {
  const std::vector<uint8_t> bytes = FrameHeaderBuilder().Version(1).DcCaps(7, 9).Build();
  FrameHeader header = HeaderFrom(bytes);
  ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));
  EXPECT_EQ(header.lumaDcCap, 65535);
  EXPECT_EQ(header.chromaDcCap, 256);

  const std::vector<uint8_t> v2 = FrameHeaderBuilder().Version(2).DcCaps(7, 9).Build();
  header = HeaderFrom(v2);
  ASSERT_TRUE(FrameHeader::Validate(header, v2.size()));
  EXPECT_EQ(header.lumaDcCap, 7);
  EXPECT_EQ(header.chromaDcCap, 9);
}

TEST(FrameHeaderValidate, ConvertsTheHeaderMatricesOnlyInCodingMode0) {
  std::array<int16_t, 64> luma{};
  std::array<int16_t, 32> chroma{};
  // The values run from -9000 to 9900, inside the range of int16_t and with both signs.
  for (int k = 0; k < 64; ++k) luma[k] = static_cast<int16_t>(k * 300 - 9000);
  for (int k = 0; k < 32; ++k) chroma[k] = static_cast<int16_t>(-k - 1);

  const std::vector<uint8_t> mode0 = FrameHeaderBuilder().CodingMode(0).LumaQuantMatrix(luma).ChromaQuantMatrix(chroma).Build();
  FrameHeader header = HeaderFrom(mode0);
  ASSERT_TRUE(FrameHeader::Validate(header, mode0.size()));
  EXPECT_EQ(std::memcmp(header.lumaQuantMatrix, luma.data(), sizeof luma), 0);
  EXPECT_EQ(std::memcmp(header.chromaQuantMatrix, chroma.data(), sizeof chroma), 0);

  const std::vector<uint8_t> mode1 = FrameHeaderBuilder().CodingMode(1).LumaQuantMatrix(luma).Build();
  header = HeaderFrom(mode1);
  ASSERT_TRUE(FrameHeader::Validate(header, mode1.size()));
  // In mode 1 the matrix bytes must equal the stored big-endian ones, so a reader may use this
  // field as native numbers only in coding mode 0.
  EXPECT_EQ(std::memcmp(header.lumaQuantMatrix, mode1.data() + offsetof(FrameHeader, lumaQuantMatrix), sizeof luma), 0);
}

// A header can be malformed in three ways: by builder settings, by patching the built bytes in
// corrupt, or by passing a size that differs from the real one by sizeArgumentDelta.
struct RejectCase {
  std::string name;
  std::function<void(std::vector<uint8_t>&)> corrupt;
  FrameHeaderBuilder builder = FrameHeaderBuilder();
  int64_t sizeArgumentDelta = 0;
};

void PutOffset(std::vector<uint8_t>& bytes, uint32_t index, uint32_t offset) {
  PutBigEndian32(bytes, offsetof(FrameHeader, tileOffsets) + 4 * index, offset);
}

// Writes the size field but never shrinks the vector below a full header, because HeaderFrom would
// otherwise read past its end.
void SetSize(std::vector<uint8_t>& bytes, uint32_t size) {
  bytes.resize(std::max<size_t>(size, kFrameHeaderSize));
  PutBigEndian32(bytes, offsetof(FrameHeader, bitstreamSize), size);
}

TEST(FrameHeaderValidate, RejectsEachMalformedHeaderAndLeavesItAsRead) {
  // The loop calls corrupt for every row, and calling an empty std::function throws, so rows
  // without a patch need this function that does nothing.
  const auto none = [](std::vector<uint8_t>&) {};
  // A 2 x 2 grid of coding mode 1 with 8 bytes in every extent but the
  // first: offsets 4608, 4608, 4616, ... 4720, bitstream size 4728.
  FrameHeaderBuilder grid = FrameHeaderBuilder().CodingMode(1).TileGrid(2, 2);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t s = 0; s < 4; ++s)
      for (uint32_t r = 0; r < 2; ++r)
        if (c + s + r) grid.TilePayload(c, r, s, std::vector<uint8_t>(8, 1));

  // Many rows stay valid in the other respects, so that one rule must catch them. 33 columns use
  // mode 0 to stay far below the offset limit. Offset 4676 fits between its neighbours 4664 and
  // 4680 and fails only as a multiple of 8. The 4600-byte row passes 4608 - 8 = 4600 as its size
  // argument, matching the field, so only the minimum size can refuse it. With three tile rows of
  // 40 the last starts at 80, below a frame of 64.
  const RejectCase cases[] = {
      {"wrong magic", [](auto& b) { b[3] = 'y'; }},
      {"magic in native order", [](auto& b) { std::memcpy(b.data(), "xrtk", 4); }},
      {"version 0", none, FrameHeaderBuilder().Version(0)},
      {"version 3", none, FrameHeaderBuilder().Version(3)},
      {"version 5", none, FrameHeaderBuilder().Version(5)},
      {"version 2 with block shape 1", none, FrameHeaderBuilder().Version(2).BlockShape(1)},
      {"version 1 with resolution reduction", none, FrameHeaderBuilder().Version(1).ResolutionReduction(1)},
      {"block shape 3", none, FrameHeaderBuilder().BlockShape(3).ResolutionReduction(1)},
      {"block shape 2 without reduction", none, FrameHeaderBuilder().CodingMode(3)},
      {"deblock sub-index 3", none, FrameHeaderBuilder().CodingMode(2).DeblockLevel(3)},
      {"no tile columns", none, FrameHeaderBuilder().TileGrid(0, 1)},
      {"33 tile columns", none, FrameHeaderBuilder().CodingMode(0).Frame(4224, 64).TileGrid(33, 1)},
      {"no tile rows", none, FrameHeaderBuilder().TileGrid(1, 0)},
      {"33 tile rows", none, FrameHeaderBuilder().CodingMode(0).Frame(128, 264).TileGrid(1, 33)},
      {"1088 offsets", none, FrameHeaderBuilder().CodingMode(1).TileGrid(16, 17)},
      {"size field above the sample's", none, grid, -8},
      {"size field below the sample's", none, grid, 8},
      {"bitstream shorter than the header", [](auto& b) { SetSize(b, 4600); }, FrameHeaderBuilder(), -8},
      {"offset not a multiple of 8", [](auto& b) { PutOffset(b, 9, 4676); }, grid},
      {"first offset 4616", [](auto& b) { PutOffset(b, 0, 4616); }, grid},
      {"first offset 0", [](auto& b) { PutOffset(b, 0, 0); }, grid},
      {"decreasing offsets", [](auto& b) { PutOffset(b, 5, 4616); }, grid},
      {"offset past the bitstream end", [](auto& b) { PutOffset(b, 15, 4736); }, grid},
      {"last offset far past the end", [](auto& b) { PutOffset(b, 15, 0xFFFFFFF8u); }, grid},
      {"option bit 0", none, FrameHeaderBuilder().Options(1 << 0)},
      {"option bit 2", none, FrameHeaderBuilder().Options(1 << 2)},
      {"option bit 4", none, FrameHeaderBuilder().Options(1 << 4)},
      {"option bit 6", none, FrameHeaderBuilder().Options(1 << 6)},
      {"tile rows below the frame", none, FrameHeaderBuilder().Frame(128, 64).TileGrid(1, 3).TileHeight(40)},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.builder.Build();
    c.corrupt(bytes);
    FrameHeader header = HeaderFrom(bytes);
    // Taken before the call, because Validate gets the header by reference. A check that ran after
    // the first conversion would show up as a difference here.
    const FrameHeader asRead = header;
    EXPECT_FALSE(FrameHeader::Validate(header, static_cast<uint64_t>(static_cast<int64_t>(bytes.size()) + c.sizeArgumentDelta)));
    EXPECT_EQ(std::memcmp(&header, &asRead, sizeof header), 0) << "a rejected header must stay as read";
  }

  // The grid itself is well formed.
  std::vector<uint8_t> bytes = grid.Build();
  FrameHeader header = HeaderFrom(bytes);
  // Without this check the grid rows above could be refused for a reason other than their own
  // patch.
  EXPECT_TRUE(FrameHeader::Validate(header, bytes.size()));
}

// Cut to 32 bits this argument would equal the size field and pass, so the comparison has to be
// made in 64 bits.
TEST(FrameHeaderValidate, RejectsASizeArgumentBeyond32Bits) {
  const std::vector<uint8_t> bytes = FrameHeaderBuilder().Build();
  FrameHeader header = HeaderFrom(bytes);
  EXPECT_FALSE(FrameHeader::Validate(header, bytes.size() + (uint64_t{1} << 32)));
}

// Validate may succeed once per header: the magic is native after the first run and no longer
// matches, which keeps the fields from being swapped back.
TEST(FrameHeaderValidate, ASecondRunRejectsAndChangesNothing) {
  const std::vector<uint8_t> bytes = FrameHeaderBuilder().TileGrid(2, 2).NoiseSeeds(1, 2).Build();
  FrameHeader header = HeaderFrom(bytes);
  ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));
  const FrameHeader converted = header;
  EXPECT_FALSE(FrameHeader::Validate(header, bytes.size()));
  EXPECT_EQ(std::memcmp(&header, &converted, sizeof header), 0);
}

TEST(FrameHeaderValidate, NormalisesTheDeblockWeightPairs) {
  struct Case {
    DeblockWeightPair stored, expected;
  };
  // Unequal pairs are scaled by the whole number 16 / (2 x neighbour + centre). {3, 2} totals 8,
  // so the factor 2 gives {6, 4}; {16, 0} totals 32, so the factor is 0 and both weights vanish.
  // Equal pairs are multiplied by 16 and keep their low byte: 255 x 16 = 0xFF0 becomes 0xF0.
  const Case cases[] = {
      {{1, 1}, {16, 16}}, {{1, 0}, {8, 0}},   {{0, 1}, {0, 16}},     {{16, 0}, {0, 0}},
      {{4, 8}, {4, 8}},   {{0, 0}, {0, 0}},   {{3, 2}, {6, 4}},      {{255, 255}, {0xF0, 0xF0}},
      {{0, 16}, {0, 16}}, {{8, 0}, {8, 0}},   {{0, 32}, {0, 0}},     {{6, 4}, {6, 4}},
  };
  // One header carries four pairs, so the twelve cases take three headers. The number of cases
  // must stay a multiple of four, or the inner loops would index past the array.
  for (size_t first = 0; first < std::size(cases); first += 4) {
    std::array<DeblockWeightPair, 4> stored{};
    for (size_t k = 0; k < 4; ++k) stored[k] = cases[first + k].stored;
    const std::vector<uint8_t> bytes = FrameHeaderBuilder().DeblockWeights(stored).Build();
    FrameHeader header = HeaderFrom(bytes);
    ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));
    for (size_t k = 0; k < 4; ++k) {
      const Case& c = cases[first + k];
      SCOPED_TRACE(testing::Message() << "(" << int(c.stored.neighbour) << ", " << int(c.stored.centre) << ")");
      EXPECT_EQ(header.deblockWeights[k].neighbour, c.expected.neighbour);
      EXPECT_EQ(header.deblockWeights[k].centre, c.expected.centre);
    }
  }
}

}  // namespace
}  // namespace kestrix
