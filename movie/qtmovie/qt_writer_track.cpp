/*
 * Builds one track of a movie being written and keeps its books as samples arrive. The constructor
 * creates the track's atoms with placeholder durations and attaches generators for the sample
 * tables. AddSample and AddSamples then append small records and update counters, edits and chunk
 * state, all of which those generators read later. Finalise settles the durations and patches them
 * into the atoms, so it has to run after the last sample and before the header is written. Media
 * times count from the first sample; edits and the track header use the movie's time scale.
 */
#include "movie/qtmovie/qt_writer_track.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/qt_sample_table_generators.h"

namespace HVNQTMovie {
namespace {

using Atom = QTAtomTree::Atom;

// The length goes into a single byte, so `text` may have at most 255 bytes.
std::vector<uint8_t> CountedString(std::string_view text) {
  std::vector<uint8_t> out(1 + text.size());
  out[0] = uint8_t(text.size());
  std::memcpy(out.data() + 1, text.data(), text.size());
  return out;
}

std::vector<uint8_t> HandlerPayload(uint32_t component_type, const MediaHandlerInfo& handler) {
  std::vector<uint8_t> payload(kHandlerFixedPayloadSize, 0);
  StoreU32BE(payload.data() + 4, component_type);
  StoreU32BE(payload.data() + 8, handler.subtype);
  StoreU32BE(payload.data() + 12, atom::kAppl);
  StoreU32BE(payload.data() + 16, handler.component_flags);
  StoreU32BE(payload.data() + 20, handler.component_flags_mask);
  auto name = CountedString(handler.name);
  payload.insert(payload.end(), name.begin(), name.end());
  return payload;
}

const MediaHandlerInfo& HandlerFor(TrackKind kind) {
  switch (kind) {
    case TrackKind::Video: return kVideoHandler;
    case TrackKind::Sound: return kSoundHandler;
    case TrackKind::Timecode: return kTimecodeHandler;
    case TrackKind::TimedMetadata: return kTimedMetadataHandler;
    case TrackKind::ClosedCaption: return kClosedCaptionHandler;
  }
  throw std::invalid_argument("Unknown track kind");
}

void StoreMatrix(uint8_t* dst) {
  for (size_t i = 0; i < kIdentityMatrix.size(); ++i) StoreU32BE(dst + 4 * i, kIdentityMatrix[i]);
}

// Refuses a value instead of cutting it, since a shortened size or duration would still look valid
// in the file.
uint32_t RequireU32(uint64_t value, const char* what) {
  if (value > std::numeric_limits<uint32_t>::max()) throw std::invalid_argument(std::string(what) + " does not fit its field");
  return uint32_t(value);
}

}  // namespace

// Composition offsets are kept for video only, whatever the description asks for. The chunk limit
// is capped at the largest int64_t because the replay in the table generators counts the remaining
// room in a signed variable.
QTWriterTrack::QTWriterTrack(MovieWriterTrackInterface& writer, const QTTrackDescription& description,
                             uint64_t max_chunk_bytes, TrackDelegate* delegate, uint32_t track_id,
                             Atom* insert_before, uint32_t creation_time, uint32_t open_flags)
    : writer_(writer),
      tree_(writer.GetHeaderTree()),
      delegate_(delegate),
      track_id_(track_id),
      kind_(description.kind),
      media_time_scale_(description.time_scale),
      composition_offsets_(description.kind == TrackKind::Video && description.composition_offsets),
      sound_version_(description.sound_version),
      max_chunk_bytes_(std::min<uint64_t>(max_chunk_bytes, uint64_t(std::numeric_limits<int64_t>::max()))),
      records_(writer.GetHeaderAllocator()),
      composition_(writer.GetHeaderAllocator()),
      time_to_sample_(writer.GetHeaderAllocator()) {
  // The time scale is a divisor in ToMovieUnits. This check and the lookup of the kind run before
  // the first atom is created, so a refusal here leaves the tree unchanged.
  if (media_time_scale_ == 0) throw std::invalid_argument("Track time scale cannot be 0");
  HandlerFor(kind_);

  trak_ = tree_.CreateAtom(tree_.Root(), insert_before, atom::kTrak, nullptr, 0);

  uint8_t tkhd[kTkhdPayloadSize] = {};
  StoreU32BE(tkhd, tkhd::kFlagsEnabledInMoviePreviewPoster);
  StoreU32BE(tkhd + tkhd::kCreationTime, creation_time);
  StoreU32BE(tkhd + tkhd::kModificationTime, creation_time);
  StoreU32BE(tkhd + tkhd::kTrackId, track_id);
  StoreU16BE(tkhd + tkhd::kVolume, kind_ == TrackKind::Sound ? kFixed8_8One : 0);
  StoreMatrix(tkhd + tkhd::kMatrix);
  if (kind_ == TrackKind::Video) {
    StoreU32BE(tkhd + tkhd::kWidth, description.width << 16);
    StoreU32BE(tkhd + tkhd::kHeight, description.height << 16);
  } else if (kind_ == TrackKind::Timecode) {
    // InitTimecode does not bound the width, so the 16.16 value is formed in 64 bits and checked.
    // InitVideo has already limited the video sizes to 16 bits.
    StoreU32BE(tkhd + tkhd::kWidth, RequireU32(uint64_t(description.width) << 16, "Timecode track width"));
    StoreU32BE(tkhd + tkhd::kHeight, uint32_t(timecode_entry::kTrackHeight) << 16);
  }
  tkhd_ = tree_.CreateAtom(trak_, nullptr, atom::kTkhd, tkhd, sizeof(tkhd));

  Atom* edts = tree_.CreateAtom(trak_, nullptr, atom::kEdts, nullptr, 0);
  // The 8 zero bytes are version, flags and an entry count of 0; AddEdit appends entries and
  // updates the count.
  elst_ = tree_.CreateAtom(edts, nullptr, atom::kElst, nullptr, 8);

  // Track references; a timecode or caption track also becomes the target of
  // the tracks that exist already.
  auto& tracks = writer_.GetTracks();
  // Links work in either order of creation: a new video or sound track refers to a timecode track
  // that is already there, and a new timecode track adds itself to those that came before it.
  // Captions do the same with video tracks only.
  if (kind_ == TrackKind::Video || kind_ == TrackKind::Sound) {
    if (writer_.GetTimecodeTrackId() != kNoTrackId) AddTrackReference(atom::kTmcd, writer_.GetTimecodeTrackId());
  }
  if (kind_ == TrackKind::Video && writer_.GetCaptionTrackId() != kNoTrackId) {
    AddTrackReference(atom::kClcp, writer_.GetCaptionTrackId());
  }
  if (kind_ == TrackKind::Timecode) {
    writer_.SetTimecodeTrackId(track_id);
    for (auto& track : tracks) {
      if (track->Kind() == TrackKind::Video || track->Kind() == TrackKind::Sound) {
        track->AddTrackReference(atom::kTmcd, track_id);
      }
    }
  }
  if (kind_ == TrackKind::ClosedCaption) {
    writer_.SetCaptionTrackId(track_id);
    for (auto& track : tracks) {
      if (track->Kind() == TrackKind::Video) track->AddTrackReference(atom::kClcp, track_id);
    }
  }

  // Runs after the references are added, so that the media atom is created behind them.
  BuildMediaAtoms(description, creation_time, open_flags);
}

QTWriterTrack::~QTWriterTrack() = default;

// Appends one 12-byte entry of size, type and track id. Another track's constructor may call this
// long after this track was built.
void QTWriterTrack::AddTrackReference(uint32_t type, uint32_t referenced_track_id) {
  uint8_t entry[kTrefEntrySize];
  StoreU32BE(entry, kTrefEntrySize);
  StoreU32BE(entry + 4, type);
  StoreU32BE(entry + 8, referenced_track_id);
  if (tref_) {
    tree_.AppendData(tref_, entry, sizeof(entry));
  } else {
    // In a finished track mdia_ places the reference atom ahead of the media.
    tref_ = tree_.CreateAtom(trak_, mdia_, atom::kTref, entry, sizeof(entry));
  }
}

// Creates the media atoms in file order and keeps pointers to those that are changed later. The
// duration in the media header stays 0 until Finalise.
void QTWriterTrack::BuildMediaAtoms(const QTTrackDescription& description, uint32_t creation_time,
                                    uint32_t open_flags) {
  mdia_ = tree_.CreateAtom(trak_, nullptr, atom::kMdia, nullptr, 0);
  uint8_t mdhd[kMdhdPayloadSize] = {};
  StoreU32BE(mdhd + mdhd::kCreationTime, creation_time);
  StoreU32BE(mdhd + mdhd::kModificationTime, creation_time);
  StoreU32BE(mdhd + mdhd::kTimeScale, media_time_scale_);
  mdhd_ = tree_.CreateAtom(mdia_, nullptr, atom::kMdhd, mdhd, sizeof(mdhd));
  auto media_handler = HandlerPayload(atom::kMhlr, HandlerFor(kind_));
  tree_.CreateAtom(mdia_, nullptr, atom::kHdlr, media_handler.data(), media_handler.size());

  Atom* minf = tree_.CreateAtom(mdia_, nullptr, atom::kMinf, nullptr, 0);
  // Holds the same mode and colour words as the video header; the timecode and timed metadata
  // cases use it.
  uint8_t gmin[kGminPayloadSize] = {};
  StoreU16BE(gmin + 4, 0x40);
  StoreU16BE(gmin + 6, 0x8000);
  StoreU16BE(gmin + 8, 0x8000);
  StoreU16BE(gmin + 10, 0x8000);
  switch (kind_) {
    case TrackKind::Video: {
      uint8_t vmhd[12] = {};
      StoreU32BE(vmhd, 1);
      StoreU16BE(vmhd + 4, 0x40);
      StoreU16BE(vmhd + 6, 0x8000);
      StoreU16BE(vmhd + 8, 0x8000);
      StoreU16BE(vmhd + 10, 0x8000);
      tree_.CreateAtom(minf, nullptr, atom::kVmhd, vmhd, sizeof(vmhd));
      break;
    }
    case TrackKind::Sound:
      tree_.CreateAtom(minf, nullptr, atom::kSmhd, nullptr, 8);
      break;
    case TrackKind::Timecode: {
      Atom* gmhd = tree_.CreateAtom(minf, nullptr, atom::kGmhd, nullptr, 0);
      tree_.CreateAtom(gmhd, nullptr, atom::kGmin, gmin, sizeof(gmin));
      Atom* tmcd = tree_.CreateAtom(gmhd, nullptr, atom::kTmcd, nullptr, 0);
      std::vector<uint8_t> tcmi(24, 0);
      StoreU16BE(tcmi.data() + 8, 12);  // text size
      StoreU16BE(tcmi.data() + 18, 0xFFFF);
      StoreU16BE(tcmi.data() + 20, 0xFFFF);
      StoreU16BE(tcmi.data() + 22, 0xFFFF);
      auto font = CountedString(kTimecodeFontName);
      tcmi.insert(tcmi.end(), font.begin(), font.end());
      tree_.CreateAtom(tmcd, nullptr, atom::kTcmi, tcmi.data(), tcmi.size());
      break;
    }
    case TrackKind::TimedMetadata: {
      Atom* gmhd = tree_.CreateAtom(minf, nullptr, atom::kGmhd, nullptr, 0);
      tree_.CreateAtom(gmhd, nullptr, atom::kGmin, gmin, sizeof(gmin));
      break;
    }
    case TrackKind::ClosedCaption:
      break;
  }

  auto data_handler = HandlerPayload(atom::kDhlr, kAliasDataHandler);
  tree_.CreateAtom(minf, nullptr, atom::kHdlr, data_handler.data(), data_handler.size());
  Atom* dinf = tree_.CreateAtom(minf, nullptr, atom::kDinf, nullptr, 0);
  // Version and flags, a count of 1, then one 12-byte entry without a path. This is the entry that
  // data reference index 1 in the sample entries selects.
  uint8_t dref[20] = {};
  StoreU32BE(dref + 4, 1);
  StoreU32BE(dref + 8, 12);
  StoreU32BE(dref + 12, (open_flags & kOpenIsoBrand) ? atom::kUrl : atom::kAlis);
  StoreU32BE(dref + 16, 1);  // the data is in this file
  tree_.CreateAtom(dinf, nullptr, atom::kDref, dref, sizeof(dref));

  stbl_ = tree_.CreateAtom(minf, nullptr, atom::kStbl, nullptr, 0);
  BuildSampleDescription(description);
  // The atom gets a plain pointer while generators_ owns the object. Moving the unique_ptr into
  // the vector does not move the generator, so the pointer stays valid for as long as the track
  // lives.
  auto add_generator = [&](uint32_t type, std::unique_ptr<QTAtomDataGenerator> generator) {
    Atom* a = tree_.CreateAtom(stbl_, nullptr, type, nullptr, 0, generator.get());
    generators_.push_back(std::move(generator));
    return a;
  };
  add_generator(atom::kStts, std::make_unique<TimeToSampleGenerator>(*this));
  add_generator(atom::kStsc, std::make_unique<SampleToChunkGenerator>(*this));
  add_generator(atom::kStsz, std::make_unique<SampleSizeGenerator>(*this));
  add_generator(atom::kCo64, std::make_unique<ChunkOffsetGenerator>(*this));
  if (composition_offsets_) {
    ctts_ = add_generator(atom::kCtts, std::make_unique<CompositionOffsetGenerator>(*this));
    // Only reserves the payload; the least and greatest offsets are known at Finalise, which
    // overwrites it.
    cslg_ = tree_.CreateAtom(stbl_, nullptr, atom::kCslg, nullptr, kCslgPayloadSize);
  }
}

// Writes a description count of 1, followed by the only entry. Timed metadata gets real child
// atoms, one per key with the key's local id as atom type. Other kinds have their prepared bytes
// and extension atoms appended as plain data.
void QTWriterTrack::BuildSampleDescription(const QTTrackDescription& description) {
  uint8_t stsd_header[kStsdHeaderSize] = {};
  StoreU32BE(stsd_header + 4, 1);
  Atom* stsd = tree_.CreateAtom(stbl_, nullptr, atom::kStsd, stsd_header, sizeof(stsd_header));

  if (kind_ == TrackKind::TimedMetadata) {
    uint8_t mebx_payload[MotionDataTrack::kMebxPayloadSize] = {};
    StoreU16BE(mebx_payload + 6, 1);
    Atom* mebx = tree_.CreateAtom(stsd, nullptr, atom::kMebx, mebx_payload, sizeof(mebx_payload));
    Atom* keys = tree_.CreateAtom(mebx, nullptr, atom::kKeys, nullptr, 0);
    for (const auto& key : description.metadata_keys) {
      Atom* key_atom = tree_.CreateAtom(keys, nullptr, key.local_id, nullptr, 0);
      std::vector<uint8_t> keyd(4);
      StoreU32BE(keyd.data(), key.key_namespace);
      keyd.insert(keyd.end(), key.key_name.begin(), key.key_name.end());
      tree_.CreateAtom(key_atom, nullptr, atom::kKeyd, keyd.data(), keyd.size());
      std::vector<uint8_t> dtyp(4);
      StoreU32BE(dtyp.data(), key.data_type_namespace);
      dtyp.insert(dtyp.end(), key.data_type_name.begin(), key.data_type_name.end());
      tree_.CreateAtom(key_atom, nullptr, atom::kDtyp, dtyp.data(), dtyp.size());
    }
    return;
  }

  if (description.entry.size() < kAtomHeaderSize) throw std::invalid_argument("Track description has no sample entry");
  tree_.AppendData(stsd, description.entry.data(), description.entry.size());
  uint64_t extension_bytes = 0;
  for (const auto& extension : description.extensions) {
    const uint64_t size = kAtomHeaderSize + extension.bytes.size();
    uint8_t header[kAtomHeaderSize];
    StoreU32BE(header, RequireU32(size, "Extension atom"));
    StoreU32BE(header + 4, extension.type);
    tree_.AppendData(stsd, header, sizeof(header));
    tree_.AppendData(stsd, extension.bytes.data(), extension.bytes.size());
    extension_bytes += size;
  }
  // The entry's own size field does not cover the extensions yet. An entry of 86 bytes with one
  // extension of 12 payload bytes becomes 86 + 8 + 12 = 106.
  if (extension_bytes) {
    writer_.UpdateAtomU32(stsd, RequireU32(description.entry.size() + extension_bytes, "Sample entry"),
                          kStsdEntrySizeOffset);
  }
}

// Rounds up, and multiplies in 128 bits so that long tracks cannot wrap. With media scale 30000
// and movie scale 600, 1001 media units are 20.02 movie units and give 21.
uint64_t QTWriterTrack::ToMovieUnits(uint64_t media_units) const {
  const uint64_t movie_scale = writer_.GetTimeScale();
  const unsigned __int128 scaled = (unsigned __int128)media_units * movie_scale + (media_time_scale_ - 1);
  return uint64_t(scaled / media_time_scale_);
}

// Only the newest edit can still grow. Adding another one fixes the previous length, which is
// converted and summed into earlier_edits_ before last_edit_duration_ is replaced. The duration
// written here is final for an edit that gets a successor; Finalise rewrites that of the last.
void QTWriterTrack::AddEdit(uint64_t media_duration, uint32_t media_time) {
  if (edit_count_ > 0) earlier_edits_ += ToMovieUnits(last_edit_duration_);
  uint8_t entry[kElstEntrySize];
  StoreU32BE(entry, RequireU32(ToMovieUnits(media_duration), "Edit duration"));
  StoreU32BE(entry + 4, media_time);
  StoreU32BE(entry + 8, kFixed16_16One);
  tree_.AppendData(elst_, entry, sizeof(entry));
  ++edit_count_;
  writer_.UpdateAtomU32(elst_, uint32_t(edit_count_), 4);
  last_edit_media_time_ = media_time;
  last_edit_duration_ = media_duration;
}

// Lets the last edit reach the end of the media and never shortens it: an edit starting at media
// time 100 with the media ending at 1000 lasts 900. An empty edit shows no media and keeps its
// length. The first comparison keeps the subtraction from wrapping.
void QTWriterTrack::UpdateLastEditDuration() {
  if (last_edit_media_time_ == kEmptyEdit) return;
  if (media_end_ > last_edit_media_time_ && media_end_ - last_edit_media_time_ > last_edit_duration_) {
    last_edit_duration_ = media_end_ - last_edit_media_time_;
  }
}

// Records only what the replay cannot work out for itself. A chunk started because the limit was
// reached leaves no record, but a gap does, split when it exceeds 30 bits: 2^30 + 7 bytes become a
// high record of 1 and a break record of 7. The first chunk's gap is counted from file position 0.
void QTWriterTrack::StartChunk(uint64_t file_offset, bool after_gap) {
  if (after_gap) {
    const uint64_t gap = file_offset - chunk_end_;
    if (gap > sample_record::kLowMask) records_.Push(uint32_t((gap >> 30) << 2) | sample_record::kHighTag);
    records_.Push(uint32_t((gap & sample_record::kLowMask) << 2) | sample_record::kBreakTag);
  }
  // Closes the previous chunk. The comparison must match the one in SampleToChunkGenerator, or the
  // table's size would not fit its contents.
  if (chunk_samples_ > 0 && chunk_samples_ != stsc_last_samples_) {
    ++stsc_entries_;
    stsc_last_samples_ = chunk_samples_;
  }
  ++chunk_count_;
  chunk_samples_ = 0;
  chunk_bytes_ = 0;
}

// Applies the same conditions as AddSample and AddSamples without changing anything: the data must
// continue exactly at the chunk's end and stay within the limit.
bool QTWriterTrack::CanAppendToChunk(uint64_t file_offset, uint64_t size) const {
  return chunk_count_ > 0 && file_offset == chunk_end_ && chunk_bytes_ + size <= max_chunk_bytes_;
}

// A run holds its count in the upper 32 bits and its duration in the lower. Equal durations extend
// the last run unless the count would overflow, in which case a new run starts.
void QTWriterTrack::PushTimeToSample(uint64_t count, uint32_t duration) {
  if (!time_to_sample_.Empty()) {
    uint64_t& last = time_to_sample_.Back();
    const uint64_t last_count = last >> 32;
    if (uint32_t(last) == duration && last_count + count <= std::numeric_limits<uint32_t>::max()) {
      last = ((last_count + count) << 32) | duration;
      return;
    }
  }
  while (count > std::numeric_limits<uint32_t>::max()) {
    time_to_sample_.Push((uint64_t(std::numeric_limits<uint32_t>::max()) << 32) | duration);
    count -= std::numeric_limits<uint32_t>::max();
  }
  time_to_sample_.Push((count << 32) | duration);
}

// The argument checks come before the first change to the track. Decode times must rise strictly
// and may start below 0, and file offsets may skip forward but not go back into data already
// recorded.
void QTWriterTrack::AddSample(uint64_t file_offset, uint64_t size, int32_t decode_time, int64_t composition_time,
                              uint32_t duration, uint32_t flags) {
  if (sample_count_ > 0 && decode_time <= last_decode_time_) {
    throw std::invalid_argument("Sample time is earler than previous sample");
  }
  if (multi_sample_) throw std::invalid_argument("Cannot mix multisample media packet with non-multisample media");
  if (duration == 0) throw std::invalid_argument("Sample duration cannot be 0");
  if (size > sample_record::kMaxSampleSize) throw std::invalid_argument("Sample size does not fit the sample table");
  const int64_t composition_offset = composition_time - decode_time;
  if (composition_offsets_ &&
      (composition_offset < kMinCompositionOffset || composition_offset > kMaxCompositionOffset)) {
    throw std::invalid_argument("Composition offset does not fit the sample table");
  }
  // An empty sample leaves no record. As last_decode_time_ stays put, the next sample's delta
  // covers its time as well.
  if (size == 0) return;
  if (sample_count_ >= std::numeric_limits<uint32_t>::max()) throw std::invalid_argument("Too many samples in track");
  if (file_offset < chunk_end_) throw std::invalid_argument("Sample lies before the end of the track's data");
  // Media time 0 is the first sample's decode time. With a first time of -1000, a sample at 2000
  // lasting 1000 ends at 4000.
  const int64_t first_decode = sample_count_ > 0 ? first_decode_time_ : decode_time;
  const uint64_t new_media_end = uint64_t(int64_t(decode_time) - first_decode) + duration;
  if (new_media_end > std::numeric_limits<uint32_t>::max()) throw std::invalid_argument("Track duration does not fit its field");

  // A sample's table duration is the distance to its successor, so the previous sample is entered
  // only now. The newest sample's duration waits in last_duration_.
  if (sample_count_ > 0) {
    PushTimeToSample(1, uint32_t(int64_t(decode_time) - last_decode_time_));
  } else {
    first_decode_time_ = decode_time;
  }

  // The first sample decides the edits. A start at 500 gives an empty edit of 500 units followed
  // by one from media time 0; a start at -1024 gives a single edit from media time 1024, which
  // skips the media before movie time 0. The edit of length 0 grows as samples arrive.
  if (edit_count_ == 0) {
    if (decode_time >= 1) {
      AddEdit(uint64_t(decode_time), kEmptyEdit);
      AddEdit(0, 0);
    } else {
      AddEdit(0, uint32_t(-int64_t(decode_time)));
    }
  }

  if (chunk_count_ == 0 || file_offset != chunk_end_) {
    StartChunk(file_offset, true);
  } else if (chunk_bytes_ + size > max_chunk_bytes_) {
    StartChunk(file_offset, false);
  }
  records_.Push(uint32_t(size << 2) | sample_record::kSizeTag);

  if (composition_offsets_) {
    if (sample_count_ == 0) {
      first_composition_offset_ = least_composition_offset_ = greatest_composition_offset_ = composition_offset;
      ctts_runs_ = 1;
    } else if (composition_offset != last_composition_offset_) {
      ++ctts_runs_;
    }
    last_composition_offset_ = composition_offset;
    least_composition_offset_ = std::min(least_composition_offset_, composition_offset);
    greatest_composition_offset_ = std::max(greatest_composition_offset_, composition_offset);
    const bool sync = flags & 1;
    if (sync) {
      // Created at the first sync sample and placed before `ctts`, so a track without a flagged
      // sample has no sync table.
      if (!stss_) {
        generators_.push_back(std::make_unique<SyncSamplesGenerator>(*this));
        stss_ = tree_.CreateAtom(stbl_, ctts_, atom::kStss, nullptr, 0, generators_.back().get());
      }
      ++sync_count_;
    }
    // The range check above keeps the doubled offset within 16 bits and bit 0 free for the sync
    // flag: -3 becomes 32762, or 32763 for a sync sample.
    composition_.Push(uint16_t(((2 * composition_offset + 32768) & 0xFFFF) + (sync ? 1 : 0)));
  }

  // Becomes 0 at the first differing size and stays 0, because a stored size is never 0. Sizes 10,
  // 10, 12, 12 give 10, 10, 0, 0.
  constant_size_ = sample_count_ == 0 ? size : (constant_size_ == size ? constant_size_ : 0);
  ++chunk_samples_;
  chunk_bytes_ += size;
  ++sample_count_;
  last_decode_time_ = decode_time;
  chunk_end_ = file_offset + size;
  last_duration_ = duration;
  media_end_ = new_media_end;
  UpdateLastEditDuration();
}

// Adds a packet of `count` equally long, equally large samples that follow the media recorded so
// far. The first packet fixes the sample size for the whole track, and such tracks cannot take
// single samples. The flags are ignored.
void QTWriterTrack::AddSamples(uint64_t file_offset, uint64_t total_size, uint64_t count, uint32_t duration,
                               uint32_t /*flags*/) {
  if (count == 0) return;
  if (duration == 0) throw std::invalid_argument("Sample duration cannot be 0");
  if (sample_count_ > 0 && !multi_sample_) {
    throw std::invalid_argument("Cannot mix multisample media packet with non-multisample media");
  }
  const uint64_t size = total_size / count;
  if (multi_sample_ && size != constant_size_) {
    throw std::invalid_argument("Inconsistent sample size in a multiplesample media track");
  }
  if (size == 0) throw std::invalid_argument("Sample size is 0 in multiplesample media track");
  // A total that is no whole number of samples would leave bytes no table describes.
  if (size * count != total_size) throw std::invalid_argument("Inconsistent sample size in a multiplesample media track");
  if (total_size > sample_record::kMaxSampleSize) throw std::invalid_argument("Sample size does not fit the sample table");
  if (count > std::numeric_limits<uint32_t>::max() - sample_count_) throw std::invalid_argument("Too many samples in track");
  if (file_offset < chunk_end_) throw std::invalid_argument("Sample lies before the end of the track's data");
  const unsigned __int128 new_media_end = (unsigned __int128)count * duration + media_end_;
  if (new_media_end > std::numeric_limits<uint32_t>::max()) throw std::invalid_argument("Track duration does not fit its field");

  if (edit_count_ == 0) AddEdit(0, uint32_t(media_end_));
  if (chunk_count_ == 0 || file_offset != chunk_end_) {
    StartChunk(file_offset, true);
  } else if (chunk_bytes_ + total_size > max_chunk_bytes_) {
    StartChunk(file_offset, false);
  }
  // The packet is one record, so it never spans two chunks; the generators divide by
  // constant_size_ to recover the sample count.
  records_.Push(uint32_t(total_size << 2) | sample_record::kSizeTag);
  constant_size_ = size;
  multi_sample_ = true;
  chunk_samples_ += count;
  chunk_bytes_ += total_size;
  sample_count_ += count;
  chunk_end_ = file_offset + total_size;
  media_end_ = uint64_t(new_media_end);
  // The duration is known for the whole packet, so no last sample is left over for the generator
  // to add.
  PushTimeToSample(count, duration);
  UpdateLastEditDuration();
}

// Rounded up, as the track header's duration is: a movie that ended at the
// track's last whole movie unit would leave out the samples after it, which
// a reader counts by the movie's duration.
uint64_t QTWriterTrack::GetDuration() const {
  if (edit_count_ == 0) return 0;
  // Each edit is rounded up on its own before the sum, just as Finalise does it.
  const uint64_t edits = earlier_edits_ + ToMovieUnits(last_edit_duration_);
  return std::max(edits, ToMovieUnits(lengthened_end_));
}

// Only notes the wanted end, in media units, and keeps the greatest request. GetDuration reports
// it, but the last sample is stretched in Finalise, through the `lengthen_to` given there.
void QTWriterTrack::LengthenTo(uint64_t media_end) {
  if (kind_ != TrackKind::Video) throw std::logic_error("Only a video track is lengthened");
  if (sample_count_ == 0) throw std::logic_error("A track without samples has no sample to lengthen");
  RequireU32(media_end, "Track duration");
  lengthened_end_ = std::max(lengthened_end_, media_end);
}

// Both arguments are in movie units. A track longer than the movie is cut in its header and last
// edit while its media stays whole; a shorter video or timecode track is stretched to
// `lengthen_to`. Other tracks keep their length.
void QTWriterTrack::Finalise(uint64_t movie_duration, uint64_t lengthen_to) {
  uint64_t track_duration = edit_count_ ? earlier_edits_ + ToMovieUnits(last_edit_duration_) : 0;
  if (track_duration > movie_duration) {
    track_duration = movie_duration;
  } else if (track_duration < lengthen_to && (kind_ == TrackKind::Video || kind_ == TrackKind::Timecode) &&
             last_duration_ != 0 && edit_count_ > 0 && last_edit_media_time_ != kEmptyEdit) {
    // Stretch the last sample so that the track lasts until `lengthen_to`.
    const uint64_t movie_scale = writer_.GetTimeScale();
    // Converts back to media units, rounding up so that the end is reached. The subtraction cannot
    // wrap, because the track's duration includes earlier_edits_ and is below `lengthen_to` here.
    const unsigned __int128 wanted =
        ((unsigned __int128)(lengthen_to - earlier_edits_) * media_time_scale_ + movie_scale - 1) / movie_scale;
    if (wanted > last_edit_duration_) {
      const uint64_t extra = uint64_t(wanted - last_edit_duration_);
      // Sample, media and edit grow by the same amount or not at all, so the tables and headers
      // agree. The time-to-sample generator picks up the new last_duration_.
      if (uint64_t(last_duration_) + extra <= std::numeric_limits<uint32_t>::max() &&
          media_end_ + extra <= std::numeric_limits<uint32_t>::max()) {
        last_duration_ += uint32_t(extra);
        media_end_ += extra;
        last_edit_duration_ += extra;
      }
    }
    track_duration = lengthen_to;
  }

  writer_.UpdateAtomU32(mdhd_, RequireU32(media_end_, "Media duration"), mdhd::kDuration);
  writer_.UpdateAtomU32(tkhd_, RequireU32(track_duration, "Track duration"), tkhd::kDuration);

  if (edit_count_ > 0) {
    UpdateLastEditDuration();
    uint64_t segment = ToMovieUnits(last_edit_duration_);
    // Rounding up twice can overshoot. Stretching to 7 at movie scale 600 and media scale 1000
    // needs 12 media units, which convert back to 8; the room of 7 trims the edit to the track's
    // duration.
    const uint64_t room = track_duration > earlier_edits_ ? track_duration - earlier_edits_ : 0;
    segment = std::min(segment, room);
    // The duration is an entry's first field; the 8 skips version, flags and count.
    writer_.UpdateAtomU32(elst_, RequireU32(segment, "Edit duration"),
                          8 + size_t(edit_count_ - 1) * kElstEntrySize);
  }

  // Fills the payload reserved at creation. Bytes 16 to 19, the start time, stay 0, and the end
  // time is the media's end after any stretching.
  if (cslg_) {
    uint8_t cslg[kCslgPayloadSize] = {};
    StoreU32BE(cslg + 4, uint32_t(int32_t(first_composition_offset_)));
    StoreU32BE(cslg + 8, uint32_t(int32_t(least_composition_offset_)));
    StoreU32BE(cslg + 12, uint32_t(int32_t(greatest_composition_offset_)));
    StoreU32BE(cslg + 20, uint32_t(media_end_));
    tree_.WriteData(cslg_, cslg, sizeof(cslg), 0);
  }
}

}  // namespace HVNQTMovie
