#pragma once
// One accepted track of a movie being read: its kind, time scale, sample
// description and the cursors over its sample tables.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "movie/qtmovie/qt_sample_description.h"
#include "movie/qtmovie/qt_sample_table.h"

namespace HVNQTMovie {

enum class QTTrackType : uint32_t {
  Video = 0,
  Audio = 1,
  Timecode = 2,
  TimedMetadata = 3,
  Unknown = 5,
};

// State of the presentation-order lookup of a track with composition
// offsets: one sync interval [windowFirst, nextSync) of samples.
struct PresentationWindow {
  static constexpr uint64_t kNoWindow = ~uint64_t{0};
  uint64_t nextToInsert = kNoWindow;
  uint64_t windowStart = 0;  // presentation time of windowFirst
  uint64_t windowEnd = 0;    // presentation time of nextSync
  uint64_t windowFirst = 0;
  uint64_t nextSync = 0;
  std::map<uint64_t, uint64_t> byTime;                  // presentation time -> sample
  std::deque<std::pair<uint64_t, uint64_t>> answers;    // recent (presentation time, sample)
};

struct QTTrack {
  static constexpr uint64_t kUnread = ~uint64_t{0};

  QTTrackType type = QTTrackType::Unknown;
  uint64_t trackDuration = kUnread;   // movie units, from "tkhd"
  uint32_t mediaTimeScale = ~uint32_t{0};
  uint32_t audioFormat = 0;

  std::unique_ptr<VideoSampleDescription> video;
  std::unique_ptr<AudioSampleDescription> audio;
  std::unique_ptr<TimecodeSampleDescription> timecode;
  std::unique_ptr<TimedMetadataKeyList> timedMetadata;

  ChunkOffsetTable chunkOffsets;
  TimeToSampleCursor timeToSample;
  SampleToChunkCursor sampleToChunk;
  SampleSizeTable sampleSizes;
  CompositionOffsetCursor compositionOffsets;
  SyncSampleTable syncSamples;
  EditListCursor editList;
  ExtensionArea extension;

  // Media time -> the last sample a lookup may reach from it.
  std::unordered_map<uint64_t, uint64_t> endSampleCache;
  PresentationWindow presentation;

  uint8_t rollGroupDescribed = 0;  // "sgpd" describes one "roll" group
  uint8_t rollGroupMapped = 0;     // "sbgp" maps samples to one "roll" group

  // Which atoms were seen; a track without all the required ones is dropped.
  bool seenTkhd = false;
  bool seenMdhd = false;
  bool seenStts = false;
  bool seenStsz = false;
  bool seenChunkOffsets = false;
  uint32_t tkhdWidth = 0;  // integer part
};

}  // namespace HVNQTMovie
