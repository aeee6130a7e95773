#include "api/variant_arrays.h"

#include <cstring>

namespace kestrix::api {

bool OneDimensionalArray(const VARIANT* value, VARTYPE* elementType, std::size_t* count) {
  if (value == nullptr || value->vt != VT_SAFEARRAY || value->parray == nullptr ||
      SafeArrayGetDim(value->parray) != 1) {
    return false;
  }
  LONG lower = 0, upper = 0;
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetLBound(value->parray, 1, &lower)) || FAILED(SafeArrayGetUBound(value->parray, 1, &upper)) ||
      FAILED(SafeArrayGetVartype(value->parray, &type))) {
    return false;
  }
  const std::int64_t elements = std::int64_t{upper} - lower + 1;
  if (elements < 0) return false;
  *elementType = type;
  *count = static_cast<std::size_t>(elements);
  return true;
}

bool CopyArrayElements(const VARIANT* value, VARTYPE elementType, std::vector<std::uint8_t>& bytes) {
  VARTYPE type = VT_EMPTY;
  std::size_t count = 0;
  if (!OneDimensionalArray(value, &type, &count) || type != elementType) return false;
  const std::size_t size = SafeArrayGetElemsize(value->parray);
  bytes.resize(count * size);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(value->parray, &data))) return false;
  if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
  SafeArrayUnaccessData(value->parray);
  return true;
}

}  // namespace kestrix::api
