// Hands mutated frame states (with the right tag) to both manual flows' job
// creation over buffers of exactly the sizes the state names. A state is
// refused or accepted; either way nothing outside those buffers is touched,
// and an accepted job submits and completes on the stand-in engine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/codec.h"
#include "fuzz/seeds.h"
#include "tests/support/codec_test_support.h"

namespace {

using kestrix::FrameState;

// Host buffers are at most this large; a state asking for more is skipped.
constexpr uint64_t kLargestBuffer = 64u << 20;

struct ExactBuffer {
  explicit ExactBuffer(uint64_t size) {
    if (size && posix_memalign(&data, 4096, size) != 0) data = nullptr;
    if (data) std::memset(data, 0xA5, size);
  }
  ~ExactBuffer() { std::free(data); }
  void* data = nullptr;
};

kestrix::test::FakeCodec& Codec() {
  static auto* codec = new kestrix::test::FakeCodec();
  return *codec;
}

void RunAndRelease(IKestrixJob* job) {
  if (!job) return;
  job->Submit();
  // FlushJobs waits for every job object to go: the reference goes first.
  job->Release();
  Codec().codec->FlushJobs();
  for (IKestrixProcessedImage* image : Codec().callback->TakeImages()) image->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kestrix::fuzz::SeedsWanted()) return 0;
  for (uint8_t flags : {uint8_t{0x0F}, uint8_t{0x71}}) {
    const kestrix::test::TestFrame frame = kestrix::test::MakeTestFrame(flags);
    std::vector<uint8_t> bytes(sizeof(FrameState));
    std::memcpy(bytes.data(), &frame.state, bytes.size());
    kestrix::fuzz::WriteSeed(flags == 0x0F ? "state_flow1" : "state_flow2", bytes);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(FrameState)) return 0;
  auto state = std::make_unique<FrameState>();
  std::memcpy(state.get(), data, sizeof(FrameState));
  state->tag = kestrix::FrameStateTag;
  const uint64_t bitstreamSize = state->bitstreamSizeBytes;
  const uint64_t decodedSize = state->decodedSizeBytes;
  const uint64_t processedSize = state->processedSizeBytes;
  const uint64_t lutSize = state->post3DLutSizeBytes;
  if (bitstreamSize > kLargestBuffer || decodedSize > kLargestBuffer || processedSize > kLargestBuffer ||
      lutSize > kLargestBuffer)
    return 0;
  // The bitstream is the input's tail, copied into a buffer of exactly its size.
  ExactBuffer bitstream(bitstreamSize), decoded(decodedSize), processed(processedSize), lut(lutSize);
  if (bitstream.data) {
    const size_t tail = size - sizeof(FrameState);
    std::memcpy(bitstream.data, data + sizeof(FrameState), tail < bitstreamSize ? tail : bitstreamSize);
  }

  kestrix::test::FakeCodec& codec = Codec();
  IKestrixManualDecoderFlow1* flow1 = nullptr;
  IKestrixManualDecoderFlow2* flow2 = nullptr;
  codec.codec->QueryInterface(IID_IKestrixManualDecoderFlow1, reinterpret_cast<void**>(&flow1));
  codec.codec->QueryInterface(IID_IKestrixManualDecoderFlow2, reinterpret_cast<void**>(&flow2));
  IKestrixJob* job = nullptr;
  if (bitstream.data && decoded.data && SUCCEEDED(flow1->CreateJobDecode(state.get(), bitstream.data, decoded.data, &job)))
    RunAndRelease(job);
  job = nullptr;
  if (decoded.data && processed.data &&
      SUCCEEDED(flow1->CreateJobProcess(state.get(), decoded.data, processed.data,
                                        state->post3DLutSize ? lut.data : nullptr, &job)))
    RunAndRelease(job);
  job = nullptr;
  if (SUCCEEDED(flow2->CreateJobDecode(state.get(), bitstream.data, decoded.data, &job))) RunAndRelease(job);
  flow1->Release();
  flow2->Release();
  return 0;
}
