#pragma once
// The one conversion of a metadata cursor's current value into a VARIANT,
// shared by the clip and the per-frame metadata iterators.
#include <bit>
#include <cstdint>
#include <vector>

#include "api/variant_shapes.h"
#include "movie/metadata_value_type.h"

namespace kestrix::api {

// S_OK; E_INVALIDARG for a null VARIANT; E_FAIL for an unknown value type or
// when the string or array cannot be made. Exceptions from the cursor pass
// through to the caller's guard.
template <typename Cursor>
HRESULT MetadataValueToVariant(const Cursor& cursor, VARIANT* out) {
  if (!out) return E_INVALIDARG;
  VariantInit(out);
  auto readBytes = [&](std::size_t extra) {
    std::uint64_t size = 0;
    cursor.GetData(nullptr, &size);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + extra, 0);
    std::uint64_t read = size;
    if (size != 0) cursor.GetData(buffer.data(), &read);
    buffer.resize(static_cast<std::size_t>(read < size ? read : size) + extra);
    return buffer;
  };
  switch (cursor.GetValueType()) {
    case MetadataValueType::Bytes: {
      const std::vector<std::uint8_t> bytes = readBytes(0);
      return SetVariantBytes(out, bytes.data(), bytes.size());
    }
    case MetadataValueType::U16:
      return SetVariantU16(out, cursor.GetU16());
    case MetadataValueType::U32:
      return SetVariantU32(out, cursor.GetU32());
    case MetadataValueType::U32Pair: {
      const auto pair = cursor.GetU32Pair();
      return SetVariantU32Pair(out, pair.first, pair.second);
    }
    case MetadataValueType::S16:
      return SetVariantS16(out, static_cast<std::int16_t>(cursor.GetU16()));
    case MetadataValueType::S32:
      return SetVariantS32(out, static_cast<std::int32_t>(cursor.GetU32()));
    case MetadataValueType::Float32:
      if constexpr (requires { cursor.GetFloat(); }) {
        return SetVariantFloat32(out, cursor.GetFloat());
      } else {
        return SetVariantFloat32(out, std::bit_cast<float>(cursor.GetU32()));
      }
    case MetadataValueType::Float32Pair: {
      const auto pair = cursor.GetFloatPair();
      return SetVariantFloat32Pair(out, pair.first, pair.second);
    }
    case MetadataValueType::FixedString:
    case MetadataValueType::String: {
      const std::vector<std::uint8_t> text = readBytes(1);
      return SetVariantText(out, reinterpret_cast<const char*>(text.data()));
    }
  }
  return E_FAIL;
}

}  // namespace kestrix::api
