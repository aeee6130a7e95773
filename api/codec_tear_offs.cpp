/*
 * Holds the one set of IUnknown bodies that the four tear-offs share; they call into Codec, which
 * the header only forward-declares.
 */
#include "api/codec_tear_offs.h"

#include "api/codec.h"

namespace kestrix {

template <typename Interface>
HRESULT CodecTearOff<Interface>::QueryInterface(REFIID riid, void** object) {
  return codec_->QueryInterface(riid, object);
}

template <typename Interface>
ULONG CodecTearOff<Interface>::AddRef() {
  return codec_->AddRef();
}

template <typename Interface>
ULONG CodecTearOff<Interface>::Release() {
  return codec_->Release();
}

// The template's bodies are visible only in this source, so an interface used with it must be
// instantiated here or linking fails.
template class CodecTearOff<IKestrixConstants>;
template class CodecTearOff<IKestrixToneCurve>;
template class CodecTearOff<IKestrixManualDecoderFlow1>;
template class CodecTearOff<IKestrixManualDecoderFlow2>;

}  // namespace kestrix
