#pragma once
// A trim job: copies a range of a clip's frames, with their audio, the motion
// data, the timecode and the clip metadata, into a new movie file. The trim
// thread runs it one step per turn: the metadata step (makes the output),
// then one sample per turn with the frames it shows and their audio (the
// audio of a long sample over further turns), then the motion data. The
// output's folder is the one its path names when the job is made; the file is
// written there without a name and gets its name when the job completes,
// never replacing a file that has the name by then. A trim that fails drops
// it before it reports so; one that is aborted reports nothing and drops it,
// at the latest when the job goes. Either TrimComplete (S_OK) comes with the
// file, or no file of the trim's stays, and no other file is touched.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "KestrixAPI.h"
#include "jobs/cpu_buffer_source.h"
#include "jobs/job.h"
#include "jobs/trim_scratch_allocator.h"
#include "jobs/trim_worker.h"
#include "movie/ktrx_movie_writer.h"
#include "platform/folder.h"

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
  // the clip's sizes cannot be read or the job cannot be built. The output's
  // folder is resolved here, on the host's thread; the file is not made yet,
  // and a folder that cannot be opened fails the trim's first step.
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
  // The turn's answer for a step that asks for another try or failed; none
  // when it is done and the job moves on.
  std::optional<TurnResult> Unfinished(StepResult result);
  // Makes the output file, unnamed, in the folder resolved at creation.
  void OpenOutput(uint32_t timeScale, uint32_t frameDuration);
  // Drops the output unless it has its name; no name is touched.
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
  platform::Folder outputFolder_;
  std::exception_ptr outputFolderError_;  // why the folder could not be opened
  std::string outputName_;
  TrimScratchAllocator allocator_;
  std::unique_ptr<KtrxMovieWriter> writer_;
};

}  // namespace kestrix
