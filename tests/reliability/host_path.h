#pragma once
// The full host path for the reliability tests: one codec of the real
// factory with a callback that records every completion of every job, clips
// whose frames are real bitstreams (some of them damaged), and a frame read
// and decoded as a host does it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/com_ref.h"
#include "tests/support/synthetic_clip.h"

namespace kestrix::reliability {

using api::ComRef;

inline constexpr uint16_t kClipWidth = 256, kClipHeight = 128;

struct SceneClipDamage {
  std::set<uint64_t> garbled;  // frames whose payload after a valid header is noise
  std::set<uint64_t> headerless;  // frames without a valid bitstream header
};
// Writes the clip with the demo scene in coding mode 0 at kClipWidth x
// kClipHeight as its frames, damaged as asked; returns the paths of its files.
std::vector<std::string> WriteSceneClip(const std::string& path, test::SyntheticClip clip,
                                        const SceneClipDamage& damage = {});

// One job as the ledger sees it: given to the job as its user data.
struct JobRecord {
  enum class Kind { Read, DecodeAndProcess, Trim };
  Kind kind = Kind::DecodeAndProcess;
  std::atomic<int> completions{0};
  HRESULT result = E_UNEXPECTED;
  ComRef<IKestrixFrame> frame;             // ReadComplete
  ComRef<IKestrixProcessedImage> image;    // ProcessComplete
  std::atomic<int> progressReports{0};
  float lastProgress = 0;
  bool progressWentBack = false;
};

// The codec's callback: every completion is counted on the record of its
// job (its user data); a completion of a job without one is counted apart.
// Records are reused once retired, so a long run needs no more of them than
// it has jobs in flight.
class JobLedger final : public IKestrixCallback {
 public:
  static ComRef<JobLedger> Create() { return ComRef<JobLedger>::Adopt(new JobLedger); }

  JobRecord* NewRecord(JobRecord::Kind kind);
  // Waits until the record's job completed; false after the timeout.
  bool Wait(const JobRecord& record, int milliseconds = 60000);
  // Waits until the host holds the only reference to the job (so that no
  // callback of it can still come), releases it and takes the record back;
  // gives the number of completions the job had, or -1 when the library
  // never let go of the job.
  int Retire(ComRef<IKestrixJob> job, JobRecord* record);
  // Records handed out and not retired.
  uint64_t Outstanding() const;
  uint64_t StrayCompletions() const { return stray_; }
  // Jobs a helper found with another number of completions than it expected.
  void NoteMiscount() { ++miscounted_; }
  uint64_t Miscounted() const { return miscounted_; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override;
  void DecodeComplete(IKestrixJob* job, HRESULT result) override;
  void ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) override;
  void TrimProgress(IKestrixJob* job, float progress) override;
  void TrimComplete(IKestrixJob* job, HRESULT result) override;
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {}

 private:
  JobLedger() = default;
  JobRecord* RecordOf(IKestrixJob* job);
  void Finish(JobRecord* record, HRESULT result);

  std::atomic<ULONG> references_{1};
  mutable std::mutex lock_;
  std::condition_variable completed_;
  std::vector<std::unique_ptr<JobRecord>> free_;
  uint64_t outstanding_ = 0;
  std::atomic<uint64_t> stray_{0};
  std::atomic<uint64_t> miscounted_{0};
};

// The factory, one codec and its ledger.
struct InProcessHost {
  InProcessHost();
  ~InProcessHost();
  // OpenClip through the codec; null with the failure in `result`.
  ComRef<IKestrixClip> Open(const std::string& path, HRESULT* result = nullptr) const;

  ComRef<IKestrixFactory> factory;
  ComRef<IKestrix> codec;
  ComRef<JobLedger> ledger;
};

// Reads frame `index` of the clip with a read job and waits for it; null
// with the failure in `result` when the read fails.
ComRef<IKestrixFrame> ReadFrame(InProcessHost& host, IKestrixClip* clip, uint64_t index, HRESULT* result);

// A decode-and-process job of the frame into `format` at `scale`; null with
// the failure in `result` when the frame refuses it.
ComRef<IKestrixJob> CreateDecodeJob(IKestrixFrame* frame, KestrixResolutionScale scale, KestrixResourceFormat format,
                                    HRESULT* result);
// A trim job of `count` frames from `first` into a new clip at `path`; null
// with the failure in `result` when the clip refuses it.
ComRef<IKestrixJob> CreateTrimJob(IKestrixClip* clip, const std::string& path, uint64_t first, uint64_t count,
                                  HRESULT* result);
// Gives the job a fresh record of that kind as its user data and submits it;
// the submission's HRESULT goes to `result`.
JobRecord* Submit(InProcessHost& host, IKestrixJob* job, JobRecord::Kind kind, HRESULT* result);

}  // namespace kestrix::reliability
