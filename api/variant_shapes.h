#pragma once
// The VARIANT shapes of the boundary. Scalars use the standard types; arrays
// travel as type 27 (kestrixVariantTypeSafeArray) holding a one-dimensional
// array, lower bound 0, that records its element type. Every builder first
// empties the VARIANT (VariantInit, no clear) and answers S_OK, E_INVALIDARG
// for a null VARIANT, or E_FAIL when the string or array cannot be made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/kestrix_com.h"

namespace kestrix::api {

constexpr VARTYPE kVariantTypeArray = VT_SAFEARRAY;  // 27

HRESULT SetVariantU16(VARIANT* out, std::uint16_t value) noexcept;
HRESULT SetVariantS16(VARIANT* out, std::int16_t value) noexcept;
HRESULT SetVariantU32(VARIANT* out, std::uint32_t value) noexcept;
HRESULT SetVariantS32(VARIANT* out, std::int32_t value) noexcept;
HRESULT SetVariantFloat32(VARIANT* out, float value) noexcept;
// A BSTR the VARIANT owns; empty (never null) for empty text.
HRESULT SetVariantText(VARIANT* out, const char* utf8) noexcept;

// Type 27 holding `count` elements of `elementType` copied from `elements`
// (plain element types only: VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4...).
HRESULT SetVariantArray(VARIANT* out, VARTYPE elementType, const void* elements, std::size_t count) noexcept;
HRESULT SetVariantBytes(VARIANT* out, const std::uint8_t* bytes, std::size_t count) noexcept;
HRESULT SetVariantU32Pair(VARIANT* out, std::uint32_t first, std::uint32_t second) noexcept;
HRESULT SetVariantFloat32Pair(VARIANT* out, float first, float second) noexcept;
HRESULT SetVariantFloat32Array(VARIANT* out, const float* values, std::size_t count) noexcept;

// Reads a one-dimensional array VARIANT (type 27 or VT_ARRAY|element) whose
// element type is `elementType` into `out`; false for any other shape.
bool ReadVariantArray(const VARIANT* in, VARTYPE elementType, std::vector<std::uint8_t>& out,
                      std::size_t* count);

}  // namespace kestrix::api
