// Stands in for the codec until it exists: no codec can be made yet. The
// codec's own source defines CreateCodecObject and replaces this file.
#include "api/codec_creation.h"

namespace kestrix::api {

HRESULT CreateCodecObject(IKestrixFactory*, IKestrix**) noexcept { return E_FAIL; }

}  // namespace kestrix::api
