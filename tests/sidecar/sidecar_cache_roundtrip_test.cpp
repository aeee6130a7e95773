// Writer -> reader round trips: random edits saved by one holder must read
// back, value for value and frame for frame, in a fresh holder.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movie/metadata_names.h"
#include "sidecar/lut3d_data.h"
#include "support/sidecar_holder_fixture.h"

namespace kestrix::test {
namespace {

using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;

// Runs start at frames 0 to 239. The read-back below goes two frames further, to 241, so values
// still in force past the last possible run are compared too.
constexpr std::uint64_t kFrames = 240;

// One generator feeds every draw, so a seed gives the same edits on a given standard library. The
// order of draws is part of that: adding or dropping one changes all later edits of the seed.
class RandomEdits {
 public:
  explicit RandomEdits(std::uint32_t seed) : rng_(seed) {}

  // Both ends are included, and low must not exceed high, so index draws pass size - 1.
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  // Floats with at most six decimals, so that "%f" keeps them exactly.
  float Sixtyfourths(int low, int high) { return float(Int(low, high)) / 64.0f; }

  // The limit counts bytes, not characters, and the text may come out empty.
  std::string Text(int maxLength) {
    // The last three fragments are whole UTF-8 sequences of two, three and four bytes. They are
    // appended whole, so a text never ends inside a character.
    static const std::vector<std::string> fragments = {"a",
                                                       "Z",
                                                       "0",
                                                       " ",
                                                       "_",
                                                       "-",
                                                       ".",
                                                       "/",
                                                       ":",
                                                       "\t",
                                                       "\x01",
                                                       "\n",
                                                       "\xc3\xa9",
                                                       "\xe2\x82\xac",
                                                       "\xf0\x9f\x8e\xa5"};
    std::string text;
    const int count = Int(0, maxLength);
    while (int(text.size()) < count) {
      const std::string& fragment = fragments[std::size_t(Int(0, int(fragments.size()) - 1))];
      // The limit wins over the drawn count. With maxLength 20, count 19 and 18 bytes so far, a
      // two-byte fragment gives 20 bytes, while a four-byte one would give 22 and ends the text at
      // 18.
      if (int(text.size() + fragment.size()) > maxLength) break;
      text += fragment;
    }
    return text;
  }

  // The view points into the names array, which must outlive it and hold at least one name.
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& names) {
    return names[std::size_t(Int(0, int(N) - 1))];
  }

  void ClipValue(KtrxSidecar& holder, const ClipMetadataKeyInfo& row) {
    const auto key = static_cast<K>(row.key);
    switch (row.valueType) {
      case MetadataValueType::String: {
        std::string text = Text(60);
        // The store below is expected to succeed, so these four keys take a listed name instead of
        // the free text.
        if (key == K::Anamorphic) text = Pick(kAnamorphicNames);
        if (key == K::Post3DLutMode) text = Pick(kPost3DLutModeNames);
        if (key == K::ViewingGamma) text = Pick(kGammaNames);
        if (key == K::ViewingGamut) text = Pick(kGamutNames);
        EXPECT_TRUE(holder.SetClipValue(key, row.valueType, text.data(), text.size())) << row.name;
        break;
      }
      case MetadataValueType::U16: {
        const auto value = static_cast<std::uint16_t>(key == K::ViewingGeneration ? Int(4, 5) : Int(0, 1));
        EXPECT_TRUE(holder.SetClipValue(key, row.valueType, &value, sizeof value)) << row.name;
        break;
      }
      case MetadataValueType::Float32: {
        // Out-of-range values are refused by the key's validator and leave nothing.
        const float value = Sixtyfourths(-64, 256);
        // The result is left unchecked because the range, -1.0 to 4.0, is wider than some keys
        // take. The comparison later uses whatever the writer holds.
        holder.SetClipValue(key, row.valueType, &value, sizeof value);
        break;
      }
      case MetadataValueType::Float32Pair: {
        const std::array<float, 2> value = {Sixtyfourths(-64000, 64000), Sixtyfourths(-64, 64)};
        EXPECT_TRUE(holder.SetClipValue(key, row.valueType, value.data(), sizeof value)) << row.name;
        break;
      }
      default:
        // FAIL returns from this function only, so the remaining rows still run. A value type
        // newly added to the key table ends up here until it gets a case.
        FAIL() << "no generator for " << row.name;
    }
  }

  // The four LUT keys are stored together so that the size and the data describe the same lattice:
  // both come from n.
  void Lut(KtrxSidecar& holder) {
    const auto n = static_cast<std::uint16_t>(Int(2, 5));
    std::vector<float> lattice(Lut3DEntryCount(n) * 3);
    for (float& v : lattice) v = Sixtyfourths(-64, 128);
    const std::string name = Text(20), title = Text(20);
    EXPECT_TRUE(holder.SetClipValue(K::Post3DLutSidecarName, MetadataValueType::String, name.data(), name.size()));
    EXPECT_TRUE(holder.SetClipValue(K::Post3DLutSidecarTitle, MetadataValueType::String, title.data(), title.size()));
    EXPECT_TRUE(holder.SetClipValue(K::Post3DLutSidecarSize, MetadataValueType::U16, &n, sizeof n));
    EXPECT_TRUE(holder.SetClipValue(K::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(),
                                    lattice.size() * sizeof(float)));
  }

  void PerFrameRun(KtrxSidecar& holder, const PerFrameMetadataKeyInfo& row, const CameraModel& camera) {
    const auto key = static_cast<F>(row.key);
    const std::uint64_t frame = std::uint64_t(Int(0, int(kFrames) - 1));
    // The frame may have no run yet, so clearing is expected to succeed there as well.
    if (Chance(15)) {
      EXPECT_TRUE(holder.ClearPerFrameValue(frame, key));
      return;
    }
    switch (row.valueType) {
      case MetadataValueType::FixedString: {
        // A per-frame text holds at most 23 bytes; a record refuses 24.
        const std::string text = Text(23);
        EXPECT_TRUE(holder.SetPerFrameValue(frame, key, row.valueType, text.data(), text.size())) << row.name;
        break;
      }
      case MetadataValueType::Float32: {
        const float value = Sixtyfourths(-320, 320);
        EXPECT_TRUE(holder.SetPerFrameValue(frame, key, row.valueType, &value, sizeof value)) << row.name;
        break;
      }
      case MetadataValueType::U32: {
        std::uint32_t value = std::uint32_t(Int(2000, 50000));
        // An ISO is picked from the camera's own list instead of the general range. The list must
        // hold between 1 and 64 values for the index to stay inside the array.
        if (key == F::Iso) {
          std::uint32_t isos[64];
          const std::size_t count = camera.CopyIsoList(isos, 64);
          value = isos[std::size_t(Int(0, int(count) - 1))];
        }
        EXPECT_TRUE(holder.SetPerFrameValue(frame, key, row.valueType, &value, sizeof value)) << row.name;
        break;
      }
      case MetadataValueType::S16: {
        const auto value = static_cast<std::int16_t>(Int(-150, 150));
        EXPECT_TRUE(holder.SetPerFrameValue(frame, key, row.valueType, &value, sizeof value)) << row.name;
        break;
      }
      default:
        FAIL() << "no generator for " << row.name;
    }
  }

 private:
  std::mt19937 rng_;
};

// This is a range test on the enumerators, so it holds only while the LUT keys stay adjacent, with
// the name first and the data last.
bool IsLutKey(K key) { return key >= K::Post3DLutSidecarName && key <= K::Post3DLutSidecarData; }

std::string ClipBytes(const KtrxSidecar& holder, const ClipMetadataKeyInfo& row) {
  std::vector<char> bytes(1 << 20);
  std::size_t size = 0;
  // The marker keeps a missing value apart from an empty one, which gives an empty string.
  if (!holder.GetClipValueBytes(static_cast<K>(row.key), row.valueType, bytes.data(), bytes.size(), &size)) {
    return "<none>";
  }
  return std::string(bytes.data(), size);
}

std::string FrameBytes(const KtrxSidecar& holder, const PerFrameMetadataKeyInfo& row, std::uint64_t frame) {
  // 32 bytes are enough for the longest text generated, 23 bytes, and for the numeric types.
  char bytes[32];
  std::size_t size = 0;
  if (!holder.ApplyPerFrameValue(frame, static_cast<F>(row.key), row.valueType, bytes, sizeof bytes, &size)) {
    return "<none>";
  }
  return std::string(bytes, size);
}

// The writer's own state is the expected result, so edits that were refused, replaced or cleared
// need no separate record.
TEST(SidecarRoundTrip, RandomEditsReadBackUnchanged) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // A new fixture for each seed keeps one seed's sidecar and log out of the next.
    SidecarHolderFixture fixture;
    KtrxSidecar& writer = fixture.holder();
    RandomEdits edits(seed);
    for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
      // LUT keys are left out here because independent draws could give a size that does not match
      // the data.
      if (row.userEditable && !IsLutKey(static_cast<K>(row.key)) && edits.Chance(50)) edits.ClipValue(writer, row);
    }
    if (edits.Chance(50)) edits.Lut(writer);
    for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
      if (!row.userEditable || !edits.Chance(70)) continue;
      const int runs = edits.Int(1, 12);
      for (int i = 0; i < runs; ++i) edits.PerFrameRun(writer, row, EditableTestCamera());
    }
    ASSERT_TRUE(writer.Save());

    std::unique_ptr<KtrxSidecar> reader = fixture.MakeHolder();
    ASSERT_TRUE(reader->Load());
    EXPECT_TRUE(fixture.log.reports.empty());
    for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
      if (row.userEditable) {
        // Keys that got no edit are compared too, so a value that appears only in the reader fails
        // as well.
        EXPECT_EQ(ClipBytes(*reader, row), ClipBytes(writer, row)) << row.name;
      }
    }
    for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
      if (!row.userEditable) continue;
      for (std::uint64_t frame = 0; frame < kFrames + 2; ++frame) {
        // ASSERT ends the whole test at the first difference; one wrong run could otherwise report
        // hundreds of frames.
        ASSERT_EQ(FrameBytes(*reader, row, frame), FrameBytes(writer, row, frame)) << row.name << " frame " << frame;
      }
    }
    // Writing what was read gives the same file.
    const std::string first = ReadWholeFile(fixture.sidecarPath());
    // The text was read beforehand because this save goes to the same path.
    ASSERT_TRUE(reader->Save());
    EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), first);
  }
}

}  // namespace
}  // namespace kestrix::test
