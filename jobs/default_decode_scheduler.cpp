#include "api/codec.h"

namespace kestrix {
namespace {

// Stands in until the CPU decode engine is built: refuses every part, so
// jobs fail at Submit and nothing is called back.
class RefusingScheduler final : public DecodeScheduler {
 public:
  void SetOwner(JobCompletionSink*) override {}
  void SetSimdServices(SimdServices*) override {}
  bool SubmitDecodeJob(uint8_t, const ColourSetup*, const DecodeJobDescriptor*, Job*) override { return false; }
  void WaitForAll() override {}
};

}  // namespace

std::unique_ptr<DecodeScheduler> MakeDefaultDecodeScheduler() { return std::make_unique<RefusingScheduler>(); }

}  // namespace kestrix
