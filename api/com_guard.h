#pragma once
// The one guard around every interface method body: no exception crosses the
// boundary; any that escapes the body is answered with E_FAIL.
#include "include/kestrix_com.h"

namespace kestrix::api {

template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kestrix::api
