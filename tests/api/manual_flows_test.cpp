// The manual decoder flows over host buffers: size queries, argument rules,
// a whole first-flow run, and states a host changed after they were filled.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "api/codec.h"
#include "support/codec_test_support.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

using test::FakeCodec;
using test::RecordingCallback;

// A page-aligned buffer standing in for one a host would allocate. It is filled with 0xA5 so that
// a later write can be detected, and it is freed when it goes out of scope, so jobs using it must
// be done by then.
struct HostBuffer {
  // A size of 0 still allocates one byte to have a real pointer, but the member keeps 0, so
  // neither the fill nor Untouched looks at that byte.
  explicit HostBuffer(size_t size) : size(size), data(static_cast<uint8_t*>(platform::AllocatePageAligned(size ? size : 1))) {
    std::memset(data, 0xA5, size);
  }
  ~HostBuffer() { platform::FreePageAligned(data); }
  // Looks at each byte for the fill pattern. A write that happens to store 0xA5 goes unnoticed,
  // and an empty buffer counts as untouched.
  bool Untouched() const {
    for (size_t i = 0; i < size; ++i)
      if (data[i] != 0xA5) return false;
    return true;
  }
  size_t size;
  uint8_t* data;
};

// Holds a fake codec together with its two manual flow interfaces, both queried from the same
// codec object. The destructor body releases the interfaces before the member fake is destroyed,
// so the codec is still there when they are given back.
struct Flows {
  FakeCodec fake;
  IKestrixManualDecoderFlow1* flow1 = nullptr;
  IKestrixManualDecoderFlow2* flow2 = nullptr;
  explicit Flows(bool withCallback = true) : fake(test::FakeDecodeScheduler::Completion::Inline, withCallback) {
    fake.codec->QueryInterface(IID_IKestrixManualDecoderFlow1, reinterpret_cast<void**>(&flow1));
    fake.codec->QueryInterface(IID_IKestrixManualDecoderFlow2, reinterpret_cast<void**>(&flow2));
  }
  ~Flows() {
    flow1->Release();
    flow2->Release();
  }
};

TEST(ManualFlows, SizeQueriesReadTheState) {
  Flows flows;
  test::TestFrame frame = test::MakeTestFrame(0x0F);
  // The value is made up and fits no lattice. Getting 12345 back shows that the query returns the
  // field as it stands and does not compute the size again.
  frame.state.post3DLutSizeBytes = 12345;
  uint32_t size = 0;
  ASSERT_EQ(flows.flow1->GetFrameStateSizeBytes(&size), S_OK);
  EXPECT_EQ(size, 4760u);
  ASSERT_EQ(flows.flow2->GetFrameStateSizeBytes(&size), S_OK);
  EXPECT_EQ(size, 4760u);
  ASSERT_EQ(flows.flow1->GetDecodedSizeBytes(&frame.state, &size), S_OK);
  EXPECT_EQ(size, frame.state.decodedSizeBytes);
  ASSERT_EQ(flows.flow2->GetProcessedSizeBytes(&frame.state, &size), S_OK);
  EXPECT_EQ(size, frame.state.processedSizeBytes);
  ASSERT_EQ(flows.flow1->GetPost3DLUTSizeBytes(&frame.state, &size), S_OK);
  EXPECT_EQ(size, 12345u);
  ASSERT_EQ(flows.flow2->GetWorkingSizeBytes(&frame.state, &size), S_OK);
  EXPECT_EQ(size, 0u);
  // The two flows answer a missing state differently.
  EXPECT_EQ(flows.flow1->GetDecodedSizeBytes(nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(flows.flow2->GetDecodedSizeBytes(nullptr, &size), E_POINTER);
  // Even within the second flow the answer to a missing state depends on the query: E_POINTER for
  // the decoded size, E_INVALIDARG for the LUT size.
  EXPECT_EQ(flows.flow2->GetPost3DLUTSizeBytes(nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(flows.flow1->GetDecodedSizeBytes(&frame.state, nullptr), E_POINTER);
  EXPECT_EQ(flows.flow1->GetFrameStateSizeBytes(nullptr), E_POINTER);
}

TEST(ManualFlows, PopulateChecksItsArguments) {
  Flows flows;
  std::vector<uint8_t> state(4760);
  // The address of the plain state buffer is passed off as a frame. It holds no object, so the
  // library has to find out that the frame is not its own without making a virtual call on it.
  auto* notAFrame = reinterpret_cast<IKestrixFrame*>(state.data());  // never called
  EXPECT_EQ(flows.flow1->PopulateFrameStateBuffer(nullptr, nullptr, nullptr, state.data(), 4760), E_INVALIDARG);
  EXPECT_EQ(flows.flow1->PopulateFrameStateBuffer(notAFrame, nullptr, nullptr, nullptr, 4760), E_POINTER);
  // 4759 is one byte less than a state needs. The same false frame gives E_FAIL once the size is
  // right, so the buffer arguments are checked before the frame is identified.
  EXPECT_EQ(flows.flow1->PopulateFrameStateBuffer(notAFrame, nullptr, nullptr, state.data(), 4759), E_INVALIDARG);
  EXPECT_EQ(flows.flow2->PopulateFrameStateBuffer(notAFrame, nullptr, nullptr, state.data(), 4759), E_INVALIDARG);
  // A pointer that is no frame of this library fills nothing.
  EXPECT_EQ(flows.flow1->PopulateFrameStateBuffer(notAFrame, nullptr, nullptr, state.data(), 4760), E_FAIL);
}

TEST(ManualFlows, JobCreationRules) {
  Flows flows;
  test::TestFrame frame = test::MakeTestFrame(0x0F);
  HostBuffer decoded(frame.state.decodedSizeBytes);
  HostBuffer processed(frame.state.processedSizeBytes);
  HostBuffer lut(4096);
  IKestrixJob* job = nullptr;
  EXPECT_EQ(flows.flow1->CreateJobDecode(&frame.state, nullptr, decoded.data, &job), E_INVALIDARG);
  EXPECT_EQ(flows.flow1->CreateJobDecode(&frame.state, frame.bitstream.data(), decoded.data, nullptr), E_POINTER);
  EXPECT_EQ(flows.flow1->CreateJobProcess(&frame.state, decoded.data, processed.data, nullptr, nullptr), E_POINTER);
  // A LUT buffer for a state without a LUT.
  EXPECT_EQ(flows.flow1->CreateJobProcess(&frame.state, decoded.data, processed.data, lut.data, &job), E_INVALIDARG);
  // The second flow processes only on a pipeline object, which the CPU pipeline has not.
  EXPECT_EQ(flows.flow2->CreateJobProcess(nullptr, nullptr, &frame.state, decoded.data, nullptr, processed.data,
                                          nullptr, &job),
            E_INVALIDARG);
  EXPECT_EQ(flows.flow2->CreateJobDecode(nullptr, frame.bitstream.data(), decoded.data, &job), E_INVALIDARG);
  test::TestFrame plugin = test::MakeTestFrame(0x71);
  EXPECT_EQ(flows.flow2->CreateJobDecode(&plugin.state, frame.bitstream.data(), nullptr, &job), E_INVALIDARG);
  // One variable was passed to all the refused calls, so a null here means that none of them
  // stored a job.
  EXPECT_EQ(job, nullptr);
  EXPECT_TRUE(decoded.Untouched());
  EXPECT_TRUE(processed.Untouched());

  // The state, bitstream and decoded buffer are the kind the first flow accepts in the next test.
  // What differs is that this codec was set up without a callback.
  Flows noCallback(false);
  EXPECT_EQ(noCallback.flow1->CreateJobDecode(&frame.state, frame.bitstream.data(), decoded.data, &job), E_INVALIDARG);
}

// Takes the successful path through the first flow: decode into one host buffer, then process from
// that buffer into another. Both jobs are created from the same unchanged state.
TEST(ManualFlows, TheFirstFlowDecodesThenProcessesIntoTheHostsBuffers) {
  Flows flows;
  test::TestFrame frame = test::MakeTestFrame(0x0F);
  HostBuffer decoded(frame.state.decodedSizeBytes);
  HostBuffer processed(frame.state.processedSizeBytes);
  IKestrixJob* decode = nullptr;
  ASSERT_EQ(flows.flow1->CreateJobDecode(&frame.state, frame.bitstream.data(), decoded.data, &decode), S_OK);
  // The scheduler is set to complete inline, so the decode is over before the process job that
  // reads its output is created and submitted.
  ASSERT_EQ(decode->Submit(), S_OK);
  IKestrixJob* process = nullptr;
  ASSERT_EQ(flows.flow1->CreateJobProcess(&frame.state, decoded.data, processed.data, nullptr, &process), S_OK);
  ASSERT_EQ(process->Submit(), S_OK);
  // The recorded events are read only after two have arrived; indexing them earlier could run past
  // the end of the list.
  ASSERT_TRUE(flows.fake.callback->WaitForEvents(2));
  const auto events = flows.fake.callback->Events();
  EXPECT_EQ(events[0].kind, RecordingCallback::Kind::Decode);
  EXPECT_EQ(events[1].kind, RecordingCallback::Kind::Process);
  EXPECT_EQ(events[1].result, S_OK);
  auto images = flows.fake.callback->TakeImages();
  ASSERT_EQ(images.size(), 1u);
  void* resource = nullptr;
  images[0]->GetResource(&resource);
  // The image handed to the callback must refer to the host's own processed buffer and not to a
  // copy. The image carries a reference taken over from the callback, which is released next.
  EXPECT_EQ(resource, processed.data);
  images[0]->Release();
  decode->Release();
  process->Release();
  // The state allows 0x0F, yet the second submission, which is the process job, carries just 0x08.
  EXPECT_EQ(flows.fake.scheduler->Submitted()[1].jobFlags, 0x08);
}

// Job creation works on its own copy of the host's state and runs only on a
// state whose sizes, header and LUT still fit the buffers the host sized from it.
TEST(ManualFlows, ATamperedStateIsRefusedWithoutTouchingAHostBuffer) {
  Flows flows;
  const test::TestFrame frame = test::MakeTestFrame(0x0F);
  struct Tamper {
    const char* name;
    std::function<void(FrameState&)> change;
    bool concernsProcessing = true;  // else only the decode reads what changed
  };
  // Each row changes one field group of a good state. The two rows marked false alter only sizes
  // of the bitstream, which a process job does not read, so processing is not expected to refuse
  // them.
  const Tamper tampers[] = {
      {"decoded size", [](FrameState& s) { s.decodedSizeBytes += 4096; }},
      {"processed size", [](FrameState& s) { s.processedSizeBytes -= 4096; }},
      {"processed width", [](FrameState& s) { s.processedWidth += 8; }},
      {"resource format", [](FrameState& s) { s.resourceFormat = kestrixResourceFormatBGRAF32; }},
      {"scale", [](FrameState& s) { s.scaleIndex = 5; }},
      {"crop", [](FrameState& s) { s.cropRect[2] += 64; }},
      {"tile grid", [](FrameState& s) { s.header.tileColumns = 0; }},
      {"coding mode", [](FrameState& s) { s.header.codingMode = static_cast<CodingMode>(7); }},
      {"tile offset past the bitstream", [](FrameState& s) { s.header.tileOffsets[1] = s.header.bitstreamSize + 8; }},
      {"bitstream larger than its buffer", [](FrameState& s) { s.header.bitstreamSize += 64; }, false},
      {"bitstream size", [](FrameState& s) { s.bitstreamSizeBytes -= 8; }, false},
      {"magic", [](FrameState& s) { s.header.magic = 0; }},
  };
  for (const Tamper& tamper : tampers) {
    // Every round starts from a fresh copy of the good state, so each refusal is due to a single
    // change. The buffers are sized from the good state as well, just as a host would have
    // allocated them before the state changed.
    FrameState state = frame.state;
    tamper.change(state);
    HostBuffer decoded(frame.state.decodedSizeBytes);
    HostBuffer processed(frame.state.processedSizeBytes);
    // A private copy of the bitstream is passed so that it can be compared with the original
    // afterwards; the input must stay as unchanged as the outputs.
    std::vector<uint8_t> bitstream = frame.bitstream;
    IKestrixJob* job = nullptr;
    EXPECT_EQ(flows.flow1->CreateJobDecode(&state, bitstream.data(), decoded.data, &job), E_INVALIDARG) << tamper.name;
    if (tamper.concernsProcessing) {
      EXPECT_EQ(flows.flow1->CreateJobProcess(&state, decoded.data, processed.data, nullptr, &job), E_INVALIDARG)
          << tamper.name;
    }
    EXPECT_EQ(job, nullptr);
    EXPECT_TRUE(decoded.Untouched()) << tamper.name;
    EXPECT_TRUE(processed.Untouched()) << tamper.name;
    EXPECT_EQ(bitstream, frame.bitstream) << tamper.name;
  }
  // A LUT the state claims but whose bytes cannot hold the lattice.
  FrameState withLut = frame.state;
  withLut.post3DLutSize = 17;
  // A 17-point lattice needs 17 * 17 * 17 * 12 = 58,956 bytes. The state claims 58,955, one byte
  // too few, and the host buffer is allocated with that smaller size.
  withLut.post3DLutSizeBytes = 17 * 17 * 17 * 12 - 1;
  HostBuffer decoded(frame.state.decodedSizeBytes);
  HostBuffer processed(frame.state.processedSizeBytes);
  HostBuffer lut(withLut.post3DLutSizeBytes);
  IKestrixJob* job = nullptr;
  EXPECT_EQ(flows.flow1->CreateJobProcess(&withLut, decoded.data, processed.data, lut.data, &job), E_INVALIDARG);
  // This covers the whole test: none of the refused calls handed any work to the scheduler.
  EXPECT_EQ(flows.fake.scheduler->SubmittedCount(), 0u);
}

}  // namespace
}  // namespace kestrix
