#pragma once
// Reading host arrays: a VARIANT of type 27 holding a one-dimensional array.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/kestrix_com.h"

namespace kestrix::api {

// The element type and count of a one-dimensional type-27 array; false for
// any other VARIANT.
bool OneDimensionalArray(const VARIANT* value, VARTYPE* elementType, std::size_t* count);
// The elements as bytes when the array holds `elementType`; false otherwise.
bool CopyArrayElements(const VARIANT* value, VARTYPE elementType, std::vector<std::uint8_t>& bytes);

}  // namespace kestrix::api
