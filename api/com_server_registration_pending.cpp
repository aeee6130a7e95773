/*
 * Answers both registration calls with E_NOTIMPL and leaves the registry untouched.
 */
#include "api/com_server_registration.h"

namespace kestrix::api {

HRESULT RegisterServer() noexcept { return E_NOTIMPL; }
HRESULT UnregisterServer() noexcept { return E_NOTIMPL; }

}  // namespace kestrix::api
