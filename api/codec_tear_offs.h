/*
 * Lets one codec answer for four more interfaces without inheriting them. Codec holds each
 * tear-off as a member, built with a pointer back to the codec, and the shared template passes the
 * IUnknown calls through that pointer. There is no count of its own here: a host that keeps only a
 * tear-off pointer still keeps the whole codec alive. The final classes add just their interface's
 * own methods. In both flows the caller owns the memory: it fills a frame state buffer first and
 * then hands that buffer to the size queries and to the two job makers.
 */
#pragma once
// The codec's tear-off interfaces: constants and tone curve, and the two
// manual decoder flows. Each forwards its identity and reference counting
// to the codec.
#include <cstdint>

#include "KestrixAPI.h"

namespace kestrix {

// A forward declaration is enough for the pointer, and needed: api/codec.h includes this header
// for its tear-off members.
class Codec;

// Interface is the COM interface being served; the derived class still has to implement the
// methods that are specific to it.
template <typename Interface>
class CodecTearOff : public Interface {
 public:
  // Takes no reference on the codec. The codec owns the tear-off, so a counted pointer back would
  // keep its count from ever reaching zero.
  explicit CodecTearOff(Codec* codec) : codec_(codec) {}
  // A copy would live outside the codec and could outlast the object its pointer leads to.
  CodecTearOff(const CodecTearOff&) = delete;
  CodecTearOff& operator=(const CodecTearOff&) = delete;

  // Asking the codec makes each tear-off give the same answers as the codec itself, as COM
  // identity requires.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

 protected:
  // Protected, so a tear-off cannot be deleted through this base; it ends together with the codec
  // that contains it.
  ~CodecTearOff() = default;
  Codec* codec_;
};

class ConstantsTearOff final : public CodecTearOff<IKestrixConstants> {
 public:
  using CodecTearOff::CodecTearOff;
  HRESULT GetClipProcessingAttributeRange(BSTR cameraType, KestrixClipProcessingAttribute attribute,
                                          VARIANT* valueMin, VARIANT* valueMax, uint32_t* isReadOnly) override;
  HRESULT GetClipProcessingAttributeList(BSTR cameraType, KestrixClipProcessingAttribute attribute,
                                         VARIANT* array, ULONG* arrayElementCount, uint32_t* isReadOnly) override;
  HRESULT GetFrameProcessingAttributeRange(BSTR cameraType, KestrixFrameProcessingAttribute attribute,
                                           VARIANT* valueMin, VARIANT* valueMax, uint32_t* isReadOnly) override;
  HRESULT GetFrameProcessingAttributeList(BSTR cameraType, KestrixFrameProcessingAttribute attribute,
                                          VARIANT* array, ULONG* arrayElementCount, uint32_t* isReadOnly) override;
  HRESULT GetISOListForAnalogGain(BSTR cameraType, float analogGain, uint32_t analogGainIsConstant, ULONG* array,
                                  ULONG* arrayElementCount, uint32_t* isReadOnly) override;
};

class ToneCurveTearOff final : public CodecTearOff<IKestrixToneCurve> {
 public:
  using CodecTearOff::CodecTearOff;
  HRESULT GetToneCurve(BSTR cameraType, BSTR gamma, uint32_t gen, float* contrast, float* saturation,
                       float* midpoint, float* highlights, float* shadows, float* blackLevel, float* whiteLevel,
                       float* videoBlackLevel) override;
  HRESULT EvaluateToneCurve(BSTR cameraType, uint32_t gen, float contrast, float saturation, float midpoint,
                            float highlights, float shadows, float blackLevel, float whiteLevel,
                            float videoBlackLevel, float* array, uint32_t arrayElementCount) override;
};

// Both jobs of this flow work on CPU memory: the decoded buffer that CreateJobDecode fills is the
// input of CreateJobProcess.
class ManualDecoderFlow1TearOff final : public CodecTearOff<IKestrixManualDecoderFlow1> {
 public:
  using CodecTearOff::CodecTearOff;
  HRESULT PopulateFrameStateBuffer(IKestrixFrame* frame, IKestrixClipProcessingAttributes* clipAttributes,
                                   IKestrixFrameProcessingAttributes* frameAttributes, void* frameState,
                                   ULONG frameStateSizeBytes) override;
  // Needs no frame state, unlike the other size queries, so it can be asked before that buffer is
  // allocated and populated.
  HRESULT GetFrameStateSizeBytes(ULONG* sizeBytes) override;
  HRESULT GetDecodedSizeBytes(void* frameState, ULONG* sizeBytes) override;
  HRESULT GetProcessedSizeBytes(void* frameState, ULONG* sizeBytes) override;
  HRESULT GetPost3DLUTSizeBytes(void* frameState, ULONG* sizeBytes) override;
  HRESULT CreateJobDecode(void* frameState, void* bitStreamBufferCPU, void* decodedBufferCPU,
                          IKestrixJob** job) override;
  HRESULT CreateJobProcess(void* frameState, void* decodedBufferCPU, void* processedBufferCPU,
                           void* post3DLUTBufferCPU, IKestrixJob** job) override;
};

// Decodes into CPU memory like the first flow but processes in GPU memory, so the decoded data has
// to be brought to a GPU buffer between the two jobs.
class ManualDecoderFlow2TearOff final : public CodecTearOff<IKestrixManualDecoderFlow2> {
 public:
  using CodecTearOff::CodecTearOff;
  HRESULT PopulateFrameStateBuffer(IKestrixFrame* frame, IKestrixClipProcessingAttributes* clipAttributes,
                                   IKestrixFrameProcessingAttributes* frameAttributes, void* frameState,
                                   ULONG frameStateSizeBytes) override;
  HRESULT GetFrameStateSizeBytes(ULONG* sizeBytes) override;
  HRESULT GetDecodedSizeBytes(void* frameState, ULONG* sizeBytes) override;
  // The working buffer exists only in this flow; its size comes from the frame state, as the
  // decoded and processed sizes do.
  HRESULT GetWorkingSizeBytes(void* frameState, ULONG* sizeBytes) override;
  HRESULT GetProcessedSizeBytes(void* frameState, ULONG* sizeBytes) override;
  HRESULT GetPost3DLUTSizeBytes(void* frameState, ULONG* sizeBytes) override;
  HRESULT CreateJobDecode(void* frameState, void* bitStreamBufferCPU, void* decodedBufferCPU,
                          IKestrixJob** job) override;
  // Only this call takes a context and command queue, since the decode job touches no GPU buffer.
  HRESULT CreateJobProcess(void* context, void* commandQueue, void* frameState, void* decodedBufferGPU,
                           void* workingBufferGPU, void* processedBufferGPU, void* post3DLUTBufferGPU,
                           IKestrixJob** job) override;
};

}  // namespace kestrix
