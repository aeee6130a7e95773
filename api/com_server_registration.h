#pragma once
// Self-registration: the class's keys and the type library in the registry.
#include "KestrixAPI.h"

namespace kestrix::api {

HRESULT RegisterServer() noexcept;
HRESULT UnregisterServer() noexcept;

}  // namespace kestrix::api
