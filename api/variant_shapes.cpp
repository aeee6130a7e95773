#include "api/variant_shapes.h"

#include <cstring>

#include "api/bstr_conversion.h"

namespace kestrix::api {

#define KX_SET_SCALAR(name, type, field, variantType)      \
  HRESULT name(VARIANT* out, type value) noexcept {        \
    if (!out) return E_INVALIDARG;                          \
    VariantInit(out);                                       \
    out->vt = variantType;                                  \
    out->field = value;                                     \
    return S_OK;                                            \
  }

KX_SET_SCALAR(SetVariantU16, std::uint16_t, uiVal, VT_UI2)
KX_SET_SCALAR(SetVariantS16, std::int16_t, iVal, VT_I2)
KX_SET_SCALAR(SetVariantU32, std::uint32_t, ulVal, VT_UI4)
KX_SET_SCALAR(SetVariantS32, std::int32_t, lVal, VT_I4)
KX_SET_SCALAR(SetVariantFloat32, float, fltVal, VT_R4)
#undef KX_SET_SCALAR

HRESULT SetVariantText(VARIANT* out, const char* utf8) noexcept {
  if (!out) return E_INVALIDARG;
  VariantInit(out);
  BSTR text = nullptr;
  Utf8ToBstr(&text, utf8 ? utf8 : "");
  if (!text) return E_FAIL;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

HRESULT SetVariantArray(VARIANT* out, VARTYPE elementType, const void* elements, std::size_t count) noexcept {
  if (!out) return E_INVALIDARG;
  VariantInit(out);
  if (count > 0xFFFFFFFFu || (count != 0 && !elements)) return E_FAIL;
  SAFEARRAY* array = SafeArrayCreateVector(elementType, 0, static_cast<ULONG>(count));
  if (!array) return E_FAIL;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  if (count != 0) std::memcpy(data, elements, count * SafeArrayGetElemsize(array));
  SafeArrayUnaccessData(array);
  out->vt = kVariantTypeArray;
  out->parray = array;
  return S_OK;
}

HRESULT SetVariantBytes(VARIANT* out, const std::uint8_t* bytes, std::size_t count) noexcept {
  return SetVariantArray(out, VT_UI1, bytes, count);
}

HRESULT SetVariantU32Pair(VARIANT* out, std::uint32_t first, std::uint32_t second) noexcept {
  const std::uint32_t pair[2] = {first, second};
  return SetVariantArray(out, VT_UI4, pair, 2);
}

HRESULT SetVariantFloat32Pair(VARIANT* out, float first, float second) noexcept {
  const float pair[2] = {first, second};
  return SetVariantArray(out, VT_R4, pair, 2);
}

HRESULT SetVariantFloat32Array(VARIANT* out, const float* values, std::size_t count) noexcept {
  return SetVariantArray(out, VT_R4, values, count);
}

bool ReadVariantArray(const VARIANT* in, VARTYPE elementType, std::vector<std::uint8_t>& out,
                      std::size_t* count) {
  if (!in || !count) return false;
  if (in->vt != kVariantTypeArray && in->vt != (VT_ARRAY | elementType)) return false;
  SAFEARRAY* array = in->parray;
  VARTYPE type = 0;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
      type != elementType)
    return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return false;
  const std::size_t n = array->rgsabound[0].cElements;
  const std::size_t bytes = n * array->cbElements;
  try {
    out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
  } catch (...) {
    SafeArrayUnaccessData(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  *count = n;
  return true;
}

}  // namespace kestrix::api
