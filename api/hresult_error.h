#pragma once
// An exception that carries the HRESULT its thrower means; interface method
// guards still answer E_FAIL for it like for any other exception.
#include <stdexcept>

#include "include/kestrix_com.h"

namespace kestrix::api {

class HResultError : public std::runtime_error {
 public:
  HResultError(HRESULT code, const char* what) : std::runtime_error(what), code_(code) {}
  HRESULT code() const noexcept { return code_; }

 private:
  HRESULT code_;
};

}  // namespace kestrix::api
