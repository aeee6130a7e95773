#include "api/codec.h"
#include "jobs/job_scheduler.h"

namespace kestrix {

// One worker per logical processor the process may run on, fixed for the
// codec's life.
std::unique_ptr<DecodeScheduler> MakeDefaultDecodeScheduler() { return std::make_unique<JobScheduler>(); }

}  // namespace kestrix
