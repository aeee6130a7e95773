#include "sidecar/lut3d_line_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_directory.h"

namespace kestrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The writer's layout: "%f" numbers separated by single spaces, lines
// separated by a line feed and eight tabs, a quote right after the last number.
// Entry (r, g, b) holds (r, g, b) / (n - 1) with b negated.
std::string WriterBlock(uint32_t n) {
  std::string block;
  char line[96];
  for (uint32_t b = 0; b < n; ++b)
    for (uint32_t g = 0; g < n; ++g)
      for (uint32_t r = 0; r < n; ++r) {
        const float scale = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
        std::snprintf(line, sizeof line, "%f %f %f", static_cast<double>(r * scale),
                      static_cast<double>(g * scale), -static_cast<double>(b * scale));
        if (!block.empty()) block += "\n\t\t\t\t\t\t\t\t";
        block += line;
      }
  return block + "\"";
}

class LutLineReader : public ::testing::Test {
 protected:
  // Writes prefix + block + suffix; returns the block's offset.
  uint64_t Write(const std::string& prefix, const std::string& block, const std::string& suffix = ",\n}") {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << prefix << block << suffix;
    return prefix.size();
  }

  bool Load(uint64_t offset, uint32_t n, std::vector<float>* out) {
    out->assign(static_cast<size_t>(n) * n * n * 3, -99.0f);
    const platform::File file = platform::File::OpenRead(path_);
    return LoadLut(file, offset, n, out->data());
  }

  TempDirectory dir_;
  std::string path_ = dir_.File("clip.sidecar");
};

TEST_F(LutLineReader, LoadsTheWritersLayoutRedFastest) {
  const uint64_t offset = Write("{\n\t\"post_3dlut_sidecar_data\": \"", WriterBlock(2), ",\n\t\"scene\": \"1 2 3\"\n}");
  std::vector<float> lut;
  ASSERT_TRUE(Load(offset, 2, &lut));
  // Stored blue fastest: entry (r, g, b) at ((r * 2 + g) * 2 + b) * 3.
  EXPECT_THAT(lut, ElementsAreArray<float>({0, 0, -0.0f, 0, 0, -1, 0, 1, -0.0f, 0, 1, -1,
                                            1, 0, -0.0f, 1, 0, -1, 1, 1, -0.0f, 1, 1, -1}));
}

TEST_F(LutLineReader, ReadsAcrossBlocksFromAnOffsetInTheSecondBlock) {
  // 17³ lines from just before the end of the second block run into the third.
  const uint32_t n = 17;
  const std::string prefix(SidecarLutDataReader::kBlockSize * 2 - 1000, ' ');
  const uint64_t offset = Write(prefix, WriterBlock(n));
  std::vector<float> lut;
  ASSERT_TRUE(Load(offset, n, &lut));
  const float step = 1.0f / 16.0f;
  char expected[64];
  for (uint32_t r : {0u, 5u, 16u})
    for (uint32_t b : {0u, 9u, 16u}) {
      const size_t entry = ((static_cast<size_t>(r) * n + 3) * n + b) * 3;
      // What "%f" printed, read back.
      std::snprintf(expected, sizeof expected, "%f %f %f", static_cast<double>(r * step),
                    static_cast<double>(3 * step), -static_cast<double>(b * step));
      float values[3];
      ASSERT_EQ(std::sscanf(expected, "%f %f %f", &values[0], &values[1], &values[2]), 3);
      EXPECT_THAT(std::vector<float>(lut.begin() + entry, lut.begin() + entry + 3),
                  ElementsAre(values[0], values[1], values[2]));
    }
}

TEST_F(LutLineReader, SingleLines) {
  struct Case {
    std::string block;
    bool loads;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"0.5 0.25 1\"", true, {0.5f, 0.25f, 1.0f}},
      {"1e-05\t-2.5 3.000000\"", true, {1e-05f, -2.5f, 3.0f}},
      {".5 0.25 1\"", true, {0.5f, 0.25f, 1.0f}},
      // A plus sign starts no field: the field begins at the digit after it.
      {"+0.5 0.25 +1\"", true, {0.5f, 0.25f, 1.0f}},
      {"0.5 0.25\"", false, {}},
      {"0.5 0.25 1 2\"", false, {}},
      {"0.5 0.25 e\"", false, {}},
      {"-- 0.25 1\"", false, {}},
      {"\"", false, {}},
      {"0.5 0.25 1", true, {0.5f, 0.25f, 1.0f}},  // the file ends before a closing quote
      // Only the first 256 bytes of a line are kept, but a number that
      // begins past them is still a field: here a fourth one.
      {"0.5 0.25 1" + std::string(300, ' ') + "2\"", false, {}},
      {"0.5 0.25 1" + std::string(300, ' ') + "x\t\"", true, {0.5f, 0.25f, 1.0f}},
      {"0.5 0.25 0." + std::string(300, '0') + " \"", true, {0.5f, 0.25f, 0.0f}},
      {"0.5 0.25 0." + std::string(300, '0') + " 7\"", false, {}},
      {"0.5 0.25" + std::string(250, ' ') + "1\"", false, {}},
  };
  // Each line whole in one block, and cut by the block's end inside its kept
  // bytes and inside its dropped ones.
  const std::string head = "{\"post_3dlut_sidecar_data\": \"";
  for (size_t lineAt : {head.size(), SidecarLutDataReader::kBlockSize - 100, SidecarLutDataReader::kBlockSize - 280}) {
    const std::string prefix = std::string(lineAt - head.size(), ' ') + head;
    for (const Case& c : cases) {
      const uint64_t offset = Write(prefix, c.block, c.block.back() == '"' ? "}" : "");
      std::vector<float> lut;
      EXPECT_EQ(Load(offset, 1, &lut), c.loads) << c.block << " at " << lineAt;
      if (c.loads) {
        EXPECT_EQ(lut, c.values) << c.block << " at " << lineAt;
      }
    }
  }
}

TEST_F(LutLineReader, StopsAtTheClosingQuote) {
  // Seven lines for a lattice of eight: the JSON after the quote holds a line
  // of three numbers that must not be taken for the eighth.
  std::string block = WriterBlock(2);
  block.erase(block.rfind("\n\t\t\t\t\t\t\t\t"));
  const uint64_t offset = Write("{\"post_3dlut_sidecar_data\": \"", block + "\"",
                                ",\n\t\"safe_area\": [0.9, 0.9],\n0.1 0.2 0.3\n}");
  std::vector<float> lut;
  EXPECT_FALSE(Load(offset, 2, &lut));
}

TEST_F(LutLineReader, EmptyLatticeAndClosedFile) {
  const uint64_t offset = Write("{\"post_3dlut_sidecar_data\": \"", "\"", "}");
  std::vector<float> lut;
  EXPECT_TRUE(Load(offset, 0, &lut));
  EXPECT_FALSE(Load(offset, 1, &lut));
  const platform::File closed;
  float out[3];
  EXPECT_FALSE(LoadLut(closed, 0, 1, out));
}

TEST_F(LutLineReader, ReadLineRepeatsUntilConsumed) {
  const uint64_t offset = Write("\"", "1 2 3\n4 5 6\"");
  const platform::File file = platform::File::OpenRead(path_);
  SidecarLutDataReader reader(file, offset);
  LutLineFields fields;
  EXPECT_STREQ(reader.ReadLine(&fields), "1 2 3");
  EXPECT_STREQ(reader.ReadLine(&fields), "1 2 3");
  reader.ConsumeLine();
  EXPECT_STREQ(reader.ReadLine(&fields), "4 5 6");
  EXPECT_EQ(fields.count, 3u);
  EXPECT_EQ(std::string(fields.fields[2].start, fields.fields[2].end), "6");
  reader.ConsumeLine();
  EXPECT_EQ(reader.ReadLine(&fields), nullptr);
}

}  // namespace
}  // namespace kestrix::test
