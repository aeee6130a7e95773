/*
 * Checks the colour name hash, the name-to-index lookups and the camera model table against fixed
 * values and against each other. Hand-written cases fix particular indices first, then loops feed
 * the entries of the shared name tables back through their lookups. The last test walks both model
 * tables and confirms that together they hold each camera type exactly once.
 */
#include "colour/camera_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "colour/camera_name_hash.h"
#include "colour/camera_type_names.h"
#include "movie/metadata_names.h"

namespace kestrix {
namespace {

// The hash starts from 0x811C9DC5 and, for each byte, XORs first and then multiplies by 16777619,
// so an empty name returns the start value. Bytes below 0x80 widen the same way signed or
// unsigned; only names with higher bytes depend on the sign extension.
TEST(ColourNameHash, Fnv1a32WithSignedByteWidening) {
  EXPECT_EQ(HashColourName(""), 0x811C9DC5u);
  EXPECT_EQ(HashColourName("a"), 0xE40C292Cu);
  EXPECT_EQ(HashColourName("foobar"), 0xBF9CF968u);
  // A byte of 0xE9 is mixed in as 0xFFFFFFE9.
  EXPECT_EQ(HashColourName("\xE9"), (0x811C9DC5u ^ 0xFFFFFFE9u) * 16777619u);
  EXPECT_NE(HashColourName("\xE9"), (0x811C9DC5u ^ 0xE9u) * 16777619u);
  // The C-string form stops at the NUL.
  const char withNul[] = "Linear\0tail";
  EXPECT_EQ(HashColourName(withNul), HashColourName(std::string_view("Linear")));
}

struct NameLookup {
  bool (*lookup)(const char*, std::uint32_t*);
  const char* name;
  bool found;
  std::uint32_t index;
};

// Matching is case-sensitive and covers the whole name, so "arri logc3" and the bare prefix
// "Corwyn" find no gamma. Several names may share an index: "ARRI LogC3" and "Scene Log 3" both
// give 11.
TEST(ColourNameLookup, NamesMapToIndices) {
  const NameLookup cases[] = {
      {LookupGammaIndex, "ARRI LogC3", true, 11},
      {LookupGammaIndex, "Scene Log 3", true, 11},
      {LookupGammaIndex, "Corwyn Custom", true, 3},
      {LookupGammaIndex, "ARRI LogC4", true, 15},
      {LookupGammaIndex, "arri logc3", false, 0},
      {LookupGammaIndex, "", false, 0},
      {LookupGammaIndex, "Corwyn", false, 0},
      {LookupGamutIndex, "Corwyn", true, 0},
      {LookupGamutIndex, "ARRI Wide Gamut 3", true, 11},
      {LookupGamutIndex, "Scene Wide Gamut 3", true, 11},
      {LookupGamutIndex, "ARRI Wide Gamut 4", true, 13},
      {LookupGamutIndex, "Corwyn Film", false, 0},
      {LookupGamutIndex, "REC.709", false, 0},
      {LookupCameraTypeIndex, "Corwyn Prototype", true, 0},
      {LookupCameraTypeIndex, "Corwyn Ember Studio", true, 8},
      {LookupCameraTypeIndex, "Corwyn Gale HS", true, 10},
      {LookupCameraTypeIndex, "Corwyn Zephyr 12K", true, 40},
      {LookupCameraTypeIndex, "corwyn zephyr 12k", false, 0},
      {LookupCameraTypeIndex, "", false, 0},
  };
  for (const NameLookup& c : cases) {
    // The marker is none of the expected indices, so a lookup that wrote 0 on failure would be
    // caught.
    std::uint32_t index = 0xAAAAu;
    EXPECT_EQ(c.lookup(c.name, &index), c.found) << c.name;
    EXPECT_EQ(index, c.found ? c.index : 0xAAAAu) << c.name;  // untouched when not found
    // The index pointer is optional: with null the lookup must still report whether the name
    // exists.
    EXPECT_EQ(c.lookup(c.name, nullptr), c.found) << c.name;
  }
}

TEST(ColourNameLookup, EveryDisplayNameFindsItsOwnIndex) {
  for (std::uint32_t i = 0; i < kGammaNames.size(); ++i) {
    std::uint32_t index = 99;
    ASSERT_TRUE(LookupGammaIndex(std::string(kGammaNames[i]).c_str(), &index)) << kGammaNames[i];
    EXPECT_EQ(index, i) << kGammaNames[i];
  }
  for (std::uint32_t i = 0; i < kGamutNames.size(); ++i) {
    std::uint32_t index = 99;
    ASSERT_TRUE(LookupGamutIndex(std::string(kGamutNames[i]).c_str(), &index)) << kGamutNames[i];
    EXPECT_EQ(index, i) << kGamutNames[i];
  }
  // A camera type can have several names, so the set counts distinct indices; its size shows that
  // no type is left without a name.
  std::set<std::uint32_t> types;
  for (const NamedColourIndex& named : kCameraTypeNames) {
    std::uint32_t index = 99;
    ASSERT_TRUE(LookupCameraTypeIndex(std::string(named.name).c_str(), &index)) << named.name;
    EXPECT_EQ(index, named.index) << named.name;
    types.insert(index);
  }
  EXPECT_EQ(types.size(), kCameraTypeCount);
}

TEST(ColourNameLookup, HashListsHaveTheirSizes) {
  EXPECT_EQ(CameraTypeNameHashes().size(), 45u);
  EXPECT_EQ(GammaNameHashes().size(), 17u);
  EXPECT_EQ(GamutNameHashes().size(), 15u);
  auto namesOf = [](std::uint32_t index) {
    int count = 0;
    for (const ColourNameHash& entry : CameraTypeNameHashes()) count += entry.index == index;
    return count;
  };
  // Types 7, 8 and 10 have extra names that lead to the same index, which is why there are more
  // hashes than camera types.
  EXPECT_EQ(namesOf(7), 2);
  EXPECT_EQ(namesOf(8), 3);
  EXPECT_EQ(namesOf(10), 2);
  EXPECT_EQ(namesOf(9), 1);
}

TEST(CameraModelTable, EveryTypeOnceInTwoTables) {
  EXPECT_EQ(GetCameraModelTable().primary.size(), 18u);
  EXPECT_EQ(GetCameraModelTable().secondary.size(), 23u);
  // A multiset keeps duplicates, so a type listed in both tables would count 2 instead of
  // disappearing.
  std::multiset<std::uint32_t> types;
  for (const CameraModelRecord& record : GetCameraModelTable().primary) {
    EXPECT_EQ(record.listFlag, 1) << record.cameraType;
    types.insert(record.cameraType);
  }
  for (const CameraModelRecord& record : GetCameraModelTable().secondary) {
    EXPECT_EQ(record.listFlag, 0) << record.cameraType;
    types.insert(record.cameraType);
  }
  for (std::uint32_t type = 0; type < kCameraTypeCount; ++type) {
    EXPECT_EQ(types.count(type), 1u) << type;
    const CameraModelRecord* record = FindCameraModelRecord(type);
    ASSERT_NE(record, nullptr) << type;
    EXPECT_EQ(record->cameraType, type);
  }
  // The first value past the range and the largest 32-bit value must both give null, not a
  // neighbouring record.
  EXPECT_EQ(FindCameraModelRecord(kCameraTypeCount), nullptr);
  EXPECT_EQ(FindCameraModelRecord(0xFFFFFFFFu), nullptr);
}

}  // namespace
}  // namespace kestrix
