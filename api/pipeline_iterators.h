#pragma once
// The pipeline iterator, the device iterator of one pipeline and the
// devices it creates. Each holds a reference on the factory, dropped last,
// so the plug-in whose objects it uses stays loaded while it lives.
#include "KestrixAPI.h"

namespace kestrix::api {

// Each starts with one reference, for the caller; they throw on failure.
IKestrixPipelineIterator* MakePipelineIterator(IKestrixFactory* factory, KestrixInterop interop);
IKestrixPipelineDeviceIterator* MakePipelineDeviceIterator(IKestrixFactory* factory, KestrixPipeline pipeline,
                                                           KestrixInterop interop);

}  // namespace kestrix::api
