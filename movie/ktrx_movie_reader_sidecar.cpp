// The clip reader's sidecar holder: created on first use, loaded lazily, and
// the setters and clearers of clip and per-frame overrides.
#include <cstring>
#include <exception>

#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"

namespace kestrix {

// The stored reporter counts only when this call is the one that creates the sidecar; for an
// existing one MakeSidecar returns at once.
void KtrxMovieReader::EnsureSidecar() { MakeSidecar(reporter_); }

void KtrxMovieReader::MakeSidecar(SidecarParseReporter* reporter) {
  // The sidecar is made at most once. When the factory throws or returns null, sidecar_ stays
  // null, so the next caller tries again.
  if (sidecar_ || !sidecarFactory_) return;
  try {
    // The sidecar lies beside the clip: its name is the clip's without
    // ".ktrx"; reports name it in the clip's path as the host gave it.
    const std::string stemName = ClipSidecarBasePath(name_);
    // Cuts the name off the end of the path by length, so path_ must end in name_. With path_
    // "/clips/A001.ktrx" (16 characters) and name_ "A001.ktrx" (9), the first 7, "/clips/", are
    // kept and the stem is "/clips/A001".
    const std::string reportStem = path_.substr(0, path_.size() - name_.size()) + stemName;
    sidecar_ = sidecarFactory_(folder_, stemName, reportStem, reporter);
    if (!sidecar_) return;
    // The context is a snapshot taken at creation. A change to the timecode, camera, gain or merge
    // setting after that is not passed on from here, so these must be settled before the first
    // sidecar use.
    ClipSidecarContext context;
    context.timecodeBase = timecode_.baseFrame;
    context.timecodeRate = timecode_.framesPerSecond;
    context.dropFrame = timecode_.dropFrame;
    context.frameCount = FrameCount();
    context.camera = camera_;
    context.analogGain = clipAnalogGain_;
    context.mergePerFrameEdits = mergePerFrameEdits_;
    sidecar_->Initialise(context);
  } catch (const std::exception&) {
    // A sidecar that cannot be set up leaves the clip with its movie values.
  }
}

void KtrxMovieReader::ReloadSidecarIfNeeded() {
  EnsureSidecar();
  LoadSidecarIfNeeded();
}

void KtrxMovieReader::LoadSidecarIfNeeded() {
  if (!sidecar_) return;
  const ClipSidecarState state = sidecar_->State();
  // A missing file or a failed parse is final here, so neither is tried again on later calls. A
  // holder with values is not loaded over; in any other state Load is called again each time.
  if (state == ClipSidecarState::NoFile || state == ClipSidecarState::ParseFailed || sidecar_->HasValues()) return;
  sidecar_->Load();
}

// Neither creates nor loads the sidecar, so the answer is false until another call, such as
// Sidecar(), has done so.
bool KtrxMovieReader::IsSidecarAttached() const {
  return sidecar_ && sidecar_->State() == ClipSidecarState::Parsed;
}

// The reader keeps ownership of the returned holder. The result is null when there is no factory
// or it produced nothing, and callers must test for that.
ClipSidecarHolder* KtrxMovieReader::Sidecar() {
  ReloadSidecarIfNeeded();
  return sidecar_.get();
}

// The iterator is given raw pointers to things the reader owns, so the reader has to outlive its
// use of them. The first part must be present; the sidecar may be null.
KtrxMetadataIterator KtrxMovieReader::MetadataIterator() {
  ClipSidecarHolder* sidecar = Sidecar();
  return KtrxMetadataIterator(parts_[0].get(), &itemLocations_, sidecar);
}

// ---- clip keys ----

bool KtrxMovieReader::SetSidecarClipValue(KtrxMetadataKey key, MetadataValueType type, const void* data,
                                          std::size_t size) {
  // The clip setters all end here. Getting the holder through Sidecar() loads the file before the
  // edit; a value set first could make HasValues true, and the file's own values would then never
  // be loaded.
  ClipSidecarHolder* sidecar = Sidecar();
  return sidecar != nullptr && sidecar->SetClipValue(key, type, data, size);
}

bool KtrxMovieReader::SetSidecarClipData(KtrxMetadataKey key, const void* data, std::size_t size) {
  return SetSidecarClipValue(key, MetadataValueType::Bytes, data, size);
}

bool KtrxMovieReader::SetSidecarClipU16(KtrxMetadataKey key, std::uint16_t value) {
  // The value goes over as host-order bytes at the address of the parameter, which is gone after
  // the call, so the holder must not keep the pointer. The other scalar setters work the same way.
  return SetSidecarClipValue(key, MetadataValueType::U16, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarClipU16FromU32(KtrxMetadataKey key, std::uint32_t value) {
  return SetSidecarClipValue(key, MetadataValueType::U16, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarClipU32(KtrxMetadataKey key, std::uint32_t value) {
  return SetSidecarClipValue(key, MetadataValueType::U32, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarClipFloat(KtrxMetadataKey key, float value) {
  return SetSidecarClipValue(key, MetadataValueType::Float32, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarClipFloatPair(KtrxMetadataKey key, float first, float second) {
  // Puts both floats side by side, so the holder gets eight bytes with `first` in the lower four.
  const float pair[2] = {first, second};
  return SetSidecarClipValue(key, MetadataValueType::Float32Pair, pair, sizeof pair);
}

bool KtrxMovieReader::SetSidecarClipString(KtrxMetadataKey key, const std::string& text) {
  // The length is passed separately: no terminating zero is included, and an empty text is a value
  // of size 0, not a clear.
  return SetSidecarClipValue(key, MetadataValueType::String, text.data(), text.size());
}

bool KtrxMovieReader::ClearSidecarClipValue(KtrxMetadataKey key) {
  // Clearing loads the sidecar too, so a value that stands only in the file can be found and
  // removed.
  ClipSidecarHolder* sidecar = Sidecar();
  return sidecar != nullptr && sidecar->ClearClipValue(key);
}

// ---- per-frame keys ----

bool KtrxMovieReader::SetSidecarFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType type,
                                           const void* data, std::size_t size) {
  // The frame number is passed on as given, with no comparison to the clip's frame count here; the
  // holder's result is the caller's only answer. False also means that there is no sidecar.
  ClipSidecarHolder* sidecar = Sidecar();
  return sidecar != nullptr && sidecar->SetPerFrameValue(frame, key, type, data, size);
}

bool KtrxMovieReader::SetSidecarFrameU16(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::uint16_t value) {
  return SetSidecarFrameValue(frame, key, MetadataValueType::U16, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarFrameU32(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::uint32_t value) {
  return SetSidecarFrameValue(frame, key, MetadataValueType::U32, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarFrameS16(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::int16_t value) {
  return SetSidecarFrameValue(frame, key, MetadataValueType::S16, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarFrameS32(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::int32_t value) {
  return SetSidecarFrameValue(frame, key, MetadataValueType::S32, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarFrameFloat(std::uint64_t frame, KtrxMetadataPerFrameKey key, float value) {
  return SetSidecarFrameValue(frame, key, MetadataValueType::Float32, &value, sizeof value);
}

bool KtrxMovieReader::SetSidecarFrameString(std::uint64_t frame, KtrxMetadataPerFrameKey key,
                                            const std::string& text) {
  // Frame texts go under FixedString, where clip texts use String. The text is neither padded nor
  // cut here, so the holder sees its real length.
  return SetSidecarFrameValue(frame, key, MetadataValueType::FixedString, text.data(), text.size());
}

bool KtrxMovieReader::ClearSidecarFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key) {
  ClipSidecarHolder* sidecar = Sidecar();
  return sidecar != nullptr && sidecar->ClearPerFrameValue(frame, key);
}

}  // namespace kestrix
