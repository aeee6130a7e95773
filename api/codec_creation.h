#pragma once
// The seam between the factory and the codec: IKestrixFactory::CreateCodec
// checks its out pointer and then calls this. The codec keeps one reference
// on the factory for its whole life and starts with one reference, handed
// to the caller. Any failure answers E_FAIL with *codec untouched.
#include "KestrixAPI.h"

namespace kestrix::api {

HRESULT CreateCodecObject(IKestrixFactory* factory, IKestrix** codec) noexcept;

}  // namespace kestrix::api
