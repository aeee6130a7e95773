#include "jobs/plugins/builtin_decoder_services.h"

#include "api/gl_texture_helper.h"
#include "isa/output/output_formats.h"
#include "isa/sse41_services.h"
#include "platform/calls_in_progress.h"
#include "platform/process_object.h"

namespace kestrix {

BuiltinDecoderServices::BuiltinDecoderServices(SimdServices* builtinSimd,
                                               SimdServicesRegistry::Environment environment)
    : registry_(builtinSimd, std::move(environment)) {}

void* BuiltinDecoderServices::AllocateBuffer(void*, void*, std::uint64_t, std::uint32_t) { return nullptr; }
void BuiltinDecoderServices::ReleaseBuffer(void*, void*, void*) {}
void BuiltinDecoderServices::Reserved3() {}
PipelineDeviceList* BuiltinDecoderServices::GetDeviceList(std::uint32_t, std::uint32_t) {
  return registry_.DeviceList();
}
void* BuiltinDecoderServices::Reserved5() { return nullptr; }
void* BuiltinDecoderServices::Reserved6() { return nullptr; }
void* BuiltinDecoderServices::Reserved7() { return nullptr; }
bool BuiltinDecoderServices::CopyBuffer(void*, void*, void*, std::uint64_t, void*, std::uint64_t, std::uint64_t,
                                        bool) {
  return false;
}
bool BuiltinDecoderServices::CopyHostToBuffer(void*, void*, const void*, std::uint64_t, void*, std::uint64_t,
                                              bool) {
  return false;
}
bool BuiltinDecoderServices::CopyBufferToHost(void*, void*, void*, std::uint64_t, void*, std::uint64_t, bool) {
  return false;
}
void* BuiltinDecoderServices::Reserved11() { return nullptr; }
void BuiltinDecoderServices::Reserved12() {}
void* BuiltinDecoderServices::MapToHost(void*, void*, void* resource, std::uint64_t, std::uint64_t offset,
                                        std::uint32_t) {
  return static_cast<std::uint8_t*>(resource) + offset;
}
void BuiltinDecoderServices::UnmapFromHost(void*, void*, void*, void*, std::uint32_t) {}
void* BuiltinDecoderServices::GetHostPointer(void*) { return nullptr; }
void BuiltinDecoderServices::Reserved16() {}
std::uint32_t BuiltinDecoderServices::GetPreferredResourceFormat() { return kResourceFormatCodes[kColumnRGBAU8]; }
api::TextureHelper* BuiltinDecoderServices::CreateGLTextureHelper(void* context, void* commandQueue,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t format) {
  // It loads the system's OpenGL on first use (the other calls answer a fixed
  // value or their arguments).
  const CallInProgress call;
  return api::CreateBuiltInGLTextureHelper(context, commandQueue, width, height, format);
}
PipelineObject* BuiltinDecoderServices::CreatePipelineObject() { return nullptr; }
void BuiltinDecoderServices::Reserved20() {}
void BuiltinDecoderServices::Reserved21() {}
void BuiltinDecoderServices::Reserved22() {}
void BuiltinDecoderServices::Reserved23() {}
void BuiltinDecoderServices::Reserved24() {}
void BuiltinDecoderServices::Reserved25() {}
void BuiltinDecoderServices::Reserved26() {}
void BuiltinDecoderServices::Reserved27() {}
void BuiltinDecoderServices::Reserved28() {}

BuiltinDecoderServices& GetBuiltinDecoderServices() {
  static ProcessObject<BuiltinDecoderServices> services(&SSE41Services::Instance(),
                                                       SimdServicesRegistry::Environment{});
  return *services;
}

}  // namespace kestrix
