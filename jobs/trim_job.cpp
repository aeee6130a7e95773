#include "jobs/trim_job.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "api/clip.h"
#include "api/codec.h"
#include "jobs/host_call.h"
#include "jobs/trim_sample_span.h"
#include "jobs/trim_timing.h"

namespace kestrix {
namespace {

constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kFrameReadFlags = kReadFrameAcceptDropped | kReadFrameApplySidecar;

// The clip's audio as a trim sees it; all zero without an audio track.
struct TrimAudio {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitDepth = 0;
  uint64_t available = 0;  // sample frames a trim can copy: those the clip announces
  uint64_t fileBytes = 0;  // of the first movie file, which holds the audio
};

// Under the reader lock.
TrimAudio ReadTrimAudio(KtrxMovieReader& reader) {
  TrimAudio audio;
  if (!reader.HasAudio()) return audio;
  const HVNQTMovie::AudioFormat& format = reader.AudioFormat();
  audio.sampleRate = format.sampleRate;
  audio.channels = format.channelCount;
  audio.bitDepth = format.bitsPerSample;
  audio.fileBytes = reader.Part(0).GetFileSize();
  audio.available = reader.AudioSampleCount();
  return audio;
}

uint64_t FrameRate16Of(KtrxMovieReader& reader) {
  return ClipFrameRate16(reader.VideoTimeScale(), reader.FrameDuration(), static_cast<uint32_t>(reader.PartCount()));
}

// A CPU buffer the job still owns: given back unless handed to the writer.
class OwnedBuffer {
 public:
  OwnedBuffer(CpuBufferSource& source, uint32_t size) : source_(source), buffer_(source.AllocateCpuBuffer(size)) {}
  ~OwnedBuffer() { Release(); }
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;

  uint8_t* Get() const { return static_cast<uint8_t*>(buffer_); }
  explicit operator bool() const { return buffer_ != nullptr; }
  // The writer owns it from here on, also when the write throws.
  uint64_t HandOver() { return reinterpret_cast<uintptr_t>(std::exchange(buffer_, nullptr)); }
  void Release() {
    if (buffer_ != nullptr) source_.ReleaseCpuBuffer(std::exchange(buffer_, nullptr));
  }

 private:
  CpuBufferSource& source_;
  void* buffer_;
};

}  // namespace

// Audio sample frames read for a step, in a buffer the job still owns.
struct TrimJob::AudioPiece {
  uint64_t asked = 0;  // the step's share of the frames' audio, copied or not
  std::optional<OwnedBuffer> buffer;
  uint64_t frames = 0;
  uint64_t bytes = 0;
};

HRESULT TrimJob::Create(const TrimJobEngine& engine, const TrimJobRequest& request, IKestrixJob** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (request.path == nullptr || request.path[0] == '\0' || request.clip == nullptr || request.callback == nullptr ||
      request.frameCount == 0) {
    return E_INVALIDARG;
  }
  uint64_t maxBitstream = 0;
  uint64_t clipFrames = 0;
  if (FAILED(static_cast<IKestrixClipEx*>(request.clip)->GetMaxBitStreamSizeBytes(&maxBitstream)) ||
      FAILED(static_cast<IKestrixClip*>(request.clip)->GetFrameCount(&clipFrames))) {
    return E_FAIL;
  }
  if (!TrimRangeInsideClip(request.firstFrame, request.frameCount, clipFrames)) return E_INVALIDARG;
  try {
    *out = new TrimJob(engine, request, maxBitstream);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

TrimJob::TrimJob(const TrimJobEngine& engine, const TrimJobRequest& request, uint64_t maxBitstreamBytes)
    : Job(engine.jobs),
      worker_(engine.worker),
      codec_(engine.codec),
      clip_(request.clip),
      clipAttributes_(request.clipAttributes),
      frameAttributes_(request.frameAttributes),
      callback_(request.callback),
      buffers_(engine.buffers),
      firstFrame_(request.firstFrame),
      endFrame_(request.firstFrame + request.frameCount),
      currentFrame_(request.firstFrame),
      maxBitstreamBytes_(maxBitstreamBytes),
      outputName_(platform::NameOf(request.path)),
      allocator_(engine.buffers) {
  // The folder the host means is the one its path names now: a relative path
  // goes by the working folder it has while it makes the job.
  try {
    outputFolder_ = platform::Folder::OpenContaining(request.path);
  } catch (const std::exception&) {
    outputFolderError_ = std::current_exception();
  }
  {
    api::Clip::ReaderAccess access = clip_->GetMovieReader();
    const TrimAudio audio = ReadTrimAudio(access.reader);
    const uint64_t rate16 = FrameRate16Of(access.reader);
    const uint64_t first = AudioSampleOfFrame(audio.sampleRate, firstFrame_, rate16);
    toClipEnd_ = endFrame_ == access.reader.FrameCount();
    // The new clip gets an audio track only when the range holds sample frames for it.
    hasAudio_ = first < audio.available &&
                (toClipEnd_ || AudioSampleOfFrame(audio.sampleRate, endFrame_, rate16) > first);
  }
  writer_ = std::make_unique<KtrxMovieWriter>(allocator_, kSectorSize, 0);
  // The references are taken last, once nothing can throw; the host's quietly.
  if (codec_) codec_->AddRef();
  clip_->AddRef();
  AddRefQuietly(clipAttributes_);
  AddRefQuietly(frameAttributes_);
  AddRefQuietly(callback_);
}

// The writer goes first: finishing it gives buffers back through the codec.
TrimJob::~TrimJob() {
  // A file that has its name is no longer the writer's; one without goes.
  DiscardOutput();
  writer_.reset();
  ReleaseQuietly(frameAttributes_);
  ReleaseQuietly(clipAttributes_);
  ReleaseQuietly(callback_);
  ReleaseQuietly(clip_);
  if (codec_) {
    codec_->ReleaseFromJob([this] { Unregister(); });
  } else {
    Unregister();
  }
}

HRESULT TrimJob::Submit() { return worker_.Enqueue(this); }

HRESULT TrimJob::Abort() { return MarkAborted(); }

void TrimJob::Progress(float value) {
  if (!IsAborted()) CallHostQuietly([&] { callback_->TrimProgress(this, value); });
}

void TrimJob::OpenOutput(uint32_t timeScale, uint32_t frameDuration) {
  if (outputFolderError_) std::rethrow_exception(outputFolderError_);
  writer_->Open(std::move(outputFolder_), outputName_, timeScale, frameDuration);
}

void TrimJob::End(HRESULT result) {
  // The file is gone when the host hears: nothing of the trim's is left to
  // wait for.
  if (FAILED(result)) DiscardOutput();
  if (!IsAborted()) CallHostQuietly([&] { callback_->TrimComplete(this, result); });
}

TrimWorkItem::TurnResult TrimJob::Failed() {
  step_ = Step::Finished;
  End(E_FAIL);
  return TurnResult::Ended;
}

// Success is reported only once the finished file is on the device under its
// name. Whether the trim was aborted is read once, when the finished, synced
// file is about to get its name: an aborted trim drops it and reports
// nothing; any other names it and reports, even when an abort comes after
// that. A name taken meanwhile fails the trim and keeps what has it.
TrimWorkItem::TurnResult TrimJob::Complete() {
  try {
    writer_->FinishKeepingOpen(HVNQTMovie::QTMovieWriter::FailedFinish::RemoveFile);
  } catch (const std::exception&) {
    End(E_FAIL);
    return TurnResult::Ended;
  }
  if (IsAborted()) {
    DiscardOutput();
    return TurnResult::Ended;
  }
  HRESULT result = S_OK;
  try {
    writer_->Close();
  } catch (const std::exception&) {
    result = E_FAIL;
  }
  CallHostQuietly([&] { callback_->TrimComplete(this, result); });
  return TurnResult::Ended;
}

std::optional<TrimWorkItem::TurnResult> TrimJob::Unfinished(StepResult result) {
  switch (result) {
    case StepResult::Retry:
      return TurnResult::Retry;
    case StepResult::Failed:
      return Failed();
    case StepResult::Done:
      break;
  }
  return std::nullopt;
}

TrimWorkItem::TurnResult TrimJob::RunTurn() {
  switch (step_) {
    case Step::Metadata:
      try {
        RunMetadataStep();
      } catch (const std::exception&) {
        return Failed();
      }
      step_ = Step::Frame;
      Progress(0.0f);
      return TurnResult::Progressed;
    case Step::Frame:
      if (const std::optional<TurnResult> unfinished = Unfinished(RunFrameStep())) return *unfinished;
      step_ = audioNext_ < audioEnd_ ? Step::Audio : Step::Advance;
      Progress(static_cast<float>(currentFrame_ - firstFrame_) / static_cast<float>(endFrame_ - firstFrame_));
      return TurnResult::Progressed;
    case Step::Audio:
      if (const std::optional<TurnResult> unfinished = Unfinished(RunAudioStep())) return *unfinished;
      if (audioNext_ >= audioEnd_) step_ = Step::Advance;
      return TurnResult::Progressed;
    case Step::Advance:
      currentFrame_ += lastDuration_;
      if (currentFrame_ < endFrame_) {
        step_ = Step::Frame;
        return TurnResult::Progressed;
      }
      // Frames at the end of the range without a sample of their own are shown
      // by the last sample, as a dropped frame is by the one before it. A
      // range without any sample has no frame to show: it fails, as its clip
      // would read back without frames.
      try {
        writer_->LengthenVideoTo(endFrame_ - firstFrame_);
      } catch (const std::exception&) {
        return Failed();
      }
      step_ = Step::Motion;
      return TurnResult::Progressed;
    case Step::Motion:
      try {
        RunMotionStep();
      } catch (const std::exception&) {
        return Failed();
      }
      step_ = Step::Finished;
      return Complete();
    case Step::Finished:
      break;
  }
  return Complete();
}

TrimJob::StepResult TrimJob::RunFrameStep() {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  const std::optional<uint32_t> sampleBytes = TrimSampleBufferBytes(maxBitstreamBytes_);
  if (!sampleBytes) return StepResult::Failed;
  OwnedBuffer sample(buffers_, *sampleBytes);
  if (!sample) return StepResult::Retry;
  const uint64_t blockBytes = GetPerFrameMetadataBlockSize();
  try {
    uint64_t bitstreamBytes = 0;
    uint64_t indexRead = 0;
    api::Clip::ReaderAccess access = clip_->GetMovieReader();
    access.reader.ReadFrame(currentFrame_, &record, sample.Get() + blockBytes, maxBitstreamBytes_, &bitstreamBytes,
                            &indexRead, nullptr, kFrameReadFlags);
    if (record.sensorRateDenominator != 0) {
      const float rate = static_cast<float>(record.sensorRateNumerator) / static_cast<float>(record.sensorRateDenominator);
      if (indexRead == currentFrame_ && sensorRate_ == 0.0f) sensorRate_ = rate;
      if (shownSensorRate_ == 0.0f) shownSensorRate_ = rate;
    }
    // A frame before the clip's first sample (an empty edit) reads without
    // a bitstream: it keeps its audio, and the new clip keeps the gap.
    const bool withoutSample = bitstreamBytes == 0;
    // The sample lasts over the frames after it that the source shows with
    // it too, whatever its own duration says (in a multi-card clip the next
    // frame is another file's); frames without one go in one step as well.
    const uint64_t frames = FramesShowingTheSampleOf(access.reader, currentFrame_, endFrame_);
    access.lock.Unlock();

    AudioPiece audio;
    {
      api::Clip::ReaderAccess audioAccess = clip_->GetMovieReader();
      StartSpanAudio(audioAccess.reader, frames);
      if (!ReadAudioPiece(audioAccess.reader, audio)) return StepResult::Retry;
    }

    if (frameAttributes_ != nullptr &&
        FAILED(frameAttributes_->QueryInterface(IID_IKestrixFrameProcessingAttributesKtrxMetadata,
                                                reinterpret_cast<void**>(&record)))) {
      throw std::runtime_error("Not a frame attribute object of this library");
    }
    if (!withoutSample) {
      uint8_t* block = sample.Get();
      KtrxMovieWriter::BuildPerFrameMetadataBlock(block, record);
      const uint64_t sampleToken = sample.HandOver();
      writer_->WriteFrame(static_cast<int64_t>(currentFrame_ - firstFrame_), static_cast<int64_t>(frames), block,
                          block + blockBytes, bitstreamBytes, sampleToken);
    }
    WriteAudioPiece(audio);
    lastDuration_ = frames;
    return StepResult::Done;
  } catch (const std::exception&) {
    return StepResult::Failed;
  }
}

TrimJob::StepResult TrimJob::RunAudioStep() {
  try {
    AudioPiece audio;
    {
      api::Clip::ReaderAccess access = clip_->GetMovieReader();
      if (!ReadAudioPiece(access.reader, audio)) return StepResult::Retry;
    }
    WriteAudioPiece(audio);
    return StepResult::Done;
  } catch (const std::exception&) {
    return StepResult::Failed;
  }
}

void TrimJob::StartSpanAudio(KtrxMovieReader& reader, uint64_t frames) {
  const TrimAudio clipAudio = ReadTrimAudio(reader);
  const uint64_t s0 = AudioSampleOfFrame(clipAudio.sampleRate, currentFrame_, frameRate16_);
  // The frames' audio ends where the clip's announced audio does; the
  // clip's last frame takes all that is left.
  const bool lastOfClip = toClipEnd_ && currentFrame_ + frames == endFrame_;
  const uint64_t s1 =
      lastOfClip ? clipAudio.available
                 : std::min(AudioSampleOfFrame(clipAudio.sampleRate, currentFrame_ + frames, frameRate16_),
                            clipAudio.available);
  audioNext_ = s0;
  audioEnd_ = hasAudio_ && s0 < clipAudio.available && s1 > s0 ? s1 : s0;
}

bool TrimJob::ReadAudioPiece(KtrxMovieReader& reader, AudioPiece& piece) {
  if (audioNext_ >= audioEnd_) return true;
  const TrimAudio clipAudio = ReadTrimAudio(reader);
  piece.asked = std::min(audioEnd_ - audioNext_, kMaxTrimAudioFramesPerStep);
  const std::optional<uint32_t> bytes = AudioBufferBytes(clipAudio.bitDepth, clipAudio.channels, piece.asked);
  // The audio lies in the file: a larger claim is a corrupt clip.
  if (!bytes || *bytes > clipAudio.fileBytes) throw std::runtime_error("Audio of one step too large");
  if (*bytes == 0) return true;
  piece.buffer.emplace(buffers_, *bytes);
  if (!*piece.buffer) return false;
  while (piece.frames < piece.asked) {
    const uint64_t missing = piece.asked - piece.frames;
    uint64_t offset = 0, readBytes = 0;
    uint32_t readFrames = 0;
    reader.ReadAudioSamples(audioNext_ + piece.frames, static_cast<uint32_t>(missing), &offset, &readBytes,
                            &readFrames, piece.buffer->Get() + piece.bytes, *bytes - piece.bytes);
    if (readFrames == 0) break;
    if (readBytes > *bytes - piece.bytes || readFrames > missing) throw std::runtime_error("Audio overrun");
    piece.frames += readFrames;
    piece.bytes += readBytes;
  }
  return true;
}

void TrimJob::WriteAudioPiece(AudioPiece& piece) {
  audioNext_ += piece.asked;
  if (!piece.buffer) return;
  if (piece.frames == 0) {
    // The writer takes no empty audio write; the buffer goes back now.
    piece.buffer->Release();
    return;
  }
  const uint8_t* data = piece.buffer->Get();
  const uint64_t token = piece.buffer->HandOver();
  writer_->WriteAudioSamples(static_cast<uint32_t>(piece.frames), data, piece.bytes, token);
}

float TrimJob::MotionSensorRate() {
  if (sensorRate_ > 0.0f) return sensorRate_;
  try {
    const float rate = clip_->GetSensorRate(firstFrame_);
    if (rate > 0.0f) return rate;
  } catch (const std::exception&) {
    // The first frame has no sample of its own.
  }
  // No frame of the range was read as itself: the rate of the sample that shows them.
  if (shownSensorRate_ > 0.0f) return shownSensorRate_;
  throw std::runtime_error("No sensor rate for the motion data");
}

void TrimJob::RunMotionStep() {
  struct MotionTrack {
    uint32_t kind, rate = 0, sampleCount = 0, floatsPerSample = 0;
  } tracks[] = {{kMotionGyroscope}, {kMotionAccelerometer}};
  bool anySamples = false;
  for (MotionTrack& track : tracks) {
    if (!clip_->GetMotionTrackInfo(track.kind, &track.rate, &track.sampleCount, &track.floatsPerSample)) {
      throw std::runtime_error("Motion track cannot be described");
    }
    anySamples = anySamples || track.sampleCount != 0;
  }
  // Only motion data needs the sensor rate.
  if (!anySamples) return;
  const float sensorRate = MotionSensorRate();
  uint64_t fileBytes = 0;
  {
    api::Clip::ReaderAccess access = clip_->GetMovieReader();
    fileBytes = access.reader.Part(0).GetFileSize();
  }
  const float startSeconds = static_cast<float>(firstFrame_) / sensorRate;
  const float endSeconds = static_cast<float>(endFrame_) / sensorRate;
  for (const MotionTrack& track : tracks) {
    const auto [kind, rate, sampleCount, floatsPerSample] = track;
    const MotionSampleSpan span = MotionSamplesOfSpan(startSeconds, endSeconds, rate, sampleCount);
    if (span.count == 0 || floatsPerSample == 0) continue;
    const uint64_t sampleBytes = uint64_t{floatsPerSample} * sizeof(float);
    // The samples lie in the file: more is a corrupt clip.
    if (span.count > std::min<uint64_t>(std::numeric_limits<uint32_t>::max(), fileBytes) / sampleBytes) {
      throw std::runtime_error("Motion data too large");
    }
    OwnedBuffer buffer(buffers_, static_cast<uint32_t>(span.count * sampleBytes));
    if (!buffer) throw std::runtime_error("No motion buffer");
    const std::optional<uint32_t> samples = clip_->ReadMotionSamples(kind, span.first, static_cast<uint32_t>(span.count),
                                                                      reinterpret_cast<float*>(buffer.Get()));
    if (!samples || *samples == 0 || *samples > span.count) throw std::runtime_error("Motion samples cannot be read");
    const uint32_t read = *samples;
    writer_->AddMotionTrack(kind, rate, uint64_t{rate} * sampleBytes);
    const uint8_t* data = buffer.Get();
    const uint64_t token = buffer.HandOver();
    writer_->WriteMotionSamples(kind, data, read * sampleBytes, read, token);
  }
}

}  // namespace kestrix
