// Opens arbitrary bytes as a movie file and walks every track, sample and
// metadata item through the reader. The input goes to a temporary file since
// the reader reads through the file layer.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "fuzz/seeds.h"
#include "fuzz/temp_folder.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "platform/file.h"
#include "support/qt_reader_movie_builder.h"
#include "support/qt_reader_walk.h"
#include "support/synthetic_clip.h"

namespace {

using namespace kestrix::test;
using kestrix::fuzz::WriteSeed;
using kestrix::test::SyntheticClip;

// Samples walked per track: enough for every table path, bounded per input.
constexpr uint64_t kSamplesPerTrack = 48;

std::string InputPath() { return kestrix::fuzz::TempPath("movie.ktrx"); }

// A clip as the library's writers emit it: frames, sound, timecode, motion
// and clip metadata.
ByteVector WrittenClip() {
  // The added suffix keeps the seed's file apart from the one that holds the fuzzer's input.
  const std::string path = InputPath() + ".seed";
  std::filesystem::remove(path);
  SyntheticClip clip;
  clip.FrameCount(3).Audio({24, 2, 8000}).Timecode({86400, true}).Gyroscope(100);
  clip.Write(path);
  ByteVector bytes(std::filesystem::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the removal below, since Windows does not delete a file that a stream still
  // holds open.
  in.close();
  std::filesystem::remove(path);
  return bytes;
}

void WriteSeeds() {
  WriteSeed("written.ktrx", WrittenClip());
  TestMovie everything;
  everything.tracks = {VideoTrack(6, 300),
                       AudioTrack(SoundEntryV1("sowt", 2, 16, 48000, 4), 48000, 900, 300, 4),
                       TimecodeTrack(24000, 1001),
                       MotionTrack("mogy", std::string(HVNQTMovie::MotionDataTrack::kKeyNames[0]), 20)};
  everything.metadata = {{"camera_type", 1, {'K', 'X'}}, {"viewing_hvngen", 76, {0, 1}}};
  WriteSeed("all-kinds.ktrx", BuildMovie(everything).bytes);

  TestMovie reordered;
  TestTrack video = VideoTrack(8, 64, 1000);
  // With samples lasting 1000 units, the first four decode at 0, 1000, 2000 and 3000 and present
  // at 1000, 4000, 2000 and 3000, so the second is shown last.
  video.compositionOffsets = {1000, 3000, 0, 0, 1000, 3000, 0, 0};
  video.syncSamples = {1, 5};
  // A media time of -1 marks an empty edit: at the time scale of 600 set below, the track starts
  // after half a second of nothing.
  video.edits = {{300, -1}, {2000, 0}};
  reordered.timeScale = 600;
  reordered.tracks = {video};
  WriteSeed("reordered-edited.ktrx", BuildMovie(reordered).bytes);

  TestMovie audio;
  audio.headerVersion = 1;
  audio.tracks = {AudioTrack(SoundEntryV2("lpcm", 6, 24, 48000.0, 12, 18), 48000, 500, 100, 18),
                  AudioTrack(SoundEntryV1("in24", 2, 16, 44100, 6, WaveWithEnda(true)), 44100, 300, 128, 6),
                  AudioTrack(SoundEntryV0("twos", 1, 16, 8000), 8000, 64, 64, 2)};
  audio.tracks[0].headerVersion = 1;
  audio.tracks[2].forcedConstantSize = 0;
  audio.tracks[2].constantSizeField = false;
  WriteSeed("audio-formats.ktrx", BuildMovie(audio).bytes);

  TestMovie gaps;
  TestTrack varied = VideoTrack(10, 0);
  // Sizes run 40, 49, up to 121, so a sample's place in its chunk must be summed from the sizes
  // before it, not multiplied.
  for (uint32_t i = 0; i < 10; ++i) varied.sampleSizes[i] = 40 + i * 9;
  varied.samplesPerChunk = {3, 2};
  varied.gapAfterChunk = 17;
  varied.sixtyFourBitOffsets = false;
  gaps.tracks = {varied};
  WriteSeed("chunks-gaps.ktrx", BuildMovie(gaps).bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = InputPath();
  {
    // The path is used again for the next input, so the file the last one left must go before a
    // new one is created. Removing a file that does not exist is no error.
    std::filesystem::remove(path);
    kestrix::platform::File file = kestrix::platform::File::CreateExclusive(path);
    // An empty input still leaves an empty file for the reader to open.
    if (size != 0) file.WriteAt(data, size, 0);
    file.Close();
  }
  HVNQTMovie::QTMovieReader reader;
  try {
    reader.Open(path);
  } catch (const std::exception&) {
    return 0;  // a clean refusal
  }
  // Outside the try block: once Open has accepted the bytes, an exception that leaves the walk is
  // not caught here and ends the run as a crash.
  WalkMovie(reader, kSamplesPerTrack);
  return 0;
}
