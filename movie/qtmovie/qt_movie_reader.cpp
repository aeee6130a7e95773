/*
 * Opens a movie file, finds its "moov" atom and turns the atoms below it into a movie header,
 * metadata anchors and a list of tracks. The walk descends from file to movie, track, media and
 * sample table; the tables are not loaded but attached to the shared block cache with their place
 * and entry count. A malformed track is dropped on its own, while a bad movie header or bad
 * metadata fails the whole Open. The cache holds a pointer to file_ and the tables are given one
 * to cache_, so a reader must stay at its address once opened.
 */
#include "movie/qtmovie/qt_movie_reader.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "movie/qtmovie/qt_atom_reader.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {
namespace {

using namespace atom;
constexpr uint32_t kSgpd = FourCC("sgpd");
constexpr uint32_t kSbgp = FourCC("sbgp");
constexpr uint32_t kRoll = FourCC("roll");

// Handler types outside this list become Unknown, and KeepTrack drops such tracks.
QTTrackType TrackTypeOfHandler(uint32_t subtype) {
  switch (subtype) {
    case FourCC("vide"): return QTTrackType::Video;
    case FourCC("soun"): return QTTrackType::Audio;
    case FourCC("tmcd"): return QTTrackType::Timecode;
    case FourCC("meta"): return QTTrackType::TimedMetadata;
    default: return QTTrackType::Unknown;
  }
}

// The first word of these atoms holds an 8-bit version above 24 bits of flags: 0x01000000 gives
// version 1.
uint32_t VersionOf(uint32_t versionAndFlags) { return versionAndFlags >> 24; }

}  // namespace

QTMovieReader::~QTMovieReader() = default;

void QTMovieReader::Open(const std::string& path, bool /*unbuffered*/) {
  if (file_.IsOpen()) throw std::logic_error("QTMovieReader: already open");
  file_ = kestrix::platform::File::OpenRead(path);
  WalkFile();
}

void QTMovieReader::Open(const kestrix::platform::Folder& folder, const std::string& name) {
  if (file_.IsOpen()) throw std::logic_error("QTMovieReader: already open");
  file_ = folder.OpenRead(name);
  WalkFile();
}

// Asks the file once and keeps the answer; 0 stands for not asked yet. WalkFile needs it as the
// block size of the cache.
uint64_t QTMovieReader::GetSectorSize() {
  if (sectorSize_ == 0) {
    if (!file_.IsOpen()) throw std::system_error(EBADF, std::generic_category(), "QTMovieReader: no file");
    sectorSize_ = file_.SectorSize();
  }
  return sectorSize_;
}

// The index counts the tracks that were kept, so it can differ from the position of the "trak"
// atom in the file.
const QTTrack& QTMovieReader::Track(size_t track) const {
  if (track >= tracks_.size()) throw std::out_of_range(ReaderMessage::kTrackIndex);
  return tracks_[track];
}

QTTrack& QTMovieReader::MutableTrack(size_t track) {
  if (track >= tracks_.size()) throw std::out_of_range(ReaderMessage::kTrackIndex);
  return tracks_[track];
}

// The count comes from the time-to-sample table and not from "stsz".
uint32_t QTMovieReader::GetSampleCount(size_t track) const {
  return static_cast<uint32_t>(Track(track).timeToSample.TotalSamples());
}

uint32_t QTMovieReader::GetLargestSampleSize(size_t track) { return MutableTrack(track).sampleSizes.Largest(); }

// An index out of range gives false here, where Track throws. On false, out is left untouched.
bool QTMovieReader::GetVideoFormat(size_t track, VideoFormat& out) const {
  if (track >= tracks_.size() || tracks_[track].type != QTTrackType::Video || !tracks_[track].video) return false;
  const VideoSampleDescription& video = *tracks_[track].video;
  out.format = video.format;
  out.height = video.height;
  out.width = video.width;
  return true;
}

bool QTMovieReader::GetAudioFormat(size_t track, AudioFormat& out) const {
  if (track >= tracks_.size() || tracks_[track].type != QTTrackType::Audio || !tracks_[track].audio) return false;
  const AudioSampleDescription& audio = *tracks_[track].audio;
  out.channelCount = audio.channelCount;
  out.sampleRate = audio.sampleRate;
  out.bitsPerSample = audio.bitsPerSample;
  out.littleEndian = audio.littleEndian;
  out.format = audio.format;
  out.frameBytes = audio.frameBytes;
  return true;
}

// On entry size is the room at destination, on success it becomes the payload size. A missing atom
// and one too large for the room both give false and leave size as it was. An atom with an empty
// payload is found even with a null destination.
bool QTMovieReader::FindExtensionAtom(size_t track, uint32_t type, uint64_t& size, void* destination) {
  if (track >= tracks_.size()) return false;
  const ExtensionArea& area = tracks_[track].extension;
  const AtomHeader atom = FindChildAtom(cache_, area.position, area.position + area.length, type);
  if (!atom.Present() || atom.PayloadSize() > size) return false;
  if (atom.PayloadSize() != 0) {
    if (destination == nullptr) throw std::invalid_argument(ReaderMessage::kCacheNoDestination);
    ReadAtomData(cache_, atom, 0, destination, static_cast<size_t>(atom.PayloadSize()));
  }
  size = atom.PayloadSize();
  return true;
}

size_t QTMovieReader::ReadAt(uint64_t offset, void* destination, size_t size) {
  return cache_.ReadAt(offset, destination, size);
}

// ---- the walk ----

void QTMovieReader::WalkFile() {
  fileSize_ = file_.Size();
  // Blocks are one sector long. The size must be known before the cache can serve the first atom
  // header.
  cache_.SetUp(&file_, static_cast<uint32_t>(GetSectorSize()));
  // Skips from one file-level atom to the next and stops at the first "moov"; anything behind it
  // is not looked at. A file without one ends the loop quietly and leaves the track list empty.
  for (uint64_t position = 0; position < fileSize_;) {
    const AtomHeader atom = ReadFileLevelAtomHeader(cache_, position, fileSize_);
    if (!atom.Present()) return;
    if (atom.type == kMoov) {
      moovPosition_ = atom.position;
      ParseMovie(atom);
      return;
    }
    position = atom.end;
  }
}

// Collects the children in whatever order they come. Tracks may precede "mvhd", so checks that
// need the movie time scale wait until the loop is done.
void QTMovieReader::ParseMovie(const AtomHeader& moov) {
  bool seenMeta = false;
  ForEachChildAtom(cache_, moov.payload, moov.end, [&](const AtomHeader& child) {
    if (child.type == kMvhd) {
      // A second movie header fails the open, whereas a second "meta" is passed over and the first
      // one counts.
      if (seenMovieHeader_) throw std::invalid_argument(ReaderMessage::kSecondMvhd);
      ParseMovieHeader(child);
      seenMovieHeader_ = true;
    } else if (child.type == kTrak) {
      ParseTrack(child);
    } else if (child.type == kMeta && !seenMeta) {
      seenMeta = true;
      ParseMetadata(child);
    }
    return true;
  });
  if (!seenMovieHeader_) throw std::invalid_argument(ReaderMessage::kNoMvhd);
  // Edit lists are in movie units: without a movie time scale they cannot be
  // placed. A video track is shown through its edit list, so one that has an
  // edit list cannot be read; audio, motion data and timecode are read by
  // sample number, so their tracks stay, without their edit lists.
  if (movieHeader_.timeScale == 0) {
    std::erase_if(tracks_, [](const QTTrack& track) {
      return track.type == QTTrackType::Video && track.editList.Present();
    });
    // An empty cursor takes the place of the attached one, so later code sees these tracks as
    // having no edit list.
    for (QTTrack& track : tracks_) track.editList = EditListCursor{};
  }
}

// Reads the version first, because it decides the length: 100 bytes for version 0 and 112 for
// version 1, whose two dates and duration are 8 bytes wide instead of 4.
void QTMovieReader::ParseMovieHeader(const AtomHeader& mvhd) {
  uint8_t b[112];
  try {
    ReadAtomData(cache_, mvhd, 0, b, 4);
    const uint32_t version = VersionOf(LoadU32BE(b));
    if (version > 1) throw std::invalid_argument(ReaderMessage::kAtomVersion);
    ReadAtomData(cache_, mvhd, 0, b, version == 1 ? 112 : 100);
  } catch (const std::invalid_argument& failure) {
    // Any other failure becomes the general message for this atom. The version error is told apart
    // by its text, so kAtomVersion must differ from the other messages these reads can raise.
    if (std::string(failure.what()) == ReaderMessage::kAtomVersion) throw;
    throw std::invalid_argument(ReaderMessage::kMvhdRead);
  }
  MovieHeader& h = movieHeader_;
  h.versionAndFlags = LoadU32BE(b);
  // From here on both versions share one layout of 80 bytes, starting at 20 or at 32, which ends
  // exactly at 100 or 112.
  const uint8_t* rest;
  if (VersionOf(h.versionAndFlags) == 1) {
    h.creationTime = LoadU64BE(b + 4);
    h.modificationTime = LoadU64BE(b + 12);
    h.timeScale = LoadU32BE(b + 20);
    h.duration = LoadU64BE(b + 24);
    rest = b + 32;
  } else {
    h.creationTime = LoadU32BE(b + 4);
    h.modificationTime = LoadU32BE(b + 8);
    h.timeScale = LoadU32BE(b + 12);
    h.duration = LoadU32BE(b + 16);
    rest = b + 20;
  }
  h.preferredRate = LoadU32BE(rest);
  h.preferredVolume = LoadU16BE(rest + 4);
  // Copies 10 bytes, so reserved must have at least that many elements.
  std::copy(rest + 6, rest + 16, h.reserved.begin());
  for (size_t i = 0; i < 9; ++i) h.matrix[i] = LoadU32BE(rest + 16 + 4 * i);
  h.previewTime = LoadU32BE(rest + 52);
  h.previewDuration = LoadU32BE(rest + 56);
  h.posterTime = LoadU32BE(rest + 60);
  h.selectionTime = LoadU32BE(rest + 64);
  h.selectionDuration = LoadU32BE(rest + 68);
  h.currentTime = LoadU32BE(rest + 72);
  h.nextTrackId = LoadU32BE(rest + 76);
}

// Gathers the anchors in a local and stores them once both children are found, so metadata_ is not
// left half filled. The items themselves are not checked here; QTMetadataItemIterator does that
// when it walks them.
void QTMovieReader::ParseMetadata(const AtomHeader& meta) {
  MetadataAnchors anchors;
  bool seenKeys = false;
  bool seenIlst = false;
  ForEachChildAtom(cache_, meta.payload, meta.end, [&](const AtomHeader& child) {
    if (child.type == kKeys && !seenKeys) {
      uint8_t b[8];
      ReadAtomData(cache_, child, 0, b, sizeof b);
      // The payload starts with a word of version and flags and then the entry count, so the first
      // key lies 8 bytes in. The subtraction in the count check relies on the read above refusing
      // a shorter payload.
      anchors.firstKey = child.payload + 8;
      anchors.keysEnd = child.end;
      anchors.keyCount = LoadU32BE(b + 4);
      // Every key entry has at least its 8-byte header.
      if (anchors.keyCount > (anchors.keysEnd - anchors.firstKey) / 8) {
        throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
      }
      seenKeys = true;
    } else if (child.type == kIlst && !seenIlst) {
      anchors.firstItem = child.payload;
      anchors.ilstEnd = child.end;
      seenIlst = true;
    }
    return true;
  });
  if (!seenKeys) throw std::invalid_argument(ReaderMessage::kMissingKeys);
  if (!seenIlst) throw std::invalid_argument(ReaderMessage::kMissingIlst);
  anchors.metaEnd = meta.end;
  anchors.present = true;
  metadata_ = anchors;
}

// ---- tracks ----

void QTMovieReader::ParseTrack(const AtomHeader& trak) {
  QTTrack track;
  try {
    ParseTrackChildren(track, trak);
  } catch (const std::invalid_argument&) {
    return;  // a malformed track is left out; the others stay readable
  }
  if (KeepTrack(track)) tracks_.push_back(std::move(track));
}

// Decides whether the walk found enough to read the track, and fills in what its description needs
// from other atoms. It runs after the whole "trak" was walked because those atoms have no fixed
// order.
bool QTMovieReader::KeepTrack(QTTrack& track) const {
  if (track.type == QTTrackType::Unknown) return false;
  if (!track.seenTkhd || !track.seenMdhd || !track.seenStts || !track.seenStsz || !track.seenChunkOffsets) {
    return false;
  }
  switch (track.type) {
    case QTTrackType::Video:
      if (!track.video) return false;
      // The time scale comes from "mdhd" and the description from "stsd", so neither parser can
      // count on having the other's value.
      track.video->mediaTimeScale = track.mediaTimeScale;
      break;
    case QTTrackType::Audio:
      if (!track.audio) return false;
      track.audio->mediaTimeScale = track.mediaTimeScale;
      break;
    case QTTrackType::Timecode:
      if (!track.timecode) return false;
      track.timecode->mediaTimeScale = track.mediaTimeScale;
      track.timecode->trackWidth = track.tkhdWidth;
      break;
    // Timed metadata tracks end up here and are kept even if no key list was read.
    default:
      break;
  }
  return true;
}

void QTMovieReader::ParseTrackChildren(QTTrack& track, const AtomHeader& trak) {
  ForEachChildAtom(cache_, trak.payload, trak.end, [&](const AtomHeader& child) {
    if (child.type == kTkhd) {
      ParseTrackHeader(track, child);
    } else if (child.type == kEdts) {
      const AtomHeader elst = FindChildAtom(cache_, child.payload, child.end, kElst);
      // Each edit list entry is taken as 12 bytes: three 32-bit fields.
      if (elst.Present()) track.editList.Attach(&cache_, ReadTableHeader(elst, 12));
    } else if (child.type == kTref) {
      // The bytes are not used; the read serves as a length check, so a reference atom it cannot
      // fill 12 bytes from makes the track drop out.
      uint8_t ignored[12];
      ReadAtomData(cache_, child, 0, ignored, sizeof ignored);
    } else if (child.type == kMdia) {
      ParseMedia(track, child);
    }
    return true;
  });
}

// Version 1 widens the two dates and the duration by 4 bytes each. That moves the duration from 20
// to 28, behind both dates, and the width from 76 to 88, behind all three.
void QTMovieReader::ParseTrackHeader(QTTrack& track, const AtomHeader& tkhd) {
  uint8_t b[96];
  ReadAtomData(cache_, tkhd, 0, b, 4);
  const uint32_t version = VersionOf(LoadU32BE(b));
  if (version == 0) {
    ReadAtomData(cache_, tkhd, 0, b, 84);
    track.trackDuration = LoadU32BE(b + 20);
    // The width is a 16.16 fixed-point number and the fraction is dropped: 0x07800000 gives 1920.
    track.tkhdWidth = LoadU32BE(b + 76) >> 16;
  } else if (version == 1) {
    ReadAtomData(cache_, tkhd, 0, b, 96);
    track.trackDuration = LoadU64BE(b + 28);
    track.tkhdWidth = LoadU32BE(b + 88) >> 16;
  } else {
    throw std::invalid_argument(ReaderMessage::kAtomVersion);
  }
  track.seenTkhd = true;
}

// Takes the time scale from "mdhd", the track type from "hdlr" and the tables from "minf".
// ParseSampleDescription chooses its reader by track type, so "hdlr" has to come before "minf";
// afterwards it sets the type too late.
void QTMovieReader::ParseMedia(QTTrack& track, const AtomHeader& mdia) {
  ForEachChildAtom(cache_, mdia.payload, mdia.end, [&](const AtomHeader& child) {
    if (child.type == kMdhd) {
      uint8_t b[32];
      ReadAtomData(cache_, child, 0, b, 4);
      const uint32_t version = VersionOf(LoadU32BE(b));
      if (version == 0) {
        ReadAtomData(cache_, child, 0, b, 24);
        track.mediaTimeScale = LoadU32BE(b + 12);
      } else if (version == 1) {
        ReadAtomData(cache_, child, 0, b, 32);
        track.mediaTimeScale = LoadU32BE(b + 20);
      } else {
        throw std::invalid_argument(ReaderMessage::kAtomVersion);
      }
      // Media times are counted in this unit, so zero gives them no meaning; the exception makes
      // ParseTrack leave the track out.
      if (track.mediaTimeScale == 0) throw std::invalid_argument(ReaderMessage::kTimeScale);
      track.seenMdhd = true;
    } else if (child.type == kHdlr) {
      uint8_t b[24];
      ReadAtomData(cache_, child, 0, b, sizeof b);
      // The subtype follows the version word and the component type, hence offset 8.
      track.type = TrackTypeOfHandler(LoadU32BE(b + 8));
    } else if (child.type == kMinf) {
      const AtomHeader stbl = FindChildAtom(cache_, child.payload, child.end, kStbl);
      if (stbl.Present()) ParseSampleTable(track, stbl);
    }
    return true;
  });
}

// Reads the 8 bytes that open a table atom, a version word and an entry count, and returns where
// the entries start. The version word is handed out only on request.
TableLocation QTMovieReader::ReadTableHeader(const AtomHeader& atom, size_t entrySize, uint32_t* versionAndFlags) {
  uint8_t b[8];
  ReadAtomData(cache_, atom, 0, b, sizeof b);
  if (versionAndFlags != nullptr) *versionAndFlags = LoadU32BE(b);
  TableLocation location{atom.payload + 8, LoadU32BE(b + 4)};
  // The entries must fit in the payload they claim.
  if (uint64_t{location.entryCount} * entrySize > atom.PayloadSize() - 8) {
    throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
  }
  return location;
}

// Attaches each table to the track's cursor for it. Entries are read later through the cache, so
// the checks here cover the sizes of the tables and not their contents.
void QTMovieReader::ParseSampleTable(QTTrack& track, const AtomHeader& stbl) {
  ForEachChildAtom(cache_, stbl.payload, stbl.end, [&](const AtomHeader& child) {
    switch (child.type) {
      case kStsd:
        ParseSampleDescription(track, child);
        break;
      // This header has 12 bytes, with a constant size ahead of the count, so ReadTableHeader does
      // not suit it.
      case kStsz: {
        uint8_t b[12];
        ReadAtomData(cache_, child, 0, b, sizeof b);
        const uint32_t constantSize = LoadU32BE(b + 4);
        const uint32_t count = LoadU32BE(b + 8);
        // With a constant size no table follows and the count stands alone; otherwise each sample
        // needs 4 bytes.
        if (constantSize == 0 && uint64_t{count} * 4 > child.PayloadSize() - 12) {
          throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
        }
        track.sampleSizes.Attach(&cache_, constantSize, count, child.payload + 12);
        track.seenStsz = true;
        break;
      }
      case kStts:
        track.timeToSample.Attach(&cache_, ReadTableHeader(child, 8));
        track.seenStts = true;
        break;
      case kStsc:
        track.sampleToChunk.Attach(&cache_, ReadTableHeader(child, 12));
        break;
      case kCtts: {
        uint32_t versionAndFlags = 0;
        const TableLocation location = ReadTableHeader(child, 8, &versionAndFlags);
        // Version 1 stores signed offsets, version 0 unsigned ones, and the flag tells the cursor
        // which to expect.
        track.compositionOffsets.Attach(&cache_, location, VersionOf(versionAndFlags) == 1);
        break;
      }
      case kStss:
        track.syncSamples.Attach(&cache_, ReadTableHeader(child, 4));
        break;
      case kStco:
      case kCo64: {
        // Both atoms fill the same cursor and differ in the width of an entry, 4 bytes or 8.
        const bool sixtyFourBit = child.type == kCo64;
        track.chunkOffsets.Attach(&cache_, ReadTableHeader(child, sixtyFourBit ? 8 : 4), sixtyFourBit);
        track.seenChunkOffsets = true;
        break;
      }
      case kSgpd: {
        uint8_t b[16];
        ReadAtomData(cache_, child, 0, b, sizeof b);
        // Set only for the exact shape of a "roll" grouping with a description length of 2 and a
        // single description; other groupings are passed over without an error.
        if (LoadU32BE(b + 4) == kRoll && LoadU32BE(b + 8) == 2 && LoadU32BE(b + 12) == 1) track.rollGroupDescribed = 1;
        break;
      }
      case kSbgp: {
        uint8_t b[12];
        ReadAtomData(cache_, child, 0, b, sizeof b);
        // The matching half: "roll" samples mapped by exactly one run. The two flags are kept
        // apart because either atom can occur without the other.
        if (LoadU32BE(b + 4) == kRoll && LoadU32BE(b + 8) == 1) track.rollGroupMapped = 1;
        break;
      }
      default:
        break;
    }
    return true;
  });
}

// Accepts exactly one sample entry and hands it to the reader for the track's type. Descriptions
// are held by pointer, so a null one tells KeepTrack that none was read.
void QTMovieReader::ParseSampleDescription(QTTrack& track, const AtomHeader& stsd) {
  uint8_t b[8];
  ReadAtomData(cache_, stsd, 0, b, sizeof b);
  if (LoadU32BE(b + 4) != 1) throw std::invalid_argument(ReaderMessage::kOneSampleEntry);
  // A copy of the atom whose payload starts behind the version word and entry count, while its end
  // stays the same, so the entry readers see just the entry.
  AtomHeader region = stsd;
  region.payload = stsd.payload + 8;
  switch (track.type) {
    case QTTrackType::Video:
      // The reader also receives track.extension, the area FindExtensionAtom searches later.
      // Timecode entries do not pass one.
      track.video = std::make_unique<VideoSampleDescription>(ReadVideoSampleEntry(cache_, region, track.extension));
      break;
    case QTTrackType::Audio:
      track.audio = std::make_unique<AudioSampleDescription>(ReadAudioSampleEntry(cache_, region, track.extension));
      track.audioFormat = track.audio->format;
      break;
    case QTTrackType::Timecode:
      track.timecode = std::make_unique<TimecodeSampleDescription>(ReadTimecodeSampleEntry(cache_, region));
      break;
    case QTTrackType::TimedMetadata: {
      auto keys = std::make_unique<TimedMetadataKeyList>();
      // The key list is kept only if the reader reports success; otherwise the pointer stays as it
      // was and the track can still be kept.
      if (ReadTimedMetadataEntry(cache_, region, *keys, track.extension)) track.timedMetadata = std::move(keys);
      break;
    }
    default:
      break;
  }
}

}  // namespace HVNQTMovie
