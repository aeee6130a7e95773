#pragma once
// What tests, benchmarks and fuzz targets need to drive the job scheduler
// without real kernels: a services object whose kernels the test chooses,
// a completion sink that counts, and a frame with buffers sized for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "colour/colour_setup_cache.h"
#include "jobs/decode_geometry.h"
#include "jobs/decode_scheduler.h"
#include "jobs/job_buffers.h"
#include "kestrix_simd_services.h"

namespace kestrix::test {

bool NoTileDecode(TileContext*, const DecodeJobState*, const uint8_t*);
void NoRowKernel(uint8_t*, const FrameProcessingConstants*, const uint16_t*, const int16_t*, const int16_t*,
                 const uint32_t*, uint16_t, uint16_t, uint16_t, const float*, uint32_t);

class FakeSimdServices : public SimdServices {
 public:
  uint32_t instructionSet = kInstructionSetSSE41;
  TileDecode tileDecode = NoTileDecode;
  RowKernel rowKernel = NoRowKernel;

  uint32_t GetInstructionSet() override;
  const char* GetName() override { return "fake"; }
  SimdPlaneKernels* GetKernelInterface() override { return nullptr; }
  void FillKernelConstants(DecodeJobState* job, uint32_t scaleIndex, const FrameHeader* header,
                           const DecodeJobDescriptor* descriptor) override;
  TileDecode SelectTileDecoder(uint8_t jobFlags, int32_t scaleIndex, const FrameHeader* header) override;
  RowKernel SelectRowKernel(uint32_t codingMode, uint32_t formatCode, int32_t scaleIndex,
                            const FrameProcessingConstants* constants, uint8_t flip, uint32_t lut3dSize) override;
  ColumnDeblockKernel GetColumnDeblockKernel() override { return nullptr; }

  // "instruction set", "row kernel", "kernel constants", "tile decoder", in call order.
  std::vector<std::string> Calls();

 private:
  std::mutex lock_;
  std::vector<std::string> calls_;
};

class CountingSink : public JobCompletionSink {
 public:
  void PartDone(bool ok, Job* job) override;
  // Waits until `count` parts are done in all.
  void WaitForTotal(int count);
  int Total();
  int CountFor(const Job* job);
  bool AllOk();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<const Job*, int> parts_;
  int total_ = 0;
  bool allOk_ = true;
};

// A job pointer for tests: never dereferenced by the scheduler.
inline Job* FakeJob(uintptr_t id) { return reinterpret_cast<Job*>(id * 64); }

struct SchedulerFrameOptions {
  uint32_t codingMode = 0;
  uint32_t reduction = 0;
  uint32_t deblockLevel = 0;
  uint16_t width = 1024;
  uint16_t height = 544;
  uint8_t tileColumns = 4;
  uint8_t tileRows = 3;
  uint16_t tileHeight = 0;  // 0: derived
  int32_t scaleIndex = 0;
  uint32_t resourceFormat = 0x72676261u;  // RGBAU8
  CropRect crop{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};  // clamped to the frame's margins
  uint32_t lut3dSize = 0;
  uint64_t colourSetupSerial = 1;
};

// A test-encoder bitstream of coding mode 0 with random levels and side
// information (deblocking level 0 to 2): dark, nearly grey blocks, so a
// camera's colour set-up maps them inside the output range.
std::vector<uint8_t> EncodeRandomMode0Frame(uint16_t width, uint16_t height, uint8_t tileColumns, uint8_t tileRows,
                                            uint32_t deblockLevel, uint32_t seed);

// A frame and the buffers a CPU decode-and-process submission needs.
class SchedulerFrame {
 public:
  explicit SchedulerFrame(const SchedulerFrameOptions& options = {}, std::vector<uint8_t> bitstream = {});

  const DecodeJobDescriptor* Descriptor() const { return &descriptor_; }
  DecodeJobDescriptor& MutableDescriptor() { return descriptor_; }
  FrameHeader& Header() { return *header_; }
  const ColourSetup* Setup() const { return &setup_->setup; }
  ColourSetupCacheSlot& SetupSlot() { return *setup_; }
  uint32_t* Crop() { return crop_; }
  DecodeGeometry Geometry() const;
  std::vector<uint8_t>& Decoded() { return decoded_; }
  std::vector<uint8_t>& Processed() { return processed_; }

 private:
  std::vector<uint8_t> bitstream_;
  std::unique_ptr<FrameHeader> header_;
  uint32_t crop_[4];
  std::vector<uint8_t> decoded_;
  std::vector<uint8_t> processed_;
  std::vector<float> lut_;
  std::unique_ptr<ColourSetupCacheSlot> setup_;
  DecodeJobDescriptor descriptor_{};
};

}  // namespace kestrix::test
