#pragma once
// What the codec worker sees of its CPU decode engine. The engine reports
// each accepted part back through a completion sink, which the pipeline
// objects of plug-in pipelines use as well.
#include <cstdint>

namespace kestrix {

class Job;
class SimdServices;
struct ColourSetup;
struct DecodeJobDescriptor;

// Bits of the u8 job flags passed with every submission. Bits 4 to 6 belong
// to plug-in pipelines and are ignored by the CPU engine.
namespace DecodeJobFlag {
inline constexpr uint8_t kDecodeTiles = 0x01;   // decode the tiles on the CPU
inline constexpr uint8_t kPlaneLayout = 0x02;   // pixels at the decode scale, plane layout
inline constexpr uint8_t kFramePass = 0x04;     // frame pass when the frame asks for one
inline constexpr uint8_t kConvertRows = 0x08;   // convert rows into the output buffer
inline constexpr uint8_t kCoefficients = 0x80;  // dequantised coefficients, block by block
inline constexpr uint8_t kCpuParts = 0x0F;
}  // namespace DecodeJobFlag

class JobCompletionSink {
 public:
  virtual ~JobCompletionSink() = default;
  // One part of the job has finished; may run on any thread.
  virtual void PartDone(bool ok, Job* job) = 0;
};

class DecodeScheduler {
 public:
  virtual ~DecodeScheduler() = default;

  // Plain stores, made in this order after each successful pipeline
  // preparation and before any submission.
  virtual void SetOwner(JobCompletionSink* owner) = 0;
  virtual void SetSimdServices(SimdServices* services) = 0;

  // May block while 32 submissions are in flight. True: exactly one
  // PartDone(true, job) follows, on any thread, possibly before this
  // returns, with no scheduler lock held. False: the submission was refused
  // and nothing follows. Never throws.
  virtual bool SubmitDecodeJob(uint8_t jobFlags, const ColourSetup* setup,
                               const DecodeJobDescriptor* descriptor, Job* job) = 0;

  // Returns when the completion of every accepted submission has returned.
  // Never call it from inside PartDone.
  virtual void WaitForAll() = 0;
};

}  // namespace kestrix
