/*
 * Writes synthetic clips with real or deliberately damaged frames, and drives the codec in-process
 * while checking how often each job calls back. Submit ties a ledger record to a job through its
 * user data, the callbacks find the record there, Finish counts the completion and wakes Wait, and
 * Retire checks the count and recycles the record. A record must be retired after each Submit,
 * even a refused one, or Outstanding stays above zero. Callbacks may come on other threads, so the
 * ledger's mutex orders what they write before a waiter reads it.
 */
#include "host_path.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "api/bstr_conversion.h"
#include "demo_scene.h"
#include "movie/frame_header.h"

namespace kestrix::reliability {

std::vector<std::string> WriteSceneClip(const std::string& path, test::SyntheticClip clip,
                                        const SceneClipDamage& damage) {
  const auto scene = std::make_shared<demo::DemoScene>(kClipWidth, kClipHeight);
  clip.FrameSize(kClipWidth, kClipHeight).Bitstream([scene, damage](uint64_t index) {
    std::vector<uint8_t> bitstream = demo::EncodeMode0SceneFrame(*scene, index);
    // A frame listed in both sets is treated as headerless. The min keeps the fill inside a
    // bitstream shorter than a header.
    if (damage.headerless.count(index)) {
      std::memset(bitstream.data(), 0xA5, std::min<size_t>(bitstream.size(), sizeof(FrameHeader)));
    } else if (damage.garbled.count(index)) {
      // The seed depends only on the frame index, so a garbled frame is the same on every run.
      // Adding 1 keeps frame 0 from starting at zero, and the top byte is used because the low
      // bits of such a generator repeat quickly.
      uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
      for (size_t i = sizeof(FrameHeader); i < bitstream.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        bitstream[i] = static_cast<uint8_t>(noise >> 24);
      }
    }
    return bitstream;
  });
  return clip.Write(path);
}

// ---------------------------------------------------------------- ledger

JobRecord* JobLedger::NewRecord(JobRecord::Kind kind) {
  std::unique_ptr<JobRecord> record;
  {
    std::lock_guard guard(lock_);
    ++outstanding_;
    if (!free_.empty()) {
      record = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!record) record = std::make_unique<JobRecord>();
  record->kind = kind;
  // Ownership leaves the unique_ptr here; the raw pointer belongs to the job's submitter until
  // Retire wraps it again.
  return record.release();
}

bool JobLedger::Wait(const JobRecord& record, int milliseconds) {
  std::unique_lock guard(lock_);
  // The count is raised under the same lock, so a completion between the check and the sleep
  // cannot be missed.
  return completed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                             [&] { return record.completions.load() > 0; });
}

int JobLedger::Retire(ComRef<IKestrixJob> job, JobRecord* record) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (job) {
    job->AddRef();
    // Release returns the references left. With the library still holding one, the count goes 2,
    // 3, 2 and the loop sleeps; once it lets go, it goes 1, 2, 1 and the loop ends.
    if (job->Release() == 1) break;
    // On this path the record is neither reset nor reused, so a late callback still finds it
    // alive, and it stays counted as outstanding.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  job = {};
  // Read before the reset below, which needs no lock because no callback can reach the record any
  // more.
  const int completions = record->completions.load();
  record->frame = {};
  record->image = {};
  record->completions = 0;
  record->result = E_UNEXPECTED;
  record->progressReports = 0;
  record->lastProgress = 0;
  record->progressWentBack = false;
  std::lock_guard guard(lock_);
  --outstanding_;
  free_.emplace_back(record);
  return completions;
}

uint64_t JobLedger::Outstanding() const {
  std::lock_guard guard(lock_);
  return outstanding_;
}

HRESULT JobLedger::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixCallback) {
    *object = static_cast<IKestrixCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG JobLedger::Release() {
  // The decrement is atomic, so just one caller sees zero and deletes.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

JobRecord* JobLedger::RecordOf(IKestrixJob* job) {
  void* data = nullptr;
  if (!job || FAILED(job->GetUserData(&data)) || !data) {
    ++stray_;
    return nullptr;
  }
  return static_cast<JobRecord*>(data);
}

void JobLedger::Finish(JobRecord* record, HRESULT result) {
  std::lock_guard guard(lock_);
  record->result = result;
  ++record->completions;
  // Threads waiting for different records share this condition variable, so waking only one could
  // wake the wrong one.
  completed_.notify_all();
}

void JobLedger::ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) {
  if (JobRecord* record = RecordOf(job)) {
    // Stored before Finish, so that a waiter that sees the count also sees the frame.
    record->frame = ComRef<IKestrixFrame>::Share(frame);
    Finish(record, result);
  }
}

void JobLedger::DecodeComplete(IKestrixJob* job, HRESULT result) {
  // Every kind of completion raises the same count: a job that got both this and ProcessComplete
  // would retire with 2.
  if (JobRecord* record = RecordOf(job)) Finish(record, result);
}

void JobLedger::ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) {
  if (JobRecord* record = RecordOf(job)) {
    record->image = ComRef<IKestrixProcessedImage>::Share(image);
    Finish(record, result);
  }
}

void JobLedger::TrimProgress(IKestrixJob* job, float progress) {
  JobRecord* record = RecordOf(job);
  if (!record) return;
  std::lock_guard guard(lock_);
  // Equal values pass: 0.5 then 0.5 is fine, 0.5 then 0.4 sets the flag, which stays set until
  // Retire.
  if (progress < record->lastProgress || progress < 0 || progress > 1) record->progressWentBack = true;
  record->lastProgress = progress;
  ++record->progressReports;
}

void JobLedger::TrimComplete(IKestrixJob* job, HRESULT result) {
  if (JobRecord* record = RecordOf(job)) Finish(record, result);
}

// ---------------------------------------------------------------- host

InProcessHost::InProcessHost() : factory(ComRef<IKestrixFactory>::Adopt(CreateKestrixFactoryInstance())) {
  if (!factory) throw std::runtime_error("no factory");
  IKestrix* created = nullptr;
  if (FAILED(factory->CreateCodec(&created))) throw std::runtime_error("CreateCodec failed");
  codec = ComRef<IKestrix>::Adopt(created);
  ledger = JobLedger::Create();
  if (FAILED(codec->SetCallback(ledger.Get()))) throw std::runtime_error("SetCallback failed");
}

InProcessHost::~InProcessHost() {
  // Flushed while the ledger is still held, since members are released in reverse order, the
  // ledger first.
  if (codec) codec->FlushJobs();
}

ComRef<IKestrixClip> InProcessHost::Open(const std::string& path, HRESULT* result) const {
  BSTR name = nullptr;
  api::Utf8ToBstr(&name, path.c_str());
  IKestrixClip* clip = nullptr;
  const HRESULT opened = codec->OpenClip(name, &clip);
  SysFreeString(name);
  if (result) *result = opened;
  return ComRef<IKestrixClip>::Adopt(clip);
}

ComRef<IKestrixFrame> ReadFrame(InProcessHost& host, IKestrixClip* clip, uint64_t index, HRESULT* result) {
  IKestrixJob* created = nullptr;
  *result = clip->CreateJobReadFrame(index, &created);
  if (FAILED(*result)) return {};
  ComRef<IKestrixJob> job = ComRef<IKestrixJob>::Adopt(created);
  JobRecord* record = Submit(host, job.Get(), JobRecord::Kind::Read, result);
  // E_ABORT is not among the results the corpus test accepts as a clean failure, so a lost
  // completion shows there.
  if (SUCCEEDED(*result) && !host.ledger->Wait(*record)) *result = E_ABORT;  // never completed
  const bool waited = SUCCEEDED(*result);
  if (waited) *result = record->result;
  // Taken before Retire, which clears the record's frame.
  ComRef<IKestrixFrame> frame = std::move(record->frame);
  // A completed read must count 1, a refused submission 0; anything else, including -1, is noted
  // for the test's final check.
  if (host.ledger->Retire(std::move(job), record) != (waited ? 1 : 0)) host.ledger->NoteMiscount();
  if (FAILED(*result)) frame = {};
  return frame;
}

ComRef<IKestrixJob> CreateDecodeJob(IKestrixFrame* frame, KestrixResolutionScale scale, KestrixResourceFormat format,
                                    HRESULT* result) {
  *result = frame->SetResolutionScale(scale);
  // Scale and format are set on the frame itself, and the first failing step skips the rest,
  // leaving the job null.
  if (SUCCEEDED(*result)) *result = frame->SetResourceFormat(format);
  IKestrixJob* job = nullptr;
  if (SUCCEEDED(*result)) *result = frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job);
  return ComRef<IKestrixJob>::Adopt(job);
}

ComRef<IKestrixJob> CreateTrimJob(IKestrixClip* clip, const std::string& path, uint64_t first, uint64_t count,
                                  HRESULT* result) {
  BSTR name = nullptr;
  api::Utf8ToBstr(&name, path.c_str());
  IKestrixJob* job = nullptr;
  *result = clip->CreateJobTrim(name, first, count, nullptr, nullptr, &job);
  SysFreeString(name);
  return ComRef<IKestrixJob>::Adopt(job);
}

JobRecord* Submit(InProcessHost& host, IKestrixJob* job, JobRecord::Kind kind, HRESULT* result) {
  JobRecord* record = host.ledger->NewRecord(kind);
  // Attached before submission, because a completion may arrive before Submit returns and would
  // otherwise count as stray.
  job->SetUserData(record);
  *result = job->Submit();
  return record;
}

}  // namespace kestrix::reliability
