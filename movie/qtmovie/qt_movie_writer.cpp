/*
 * Writes a QuickTime movie in one forward pass. Sample data is queued as gathered writes behind a
 * reserved prologue, while the atom tree that describes it grows in memory and goes out after the
 * last sample. Open comes first, then tracks, metadata and samples in any mix, then Finish, or
 * FinishKeepingOpen followed by Close or Discard. The next free file offset is data_position_ plus
 * pending_bytes_, and sample offsets are taken from that sum. The first failed write is kept in
 * write_error_; from then on no samples, tracks, metadata or header are written, and finishing
 * reports that error.
 */
#include "movie/qtmovie/qt_movie_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/clock.h"

namespace HVNQTMovie {
namespace {

constexpr uint64_t kSeconds1904To2000 = 3029529600ull;

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }
// For example, 40 rounded up to 512 gives 512, and a value already on a multiple stays as it is.
uint64_t RoundUp(uint64_t v, uint64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// Both forms of the media-data header take 16 bytes, so the room needed is known before the
// movie's length is: 44 bytes with the ISO brand, 40 without. StartMovie and WriteHeader must both
// use this figure, since the first sample lies right behind it.
uint64_t PrologueReserve(uint32_t open_flags) {
  // Room for the largest prologue: "ftyp", "wide" and the media-data header.
  return 4 * ((open_flags & kOpenIsoBrand) ? 7 : 6) + 16;
}

}  // namespace

// Clamps at both ends instead of wrapping: a time before 2000 becomes 0, and one past 32 bits
// becomes the largest value the header field can hold.
uint32_t MovieTimestamp(uint64_t seconds_since_1904) {
  if (seconds_since_1904 < kSeconds1904To2000) return 0;
  return uint32_t(std::min<uint64_t>(seconds_since_1904, std::numeric_limits<uint32_t>::max()));
}

// Builds the bytes for the start of the file once the header's position is known. The media-data
// atom is sized to end exactly at header_position, so a parser that steps over it lands on the
// movie atom; padding between samples simply counts as media data.
std::vector<uint8_t> BuildMoviePrologue(uint32_t open_flags, uint64_t header_position) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    StoreU32BE(b, v);
    out.insert(out.end(), b, b + 4);
  };
  if (!(open_flags & kOpenNoFtyp)) {
    if (open_flags & kOpenIsoBrand) {
      put32(uint32_t(kFtypIsoSize));
      put32(atom::kFtyp);
      put32(format::kBrandIsom);
      put32(1);
      put32(format::kBrandIso4);
      put32((open_flags & kOpenAvcBrand) ? format::kBrandAvc1 : format::kBrandIsom);
      put32(format::kBrandIsom);
    } else {
      put32(uint32_t(kFtypQtSize));
      put32(atom::kFtyp);
      put32(format::kBrandQt);
      put32(kFtypQtMinorVersion);
      put32(format::kBrandQt);
      put32(0);
    }
  }
  // With the 24-byte QuickTime "ftyp" and the header at 4096, this is 4072. The small form then
  // writes an 8-byte "wide" atom and an "mdat" of 4064 bytes that starts at 32 and ends at 4096.
  const uint64_t media_data = header_position - out.size();
  if (media_data >= kLargeMediaDataThreshold) {
    // A size of 1 tells parsers that the real size follows the type as 64 bits. That fills the
    // same 16 bytes as "wide" plus a short "mdat" header, so the samples do not move.
    put32(1);
    put32(atom::kMdat);
    put32(uint32_t(media_data >> 32));
    put32(uint32_t(media_data));
  } else {
    put32(8);
    put32(atom::kWide);
    put32(uint32_t(media_data - 8));
    put32(atom::kMdat);
  }
  return out;
}

// An alignment of 0 means none was given: DMA and sector alignment fall back to 1, chunk alignment
// to the DMA alignment. Each must be a power of two, or construction throws.
QTMovieWriter::QTMovieWriter(HeaderAllocator& allocator, uint64_t dma_alignment, uint64_t sector_size,
                             uint64_t chunk_alignment)
    : allocator_(allocator),
      dma_alignment_(dma_alignment ? dma_alignment : 1),
      sector_size_(sector_size ? sector_size : 1),
      chunk_alignment_(chunk_alignment ? chunk_alignment : dma_alignment_) {
  if (!IsPowerOfTwo(dma_alignment_)) throw std::invalid_argument("Minimum disk DMA alignment must be a power of 2");
  if (!IsPowerOfTwo(sector_size_)) throw std::invalid_argument("Disk sector size must be a power of 2");
  if (!IsPowerOfTwo(chunk_alignment_)) throw std::invalid_argument("Chunk alignment must be a power of 2");
  // Also covers the zeros after the prologue in the first sector.
  zero_buffer_size_ = size_t(std::max({sector_size_, chunk_alignment_, uint64_t(64)}));
  zero_buffer_.reset(static_cast<uint8_t*>(kestrix::platform::AllocatePageAligned(zero_buffer_size_)));
  std::memset(zero_buffer_.get(), 0, zero_buffer_size_);
  tree_ = std::make_unique<QTAtomTree>(allocator_, atom::kMoov);
}

// Finishing here still writes the header and names the file if the caller did neither. A caller
// that wants the file gone must call Discard first.
QTMovieWriter::~QTMovieWriter() {
  try {
    Finish();
  } catch (...) {
    // The destructor is the fallback for callers that did not call Finish;
    // it cannot report anything.
  }
}

void QTMovieWriter::Open(const std::string& path, uint32_t time_scale, uint32_t open_flags) {
  Open(kestrix::platform::Folder::OpenContaining(path), kestrix::platform::NameOf(path), time_scale, open_flags);
}

// A writer makes one movie only: it refuses to open while a file is open or once it has finished.
// The time scale is checked before the file is created, so a bad one leaves nothing to clean up.
void QTMovieWriter::Open(kestrix::platform::Folder folder, const std::string& name, uint32_t time_scale,
                         uint32_t open_flags) {
  if (output_.IsOpen() || finished_) throw std::logic_error("Movie writer already opened");
  if (time_scale == 0) throw std::invalid_argument("Movie time scale cannot be 0");
  output_ = kestrix::platform::NewFile::Create(std::move(folder), name);
  open_flags_ = open_flags;
  time_scale_ = time_scale;
  try {
    StartMovie();
  } catch (...) {
    // A movie that never started has no header to finish: leave the writer
    // closed, and no file behind.
    output_.Abandon();
    throw;
  }
}

// Sets the samples' start on the first sector boundary behind the prologue's room and creates the
// movie header atom. A non-null mvhd_ is what AddTrack, LengthenTrack and SetMetadataItem take as
// the sign that the movie has started.
void QTMovieWriter::StartMovie() {
  data_position_ = RoundUp(PrologueReserve(open_flags_), sector_size_);
  output_.Contents().Truncate(data_position_);
  creation_time_ = MovieTimestamp(kestrix::platform::SecondsSince1904());

  uint8_t mvhd[kMvhdPayloadSize] = {};
  StoreU32BE(mvhd + mvhd::kCreationTime, creation_time_);
  StoreU32BE(mvhd + mvhd::kModificationTime, creation_time_);
  StoreU32BE(mvhd + mvhd::kTimeScale, time_scale_);
  StoreU32BE(mvhd + mvhd::kPreferredRate, kFixed16_16One);
  StoreU16BE(mvhd + mvhd::kPreferredVolume, kFixed8_8One);
  for (size_t i = 0; i < kIdentityMatrix.size(); ++i) StoreU32BE(mvhd + mvhd::kMatrix + 4 * i, kIdentityMatrix[i]);
  // AddTrack raises this with every track; the duration field stays 0 until WriteHeader knows it.
  StoreU32BE(mvhd + mvhd::kNextTrackId, 1);
  mvhd_ = tree_->CreateAtom(tree_->Root(), nullptr, atom::kMvhd, mvhd, sizeof(mvhd));
  header_dirty_ = true;
}

// Overwrites four bytes of an existing atom's payload in big-endian order. The atom keeps its
// size, so nothing else in the tree has to move.
void QTMovieWriter::UpdateAtomU32(QTAtomTree::Atom* atom, uint32_t value, size_t payload_offset) {
  uint8_t bytes[4];
  StoreU32BE(bytes, value);
  tree_->WriteData(atom, bytes, sizeof(bytes), payload_offset);
  header_dirty_ = true;
}

// Track IDs count from 1 and are never reused, so ID 1 is tracks_[0]; 0 and IDs past the last
// track throw.
QTWriterTrack& QTMovieWriter::Track(uint32_t track_id) {
  if (track_id == 0 || track_id > tracks_.size()) throw std::out_of_range("No track with that ID");
  return *tracks_[track_id - 1];
}

// Runs a change that may add atoms and decides whether a failure spoils the movie. The tree's
// buffer size before and after tells the two cases apart: if it is unchanged the caller may carry
// on, otherwise the error is stored and later writes and Finish report it.
template <typename Change>
void QTMovieWriter::ChangeHeader(Change&& change) {
  if (write_error_) std::rethrow_exception(write_error_);
  const size_t header_bytes = tree_->BufferSize();
  try {
    change();
  } catch (...) {
    // Every atom takes buffer bytes, so a failure that created none left the
    // header as it was. A track that dies part built would also leave its
    // table atoms pointing at generators that no longer exist.
    if (tree_->BufferSize() != header_bytes) write_error_ = std::current_exception();
    throw;
  }
}

uint32_t QTMovieWriter::AddTrack(const QTTrackDescription& description, uint64_t max_chunk_bytes,
                                 TrackDelegate* delegate) {
  if (!mvhd_ || finished_) throw std::logic_error("Movie writer is not open");
  const uint32_t id = uint32_t(tracks_.size() + 1);
  ChangeHeader([&] {
    auto track = std::make_unique<QTWriterTrack>(*this, description, max_chunk_bytes, delegate, id, meta_,
                                                 creation_time_, open_flags_);
    tracks_.push_back(std::move(track));
  });
  // Done only after the track is in tracks_, so a track that failed to build does not use up an
  // ID.
  UpdateAtomU32(mvhd_, id + 1, mvhd::kNextTrackId);
  return id;
}

void QTMovieWriter::LengthenTrack(uint32_t track_id, uint64_t media_end) {
  if (!mvhd_ || finished_) throw std::logic_error("Movie writer is not open");
  Track(track_id).LengthenTo(media_end);
  header_dirty_ = true;
}

void QTMovieWriter::SetMetadataItem(const std::string& key, uint32_t data_type, const void* value, size_t length) {
  if (!mvhd_ || finished_) throw std::logic_error("Movie writer is not open");
  ChangeHeader([&] { AddOrReplaceMetadataItem(key, data_type, value, length); });
}

// Keys and values live in two parallel atoms: "keys" holds the names, and each "ilst" item refers
// to its name by a position counted from 1. A new key is appended to both; a known key keeps its
// position and only its item is replaced, so the last value set wins.
void QTMovieWriter::AddOrReplaceMetadataItem(const std::string& key, uint32_t data_type, const void* value,
                                             size_t length) {
  // Entry sizes are 32-bit fields that include their own header. Both limits are checked before an
  // atom is created, so a refused call leaves the buffer size alone and ChangeHeader does not fail
  // the whole movie.
  if (key.size() > std::numeric_limits<uint32_t>::max() - kKeysEntryHeaderSize) {
    throw std::invalid_argument("Metadata key name too long");
  }
  if (length > std::numeric_limits<uint32_t>::max() - kIlstItemHeaderSize) {
    throw std::invalid_argument("Metadata item too large");
  }
  // The metadata atoms are created with the first item, so a movie without metadata carries none.
  if (!meta_) {
    meta_ = tree_->CreateAtom(tree_->Root(), nullptr, atom::kMeta, nullptr, 0);
    uint8_t hdlr[kMetaHandlerPayloadSize] = {};
    StoreU32BE(hdlr + 8, atom::kMdta);
    tree_->CreateAtom(meta_, nullptr, atom::kHdlr, hdlr, sizeof(hdlr));
    keys_ = tree_->CreateAtom(meta_, nullptr, atom::kKeys, nullptr, 8);
    ilst_ = tree_->CreateAtom(meta_, nullptr, atom::kIlst, nullptr, 0);
  }

  // Find the key among the "keys" entries.
  std::vector<uint8_t> keys(tree_->PayloadSize(keys_));
  tree_->ReadData(keys_, keys.data(), keys.size(), 0);
  uint32_t key_index = 0;
  {
    // The entries begin after 8 bytes, the version and flags followed by the entry count.
    size_t pos = 8;
    uint32_t index = 0;
    while (pos + kKeysEntryHeaderSize <= keys.size()) {
      const uint32_t size = LoadU32BE(keys.data() + pos);
      ++index;
      // Comparing the sizes first keeps a key from matching a longer one that begins with it, and
      // keeps memcmp inside the entry.
      if (size == key.size() + kKeysEntryHeaderSize &&
          std::memcmp(keys.data() + pos + kKeysEntryHeaderSize, key.data(), key.size()) == 0) {
        key_index = index;
        break;
      }
      pos += size;
    }
  }

  const uint32_t item_size = uint32_t(length + kIlstItemHeaderSize);
  // An item is a header whose type field holds the key's index, around one "data" atom. For a
  // 5-byte value the inner atom is 21 bytes: size, type, data type, a locale left at zero, and the
  // value.
  auto build_item = [&](uint32_t index) {
    std::vector<uint8_t> item(kIlstItemHeaderSize + length);
    StoreU32BE(item.data(), item_size);
    StoreU32BE(item.data() + 4, index);
    StoreU32BE(item.data() + 8, uint32_t(length + 16));
    StoreU32BE(item.data() + 12, atom::kData);
    StoreU32BE(item.data() + 16, data_type);
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (length) std::memcpy(item.data() + kIlstItemHeaderSize, bytes, length);
    return item;
  };

  if (key_index == 0) {
    std::vector<uint8_t> entry(kKeysEntryHeaderSize);
    StoreU32BE(entry.data(), uint32_t(key.size() + kKeysEntryHeaderSize));
    StoreU32BE(entry.data() + 4, atom::kMdta);
    entry.insert(entry.end(), key.begin(), key.end());
    tree_->AppendData(keys_, entry.data(), entry.size());
    ++key_count_;
    // The count has to match the appended entries, because the new item below uses it as its key
    // index.
    UpdateAtomU32(keys_, key_count_, kKeysCountOffset);
    auto item = build_item(key_count_);
    tree_->AppendData(ilst_, item.data(), item.size());
    header_dirty_ = true;
    return;
  }

  std::vector<uint8_t> items(tree_->PayloadSize(ilst_));
  tree_->ReadData(ilst_, items.data(), items.size(), 0);
  size_t pos = 0;
  bool found = false;
  uint32_t old_size = 0;
  while (pos + kIlstItemHeaderSize <= items.size()) {
    old_size = LoadU32BE(items.data() + pos);
    // A size smaller than the item header cannot be stepped over; stopping here keeps the loop
    // from standing still on a size of 0.
    if (old_size < kIlstItemHeaderSize) break;
    if (LoadU32BE(items.data() + pos + 4) == key_index) {
      found = true;
      break;
    }
    pos += old_size;
  }
  if (!found) {
    throw std::runtime_error(
        "The metadata keys atom contains an entry for which there is no corresponding entry in the metadata item "
        "list atom (key index " +
        std::to_string(key_index) + "was not found)");
  }
  auto item = build_item(key_index);
  // An item of the same size is overwritten where it lies. Otherwise the whole list is put
  // together again around the new item: replacing 29 bytes with 40 grows the atom by 11 and shifts
  // the later items back by 11.
  if (old_size == item_size) {
    tree_->WriteData(ilst_, item.data(), item.size(), pos);
  } else {
    std::vector<uint8_t> rebuilt(items.begin(), items.begin() + pos);
    rebuilt.insert(rebuilt.end(), item.begin(), item.end());
    rebuilt.insert(rebuilt.end(), items.begin() + pos + old_size, items.end());
    tree_->ResizeAtom(ilst_, int64_t(rebuilt.size()) - int64_t(items.size()));
    tree_->WriteData(ilst_, rebuilt.data(), rebuilt.size(), 0);
  }
  header_dirty_ = true;
}

// Stores only the pointer, so the buffer must stay valid until its token is released. A track ID
// of -1 marks an entry with nothing to release. A full queue is flushed at once, which means any
// call may write, throw or run delegates.
void QTMovieWriter::Queue(const void* data, size_t length, uint64_t token, int32_t track_id) {
  pending_[pending_count_] = iovec{const_cast<void*>(data), length};
  pending_release_[pending_count_] = PendingRelease{token, track_id};
  ++pending_count_;
  pending_bytes_ += length;
  if (pending_count_ == kMaxPendingWrites) Flush();
}

// Queues zeros up to the next multiple, counted from the real file offset. With 512 bytes written,
// 1000 pending and an alignment of 512, the offset 1512 leaves a remainder of 488, so 24 zeros
// follow. Returns whether it queued any.
bool QTMovieWriter::PadToAlignment(uint64_t alignment) {
  const uint64_t r = (data_position_ + pending_bytes_) % alignment;
  if (r == 0) return false;
  Queue(zero_buffer_.get(), size_t(alignment - r), 0, -1);
  return true;
}

// Writes the queue as one gathered write at data_position_. On failure the entries and their
// tokens stay queued until FinishKeepingOpen or Discard releases them, and the position does not
// advance.
void QTMovieWriter::Flush() {
  if (pending_count_ == 0) return;
  if (write_error_) std::rethrow_exception(write_error_);
  try {
    if (!output_.IsOpen()) throw std::system_error(EBADF, std::generic_category(), "Movie file is not open");
    output_.Contents().WriteAtGathered(std::span<const iovec>(pending_.data(), pending_count_), data_position_);
  } catch (...) {
    // The queue may hold the first parts of a write whose token is about to
    // be released; nothing in it may be written later.
    write_error_ = std::current_exception();
    throw;
  }
  // The position must move before the tokens are released, since that sets pending_bytes_ to 0 and
  // delegates run while the offsets are read.
  data_position_ += pending_bytes_;
  ReleasePendingTokens();
}

// Tells the track's delegate that the writer no longer needs the buffers behind a token. This does
// not mean they reached the file, as tokens of failed and discarded writes come back the same way.
// What a delegate throws is dropped.
void QTMovieWriter::Release(uint64_t token, int32_t track_id) noexcept {
  if (track_id <= 0 || size_t(track_id) > tracks_.size()) return;
  TrackDelegate* delegate = tracks_[size_t(track_id) - 1]->Delegate();
  if (!delegate) return;
  try {
    delegate->SampleReleased(token, track_id);
  } catch (...) {
  }
}

void QTMovieWriter::ReleasePendingTokens() noexcept {
  // Works on a copy with the queue already emptied, so a delegate that writes more samples from
  // its callback neither disturbs this loop nor gets a token released twice.
  const auto releases = pending_release_;
  const size_t count = pending_count_;
  pending_count_ = 0;
  pending_bytes_ = 0;
  for (size_t i = 0; i < count; ++i) {
    if (releases[i].track_id >= 0) Release(releases[i].token, releases[i].track_id);
  }
}

// The common path of all sample writes. With decode times, each sample gets its own table entry;
// without them, the data is entered as sample_count samples sharing one duration. The token is
// released once on every path past the track lookup, whether the write succeeds, fails or has no
// parts.
void QTMovieWriter::WriteSamples(uint32_t track_id, const QTSamplePart* parts, size_t part_count,
                                 uint64_t sample_count, const uint64_t* sample_sizes, const int64_t* decode_times,
                                 const int64_t* composition_times, uint32_t last_duration, uint32_t flags,
                                 uint64_t token) {
  // An unknown ID throws before the try block: without a track there is no delegate to hand the
  // token to.
  QTWriterTrack& track = Track(track_id);
  const int32_t release_id = int32_t(track_id);
  bool token_queued = false;
  try {
    if (!output_.IsOpen() || finished_) throw std::logic_error("Movie writer is not open");
    if (write_error_) std::rethrow_exception(write_error_);
    if (part_count == 0) {
      Release(token, release_id);
      return;
    }
    uint64_t total = 0;
    for (size_t i = 0; i < part_count; ++i) {
      if (parts[i].length > std::numeric_limits<uint64_t>::max() - total) throw std::invalid_argument("Sample too large");
      total += parts[i].length;
    }
    if (decode_times) {
      if (sample_count == 0) throw std::invalid_argument("Timed write without samples");
      uint64_t sizes = 0;
      for (uint64_t i = 0; i < sample_count; ++i) {
        if (decode_times[i] < std::numeric_limits<int32_t>::min() ||
            decode_times[i] > std::numeric_limits<int32_t>::max()) {
          throw std::invalid_argument("Sample decode time does not fit the sample table");
        }
        sizes += sample_sizes ? sample_sizes[i] : 0;
      }
      // Without a list of sizes the whole write must be a single sample; with one, the sizes must
      // cover the parts exactly, since offsets are derived by adding them up.
      if (sample_sizes ? sizes != total : sample_count != 1) {
        throw std::invalid_argument("Sample sizes do not add up to the data written");
      }
    }

    uint64_t position = data_position_ + pending_bytes_;
    // Data that cannot join the current chunk starts a new one, padded to the chunk alignment. The
    // position is taken again afterwards because the zeros have moved it.
    if (!track.CanAppendToChunk(position, total)) {
      PadToAlignment(chunk_alignment_);
      position = data_position_ + pending_bytes_;
    }

    // Table entries are made before the data is queued. Queue fails only through Flush, which sets
    // write_error_, and then no header is written that could point at the absent data.
    if (decode_times) {
      uint64_t offset = position;
      for (uint64_t i = 0; i < sample_count; ++i) {
        const uint64_t size = sample_sizes ? sample_sizes[i] : total;
        const int64_t next = i + 1 < sample_count ? decode_times[i + 1] : 0;
        // Each duration is the gap to the next decode time, and only the last comes from the
        // caller. Times 0, 1001, 2002 with a last duration of 900 give 1001, 1001, 900. Equal
        // times are allowed and give 0.
        const int64_t duration = i + 1 < sample_count ? next - decode_times[i] : int64_t(last_duration);
        if (duration < 0 || duration > int64_t(std::numeric_limits<uint32_t>::max())) {
          throw std::invalid_argument("Sample time is earler than previous sample");
        }
        track.AddSample(offset, size, int32_t(decode_times[i]),
                        composition_times ? composition_times[i] : decode_times[i], uint32_t(duration), flags);
        offset += size;
      }
    } else {
      track.AddSamples(position, total, sample_count, last_duration, flags);
    }

    // Queue the caller's buffers as they are; the last one carries the token.
    // Zeros from our own buffer bring the write to the DMA alignment.
    for (size_t i = 0; i < part_count; ++i) {
      const bool last = i + 1 == part_count;
      // Set before the call, because Queue stores the token first and may then fail in its flush.
      // From there the queue owns the token, and releasing it below as well would hand it back
      // twice.
      if (last) token_queued = true;
      Queue(parts[i].data, parts[i].length, last ? token : 0, last ? release_id : -1);
    }
    const uint64_t r = total % dma_alignment_;
    if (r) Queue(zero_buffer_.get(), size_t(dma_alignment_ - r), 0, -1);
    header_dirty_ = true;
  } catch (...) {
    if (!token_queued) Release(token, release_id);
    throw;
  }
}

// Passing no decode times selects the untimed path, where sample_duration applies to each of the
// samples.
void QTMovieWriter::WriteSampleBuffer(uint32_t track_id, const void* data, size_t length, uint64_t sample_count,
                                      uint32_t sample_duration, uint64_t token) {
  const QTSamplePart part{data, length};
  WriteSamples(track_id, &part, 1, sample_count, nullptr, nullptr, nullptr, sample_duration, 0, token);
}

void QTMovieWriter::WriteSampleParts(uint32_t track_id, const QTSamplePart* parts, size_t part_count,
                                     int64_t decode_time, int64_t composition_time, uint32_t duration,
                                     uint32_t flags, uint64_t token) {
  WriteSamples(track_id, parts, part_count, 1, nullptr, &decode_time, &composition_time, duration, flags, token);
}

void QTMovieWriter::WriteTimedSample(uint32_t track_id, const void* data, size_t length, int64_t decode_time,
                                     uint32_t duration, uint32_t flags, uint64_t token) {
  const QTSamplePart part{data, length};
  WriteSamples(track_id, &part, 1, 1, nullptr, &decode_time, &decode_time, duration, flags, token);
}

// Settles the durations, writes the atom tree at position and then the prologue that leads to it.
// All track durations must be known before any track is finalised, hence the two loops.
void QTMovieWriter::WriteHeader(uint64_t position) {
  uint64_t movie_duration = 0;
  uint64_t video_end = 0;
  bool has_video = false;
  for (const auto& track : tracks_) {
    const uint64_t duration = track->GetDuration();
    movie_duration = std::max(movie_duration, duration);
    if (track->Kind() == TrackKind::Video) {
      has_video = true;
      video_end = std::max(video_end, duration);
    }
  }
  const bool video_keeps_length = (open_flags_ & kOpenVideoKeepsItsLength) && has_video;
  // If video ends at 1000 and audio at 1024, the tracks are given 1000 here when video is to keep
  // its length and 1024 otherwise. The movie duration is 1024 in both cases.
  const uint64_t lengthen_to = video_keeps_length ? video_end : movie_duration;
  for (auto& track : tracks_) track->Finalise(movie_duration, lengthen_to);
  if (movie_duration > std::numeric_limits<uint32_t>::max()) {
    throw std::invalid_argument("Movie duration does not fit its field");
  }
  UpdateAtomU32(mvhd_, uint32_t(movie_duration), mvhd::kDuration);

  tree_->Serialise(output_.Contents(), position, sector_size_, zero_buffer_.get(), zero_buffer_size_);

  // The same place StartMovie chose for the first sample. The gap behind the prologue is filled
  // with zeros: with a 512-byte sector and a 40-byte prologue, 472 of them.
  const uint64_t first_data = RoundUp(PrologueReserve(open_flags_), sector_size_);
  std::vector<uint8_t> prologue = BuildMoviePrologue(open_flags_, position);
  const iovec writes[2] = {{prologue.data(), prologue.size()},
                           {zero_buffer_.get(), size_t(first_data - prologue.size())}};
  output_.Contents().WriteAtGathered(std::span<const iovec>(writes, 2), 0);

  header_position_ = position;
  header_size_ = tree_->GetSize();
  header_dirty_ = false;
}

// Drops the movie instead of finishing it. Setting finished_ keeps the destructor from writing a
// header, and queued tokens are released without their data being written. It can also follow
// FinishKeepingOpen, to give up a complete file before Close names it.
void QTMovieWriter::Discard() noexcept {
  if (!finished_) {
    finished_ = true;
    ReleasePendingTokens();
  }
  output_.Abandon();
}

// Names the finished file. Failing to name it abandons the file and is reported; later failures
// are not, since the movie is by then complete under its name.
void QTMovieWriter::Close() {
  if (!output_.IsOpen()) return;
  if (!finished_) throw std::logic_error("Movie writer is not finished");
  try {
    output_.GiveName();
  } catch (...) {
    output_.Abandon();
    throw;
  }
  // Its data went to the device before it was named.
  try {
    output_.Close();
  } catch (...) {
  }
  try {
    // Comes after the naming, as it is the folder's new entry that has to reach the disk.
    output_.SyncFolder();
  } catch (...) {
  }
}

void QTMovieWriter::Finish(FailedFinish failed) {
  FinishKeepingOpen(failed);
  Close();
}

// Completes the file but leaves it open and unnamed for Close or Discard. It runs once: finished_
// is set first, so a second call returns without trying again, even after a failure.
void QTMovieWriter::FinishKeepingOpen(FailedFinish failed) {
  if (finished_) return;
  finished_ = true;
  std::exception_ptr error = write_error_;
  if (output_.IsOpen() && !error) {
    try {
      // Starts the header on a sector boundary. The flush must follow at once, because the
      // header's place is read from data_position_, which leaves out queued bytes.
      PadToAlignment(sector_size_);
      Flush();
      if (header_dirty_ || header_position_ != data_position_) {
        uint64_t position = data_position_;
        const uint64_t size = tree_->GetSize();
        if (header_size_ > 0 && position < header_position_ + header_size_ && position + size > header_position_) {
          position = RoundUp(header_position_ + header_size_, sector_size_);
        }
        WriteHeader(position);
      }
      // Makes the movie atom the last thing in the file, then syncs, so that Close names a file
      // whose contents are already on the device.
      output_.Contents().Truncate(header_position_ + header_size_);
      output_.Contents().Sync();
    } catch (...) {
      error = std::current_exception();
    }
  }
  // After a success the queue is already empty; after an error this returns the tokens whose data
  // was never written.
  ReleasePendingTokens();
  if (!error) return;
  if (failed == FailedFinish::KeepFile) {
    try {
      output_.GiveName();
    } catch (...) {
      // The name is taken: the failed file goes, and the first failure is the one reported.
    }
  }
  output_.Abandon();
  std::rethrow_exception(error);
}

}  // namespace HVNQTMovie
