#pragma once
// The read-only movie parser under the clip reader: one per movie file.
// Opening walks the atom tree once and keeps, for every usable track, cursors
// into its sample tables (which stay in the file); afterwards the reader
// answers which tracks exist, finds samples by media time and reads them.
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "movie/qtmovie/qt_block_cache.h"
#include "movie/qtmovie/qt_metadata_items.h"
#include "movie/qtmovie/qt_reader_track.h"
#include "platform/folder.h"
#include "platform/file.h"

namespace HVNQTMovie {

// The fields of "mvhd" in file order (times and duration widened so that a
// version-1 header fits).
struct MovieHeader {
  uint32_t versionAndFlags = 0;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
  uint32_t timeScale = 0;
  uint64_t duration = 0;
  uint32_t preferredRate = 0;
  uint16_t preferredVolume = 0;
  std::array<uint8_t, 10> reserved{};
  std::array<uint32_t, 9> matrix{};
  uint32_t previewTime = 0;
  uint32_t previewDuration = 0;
  uint32_t posterTime = 0;
  uint32_t selectionTime = 0;
  uint32_t selectionDuration = 0;
  uint32_t currentTime = 0;
  uint32_t nextTrackId = 0;
};

struct VideoFormat {
  uint32_t format = 0;
  uint32_t height = 0;
  uint32_t width = 0;
};

struct AudioFormat {
  uint32_t channelCount = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  bool littleEndian = false;
  uint32_t format = 0;
  uint64_t frameBytes = 0;  // of every sample frame read; 0 when the entry gives no agreed size
};

// What LookupSample found. sampleIndex is -1 when no sample lies there.
struct SampleLookup {
  int64_t sampleIndex = -1;
  uint32_t sampleCount = 0;
  uint64_t presentationTime = 0;
  uint64_t duration = 0;
  uint64_t fileOffset = 0;
  uint64_t byteSize = 0;
};

// Where a lookup lands: the edit it falls in (the edit's movie start; the end
// of the edits past the last; 0 in a track without edits) and the sample it
// finds there (0: none). As the media time grows the edit never goes back,
// and within one edit neither does the sample (a track with composition
// offsets: the presentation time of the sample, as far as its lookup finds
// the sample shown last before a time).
struct SamplePlace {
  uint64_t edit = 0;
  uint64_t sample = 0;
  bool operator==(const SamplePlace&) const = default;
};

// Asks LookupSample to locate (and, with a destination, read) the samples it finds.
struct SampleReadRequest {
  void* destination = nullptr;
  size_t destinationSize = 0;
  bool wantLocation = false;  // file offset and byte size without reading
};

// Samples that one read covers; never more than one chunk.
struct SampleRange {
  uint32_t sampleCount = 0;
  uint64_t fileOffset = 0;
  uint64_t byteSize = 0;
};

struct AlignedSampleRange {
  uint32_t sampleCount = 0;
  uint64_t byteSize = 0;
  uint64_t lead = 0;  // where the first sample starts in the destination
};

class QTMovieReader {
 public:
  QTMovieReader() = default;
  virtual ~QTMovieReader();
  QTMovieReader(const QTMovieReader&) = delete;
  QTMovieReader& operator=(const QTMovieReader&) = delete;

  // Opens and parses the file. The reader reads through the operating
  // system's cache whatever `unbuffered` says; the flag is kept for callers.
  void Open(const std::string& path, bool unbuffered = false);
  // Opens and parses the file `name` of the open `folder`.
  void Open(const kestrix::platform::Folder& folder, const std::string& name);

  // The sector size of the file system that holds the file.
  uint64_t GetSectorSize();
  int64_t GetFileSize() const { return static_cast<int64_t>(fileSize_); }
  const kestrix::platform::File& GetFile() const { return file_; }

  const MovieHeader& GetMovieHeader() const { return movieHeader_; }
  uint64_t MoviePosition() const { return moovPosition_; }

  size_t TrackCount() const { return tracks_.size(); }
  const std::vector<QTTrack>& Tracks() const { return tracks_; }
  const QTTrack& Track(size_t track) const;
  QTTrackType GetTrackType(size_t track) const { return Track(track).type; }
  uint32_t GetSampleCount(size_t track) const;
  uint32_t GetMediaTimeScale(size_t track) const { return Track(track).mediaTimeScale; }
  // The largest sample of the track ("stsz" constant size or the largest entry).
  uint32_t GetLargestSampleSize(size_t track);

  bool GetVideoFormat(size_t track, VideoFormat& out) const;
  bool GetAudioFormat(size_t track, AudioFormat& out) const;

  // Copies the payload of the first extension atom of that type; false when
  // the track does not exist, there is none, or it is larger than size.
  bool FindExtensionAtom(size_t track, uint32_t type, uint64_t& size, void* destination);

  // Small reads through the block cache; returns the bytes copied.
  size_t ReadAt(uint64_t offset, void* destination, size_t size);

  QTMetadataItemIterator BeginMetadataItems() { return QTMetadataItemIterator(&cache_, metadata_); }

  // ---- samples ----
  SampleLookup LookupSample(size_t track, uint64_t mediaTime, uint32_t maxCount, const SampleReadRequest& read = {});
  // The sample LookupSample finds at the media time (as its sampleIndex), and
  // the edit it lies in, without locating or reading anything.
  SamplePlace PlaceOfLookup(size_t track, uint64_t mediaTime);
  // Reads (with a destination) or locates at most count samples from
  // firstSample (counted from 1), never past the end of its chunk.
  SampleRange ReadSampleData(size_t track, uint64_t firstSample, uint64_t count, void* destination,
                             size_t destinationSize);
  // The samples from the track's first that its tables locate inside the
  // file, at most `limit`: no more than its time-to-sample and sample-size
  // tables count, and none from the first chunk that runs past the end of the
  // file, lies beyond the chunk table or has another sample description on.
  // Walks the chunks, so it costs one chunk-table read per chunk.
  uint64_t LocatedSampleCount(size_t track, uint64_t limit);
  // Reads the samples with the read widened to whole sectors.
  AlignedSampleRange ReadSamplesAligned(size_t track, uint64_t firstSample, uint64_t count, void* destination,
                                        size_t destinationSize);
  // Reads the segments in order from offset, stopping after a short read;
  // returns the bytes read.
  size_t ReadSegments(std::span<const iovec> segments, uint64_t offset) const;

 private:
  QTTrack& MutableTrack(size_t track);
  void WalkFile();
  void ParseMovie(const AtomHeader& moov);
  void ParseMovieHeader(const AtomHeader& mvhd);
  void ParseMetadata(const AtomHeader& meta);
  void ParseTrack(const AtomHeader& trak);
  void ParseTrackChildren(QTTrack& track, const AtomHeader& trak);
  void ParseTrackHeader(QTTrack& track, const AtomHeader& tkhd);
  void ParseMedia(QTTrack& track, const AtomHeader& mdia);
  void ParseSampleTable(QTTrack& track, const AtomHeader& stbl);
  void ParseSampleDescription(QTTrack& track, const AtomHeader& stsd);
  TableLocation ReadTableHeader(const AtomHeader& atom, size_t entrySize, uint32_t* versionAndFlags = nullptr);
  bool KeepTrack(QTTrack& track) const;

  // Where a lookup at a media time reads: past the edits, in an empty edit,
  // or at a media time (at most the track's duration) of an edit.
  struct LookupTarget {
    enum class Kind : uint8_t { Media, EmptyEdit, PastTheEdits };
    Kind kind = Kind::Media;
    bool edited = false;
    uint64_t edit = 0;                 // as in SamplePlace
    uint64_t time = 0;                 // media units (Media)
    uint64_t segmentStartInMedia = 0;  // the edit's movie start, in media units
    uint64_t segmentLength = 0;        // media units
    uint64_t segmentMediaStart = 0;    // media time where the edit's media begins
    uint64_t segmentMediaEnd = ~uint64_t{0};
  };
  LookupTarget TargetOf(QTTrack& track, uint64_t mediaTime);

  uint64_t ByteSizeOf(QTTrack& track, uint64_t firstSample, uint64_t count);
  uint64_t FindSample(QTTrack& track, uint64_t mediaTime);
  uint64_t PresentationTimeOf(QTTrack& track, uint64_t sample);
  uint64_t FindSampleInPresentationOrder(QTTrack& track, uint64_t mediaTime);
  uint64_t EndSample(QTTrack& track, uint64_t endTime);

  kestrix::platform::File file_;
  uint64_t fileSize_ = 0;
  uint64_t sectorSize_ = 0;
  QTMovieReaderBuffer cache_;
  MovieHeader movieHeader_;
  bool seenMovieHeader_ = false;
  std::vector<QTTrack> tracks_;
  uint64_t moovPosition_ = 0;
  MetadataAnchors metadata_;
};

}  // namespace HVNQTMovie
