#pragma once
// Enumeration texts compared by the name validators and shown as display names;
// the order of each list is the index order of the colour tables.
#include <array>
#include <string_view>

namespace kestrix {

inline constexpr std::array<std::string_view, 3> kPost3DLutModeNames = {
    "Embedded", "Sidecar", "Disabled"};

inline constexpr std::array<std::string_view, 5> kAnamorphicNames = {
    "1.33x", "1.5x", "1.66x", "1.8x", "2x"};

inline constexpr std::array<std::string_view, 14> kGamutNames = {
    "Corwyn",
    "Rec.709",
    "Rec.2020",
    "DCI-P3 D65",
    "DCI-P3 Theater",
    "ACES AP0",
    "ACES AP1",
    "CIE 1931 XYZ D65",
    "CIE 1931 XYZ D50 (PCS)",
    "V-Gamut",
    "Canon Cinema Gamut",
    "ARRI Wide Gamut 3",
    "Montrel Wide Gamut",
    "ARRI Wide Gamut 4",
};

inline constexpr std::array<std::string_view, 16> kGammaNames = {
    "Corwyn Film",
    "Corwyn Video",
    "Corwyn Extended Video",
    "Corwyn Custom",
    "Linear",
    "Rec.2100 Hybrid Log Gamma",
    "Rec.2100 ST2084 (PQ)",
    "Rec.709",
    "ACEScct",
    "V-Log",
    "Canon Log2",
    "ARRI LogC3",
    "N-Log",
    "Montrel Intermediate",
    "L-Log",
    "ARRI LogC4",
};

}  // namespace kestrix
