#pragma once
// A trim job: copies a range of a clip's frames, with their audio, the motion
// data, the timecode and the clip metadata, into a new movie file. The trim
// thread runs it one step per turn: the metadata step (creates the output),
// then one sample per turn with the frames it shows and their audio (the
// audio of a long sample over further turns), then the motion data. The file is
// finished when the job completes. A trim that fails removes it before it
// reports so; one that is aborted reports nothing and removes it, at the
// latest when the job goes. Either TrimComplete comes, or no file stays.
#include <cstdint>
#include <memory>
#include <string>

#include "KestrixAPI.h"
#include "jobs/cpu_buffer_source.h"
#include "jobs/job.h"
#include "jobs/trim_scratch_allocator.h"
#include "jobs/trim_worker.h"
#include "movie/ktrx_movie_writer.h"

namespace kestrix {

class Codec;
class KtrxMovieReader;

namespace api {
class Clip;
}

// What the codec lends its trim jobs.
struct TrimJobEngine {
  TrimWorker& worker;
  JobCounter* jobs;
  Codec* codec;              // the job holds a reference
  CpuBufferSource& buffers;  // outlives the job (the codec's)
};

struct TrimJobRequest {
  const char* path = nullptr;  // UTF-8
  uint64_t firstFrame = 0;
  uint64_t frameCount = 0;
  api::Clip* clip = nullptr;
  IKestrixClipProcessingAttributes* clipAttributes = nullptr;    // may be null
  IKestrixFrameProcessingAttributes* frameAttributes = nullptr;  // may be null
  IKestrixCallback* callback = nullptr;
};

class TrimJob final : public Job, public TrimWorkItem {
 public:
  // E_POINTER for a null out pointer; E_INVALIDARG for an empty path, no
  // clip, no callback, a zero count or a range outside the clip; E_FAIL when
  // the clip's sizes cannot be read or the job cannot be built. The output is
  // not opened yet.
  static HRESULT Create(const TrimJobEngine& engine, const TrimJobRequest& request, IKestrixJob** out);

  HRESULT Submit() override;
  HRESULT Abort() override;

  // TrimWorkItem
  TurnResult RunTurn() override;
  void End(HRESULT result) override;
  void AddWorkerReference() override { AddRef(); }
  void ReleaseWorkerReference() override { Release(); }

 private:
  enum class Step : uint8_t { Metadata, Frame, Audio, Advance, Motion, Finished };
  enum class StepResult : uint8_t { Done, Retry, Failed };

  TrimJob(const TrimJobEngine& engine, const TrimJobRequest& request, uint64_t maxBitstreamBytes);
  ~TrimJob() override;

  // Defined with the metadata copy.
  void RunMetadataStep();
  StepResult RunFrameStep();
  StepResult RunAudioStep();
  // The audio of the frames the step copies.
  struct AudioPiece;
  void StartSpanAudio(KtrxMovieReader& reader, uint64_t frames);
  bool ReadAudioPiece(KtrxMovieReader& reader, AudioPiece& piece);
  void WriteAudioPiece(AudioPiece& piece);
  void RunMotionStep();
  float MotionSensorRate();
  TurnResult Complete();
  TurnResult Failed();
  // Removes the file the job created, unless its path names another by now.
  void DiscardOutput() noexcept { writer_->Discard(); }
  void Progress(float value);

  TrimWorker& worker_;
  Codec* codec_;
  api::Clip* clip_;
  IKestrixClipProcessingAttributes* clipAttributes_;
  IKestrixFrameProcessingAttributes* frameAttributes_;
  IKestrixCallback* callback_;
  CpuBufferSource& buffers_;
  uint64_t frameRate16_ = 0;  // the clip's frame rate in 16.16, set by the metadata step
  float sensorRate_ = 0.0f;       // of the first frame read as itself
  float shownSensorRate_ = 0.0f;  // of the first sample read, which may start before the range
  uint64_t firstFrame_;
  uint64_t endFrame_;
  uint64_t currentFrame_;
  uint64_t lastDuration_ = 0;
  // The audio sample frames of the frames being copied still to copy.
  uint64_t audioNext_ = 0;
  uint64_t audioEnd_ = 0;
  uint64_t maxBitstreamBytes_;
  bool hasAudio_ = false;
  // The range ends with the clip's last frame: it keeps the audio after it too.
  bool toClipEnd_ = false;
  Step step_ = Step::Metadata;
  std::string path_;
  TrimScratchAllocator allocator_;
  std::unique_ptr<KtrxMovieWriter> writer_;
};

}  // namespace kestrix
