/*
 * Turns camera-type, gamma and gamut names into indices and finds camera records by type. The name
 * lists are hashed at compile time, with the alternate gamma and gamut names merged in, and static
 * assertions stop the build if a list breaks what the lookups rely on. At run time a name is
 * hashed once and compared with the stored hashes, while a record search scans two arrays in turn.
 */
#include "colour/camera_tables.h"

#include "colour/camera_name_hash.h"
#include "colour/camera_type_names.h"
#include "movie/metadata_names.h"

namespace kestrix {
namespace {

template <std::size_t N>
constexpr std::array<ColourNameHash, N> HashNames(const std::array<NamedColourIndex, N>& names) {
  std::array<ColourNameHash, N> hashes{};
  for (std::size_t i = 0; i < N; ++i) hashes[i] = {HashColourName(names[i].name), names[i].index};
  return hashes;
}

// The display names in index order, with the alternate name placed after its index's.
template <std::size_t N>
constexpr std::array<NamedColourIndex, N + 1> WithAlternate(
    const std::array<std::string_view, N>& displayNames, NamedColourIndex alternate) {
  std::array<NamedColourIndex, N + 1> names{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < N; ++i) {
    names[out++] = {displayNames[i], static_cast<std::uint32_t>(i)};
    // With 16 names and alternate index 11, the alternate lands in slot 12 and names 12 to 15 move
    // to slots 13 to 16.
    if (i == alternate.index) names[out++] = alternate;
  }
  return names;
}

// Lookups compare hashes, never texts, so two listed names with equal hashes would both resolve to
// the first entry's index.
template <std::size_t N>
constexpr bool HashesDistinct(const std::array<ColourNameHash, N>& hashes) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (hashes[i].hash == hashes[j].hash) return false;
    }
  }
  return true;
}

template <std::size_t N>
constexpr bool IndicesAscendCovering(const std::array<ColourNameHash, N>& hashes,
                                     std::uint32_t count) {
  std::uint32_t expected = 0;
  for (const ColourNameHash& entry : hashes) {
    // Indices 7, 7, 8 pass: the first 7 raises expected to 8, the second is a repeat, and 8 raises
    // it to 9. A jump from 7 to 9 fails.
    if (entry.index == expected) {
      ++expected;
    } else if (entry.index + 1 != expected) {
      return false;
    }
  }
  return expected == count;
}

constexpr auto kCameraTypeHashes = HashNames(kCameraTypeNames);
constexpr auto kGammaHashes = HashNames(WithAlternate(kGammaNames, kGammaAlternateName));
constexpr auto kGamutHashes = HashNames(WithAlternate(kGamutNames, kGamutAlternateName));

static_assert(kCameraTypeHashes.size() == 45 && kGammaHashes.size() == 17 && kGamutHashes.size() == 15);
static_assert(HashesDistinct(kCameraTypeHashes) && HashesDistinct(kGammaHashes) &&
              HashesDistinct(kGamutHashes));
static_assert(IndicesAscendCovering(kCameraTypeHashes, kCameraTypeCount));
static_assert(IndicesAscendCovering(kGammaHashes, kGammaCount));
static_assert(IndicesAscendCovering(kGamutHashes, kGamutCount));

// Hashed once; the lowest index whose list holds the hash wins (the lists are in index order).
bool LookupIndex(ColourNameHashTable hashes, const char* name, std::uint32_t* index) {
  // A string_view must not be built from a null pointer, so null counts as not found. On failure
  // *index keeps its old value.
  if (name == nullptr) return false;
  const std::uint32_t hash = HashColourName(name);
  for (const ColourNameHash& entry : hashes) {
    if (entry.hash == hash) {
      if (index != nullptr) *index = entry.index;
      return true;
    }
  }
  return false;
}

}  // namespace

// The spans view arrays with static storage, so callers may keep them.
ColourNameHashTable CameraTypeNameHashes() noexcept { return kCameraTypeHashes; }
ColourNameHashTable GammaNameHashes() noexcept { return kGammaHashes; }
ColourNameHashTable GamutNameHashes() noexcept { return kGamutHashes; }

bool LookupCameraTypeIndex(const char* name, std::uint32_t* index) noexcept {
  return LookupIndex(kCameraTypeHashes, name, index);
}
bool LookupGammaIndex(const char* name, std::uint32_t* index) noexcept {
  return LookupIndex(kGammaHashes, name, index);
}
bool LookupGamutIndex(const char* name, std::uint32_t* index) noexcept {
  return LookupIndex(kGamutHashes, name, index);
}

const CameraModelRecord* FindCameraModelRecord(std::uint32_t cameraType) noexcept {
  const CameraModelTable& tables = GetCameraModelTable();
  // Copies the two spans, not the records, so the returned address points into the database. A
  // type present in both arrays resolves to the primary one.
  for (auto table : {tables.primary, tables.secondary}) {
    for (const CameraModelRecord& record : table) {
      if (record.cameraType == cameraType) return &record;
    }
  }
  return nullptr;
}

}  // namespace kestrix
