#pragma once
// Display names of the camera types and the further names accepted for gamma
// 11 and gamut 11. The library keeps only their hashes (computed at compile
// time); the texts are here so that code and tests can name cameras.
#include <array>
#include <cstdint>
#include <string_view>

namespace kestrix {

struct NamedColourIndex {
  std::string_view name;
  std::uint32_t index;
};

// 45 names for 41 camera types, ordered by index: types 7 and 10 accept two
// names, type 8 three.
inline constexpr std::array<NamedColourIndex, 45> kCameraTypeNames = {{
    {"Corwyn Prototype", 0},
    {"Corwyn Aster", 1},
    {"Corwyn Aster S", 2},
    {"Corwyn Bramble", 3},
    {"Corwyn Bramble S", 4},
    {"Corwyn Cinder", 5},
    {"Corwyn Cinder HD", 6},
    {"Corwyn Dunlin", 7},
    {"Corwyn Dunlin 5K", 7},
    {"Corwyn Ember", 8},
    {"Corwyn Ember 6K", 8},
    {"Corwyn Ember Studio", 8},
    {"Corwyn Fjord", 9},
    {"Corwyn Gale", 10},
    {"Corwyn Gale HS", 10},
    {"Corwyn Heron", 11},
    {"Corwyn Heron Mini", 12},
    {"Corwyn Ibis", 13},
    {"Corwyn Ibis Pro", 14},
    {"Corwyn Juniper", 15},
    {"Corwyn Kite", 16},
    {"Corwyn Kite Pro", 17},
    {"Corwyn Lark", 18},
    {"Corwyn Lark 8K", 19},
    {"Corwyn Marrow", 20},
    {"Corwyn Nettle", 21},
    {"Corwyn Nettle S", 22},
    {"Corwyn Ouzel", 23},
    {"Corwyn Ouzel 8K", 24},
    {"Corwyn Petrel", 25},
    {"Corwyn Quill", 26},
    {"Corwyn Quill Duo", 27},
    {"Corwyn Rowan", 28},
    {"Corwyn Rowan 6K", 29},
    {"Corwyn Sable", 30},
    {"Corwyn Sable XL", 31},
    {"Corwyn Thistle", 32},
    {"Corwyn Umber", 33},
    {"Corwyn Vale", 34},
    {"Corwyn Vale 12K", 35},
    {"Corwyn Wren", 36},
    {"Corwyn Wren Mini", 37},
    {"Corwyn Yarrow", 38},
    {"Corwyn Zephyr", 39},
    {"Corwyn Zephyr 12K", 40},
}};

// Accepted besides the display names of gamma 11 and gamut 11.
inline constexpr NamedColourIndex kGammaAlternateName = {"Scene Log 3", 11};
inline constexpr NamedColourIndex kGamutAlternateName = {"Scene Wide Gamut 3", 11};

}  // namespace kestrix
