/*
 * Runs one frame bitstream through the job scheduler and returns the processed picture, the
 * decoded planes and the time taken. Decode wraps the bitstream in a frame, builds the colour
 * set-up in it, submits a single job and blocks until it is done, then copies the results out,
 * because the frame's buffers end with the call. The scheduler and the set-up serial persist from
 * one call to the next.
 */
#include "direct_decode.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "colour/colour_setup_builder.h"
#include "colour/gamma_lut.h"
#include "isa/sse41_services.h"
#include "jobs/decode_buffer_layout.h"
#include "jobs/job_scheduler.h"
#include "platform/cpu_features.h"
#include "tests/colour/colour_setup_test_keys.h"
#include "tests/support/scheduler_fixture.h"

namespace kestrix::demo {
namespace {

constexpr uint8_t kDecodeAndProcess = 0x0F;  // tiles, frame pass, rows, output

// This clock adds up the time of all threads in the process, so over a job it can exceed the wall
// time: four threads busy for 10 ms count about 40 ms.
double ProcessCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

}  // namespace

ColourSetupKey DemoColourSetupKey(uint32_t whiteBalanceKelvin) {
  // Fields not set below keep their placeholder values.
  ColourSetupKey key = PlaceholderColourSetupKey();
  key.cameraType = 1;
  key.whiteBalanceKelvin = whiteBalanceKelvin;
  key.gamma = kGammaRec709;
  key.gamut = 2;
  key.iso = 200;
  colour_test::SetNeutralToneCurve(key);
  return key;
}

DirectDecoder::DirectDecoder(unsigned workers)
    : workers_(workers), scheduler_(std::make_unique<JobScheduler>(workers)) {
  // The SSE 4.1 services are installed without a processor check, so callers ask Supported first.
  scheduler_->SetSimdServices(&SSE41Services::Instance());
}

// Defined here because the header only declares JobScheduler, and unique_ptr needs the complete
// type to delete it.
DirectDecoder::~DirectDecoder() = default;

bool DirectDecoder::Supported() { return platform::CurrentCpuFeatures().sse41; }

DecodedPicture DirectDecoder::Decode(const std::vector<uint8_t>& bitstream, int32_t scaleIndex,
                                     uint32_t resourceFormat, const ColourSetupKey& key) {
  test::SchedulerFrameOptions options;
  options.scaleIndex = scaleIndex;
  options.resourceFormat = resourceFormat;
  // The serial rises on every call, even when the key is the same as before; the first frame gets
  // 1.
  options.colourSetupSerial = ++serial_;  // a new key is a new set-up
  test::SchedulerFrame frame(options, bitstream);
  if (!BuildColourSetup(frame.SetupSlot().setup, key)) throw std::runtime_error("the colour set-up cannot be built");

  test::CountingSink sink;
  scheduler_->SetOwner(&sink);
  // Both clocks start once the set-up is built and stop before the copying, so the times cover
  // submission, the job and the waits alone.
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuMilliseconds();
  if (!scheduler_->SubmitDecodeJob(kDecodeAndProcess, frame.Setup(), frame.Descriptor(), test::FakeJob(1))) {
    throw std::runtime_error("the scheduler refused the frame");
  }
  sink.WaitForTotal(1);
  scheduler_->WaitForAll();
  const auto stop = std::chrono::steady_clock::now();
  const double cpuStop = ProcessCpuMilliseconds();
  // The result is read only after both waits, when the job has reported to the sink.
  if (!sink.AllOk()) throw std::runtime_error("the decode job failed");

  const DecodeGeometry g = frame.Geometry();
  DecodedPicture out;
  out.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  out.cpuMilliseconds = cpuStop - cpuStart;
  out.width = g.rectWidth;
  out.height = g.rectHeight;
  out.bytesPerPixel = OutputBytesPerPixel(resourceFormat);
  const size_t processedBytes = size_t{out.width} * out.height * out.bytesPerPixel;
  // Checked before the copy, which would otherwise read past the end of the frame's buffer.
  if (processedBytes > frame.Processed().size()) throw std::runtime_error("the processed picture does not fit");
  out.processed.assign(frame.Processed().begin(), frame.Processed().begin() + processedBytes);

  // Uses the job's own stage mask and scale, so that the offsets match what the job wrote.
  const DecodeBufferLayout layout = GetDecodeBufferLayout(frame.Header(), kDecodeAndProcess, scaleIndex);
  out.planeWidth = g.planeWidth;
  out.planeHeight = g.planeHeight;
  out.diffWidth = g.diffWidth;
  out.diffHeight = g.diffHeight;
  const uint8_t* decoded = frame.Decoded().data();
  out.plane0.resize(layout.plane0Samples);
  out.planeA.resize(layout.diffSamples);
  out.planeB.resize(layout.diffSamples);
  // Samples are 16 bits wide, hence the factor 2; the plane offsets are added to a byte pointer
  // and so count bytes.
  std::memcpy(out.plane0.data(), decoded, 2 * layout.plane0Samples);
  std::memcpy(out.planeA.data(), decoded + layout.planeAOffset, 2 * layout.diffSamples);
  std::memcpy(out.planeB.data(), decoded + layout.planeBOffset, 2 * layout.diffSamples);
  return out;
}

}  // namespace kestrix::demo
