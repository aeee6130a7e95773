#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/clip.h"
#include "jobs/engine_thread.h"
#include "jobs/trim_job.h"
#include "jobs/trim_test_support.h"
#include "jobs/trim_timing.h"
#include "platform/failure_injection.h"
#include "platform/file.h"
#include "support/atom_builder.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_walker.h"

namespace kestrix::test {
namespace {

using namespace std::chrono_literals;
using api::ComRef;

// One sample the trim should write: the source frame it holds and the
// frames it lasts. The frames before the clip's first sample have none, and
// go in one step.
struct ExpectedSample {
  static constexpr uint64_t kNone = ~uint64_t{0};
  uint64_t source;
  uint64_t duration;
};

std::vector<ExpectedSample> ExpectedSamples(const std::set<uint64_t>& dropped, uint64_t clipFrames, uint64_t first,
                                            uint64_t count) {
  std::vector<ExpectedSample> samples;
  const uint64_t end = first + count;
  uint64_t leading = 0;
  while (dropped.count(leading)) ++leading;
  for (uint64_t current = first; current < end;) {
    if (current < leading) {
      const uint64_t duration = std::min(leading, end) - current;
      samples.push_back({ExpectedSample::kNone, duration});
      current += duration;
      continue;
    }
    uint64_t start = current;
    while (dropped.count(start)) --start;
    uint64_t next = current + 1;
    while (next < clipFrames && dropped.count(next)) ++next;
    const uint64_t duration = std::min(next, end) - current;
    samples.push_back({start, duration});
    current += duration;
  }
  return samples;
}

uint64_t AudioSampleAt(uint64_t rate, uint64_t frame, uint64_t frameRate16) {
  return (rate * frame * 65536 + 32768) / frameRate16;
}

// Overwrites the big-endian u32 at `payloadOffset` in the payload of `atom`
// of the movie file at `path`.
void StoreU32InAtom(const std::string& path, const std::string& atom, size_t payloadOffset, uint32_t value) {
  WriteFileBytes(path, SetPayloadU32(MovieFile::Load(path), atom, payloadOffset, value));
}

// The frames a host sees in a clip; 0 when it cannot ask.
uint64_t FrameCountOf(IKestrixClip* clip) {
  uint64_t frames = 0;
  return SUCCEEDED(clip->GetFrameCount(&frames)) ? frames : 0;
}

void ExpectFrames(KtrxMovieReader& output, const SyntheticClip& source, const std::vector<ExpectedSample>& samples) {
  ASSERT_EQ(output.VideoSampleCount(), std::count_if(samples.begin(), samples.end(), [](const ExpectedSample& s) {
              return s.source != ExpectedSample::kNone;
            }));
  std::vector<uint8_t> buffer(output.GetMaxFrameSize() + 64);
  uint64_t frame = 0;
  for (const ExpectedSample& sample : samples) {
    if (sample.source == ExpectedSample::kNone) {
      frame += sample.duration;
      continue;
    }
    PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
    uint64_t size = 0, indexRead = 0;
    uint32_t duration = 0;
    output.ReadFrame(frame, &record, buffer.data(), buffer.size(), &size, &indexRead, &duration,
                     kReadFrameAcceptDropped);
    EXPECT_EQ(indexRead, frame);
    EXPECT_EQ(duration, sample.duration) << "output frame " << frame;
    const std::vector<uint8_t> expected = source.FrameBitstream(sample.source);
    ASSERT_EQ(size, expected.size()) << "output frame " << frame;
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), size), 0) << "output frame " << frame;
    const PerFrameMetadataRecord want = source.FrameRecord(sample.source);
    EXPECT_EQ(record.asShotKelvin, want.asShotKelvin);
    EXPECT_EQ(record.exposure, want.exposure);
    frame += sample.duration;
  }
}

struct TrimCase {
  const char* name;
  uint64_t frames;
  uint64_t first;
  uint64_t count;
  std::set<uint64_t> dropped;
  uint32_t cards = 1;
  bool audio = false;
  bool motion = false;
  bool timecode = false;
};

TEST(TrimJobTest, TrimsRangesEndToEnd) {
  const TrimCase cases[] = {
      {"middle of the clip", 20, 10, 10, {}},
      {"last frame", 20, 19, 1, {}},
      {"dropped frame inside", 20, 10, 10, {13}},
      {"starts on a dropped frame", 20, 13, 4, {13}},
      {"from frame 0 of a clip whose first frame is dropped", 12, 0, 6, {0}},
      {"from frame 0 of a clip whose first frames are dropped, with audio", 12, 0, 12, {0, 1, 2, 7}, 1, true},
      {"from frame 1 of a clip whose first frames are dropped", 12, 1, 5, {0, 1, 2}},
      {"sample cut at the end frame", 20, 10, 3, {13}},
      {"with audio", 20, 4, 9, {}, 1, true},
      {"multi-card", 20, 5, 10, {}, 2, true},
      {"motion and timecode", 24, 6, 12, {}, 1, false, true, true},
      {"motion to the clip's last frame", 24, 12, 12, {}, 1, false, true},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    SyntheticClip source;
    source.FrameCount(c.frames).DropFrames(c.dropped).Cards(c.cards);
    if (c.audio) source.Audio({.bits = 24, .channels = 2, .sample_rate = 48000});
    if (c.motion) source.Gyroscope(200).Accelerometer(100);
    if (c.timecode) source.Timecode({.first_frame = 86400});
    ComRef<IKestrixClip> clip = host.Open(source);
    ASSERT_TRUE(clip);
    const std::string output = host.dir.File("out.ktrx");
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), output, c.first, c.count);
    ASSERT_TRUE(trace.completed);
    EXPECT_EQ(trace.result, S_OK);
    EXPECT_EQ(trace.completions, 1);

    const std::vector<ExpectedSample> samples = ExpectedSamples(c.dropped, c.frames, c.first, c.count);
    std::vector<float> progress = {0.0f};
    uint64_t done = 0;
    for (const ExpectedSample& sample : samples) {
      progress.push_back(static_cast<float>(done) / static_cast<float>(c.count));
      done += sample.duration;
    }
    EXPECT_EQ(trace.progress, progress);

    auto out = OpenOutput(output);
    EXPECT_EQ(out->FrameCount(), c.count);
    EXPECT_EQ(out->PartCount(), 1u);
    EXPECT_EQ(out->VideoTimeScale(), source.TimeScale() * c.cards);
    EXPECT_EQ(out->FrameDuration(), source.FrameDuration());
    ExpectFrames(*out, source, samples);

    EXPECT_EQ(out->HasAudio(), c.audio);
    if (c.audio) {
      const uint64_t rate16 = source.FormatFrameRate();
      const uint64_t s0 = AudioSampleAt(48000, c.first, rate16);
      const uint64_t s1 = AudioSampleAt(48000, c.first + c.count, rate16);
      ASSERT_EQ(out->AudioSampleCount(), s1 - s0);
      std::vector<uint8_t> pcm((s1 - s0) * 6);
      uint64_t got = 0, bytes = 0;
      while (got < s1 - s0) {
        uint64_t offset = 0, read = 0;
        uint32_t frames = 0;
        out->ReadAudioSamples(got, uint32_t(s1 - s0 - got), &offset, &read, &frames, pcm.data() + bytes,
                              pcm.size() - bytes);
        ASSERT_GT(frames, 0u);
        got += frames;
        bytes += read;
      }
      for (uint64_t n = 0; n < s1 - s0; n += 97) {
        const uint8_t* at = pcm.data() + n * 6;
        const int32_t left = int32_t(uint32_t(at[0]) << 8 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 24) >> 8;
        EXPECT_EQ(left, SyntheticClip::AudioSample(24, s0 + n, 0)) << "sample " << n;
      }
    }

    for (uint32_t kind = 0; kind < 2; ++kind) {
      const uint32_t rate = c.motion ? (kind == 0 ? 200 : 100) : 0;
      if (rate == 0) {
        EXPECT_EQ(out->GetMotionSampleCount(kind), 0u);
        continue;
      }
      const float sensorRate = 24000.0f / 1001.0f;
      // The first sample of the span, and the end after its last one.
      const uint64_t samples = source.MotionSampleCount(kind);
      const uint64_t i0 = std::min<uint64_t>(std::lround(float(c.first) / sensorRate * float(rate)), samples - 1);
      const uint64_t i1 =
          std::min<uint64_t>(uint64_t(std::ceil(float(c.first + c.count) / sensorRate * float(rate))), samples);
      ASSERT_EQ(out->GetMotionSampleCount(kind), i1 - i0) << "kind " << kind;
      EXPECT_EQ(out->GetMotionTimeScale(kind), rate);
      std::vector<float> values((i1 - i0) * 3);
      uint32_t read = 0;
      out->ReadMotionSamples(kind, 0, i1 - i0, &read, values.data(), values.size());
      ASSERT_EQ(read, i1 - i0);
      for (uint64_t n = 0; n < read; ++n) {
        EXPECT_EQ(values[n * 3 + 1], SyntheticClip::MotionSample(kind, i0 + n, 1)) << "kind " << kind << " " << n;
      }
    }

    uint32_t base = 0, fps = 0;
    uint8_t drop = 0;
    if (c.timecode) {
      ASSERT_TRUE(out->QueryTimecodeInfo(&base, &fps, &drop));
      EXPECT_EQ(base, 86400 + c.first);
    }
    // With a timecode track or without, every frame reads the source's timecode.
    auto sourceReader = OpenOutput(host.dir.File("clip.ktrx"));
    for (uint64_t frame = 0; frame < c.count; ++frame) {
      std::string want, got;
      ASSERT_TRUE(sourceReader->GetTimecodeForFrame(c.first + frame, want));
      ASSERT_TRUE(out->GetTimecodeForFrame(frame, got));
      EXPECT_EQ(got, want) << "frame " << frame;
    }
  }
}

TEST(TrimJobTest, ARangeAfterTheEndOfTheAudioCopiesNoAudio) {
  TempDirectory dir;
  SyntheticClip source;
  source.FrameCount(20).Audio({});
  const std::string path = dir.File("clip.ktrx");
  source.Write(path);
  // The movie's duration says the audio available ends with frame 5.
  StoreU32InAtom(path, "moov/mvhd", HVNQTMovie::mvhd::kDuration, 5 * 1001);

  TrimHost host;
  ComRef<IKestrixClip> clip = host.OpenPath(path);
  ASSERT_TRUE(clip);
  struct Case {
    uint64_t first;
    bool audio;
  } cases[] = {{10, false}, {2, true}};
  for (const Case& c : cases) {
    const std::string output = host.dir.File("out" + std::to_string(c.first) + ".ktrx");
    ASSERT_EQ(host.Trim(clip.Get(), output, c.first, 6).result, S_OK);
    auto out = OpenOutput(output);
    EXPECT_EQ(out->HasAudio(), c.audio) << c.first;
    EXPECT_EQ(out->VideoSampleCount(), 6u);
  }
}

// One damaged byte makes the accelerometer's media time scale 1 instead of
// 200: the one sample a trim copies from it lasts a second, longer than any
// range of this clip. The trimmed clip still holds exactly the frames asked
// for, with every audio and motion sample the trim copied.
TEST(TrimJobTest, AMotionSampleReachingPastTheRangeLeavesTheFramesAsTrimmed) {
  TempDirectory dir;
  SyntheticClip source;
  source.FrameRate(30000, 1001)
      .FrameCount(12)
      .Audio({})
      .Timecode({.first_frame = 107892, .drop_frame = true})
      .Gyroscope(200)
      .Accelerometer(200)
      .PerFrame([](uint64_t index) {
        PerFrameMetadataRecord record = SyntheticClip::DefaultRecord(index);
        record.sensorRateNumerator = 30000;
        record.sensorRateDenominator = 1001;
        return record;
      });
  const std::string path = dir.File("clip.ktrx");
  source.Write(path);
  const MovieFile movie = MovieFile::Load(path);
  const AtomNode* accelerometer = nullptr;
  for (size_t t = 0; !accelerometer && movie.Find("moov/trak[" + std::to_string(t) + "]"); ++t) {
    const std::string trak = "moov/trak[" + std::to_string(t) + "]";
    if (movie.Find(trak + "/mdia/minf/stbl/stsd/mebx/keys/moac")) accelerometer = &movie.Get(trak + "/mdia/mdhd");
  }
  ASSERT_NE(accelerometer, nullptr);
  std::vector<uint8_t> bytes = movie.Bytes();
  uint8_t& scaleLowByte = bytes[accelerometer->PayloadOffset() + HVNQTMovie::mdhd::kTimeScale + 3];
  ASSERT_EQ(scaleLowByte, 200);
  scaleLowByte = 1;
  WriteFileBytes(path, bytes);

  TrimHost host;
  ComRef<IKestrixClip> clip = host.OpenPath(path);
  ASSERT_TRUE(clip);
  ASSERT_EQ(FrameCountOf(clip.Get()), 12u);
  struct Case {
    const char* name;
    uint64_t first, count;
    uint32_t gyroscopeSamples;
  } cases[] = {{"every frame", 0, 12, 81}, {"second half", 6, 6, 41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = host.dir.File(std::string("out-") + std::to_string(c.first) + ".ktrx");
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), output, c.first, c.count);
    ASSERT_EQ(trace.result, S_OK);

    auto out = OpenOutput(output);
    EXPECT_EQ(out->FrameCount(), c.count);
    EXPECT_EQ(out->VideoSampleCount(), c.count);
    std::vector<uint8_t> buffer(out->GetMaxFrameSize() + 64);
    PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
    uint64_t size = 0, indexRead = 0;
    uint32_t lastFrameLasts = 0;
    out->ReadFrame(c.count - 1, &record, buffer.data(), buffer.size(), &size, &indexRead, &lastFrameLasts, 0);
    EXPECT_EQ(indexRead, c.count - 1);
    EXPECT_EQ(lastFrameLasts, 1u) << "frames of the last sample";

    EXPECT_EQ(out->GetMotionSampleCount(0), c.gyroscopeSamples);
    EXPECT_EQ(out->GetMotionSampleCount(1), 1u);
    EXPECT_EQ(out->GetMotionTimeScale(1), 1u);
    std::vector<float> values(3);
    uint32_t read = 0;
    out->ReadMotionSamples(1, 0, 1, &read, values.data(), values.size());
    EXPECT_EQ(read, 1u);
    const uint64_t rate16 = source.FormatFrameRate();
    EXPECT_EQ(out->AudioSampleCount(),
              AudioSampleAt(48000, c.first + c.count, rate16) - AudioSampleAt(48000, c.first, rate16));
    uint32_t base = 0, fps = 0;
    uint8_t drop = 0;
    ASSERT_TRUE(out->QueryTimecodeInfo(&base, &fps, &drop));
    EXPECT_EQ(base, 107892 + c.first);
    EXPECT_EQ(drop, 1);

    ComRef<IKestrixClip> trimmed = host.OpenPath(output);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(FrameCountOf(trimmed.Get()), c.count) << "the host's view";
    IKestrixClipAudio* audio = nullptr;
    ASSERT_EQ(trimmed->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&audio)), S_OK);
    uint64_t audioSamples = 0;
    EXPECT_EQ(audio->GetAudioSampleCount(&audioSamples), S_OK);
    audio->Release();
    EXPECT_EQ(audioSamples, out->AudioSampleCount()) << "the host reads all the audio";
  }
}

// One timing field of a small clip is damaged, so that the clip counts frames
// that no sample reaches: past its last sample, or because its samples no
// longer reach the next frame. A trim that succeeds reads back with every
// frame it reports, its last sample lasting to the end of the range, and keeps
// the gap before the clip's first sample; a range without a sample fails.
TEST(TrimJobTest, ATrimReadsBackWithEveryFrameItReports) {
  struct Damage {
    const char* atom;  // null: the clip as written
    size_t payloadOffset;
    uint32_t value;
  };
  const Damage none{nullptr, 0, 0};
  const Damage trackDuration{"moov/trak[0]/tkhd", HVNQTMovie::tkhd::kDuration, 8008};
  const Damage mediaTimeScale{"moov/trak[0]/mdia/mdhd", HVNQTMovie::mdhd::kTimeScale, 1000};
  const Damage editDuration{"moov/trak[0]/edts/elst", 8, 2002};
  const Damage movieTimeScale{"moov/mvhd", HVNQTMovie::mvhd::kTimeScale, 48000};
  // Output frames: the first with a sample, the one where the last sample
  // starts, and the source frame that sample holds.
  struct ReadsBack {
    uint64_t firstSampleAt, lastSampleAt, lastSource;
  };
  struct Case {
    const char* name;
    Damage damage;
    uint64_t frames;
    std::set<uint64_t> dropped;
    uint64_t opensAs;
    uint64_t first, count;
    std::optional<ReadsBack> readsBack;  // none: the trim fails
    bool motion = true;
  } cases[] = {
      {"track duration, whole clip", trackDuration, 4, {2}, 8, 0, 8, ReadsBack{0, 3, 3}},
      {"track duration, from frame 2", trackDuration, 4, {2}, 8, 2, 6, ReadsBack{0, 1, 3}},
      {"track duration, first frame before the clip's first sample", trackDuration, 4, {0, 2}, 8, 0, 8,
       ReadsBack{1, 3, 3}},
      {"track duration, second half without a sample", trackDuration, 4, {2}, 8, 4, 4, std::nullopt},
      {"track duration, frames 5 to 7 without a sample or motion data", trackDuration, 4, {2}, 8, 5, 3,
       std::nullopt, false},
      {"media time scale, whole clip", mediaTimeScale, 4, {2}, 4, 0, 4, ReadsBack{0, 0, 0}},
      {"media time scale, second half without a sample", mediaTimeScale, 4, {2}, 4, 2, 2, std::nullopt},
      {"edit duration, whole clip", editDuration, 4, {2}, 4, 0, 4, ReadsBack{0, 1, 1}},
      {"edit duration, from frame 1", editDuration, 4, {2}, 4, 1, 3, ReadsBack{0, 0, 1}},
      {"edit duration, second half without a sample", editDuration, 4, {2}, 4, 2, 2, std::nullopt},
      {"movie time scale, whole clip", movieTimeScale, 4, {2}, 4, 0, 4, ReadsBack{0, 1, 1}},
      {"movie time scale, from frame 1", movieTimeScale, 4, {2}, 4, 1, 3, ReadsBack{0, 0, 1}},
      {"movie time scale, second half without a sample", movieTimeScale, 4, {2}, 4, 2, 2, std::nullopt},
      {"undamaged, last frame dropped", none, 12, {11}, 12, 0, 12, ReadsBack{0, 10, 10}},
      {"undamaged, last two frames dropped", none, 12, {10, 11}, 12, 0, 12, ReadsBack{0, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    SyntheticClip source;
    source.FrameRate(24000, 1001)
        .FrameCount(c.frames)
        .DropFrames(c.dropped)
        .Audio({.bits = 24, .channels = 2, .sample_rate = 8000});
    if (c.motion) source.Gyroscope(200).Accelerometer(100);
    const std::string path = dir.File("clip.ktrx");
    source.Write(path);
    if (c.damage.atom != nullptr) StoreU32InAtom(path, c.damage.atom, c.damage.payloadOffset, c.damage.value);

    TrimHost host;
    ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(FrameCountOf(clip.Get()), c.opensAs);

    const std::string output = host.dir.File("out.ktrx");
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), output, c.first, c.count);
    ASSERT_TRUE(trace.completed);
    EXPECT_EQ(trace.completions, 1);
    EXPECT_EQ(trace.result, c.readsBack ? S_OK : E_FAIL);
    // Every report is a whole number of frames of the N asked for.
    ASSERT_FALSE(trace.progress.empty());
    EXPECT_EQ(trace.progress.front(), 0.0f);
    for (size_t i = 1; i < trace.progress.size(); ++i) {
      const float progress = trace.progress[i];
      const long done = std::lround(progress * float(c.count));
      EXPECT_EQ(progress, float(done) / float(c.count)) << "report " << i;
      EXPECT_LT(uint64_t(done), c.count) << "report " << i;
      if (i > 1) {
        EXPECT_GT(progress, trace.progress[i - 1]) << "report " << i;
      }
    }
    if (!c.readsBack) {
      // A trim fails only where its source shows no picture at all: no
      // frame of the range reads a sample, not even an earlier one.
      EXPECT_FALSE(ShowsAnySample(*OpenOutput(path), c.first, c.count));
      continue;
    }

    std::unique_ptr<KtrxMovieReader> out;
    try {
      out = OpenOutput(output);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the trimmed clip does not open: " << error.what();
      continue;
    }
    EXPECT_EQ(out->FrameCount(), c.count) << "frames the trimmed clip reads back";
    if (out->FrameCount() != c.count) continue;
    EXPECT_EQ(out->FirstFrameWithSample(), c.readsBack->firstSampleAt);
    std::vector<uint8_t> buffer(out->GetMaxFrameSize() + 64);
    PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
    uint64_t size = 0, indexRead = 0;
    uint32_t lasts = 0;
    out->ReadFrame(c.count - 1, &record, buffer.data(), buffer.size(), &size, &indexRead, &lasts,
                   kReadFrameAcceptDropped);
    EXPECT_EQ(indexRead, c.readsBack->lastSampleAt);
    EXPECT_EQ(indexRead + lasts, c.count) << "the last sample lasts to the end of the range";
    const std::vector<uint8_t> expected = source.FrameBitstream(c.readsBack->lastSource);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), size), 0) << "the last sample's source frame";

    ComRef<IKestrixClip> trimmed = host.OpenPath(output);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(FrameCountOf(trimmed.Get()), c.count) << "the host's view";
  }
}

// A range whose frames all lie inside an earlier sample (its first frame
// dropped) has no frame read as itself: its motion data follows the sensor
// rate of the sample that shows them, and a clip without motion data needs
// no sensor rate at all.
TEST(TrimJobTest, ARangeInsideAnEarlierSampleTrimsWithOrWithoutMotionData) {
  for (const bool motion : {false, true}) {
    SCOPED_TRACE(motion ? "with a gyroscope" : "without motion data");
    TempDirectory dir;
    SyntheticClip source;
    source.FrameCount(20).DropFrames({13});
    if (motion) source.Gyroscope(200);
    const std::string path = dir.File("clip.ktrx");
    source.Write(path);
    TrimHost host;
    ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    const std::string output = host.dir.File("out.ktrx");
    ASSERT_EQ(host.Trim(clip.Get(), output, 13, 1).result, S_OK);
    auto out = OpenOutput(output);
    EXPECT_EQ(out->FrameCount(), 1u);
    const float sensorRate = 24000.0f / 1001.0f;
    const uint64_t gyroscope =
        motion ? MotionSamplesOfSpan(13 / sensorRate, 14 / sensorRate, 200, source.MotionSampleCount(0)).count : 0;
    EXPECT_EQ(out->GetMotionSampleCount(0), gyroscope);
  }
}

TEST(TrimJobTest, CreationChecksItsArguments) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(20);
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  const std::string output = host.dir.File("out.ktrx");
  struct Case {
    const char* path;
    uint64_t first, count;
    HRESULT expected;
  } cases[] = {
      {"out.ktrx", 20, 1, E_INVALIDARG},
      {"out.ktrx", 19, 1, S_OK},
      {"out.ktrx", 0, 20, S_OK},
      {"out.ktrx", 0, 21, E_INVALIDARG},
      {"out.ktrx", 10, 0, E_INVALIDARG},
      {"out.ktrx", 1, UINT64_MAX, E_INVALIDARG},
      {"out.ktrx", UINT64_MAX, 2, E_INVALIDARG},
      {"", 0, 1, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    IKestrixJob* job = nullptr;
    EXPECT_EQ(host.CreateTrim(clip.Get(), c.path[0] ? output : "", c.first, c.count, &job), c.expected)
        << c.first << "+" << c.count;
    EXPECT_EQ(job != nullptr, c.expected == S_OK);
    if (job) job->Release();
  }
  EXPECT_EQ(host.CreateTrim(clip.Get(), output, 0, 1, nullptr), E_POINTER);
  host.codec.codec->SetCallback(nullptr);
  IKestrixJob* job = nullptr;
  EXPECT_EQ(host.CreateTrim(clip.Get(), output, 0, 1, &job), E_INVALIDARG);
  EXPECT_EQ(job, nullptr);
}

TEST(TrimJobTest, SecondSubmitAndSecondAbortFail) {
  TrimHost host;
  SyntheticClip source;
  ComRef<IKestrixClip> clip = host.Open(source);
  // The trim thread is one of the codec's: FlushJobs there could never return.
  std::atomic<HRESULT> flushInside{S_OK};
  host.recorder->OnProgress([&](IKestrixJob*, float) { flushInside = host.codec.codec->FlushJobs(); });
  ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), host.dir.File("out.ktrx"), 0, 4);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Submit(), E_FAIL);
  ASSERT_TRUE(host.recorder->WaitComplete(job.Get()));
  EXPECT_EQ(flushInside.load(), E_FAIL);
  host.recorder->OnProgress({});
  EXPECT_EQ(job->Abort(), S_OK);
  EXPECT_EQ(job->Abort(), E_FAIL);
  EXPECT_EQ(host.recorder->TraceOf(job.Get()).result, S_OK);
}

TEST(TrimJobTest, ExistingOutputFailsBeforeAnyProgress) {
  TrimHost host;
  SyntheticClip source;
  ComRef<IKestrixClip> clip = host.Open(source);
  const std::string output = host.dir.File("out.ktrx");
  WriteFileBytes(output, {1, 2, 3});
  const TrimRecorder::Trace trace = host.Trim(clip.Get(), output, 0, 4);
  EXPECT_EQ(trace.result, E_FAIL);
  EXPECT_TRUE(trace.progress.empty());
  EXPECT_EQ(MovieFile::Load(output).Bytes().size(), 3u);
}

// A host callback that throws has still been called: the trim goes on past a
// throwing report, and a throwing completion is not delivered again.
TEST(TrimJobTest, AThrowingHostCallbackIsCalledOnceAndTheTrimGoesOn) {
  struct Case {
    const char* name;
    bool progressThrows;
    bool completionThrows;
  } cases[] = {{"progress", true, false}, {"completion", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    SyntheticClip source;
    source.FrameCount(6);
    ComRef<IKestrixClip> clip = host.Open(source);
    if (c.progressThrows) {
      host.recorder->OnProgress([](IKestrixJob*, float) { throw std::runtime_error("host progress"); });
    }
    if (c.completionThrows) {
      host.recorder->OnComplete([](IKestrixJob*, HRESULT) { throw std::runtime_error("host completion"); });
    }
    ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), host.dir.File("out.ktrx"), 0, 4);
    IKestrixJob* target = job.Get();
    ASSERT_TRUE(host.recorder->WaitComplete(target));
    job.Reset();
    // The trim thread's turn is over once the job is gone.
    ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
    const TrimRecorder::Trace trace = host.recorder->TraceOf(target);
    EXPECT_EQ(trace.completions, 1);
    EXPECT_EQ(trace.result, S_OK);
    EXPECT_EQ(trace.progress.size(), 5u);
    EXPECT_EQ(OpenOutput(host.dir.File("out.ktrx"))->VideoSampleCount(), 4u);
    host.recorder->OnProgress({});
    host.recorder->OnComplete({});
  }
}

// Buffers come from the host's manager: every one goes back exactly once,
// by the time the job is gone (the trim thread may still hold it a moment).
void ExpectBuffersBack(TrimHost& host) {
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
  EXPECT_EQ(host.manager->buffers.Outstanding(), 0u);
  EXPECT_EQ(host.manager->buffers.DoubleReleases(), 0u);
}

TEST(TrimJobFailureTest, FailingWritesEndTheTrimWithFailAndGiveEveryBufferBack) {
  // Armed inside a progress report, on the trim thread: the writes of the
  // frames after it (or of the movie header at the end) fail.
  struct Case {
    const char* name;
    size_t armedAtReport;  // 1 = after the metadata step
  } cases[] = {{"mid-trim", 3}, {"final header", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host(true);
    SyntheticClip source;
    source.FrameCount(12).Audio({});
    ComRef<IKestrixClip> clip = host.Open(source);
    size_t reports = 0;
    host.recorder->OnProgress([&](IKestrixJob*, float) {
      if (++reports == c.armedAtReport) platform::InjectFailure(platform::FileOp::Write, 1, EIO, platform::InjectMode::FromThenOn);
    });
    ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), host.dir.File("out.ktrx"), 2, 8);
    ASSERT_TRUE(host.recorder->WaitComplete(job.Get()));
    EXPECT_EQ(host.recorder->TraceOf(job.Get()).result, E_FAIL);
    job.Reset();
    platform::ClearInjectedFailures();
    host.recorder->OnProgress({});
    ExpectBuffersBack(host);
  }
}

// Buffers refused after the metadata step and after the first frame's step
// (both report 0): the step that could not get one is retried, and nothing
// it copies is lost or copied twice, also where the audio of a sample takes
// further turns.
TEST(TrimJobFailureTest, RefusedBuffersAreRetriedAndTheTrimCompletes) {
  SyntheticClip framesWithAudio;
  framesWithAudio.FrameCount(8).Audio({});
  // One sample for all 3,200 frames: 1,334,667 sample frames of audio.
  std::set<uint64_t> dropped;
  for (uint64_t frame = 1; frame < 3200; ++frame) dropped.insert(frame);
  SyntheticClip longSample;
  longSample.FrameCount(3200).DropFrames(dropped).Audio({.bits = 16, .channels = 1, .sample_rate = 8000});
  struct Case {
    const char* name;
    SyntheticClip clip;
    uint64_t frames, videoSamples;
  } cases[] = {{"a sample a frame", framesWithAudio, 8, 8}, {"one sample with audio for several turns", longSample, 3200, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host(true);
    ComRef<IKestrixClip> clip = host.Open(c.clip);
    host.recorder->OnProgress([&](IKestrixJob*, float progress) {
      if (progress == 0.0f) host.manager->buffers.RefuseNext(6);
    });
    const auto started = std::chrono::steady_clock::now();
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), host.dir.File("out.ktrx"), 0, c.frames);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(trace.result, S_OK);
    // Waits between attempts: 1 + 2 + 4 + 8 + 16 + 32 ms at most, never a spin.
    EXPECT_LT(host.manager->buffers.Requests(), 200u);
    EXPECT_LT(elapsed, 10s);
    host.recorder->OnProgress({});
    ExpectBuffersBack(host);
    auto out = OpenOutput(host.dir.File("out.ktrx"));
    EXPECT_EQ(out->VideoSampleCount(), c.videoSamples);
    EXPECT_EQ(out->AudioSampleCount(), c.clip.AudioSampleFrames());
  }
}

// A frame whose sample buffer, or whose audio buffer, is refused for a while
// waits 1, 2, 4 ... 50 ms between attempts: the sample buffer that a refused
// audio buffer makes it give back is no reason to try again at once.
TEST(TrimJobFailureTest, ARefusalWindowGivesABoundedNumberOfAttemptsForEitherBuffer) {
  constexpr auto kWindow = 300ms;
  struct Case {
    const char* name;
    bool refuseSample;  // else every other buffer, the frame's audio
  } cases[] = {{"sample buffer", true}, {"audio buffer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host(true);
    SyntheticClip source;
    source.FrameCount(4).Audio({});
    ComRef<IKestrixClip> clip = host.Open(source);
    uint64_t maxBitstream = 0;
    ASSERT_EQ(static_cast<IKestrixClipEx*>(static_cast<api::Clip*>(clip.Get()))->GetMaxBitStreamSizeBytes(&maxBitstream),
              S_OK);
    const uint32_t sampleBytes = TrimSampleBufferBytes(maxBitstream).value();
    std::atomic<int> refused{0};
    // From the first report on, that is before the first frame.
    host.recorder->OnProgress([&](IKestrixJob*, float progress) {
      if (progress != 0.0f) return;
      const auto until = std::chrono::steady_clock::now() + kWindow;
      host.manager->buffers.RefuseWhen([&, until](uint32_t size) {
        if ((size == sampleBytes) != c.refuseSample || std::chrono::steady_clock::now() >= until) return false;
        ++refused;
        return true;
      });
    });
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), host.dir.File("out.ktrx"), 0, 4);
    EXPECT_EQ(trace.result, S_OK);
    host.recorder->OnProgress({});
    ExpectBuffersBack(host);
    host.manager->buffers.RefuseWhen({});
    // About a dozen in the window, where a spin makes tens of thousands.
    EXPECT_GE(refused.load(), 3);
    EXPECT_LE(refused.load(), 40);
    EXPECT_EQ(OpenOutput(host.dir.File("out.ktrx"))->VideoSampleCount(), 4u);
  }
}

TEST(TrimJobFailureTest, HighFrameRateClipTrims) {
  TrimHost host;
  SyntheticClip source;
  source.FrameRate(65536, 1).FrameCount(12).Audio({}).Gyroscope(1000);
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  const TrimRecorder::Trace trace = host.Trim(clip.Get(), host.dir.File("out.ktrx"), 3, 6);
  ASSERT_TRUE(trace.completed);
  EXPECT_EQ(trace.result, S_OK);
  EXPECT_EQ(OpenOutput(host.dir.File("out.ktrx"))->VideoSampleCount(), 6u);
}

TEST(TrimJobFailureTest, MotionDataWithoutASensorRateFailsTheTrim) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(6).Gyroscope(100).PerFrame([](uint64_t index) {
    PerFrameMetadataRecord record = SyntheticClip::DefaultRecord(index);
    record.sensorRateNumerator = 0;
    return record;
  });
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  const TrimRecorder::Trace trace = host.Trim(clip.Get(), host.dir.File("out.ktrx"), 1, 3);
  EXPECT_EQ(trace.result, E_FAIL);
  // Every frame was copied; only the motion step failed.
  EXPECT_EQ(trace.progress.size(), 4u);
}

TEST(TrimJobTurnsTest, TwoTrimsAlternateAndBothComplete) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(10);
  ComRef<IKestrixClip> clip = host.Open(source);
  // Hold the trim thread in the first report until both jobs are queued.
  std::promise<void> bothQueued;
  std::shared_future<void> queued = bothQueued.get_future().share();
  host.recorder->OnProgress([queued](IKestrixJob*, float) { queued.wait(); });
  ComRef<IKestrixJob> a = host.StartTrim(clip.Get(), host.dir.File("a.ktrx"), 0, 6);
  ComRef<IKestrixJob> b = host.StartTrim(clip.Get(), host.dir.File("b.ktrx"), 2, 6);
  bothQueued.set_value();
  ASSERT_TRUE(host.recorder->WaitComplete(a.Get()));
  ASSERT_TRUE(host.recorder->WaitComplete(b.Get()));
  EXPECT_EQ(host.recorder->TraceOf(a.Get()).result, S_OK);
  EXPECT_EQ(host.recorder->TraceOf(b.Get()).result, S_OK);
  const std::vector<IKestrixJob*> order = host.recorder->ProgressOrder();
  ASSERT_EQ(order.size(), 14u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i % 2 ? b.Get() : a.Get()) << i;
  a.Reset();
  b.Reset();
  EXPECT_EQ(OpenOutput(host.dir.File("a.ktrx"))->VideoSampleCount(), 6u);
  EXPECT_EQ(OpenOutput(host.dir.File("b.ktrx"))->VideoSampleCount(), 6u);
}

TEST(TrimJobTurnsTest, AbortMidTrimStopsCallbacksAndRemovesTheFileAtRelease) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(20);
  ComRef<IKestrixClip> clip = host.Open(source);
  std::promise<void> abortedPromise;
  std::future<void> abortedAt = abortedPromise.get_future();
  host.recorder->OnProgress([&](IKestrixJob* job, float progress) {
    if (progress == 0.2f) {
      EXPECT_EQ(job->Abort(), S_OK);
      abortedPromise.set_value();
    }
  });
  ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), host.dir.File("out.ktrx"), 0, 20);
  IKestrixJob* target = job.Get();
  ASSERT_EQ(abortedAt.wait_for(20s), std::future_status::ready);
  // A trim queued behind it completes: the aborted one left the queue first.
  ComRef<IKestrixJob> after = host.StartTrim(clip.Get(), host.dir.File("after.ktrx"), 0, 1);
  ASSERT_TRUE(host.recorder->WaitComplete(after.Get()));
  const TrimRecorder::Trace trace = host.recorder->TraceOf(target);
  EXPECT_FALSE(trace.completed);
  ASSERT_FALSE(trace.progress.empty());
  EXPECT_FLOAT_EQ(trace.progress.back(), 0.2f);
  job.Reset();
  EXPECT_FALSE(platform::Exists(host.dir.File("out.ktrx")));
}

TEST(TrimJobTurnsTest, StoppingTheWorkerEndsQueuedTrimsWithAbort) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(10);
  ComRef<IKestrixClip> clip = host.Open(source);
  // A worker of the test's own, so that it can stop while jobs are queued
  // (a codec's jobs hold the codec, which stops its worker only once they are gone).
  CountingBufferSource buffers;
  TrimWorker worker;
  worker.Start();
  const TrimJobEngine engine{worker, nullptr, &host.codec.Impl(), buffers};
  auto make = [&](const std::string& name) {
    const std::string path = host.dir.File(name);
    TrimJobRequest request;
    request.path = path.c_str();
    request.frameCount = 4;
    request.clip = static_cast<api::Clip*>(clip.Get());
    request.callback = host.recorder;
    IKestrixJob* job = nullptr;
    EXPECT_EQ(TrimJob::Create(engine, request, &job), S_OK);
    return ComRef<IKestrixJob>::Adopt(job);
  };
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  bool first = true;
  host.recorder->OnProgress([&, released](IKestrixJob*, float) {
    if (!std::exchange(first, false)) return;
    entered.set_value();
    released.wait();
  });
  ComRef<IKestrixJob> running = make("a.ktrx");
  ASSERT_EQ(running->Submit(), S_OK);
  entered.get_future().wait();
  ComRef<IKestrixJob> queued = make("b.ktrx");
  ComRef<IKestrixJob> aborted = make("c.ktrx");
  ASSERT_EQ(queued->Submit(), S_OK);
  ASSERT_EQ(aborted->Submit(), S_OK);
  aborted->Abort();
  std::thread stopper([&] { worker.Stop(); });
  std::this_thread::sleep_for(20ms);
  release.set_value();
  stopper.join();
  host.recorder->OnProgress({});
  EXPECT_EQ(host.recorder->TraceOf(running.Get()).result, E_ABORT);
  EXPECT_EQ(host.recorder->TraceOf(queued.Get()).result, E_ABORT);
  EXPECT_EQ(host.recorder->TraceOf(queued.Get()).completions, 1);
  EXPECT_TRUE(host.recorder->TraceOf(queued.Get()).progress.empty());
  EXPECT_FALSE(host.recorder->TraceOf(aborted.Get()).completed);
  // The trim that was running when the worker stopped created its file, and removed it.
  EXPECT_FALSE(platform::Exists(host.dir.File("a.ktrx")));
  running.Reset();
  queued.Reset();
  aborted.Reset();
  EXPECT_EQ(buffers.Outstanding(), 0u);
}

// The host lets go of the codec and the clip first: the job's last release
// finishes the file while the codec it gives buffers back to still lives.
TEST(TrimJobLifetimeTest, AJobHoldingTheLastCodecReferenceFinishesItsFileFirst) {
  struct Case {
    const char* name;
    bool waitForCompletion;  // else the job is released while it runs
    bool abort;
  } cases[] = {{"completed", true, false}, {"released while running", false, false}, {"aborted", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    SyntheticClip source;
    source.FrameCount(12).Audio({}).Gyroscope(100);
    const std::string path = dir.File("clip.ktrx");
    source.Write(path);
    const std::string output = dir.File("out.ktrx");
    TrimRecorder* recorder = new TrimRecorder;
    IKestrixJob* job = nullptr;
    {
      TrimHost host;
      host.flushAtEnd = false;  // the job outlives the host
      host.codec.codec->SetCallback(recorder);
      ComRef<IKestrixClip> clip = host.OpenPath(path);
      ASSERT_EQ(host.CreateTrim(clip.Get(), output, 1, 10, &job), S_OK);
      if (c.abort) job->Abort();
      ASSERT_EQ(job->Submit(), S_OK);
      if (c.waitForCompletion) {
        ASSERT_TRUE(recorder->WaitComplete(job));
      }
    }  // the host's clip and codec references go here
    job->Release();  // the trim thread may drop the last one, on a reaper
    if (!c.waitForCompletion && !c.abort) {
      EXPECT_TRUE(recorder->WaitComplete(job));
    }
    // The completion is reported before the turn's reference goes, also in
    // the completed case.
    for (int i = 0; i < 200 && recorder->References() > 1; ++i) std::this_thread::sleep_for(10ms);
    WaitForLibraryThreads();
    EXPECT_EQ(recorder->References(), 1u);
    if (!c.abort) {
      EXPECT_EQ(recorder->TraceOf(job).result, S_OK);
      auto out = OpenOutput(output);
      EXPECT_EQ(out->VideoSampleCount(), 10u);
    } else {
      EXPECT_FALSE(recorder->TraceOf(job).completed);
    }
    recorder->Release();
  }
}

}  // namespace
}  // namespace kestrix::test
