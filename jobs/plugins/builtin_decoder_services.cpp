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

// A host may keep and call the CPU services with no factory left (they
// come from the decoder services, which carry no reference): every call
// counts as a call in progress, however little it does.
void* BuiltinDecoderServices::AllocateBuffer(void*, void*, std::uint64_t, std::uint32_t) {
  const CallInProgress call;
  return nullptr;
}
void BuiltinDecoderServices::ReleaseBuffer(void*, void*, void*) {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved3() {
  const CallInProgress call;
}
PipelineDeviceList* BuiltinDecoderServices::GetDeviceList(std::uint32_t, std::uint32_t) {
  const CallInProgress call;
  return registry_.DeviceList();
}
void* BuiltinDecoderServices::Reserved5() {
  const CallInProgress call;
  return nullptr;
}
void* BuiltinDecoderServices::Reserved6() {
  const CallInProgress call;
  return nullptr;
}
void* BuiltinDecoderServices::Reserved7() {
  const CallInProgress call;
  return nullptr;
}
bool BuiltinDecoderServices::CopyBuffer(void*, void*, void*, std::uint64_t, void*, std::uint64_t, std::uint64_t,
                                        bool) {
  const CallInProgress call;
  return false;
}
bool BuiltinDecoderServices::CopyHostToBuffer(void*, void*, const void*, std::uint64_t, void*, std::uint64_t,
                                              bool) {
  const CallInProgress call;
  return false;
}
bool BuiltinDecoderServices::CopyBufferToHost(void*, void*, void*, std::uint64_t, void*, std::uint64_t, bool) {
  const CallInProgress call;
  return false;
}
void* BuiltinDecoderServices::Reserved11() {
  const CallInProgress call;
  return nullptr;
}
void BuiltinDecoderServices::Reserved12() {
  const CallInProgress call;
}
void* BuiltinDecoderServices::MapToHost(void*, void*, void* resource, std::uint64_t, std::uint64_t offset,
                                        std::uint32_t) {
  const CallInProgress call;
  return static_cast<std::uint8_t*>(resource) + offset;
}
void BuiltinDecoderServices::UnmapFromHost(void*, void*, void*, void*, std::uint32_t) {
  const CallInProgress call;
}
void* BuiltinDecoderServices::GetHostPointer(void*) {
  const CallInProgress call;
  return nullptr;
}
void BuiltinDecoderServices::Reserved16() {
  const CallInProgress call;
}
std::uint32_t BuiltinDecoderServices::GetPreferredResourceFormat() {
  const CallInProgress call;
  return kResourceFormatCodes[kColumnRGBAU8];
}
api::TextureHelper* BuiltinDecoderServices::CreateGLTextureHelper(void* context, void* commandQueue,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t format) {
  const CallInProgress call;
  return api::CreateBuiltInGLTextureHelper(context, commandQueue, width, height, format);
}
PipelineObject* BuiltinDecoderServices::CreatePipelineObject() {
  const CallInProgress call;
  return nullptr;
}
void BuiltinDecoderServices::Reserved20() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved21() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved22() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved23() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved24() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved25() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved26() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved27() {
  const CallInProgress call;
}
void BuiltinDecoderServices::Reserved28() {
  const CallInProgress call;
}

BuiltinDecoderServices& GetBuiltinDecoderServices() {
  static ProcessObject<BuiltinDecoderServices> services(&SSE41Services::Instance(),
                                                       SimdServicesRegistry::Environment{});
  return *services;
}

}  // namespace kestrix
