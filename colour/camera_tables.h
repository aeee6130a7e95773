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

// The hash lists: camera types (45 hashes for 41 indices), gammas (17 for 16),
// gamuts (15 for 14), each ordered by index.
std::span<const ColourNameHash> CameraTypeNameHashes() noexcept;
std::span<const ColourNameHash> GammaNameHashes() noexcept;
std::span<const ColourNameHash> GamutNameHashes() noexcept;

// True when the name's hash is listed; the index is written only when `index` is given.
bool LookupCameraTypeIndex(const char* name, std::uint32_t* index) noexcept;
bool LookupGammaIndex(const char* name, std::uint32_t* index) noexcept;
bool LookupGamutIndex(const char* name, std::uint32_t* index) noexcept;

// The database in two tables (18 and 23 records), searched in that order.
std::span<const CameraModelRecord> PrimaryCameraModelTable() noexcept;
std::span<const CameraModelRecord> SecondaryCameraModelTable() noexcept;
const CameraModelRecord* FindCameraModelRecord(std::uint32_t cameraType) noexcept;

}  // namespace kestrix
