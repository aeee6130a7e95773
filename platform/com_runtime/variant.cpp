#include <cstring>

#include "include/kestrix_com.h"

namespace {

bool IsArray(VARTYPE type) { return (type & VT_ARRAY) != 0 || type == VT_SAFEARRAY; }

// The plain types a VARIANT may hold by value without owning anything.
bool IsPlainScalar(VARTYPE type) {
  switch (type) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsValidType(VARTYPE type) {
  if (type & VT_BYREF) return true;
  if (type & VT_ARRAY) return (type & ~(VT_ARRAY | VT_TYPEMASK)) == 0;
  return type == VT_SAFEARRAY || type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH ||
         IsPlainScalar(type);
}

}  // namespace

extern "C" {

void VariantInit(VARIANT* value) {
  if (value) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  const VARTYPE type = value->vt;
  if (!IsValidType(type)) return DISP_E_BADVARTYPE;
  if (!(type & VT_BYREF)) {
    if (IsArray(type)) {
      const HRESULT hr = SafeArrayDestroy(value->parray);
      if (FAILED(hr)) return hr;
    } else if (type == VT_BSTR) {
      SysFreeString(value->bstrVal);
    } else if ((type == VT_UNKNOWN || type == VT_DISPATCH) && value->punkVal) {
      value->punkVal->Release();
    }
  }
  value->vt = VT_EMPTY;
  value->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (destination == source) return S_OK;
  const VARTYPE type = source->vt;
  if (!IsValidType(type)) return DISP_E_BADVARTYPE;
  const HRESULT cleared = VariantClear(destination);
  if (FAILED(cleared)) return cleared;
  VARIANT copy;
  std::memcpy(&copy, source, sizeof copy);
  if (!(type & VT_BYREF)) {
    if (IsArray(type)) {
      const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    } else if (type == VT_BSTR && source->bstrVal) {
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                           SysStringByteLen(source->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((type == VT_UNKNOWN || type == VT_DISPATCH) && source->punkVal) {
      source->punkVal->AddRef();
    }
  }
  std::memcpy(destination, &copy, sizeof copy);
  return S_OK;
}

}  // extern "C"
