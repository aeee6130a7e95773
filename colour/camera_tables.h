#pragma once
// Name lookups into the camera-type, gamma and gamut indices, and the camera
// database searched by camera type.
#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/camera_records.h"

namespace kestrix {

inline constexpr std::uint32_t kCameraTypeCount = 41;
inline constexpr std::uint32_t kGammaCount = 16;
inline constexpr std::uint32_t kGamutCount = 14;

struct ColourNameHash {
  std::uint32_t hash;
  std::uint32_t index;
};

// Hashes tagged with the index they stand for, ordered by index.
using ColourNameHashTable = std::span<const ColourNameHash>;

// Camera types (45 hashes for 41 indices), gammas (17 for 16), gamuts (15 for 14).
ColourNameHashTable CameraTypeNameHashes() noexcept;
ColourNameHashTable GammaNameHashes() noexcept;
ColourNameHashTable GamutNameHashes() noexcept;

// True when the name's hash is listed; the index is written only when `index` is given.
bool LookupCameraTypeIndex(const char* name, std::uint32_t* index) noexcept;
bool LookupGammaIndex(const char* name, std::uint32_t* index) noexcept;
bool LookupGamutIndex(const char* name, std::uint32_t* index) noexcept;

// The database in two arrays (18 and 23 records), searched in that order.
struct CameraModelTable {
  std::span<const CameraModelRecord> primary;
  std::span<const CameraModelRecord> secondary;
};
const CameraModelTable& GetCameraModelTable() noexcept;
const CameraModelRecord* FindCameraModelRecord(std::uint32_t cameraType) noexcept;

}  // namespace kestrix
