// Stands in for the clip object until it exists: no clip can be opened yet.
// The clip's own source defines OpenClipObject and replaces this file.
#include "api/clip_codec.h"

namespace kestrix::api {

HRESULT OpenClipObject(ClipCodec&, BSTR, bool, IKestrixClip**) { return E_FAIL; }

}  // namespace kestrix::api
