/*
 * Holds one clip's sidecar values in a cache and guards the ways in and out of it. Initialise
 * comes first: until it has made the cache, loads and edits return false. Load parses the file
 * into the cache, checks that the document was closed, then reads the LUT text from an offset in
 * the same open file. A setter builds a candidate entry, runs it through the checks and stores it
 * last, so an edit that a check refuses changes nothing. hasValues_ opens the typed lookups to
 * callers, while state_ records how the last finished load ended.
 */
#include "sidecar/sidecar_holder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "movie/metadata_hash.h"
#include "movie/metadata_validators.h"
#include "platform/file.h"
#include "sidecar/lut3d_data.h"
#include "sidecar/lut3d_line_reader.h"
#include "sidecar/sidecar_file_ops.h"
#include "sidecar/sidecar_read_driver.h"
#include "sidecar/sidecar_unavailable.h"
#include "sidecar/sidecar_value_handlers.h"
#include "sidecar/sidecar_writer.h"

namespace kestrix {
namespace {

constexpr KtrxMetadataKey kLutKeys[] = {
    KtrxMetadataKey::Post3DLutSidecarName,
    KtrxMetadataKey::Post3DLutSidecarTitle,
    KtrxMetadataKey::Post3DLutSidecarSize,
    KtrxMetadataKey::Post3DLutSidecarData,
};

// The key's number is used directly as an index into the key table, so this test has to come
// before any table access.
bool ClipKeyInRange(KtrxMetadataKey key) { return static_cast<std::size_t>(key) < kClipMetadataKeyCount; }
bool PerFrameKeyInRange(KtrxMetadataPerFrameKey key) {
  return static_cast<std::size_t>(key) < kPerFrameMetadataKeyCount;
}

bool AllFinite(const float* values, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// The shortest text a LUT block of `entries` lines can take: "0 0 0" per line
// and a line feed between lines.
std::uint64_t MinimumLutTextBytes(std::uint64_t entries) { return entries * 6 - 1; }

// Values the writer could not put in a file that reads back: non-finite
// floats and text that is no well-formed UTF-8.
bool WritableValue(MetadataValueType valueType, const void* data, std::size_t size) {
  // Null data stands for a cleared value, which has no content to check.
  if (data == nullptr) return true;
  if (!HoldsFiniteFloats(valueType, data, size)) return false;
  if (valueType == MetadataValueType::String || valueType == MetadataValueType::FixedString) {
    return IsWritableSidecarText(static_cast<const char*>(data), size);
  }
  return true;
}

// A LUT lattice whose floats are all finite (the writer refuses the others).
bool WritableLattice(const void* data, std::size_t size) {
  if (data == nullptr || size % sizeof(Lut3DEntry) != 0) return true;
  for (std::size_t at = 0; at < size; at += sizeof(float)) {
    float value;
    // Copied out byte by byte because the caller's buffer comes as untyped memory and need not be
    // aligned for float.
    std::memcpy(&value, static_cast<const unsigned char*>(data) + at, sizeof value);
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// The kinds lead to different ends in Load: NoFile means there is no sidecar, Unreadable counts as
// a failed read, and ShortOfResources throws and leaves the held values and state_ alone.
enum class SidecarOpenFailure : std::uint8_t { None, NoFile, Unreadable, ShortOfResources };

// What a failed open of the sidecar says of it. Short of descriptors or
// memory, the open fails so only when the sidecar is there.
SidecarOpenFailure ClassifyOpenFailure(const std::error_code& code) noexcept {
  if (platform::NamesNoFile(code)) return SidecarOpenFailure::NoFile;
  if (platform::IsShortOfResources(code)) return SidecarOpenFailure::ShortOfResources;
  return SidecarOpenFailure::Unreadable;
}

}  // namespace

KtrxSidecar::KtrxSidecar(platform::Folder folder, std::string sidecarName, std::string reportPath,
                         SidecarParseReporter* reporter)
    : folder_(std::move(folder)), name_(std::move(sidecarName)), path_(std::move(reportPath)), reporter_(reporter) {}

KtrxSidecar::KtrxSidecar(std::string_view clipPathStem, SidecarParseReporter* reporter)
    : path_(std::string(clipPathStem) + std::string(kSidecarExtension)), reporter_(reporter) {
  // Set in the body because name_ is declared before path_ and is therefore initialised before it;
  // an initialiser reading path_ would read a string not yet constructed.
  name_ = platform::NameOf(path_);
  try {
    // On failure folder_ stays closed and construction still succeeds; OpenSidecar turns the
    // closed folder into a "no such file" error later.
    folder_ = platform::Folder::OpenContaining(path_);
  } catch (const std::system_error&) {
  }
}

KtrxSidecar::~KtrxSidecar() = default;

platform::File KtrxSidecar::OpenSidecar() const {
  // A folder that could not be opened holds no file of that name.
  if (!folder_.IsOpen()) throw std::system_error(ENOENT, std::generic_category(), "open");
  return folder_.OpenRead(name_);
}

void KtrxSidecar::Initialise(std::uint32_t timecodeBase, std::uint32_t timecodeRate, std::uint8_t dropFrame,
                             const CameraModel& camera, float analogGain, bool mergePerFrameEdits,
                             std::uint64_t frameCount) {
  timecodeBase_ = timecodeBase;
  timecodeRate_ = timecodeRate;
  dropFrame_ = dropFrame;
  frameCount_ = frameCount;
  camera_ = camera;
  analogGain_ = analogGain;
  mergePerFrameEdits_ = mergePerFrameEdits;
  // A new cache replaces the earlier one along with its entries, so pointers obtained through
  // Cache() do not survive this call.
  cache_ = std::make_unique<KtrxSidecarCache>(camera_);
}

void KtrxSidecar::ReportError(const std::string& fileName, std::uint32_t line, const char* text) const {
  if (reporter_) reporter_->ReportError(fileName.c_str(), line, text);
}

// ---- loading -------------------------------------------------------------------

bool KtrxSidecar::Load() {
  if (!cache_) return false;
  // Without a valid camera nothing is parsed. state_ is left as it was, so a sidecar not tried
  // before still counts as needing a load.
  if (!camera_.IsValid()) {
    cache_->Clear();
    hasValues_ = false;
    return false;
  }

  platform::File file;
  // Starts at the cautious answer: a failure that brings no error code to classify is treated as a
  // sidecar that is there and does not read.
  SidecarOpenFailure failure = SidecarOpenFailure::Unreadable;
  std::error_code code;
  try {
    file = OpenSidecar();
    failure = SidecarOpenFailure::None;
  } catch (const std::system_error& error) {
    code = error.code();
    failure = ClassifyOpenFailure(code);
  } catch (const std::exception&) {
  }
  if (failure == SidecarOpenFailure::ShortOfResources) {
    // The sidecar is there and the next try may read it: what is held stays,
    // and no one is to take the clip for one without a sidecar.
    ReportError(path_, 0, kSidecarReadFailure);
    throw SidecarUnavailable(code, path_);
  }
  // Cleared only after the shortage case has thrown, since that case promises to keep the old
  // values. From here on, each outcome replaces what was held.
  cache_->Clear();
  hasValues_ = false;
  if (failure == SidecarOpenFailure::NoFile) {
    state_ = SidecarState::NoFile;
    return false;
  }
  if (failure == SidecarOpenFailure::Unreadable) {
    // Something is there and does not read (a folder, a pipe, a device, a
    // file this process may not read): it is never taken for no sidecar,
    // which a save would replace.
    ReportError(path_, 0, kSidecarReadFailure);
    state_ = SidecarState::ParseFailed;
    return false;
  }

  // Each load reuses the same arena, so it is reset here, before the reader that works on it
  // exists and while no earlier reader is left.
  parserArena_.Reset();
  SidecarParseProgress progress;
  {
    KtrxSidecarReader reader(parserArena_);
    if (!reader.Setup(MakeSidecarRootHandler(progress), timecodeBase_, timecodeRate_, dropFrame_, camera_,
                      analogGain_, frameCount_)) {
      ReportError(path_, 0, kSidecarAllocationFailure);
      state_ = SidecarState::ParseFailed;
    } else {
      reader.SetReporter(reporter_);
      reader.SetDelegate(cache_.get());
      // The reader's result is cast by number, so its result values must stay in step with those
      // of SidecarState.
      state_ = static_cast<SidecarState>(reader.Read(path_, file));
      // The parser does not see the end of the input: a document cut short
      // (an open object at the end of the file) must not count as read.
      if (state_ == SidecarState::Parsed && !progress.documentClosed) {
        ReportError(path_, reader.LineNumber(), kSidecarParseFailure);
        state_ = SidecarState::ParseFailed;
      }
      if (state_ == SidecarState::Parsed) {
        // Timelines are settled once, after the parser has delivered all entries. The LUT comes
        // after the parse because its size is looked up in the cache and its offset is known to
        // the reader only then. Its result is ignored on purpose: a bad LUT costs the LUT keys,
        // not the other values.
        cache_->SettleTimelines();
        LoadPost3DLUT(file, reader.GetSkippedStringOffset());
      }
    }
  }
  if (state_ == SidecarState::Parsed) {
    // Set even when the document held no entries, so that NeedsLoad does not ask for the same
    // empty sidecar again and again.
    hasValues_ = true;
  } else {
    // The cache is the reader's delegate and may have taken entries before the failure; they are
    // dropped so that half a sidecar is never served.
    cache_->Clear();
  }
  return state_ == SidecarState::Parsed;
}

bool KtrxSidecar::LoadPost3DLUT(std::uint64_t dataOffset) {
  if (!cache_) return false;
  try {
    // Opens the sidecar anew, for a caller that has only the offset. Here a failed open of
    // whatever kind, a shortage included, drops the LUT keys and is not reported.
    const platform::File file = OpenSidecar();
    return LoadPost3DLUT(file, dataOffset);
  } catch (const std::exception&) {
    DropPost3DLUT();
    return false;
  }
}

bool KtrxSidecar::LoadPost3DLUT(const platform::File& file, std::uint64_t dataOffset) {
  // Stays 0 when the size entry is absent, unset or not two bytes wide. The range test below then
  // refuses it, as long as the minimum size is above zero.
  std::uint32_t n = 0;
  if (const MetadataEntry* size = cache_->FindClipValue(KtrxMetadataKey::Post3DLutSidecarSize); size && !size->unset) {
    std::size_t bytes = 0;
    if (cache_->GetEntrySize(*size, MetadataValueType::U16, &bytes) && bytes == 2) {
      n = ReadEntryValue<std::uint16_t>(*size);
    }
  }
  // Offset 0 means that no LUT text was found. The range test also bounds the entry count and the
  // allocation, as the size comes from the file.
  if (dataOffset != 0 && n >= kLut3DMinSize && n <= kLut3DMaxSize) {
    try {
      const std::uint64_t entries = Lut3DEntryCount(n);
      // The size comparison precedes the subtraction because both are unsigned and would wrap for
      // an offset past the end. With 8 entries at offset 1000, a file of 1046 bytes leaves 46 and
      // is refused; 1047 leaves the 47 needed.
      const std::uint64_t fileSize = file.Size();
      // A file too short to hold the lines is refused before anything is allocated.
      if (fileSize > dataOffset && fileSize - dataOffset >= MinimumLutTextBytes(entries)) {
        // The floats are parsed straight into the cache's own storage, without a second buffer. A
        // failure after this point can leave a partly filled lattice there, which the drop below
        // removes.
        auto* lattice =
            reinterpret_cast<float*>(cache_->ResizeClipData(KtrxMetadataKey::Post3DLutSidecarData, Lut3DDataBytes(n)));
        if (LoadLut(file, dataOffset, n, lattice) && AllFinite(lattice, entries * 3)) return true;
      }
    } catch (const std::exception&) {
      // An unreadable block or a lattice that cannot be had: the clip goes
      // without the sidecar LUT.
    }
  }
  DropPost3DLUT();
  return false;
}

void KtrxSidecar::DropPost3DLUT() {
  const MetadataEntry removed;
  // The four keys go together, so that no name, title or size is left describing a lattice that is
  // not held.
  for (const KtrxMetadataKey key : kLutKeys) cache_->StoreClipValue(key, removed, nullptr, 0);
}

// ---- edits ---------------------------------------------------------------------

bool KtrxSidecar::Refuses(MetadataValidator validator, const MetadataEntry& candidate) const {
  return !camera_.IsValid() || validator == nullptr ||
         !validator(&camera_, std::bit_cast<std::uint32_t>(analogGain_), &candidate);
}

bool KtrxSidecar::EntryEquals(const MetadataEntry& entry, MetadataValueType valueType, const void* data,
                              std::size_t size) const {
  // Null data matches only an unset entry, which makes a repeated clear a no-op.
  if ((entry.unset != 0) != (data == nullptr)) return false;
  if (entry.unset) return true;
  switch (valueType) {
    case MetadataValueType::Bytes: {
      const void* stored = nullptr;
      std::size_t storedSize = 0;
      if (!cache_ || !cache_->GetEntryBytes(entry, valueType, &stored, &storedSize)) return false;
      // The size test keeps memcmp from being called for an empty value, whose pointers may be
      // null.
      return storedSize == size && (size == 0 || std::memcmp(stored, data, size) == 0);
    }
    case MetadataValueType::String:
      // Text is compared by the length and hash kept in the entry itself, without fetching the
      // stored characters.
      return ReadEntryValue<std::uint32_t>(entry, kMetadataEntryStringLengthOffset) == size &&
             HashEquals(EntryStringHash(entry), static_cast<const char*>(data), size);
    case MetadataValueType::U16:
    case MetadataValueType::U32:
    case MetadataValueType::U32Pair:
    case MetadataValueType::S16:
    case MetadataValueType::S32:
    case MetadataValueType::Float32:
    case MetadataValueType::Float32Pair:
      // The bound keeps memcmp inside the entry's inline value; a larger size is simply unequal.
      return size <= sizeof entry.value && std::memcmp(entry.value, data, size) == 0;
    case MetadataValueType::FixedString:
      // The stored text must end where the given one does: "f/2" is not "f/2.8".
      return size < kFixedStringFieldSize && std::memcmp(entry.value, data, size) == 0 && entry.value[size] == 0;
    default:
      // An unhandled type never counts as equal, so the edit goes on to the full checks instead of
      // being skipped.
      return false;
  }
}

bool KtrxSidecar::SetClipValue(KtrxMetadataKey key, MetadataValueType valueType, const void* data, std::size_t size) {
  if (!cache_ || !ClipKeyInRange(key)) return false;
  const ClipMetadataKeyInfo& row = GetClipMetadataKeyTable()[static_cast<std::size_t>(key)];
  if (valueType != row.valueType) return false;
  // An equal value answers true before the validators run, and hasValues_ is not touched.
  if (const MetadataEntry* existing = cache_->FindClipValue(key);
      existing && EntryEquals(*existing, valueType, data, size)) {
    return true;
  }
  MetadataEntry candidate;
  if (!MakeClipRecord(key, valueType, data, size, candidate)) return false;
  if (Refuses(row.validator, candidate)) return false;
  if (valueType == MetadataValueType::String && data && !ValidateStringChars(static_cast<const char*>(data), size)) {
    return false;
  }
  if (!WritableValue(valueType, data, size)) return false;
  // The check above goes by value type only; the lattice is recognised by its key, so its floats
  // need this scan of their own.
  if (key == KtrxMetadataKey::Post3DLutSidecarData && !WritableLattice(data, size)) return false;
  if (!cache_->StoreClipValue(key, candidate, data, size)) return false;
  // This also turns NeedsLoad off: a lazy load after an edit would clear the cache and lose the
  // edit.
  hasValues_ = true;
  return true;
}

bool KtrxSidecar::ClearClipValue(KtrxMetadataKey key) {
  if (!ClipKeyInRange(key)) return false;
  // A clear is an ordinary set with null data, so it meets the same validator and store. The range
  // test above is needed here already, because the table is read before SetClipValue can check the
  // key.
  return SetClipValue(key, GetClipMetadataKeyTable()[static_cast<std::size_t>(key)].valueType, nullptr, 0);
}

bool KtrxSidecar::SetPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, MetadataValueType valueType,
                                   const void* data, std::size_t size) {
  if (!cache_ || !PerFrameKeyInRange(key)) return false;
  const PerFrameMetadataKeyInfo& row = GetPerFrameMetadataKeyTable()[static_cast<std::size_t>(key)];
  if (valueType != row.valueType) return false;
  if (valueType == MetadataValueType::FixedString && data &&
      !ValidateFixedStringChars(static_cast<const char*>(data), size)) {
    return false;
  }
  MetadataEntry current;
  // When merging, a value already in force needs no entry of its own: with "f/4" running from
  // frame 10, setting "f/4" at frame 15 answers true and stores nothing. Without merging, the
  // entry is stored even if it repeats the value.
  if (mergePerFrameEdits_ && GetPerFrameValue(frameIndex, key, current) &&
      EntryEquals(current, valueType, data, size)) {
    return true;
  }
  MetadataEntry candidate;
  if (!MakePerFrameRecord(frameIndex, valueType, data, size, candidate)) return false;
  if (Refuses(row.validator, candidate)) return false;
  if (!WritableValue(valueType, data, size)) return false;
  if (!cache_->SetPerFrameValueMerge(key, candidate, mergePerFrameEdits_)) return false;
  // Settled after each stored edit, as Load does after a parse, so that the next lookup by frame
  // works on settled timelines.
  cache_->SettleTimelines();
  hasValues_ = true;
  return true;
}

bool KtrxSidecar::ClearPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key) {
  if (!PerFrameKeyInRange(key)) return false;
  return SetPerFrameValue(frameIndex, key, GetPerFrameMetadataKeyTable()[static_cast<std::size_t>(key)].valueType,
                          nullptr, 0);
}

// ---- lookups -------------------------------------------------------------------

namespace {

bool CopyEntry(const KtrxSidecarCache& cache, const MetadataEntry* entry, MetadataValueType valueType, void* out,
               std::size_t capacity, std::size_t* outSize) {
  if (entry == nullptr || entry->unset) return false;
  const void* data = nullptr;
  std::size_t size = 0;
  if (!cache.GetEntryBytes(*entry, valueType, &data, &size)) return false;
  // A value longer than the buffer is cut, not refused: 12 bytes into a capacity of 8 copies 8,
  // reports 8 and returns true. With a null buffer nothing is copied, but the reported size is
  // still capped by the capacity.
  const std::size_t copied = std::min(size, capacity);
  if (out != nullptr && copied > 0) std::memcpy(out, data, copied);
  // A per-frame text goes into a fixed NUL-padded field: the rest of the field
  // is cleared, so that no tail of a longer text the field held survives.
  if (out != nullptr && valueType == MetadataValueType::FixedString) {
    // Clearing stops at the smaller of buffer and field, so a short buffer is not overrun and
    // bytes beyond the field in a larger one stay as they were.
    const std::size_t field = std::min(capacity, kFixedStringFieldSize);
    if (field > copied) std::memset(static_cast<std::uint8_t*>(out) + copied, 0, field - copied);
  }
  if (outSize != nullptr) *outSize = copied;
  return true;
}

}  // namespace

bool KtrxSidecar::GetClipValueBytes(KtrxMetadataKey key, MetadataValueType valueType, void* out, std::size_t capacity,
                                    std::size_t* outSize) const {
  if (!hasValues_ || !cache_) return false;
  return CopyEntry(*cache_, cache_->FindClipValue(key), valueType, out, capacity, outSize);
}

bool KtrxSidecar::GetClipValueForIterator(KtrxMetadataKey key, std::size_t* outSize) const {
  if (!hasValues_ || !cache_ || !ClipKeyInRange(key)) return false;
  const MetadataEntry* entry = cache_->FindClipValue(key);
  if (entry == nullptr || entry->unset) return false;
  std::size_t size = 0;
  // Reports the full stored size under the key's own type, not capped by a buffer as in
  // GetClipValueBytes.
  if (!cache_->GetEntrySize(*entry, GetClipMetadataKeyTable()[static_cast<std::size_t>(key)].valueType, &size)) {
    return false;
  }
  if (outSize != nullptr) *outSize = size;
  return true;
}

bool KtrxSidecar::ApplyPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, MetadataValueType valueType,
                                     void* out, std::size_t capacity, std::size_t* outSize) const {
  if (!hasValues_ || !cache_) return false;
  const KtrxSidecarTimeline* timeline = cache_->FindTimeline(key);
  // InForceAt may find no run for the frame; CopyEntry takes that null as no value.
  return timeline && CopyEntry(*cache_, timeline->InForceAt(frameIndex), valueType, out, capacity, outSize);
}

bool KtrxSidecar::GetPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, MetadataEntry& out) const {
  if (!cache_) return false;
  const KtrxSidecarTimeline* timeline = cache_->FindTimeline(key);
  const MetadataEntry* run = timeline ? timeline->InForceAt(frameIndex) : nullptr;
  // An unset run is returned as well, with true, so a caller must look at the unset flag of the
  // result. SetPerFrameValue relies on this to see that a clear repeats one already in force.
  if (run == nullptr) return false;
  out = *run;
  return true;
}

}  // namespace kestrix
