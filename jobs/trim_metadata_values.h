#pragma once
// Copying one clip metadata value into the trimmed clip: the VARIANT the
// clip's iterator gives is checked against the key's value type and written
// with the matching movie-writer setter. The writer is a template parameter so
// that the checks can be exercised without a movie file.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/bstr_conversion.h"
#include "api/variant_arrays.h"
#include "include/kestrix_com.h"
#include "movie/metadata_keys.h"

namespace kestrix {

[[noreturn]] inline void ThrowVariantReadFailed() { throw std::runtime_error("Variant read failed"); }

// Throws "Variant read failed" for a VARIANT that does not carry the key's
// value type, or the setter's own exception.
template <typename Writer>
void CopyMetadataValue(Writer& writer, const ClipMetadataKeyInfo& info, const VARIANT& value) {
  const auto key = static_cast<KtrxMetadataKey>(info.key);
  switch (info.valueType) {
    case MetadataValueType::Bytes: {
      std::vector<uint8_t> bytes;
      if (!api::CopyArrayElements(&value, VT_UI1, bytes)) ThrowVariantReadFailed();
      writer.SetMetadataData(key, bytes.data(), bytes.size());
      return;
    }
    case MetadataValueType::U16:
      if (value.vt != VT_UI2) ThrowVariantReadFailed();
      writer.SetMetadataU16(key, value.uiVal);
      return;
    case MetadataValueType::U32:
      if (value.vt != VT_UI4) ThrowVariantReadFailed();
      writer.SetMetadataU32(key, value.ulVal);
      return;
    case MetadataValueType::Float32:
      if (value.vt != VT_R4) ThrowVariantReadFailed();
      writer.SetMetadataFloat(key, value.fltVal);
      return;
    case MetadataValueType::Float32Pair: {
      std::vector<uint8_t> bytes;
      if (!api::CopyArrayElements(&value, VT_R4, bytes) || bytes.size() < 2 * sizeof(float)) {
        ThrowVariantReadFailed();
      }
      float pair[2];
      std::memcpy(pair, bytes.data(), sizeof(pair));
      writer.SetMetadataFloatPair(key, pair[0], pair[1]);
      return;
    }
    case MetadataValueType::FixedString:
    case MetadataValueType::String: {
      if (value.vt != VT_BSTR) ThrowVariantReadFailed();
      std::string text;
      api::BstrToUtf8(value.bstrVal, text);
      writer.SetMetadataString(key, text.c_str());
      return;
    }
    case MetadataValueType::U32Pair:
    case MetadataValueType::S16:
    case MetadataValueType::S32:
      break;
  }
  ThrowVariantReadFailed();
}

}  // namespace kestrix
