/*
 * Turns a stream of JSON events into metadata entries and hands them to the parse delegate. A
 * top-level member name is looked up in two key tables, and the match decides which handler goes
 * on the stack for the value; an unknown name gets a skip handler. Value handlers pop themselves,
 * convert the text into the context's currentValue, run the key's validator and then store. The
 * current key, the value and the pair index are shared through the context, so they must be reset
 * before a new value starts. Most refused values cost a warning and reading goes on, while a false
 * return reports failure to the caller.
 */
#include "sidecar/sidecar_value_handlers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "colour/camera_model.h"
#include "movie/metadata_hash.h"
#include "movie/metadata_validators.h"
#include "movie/timecode.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_parse_delegate.h"
#include "sidecar/sidecar_read_context.h"
#include "sidecar/sidecar_skip_handlers.h"

namespace kestrix {
namespace {

// The text shown in reports for a refused two-number array.
constexpr std::string_view kRefusedPair = "PARSE FAILURE";

std::string_view View(const unsigned char* text, std::size_t length) {
  return {reinterpret_cast<const char*>(text), length};
}

// The leading integer part of a number text as a signed integer of type T.
template <typename T>
bool LeadingInteger(const char* text, std::size_t length, T& out) {
  // Parsing stops at the first character that cannot belong to an integer, and the rest is not
  // looked at: "12.7" gives 12 and "1e3" gives 1. Only a text without leading digits or a number
  // too large for T fails.
  const std::from_chars_result result = std::from_chars(text, text + length, out);
  return result.ec == std::errc{};
}

// Overflow and underflow, subnormal results included, are range errors.
bool ToFloat(const char* text, std::size_t length, float& out) {
  const std::from_chars_result result = std::from_chars(text, text + length, out, std::chars_format::general);
  // The smallest normal float is about 1.18e-38, so 1e-40 is refused although it has a subnormal
  // form. Zero needs its own test because it lies below that limit too.
  return result.ec == std::errc{} && (out == 0.0f || std::fabs(out) >= std::numeric_limits<float>::min());
}

template <typename T>
bool InRange(std::int64_t value) {
  // The comparison is done in 64 bits, so -1 is refused for an unsigned T instead of wrapping to a
  // large value.
  return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

bool IsPairType(MetadataValueType type) {
  return type == MetadataValueType::U32Pair || type == MetadataValueType::Float32Pair;
}

// One number of a two-number array into element `index` of the value.
bool ConvertPairElement(MetadataValueType type, bool clipKey, const char* text, std::size_t length,
                        MetadataEntry& value, std::uint32_t index) {
  // Both pair types have four-byte elements, so the two numbers go to offsets 0 and 4 whichever
  // type it is.
  const std::size_t offset = index * sizeof(std::uint32_t);
  if (type == MetadataValueType::Float32Pair) {
    float element;
    if (!ToFloat(text, length, element)) return false;
    WriteEntryValue(value, element, offset);
    return true;
  }
  // Integer pairs of clip keys take 0 to 4294967295. The wider parse type lets a negative number
  // be recognised and refused.
  if (clipKey) {
    std::int64_t element;
    if (!LeadingInteger(text, length, element) || !InRange<std::uint32_t>(element)) return false;
    WriteEntryValue(value, static_cast<std::uint32_t>(element), offset);
    return true;
  }
  // Per-frame pairs are read as signed 32-bit numbers and stored by bit pattern: -1 is kept as
  // 4294967295, while 3000000000 does not fit and fails.
  std::int32_t element;
  if (!LeadingInteger(text, length, element)) return false;
  WriteEntryValue(value, static_cast<std::uint32_t>(element), offset);
  return true;
}

bool PairElement(KtrxSidecarReadContext& context, SidecarParseProgress& progress, MetadataValueType type, bool clipKey,
                 const char* text, std::size_t length) {
  // A third number, or any number in an array given for a key that is not a pair, is an error and
  // not just a warning.
  if (context.pairElementIndex >= 2 || !IsPairType(type)) {
    context.ReportError(std::string_view(text, length));
    return false;
  }
  if (ConvertPairElement(type, clipKey, text, length, context.currentValue, context.pairElementIndex)) {
    // One good number already marks the value as set. That is harmless if the other one fails,
    // because PairComplete then refuses the whole pair.
    context.currentValue.unset = 0;
  } else {
    context.ReportWarning(std::string_view(text, length));
    // The failure has to be remembered, since the index still advances and would reach 2 as it
    // does for a good pair.
    progress.pairElementFailed = true;
  }
  ++context.pairElementIndex;
  return true;
}

// Whether the array just closed makes a value to store. An array with fewer
// than two numbers, or with one that did not convert, stores nothing.
bool PairComplete(KtrxSidecarReadContext& context, SidecarParseProgress& progress, MetadataValidator validator) {
  const bool complete = context.pairElementIndex == 2 && !progress.pairElementFailed;
  context.pairElementIndex = 0;
  if (!complete) {
    // A failed element has already been reported with its own text, so only a short array is
    // reported here. [5] ends with index 1 and gets this warning; an empty array does too.
    if (!progress.pairElementFailed) context.ReportWarning(kRefusedPair);
    return false;
  }
  if (!RunValidator(context, validator)) {
    context.ReportWarning(kRefusedPair);
    return false;
  }
  return true;
}

// Tells whether null marks a value of this type as unset. S32 and String do so only for clip keys,
// FixedString only for per-frame keys. For the other types OnNull leaves the flag as BeginValue
// set it, and the validator still decides whether the entry is stored.
bool NullClearsType(MetadataValueType type, bool clipKey) {
  switch (type) {
    case MetadataValueType::U16:
    case MetadataValueType::U32:
    case MetadataValueType::S16:
    case MetadataValueType::Float32:
      return true;
    case MetadataValueType::S32:
    case MetadataValueType::String:
      return clipKey;
    case MetadataValueType::FixedString:
      return !clipKey;
    default:
      return false;
  }
}

}  // namespace

// Runs for a member name and again for each accepted timecode, because one per-frame member can
// produce many entries.
void BeginValue(KtrxSidecarReadContext& context, SidecarParseProgress& progress, std::uint64_t frame) {
  context.currentValue = MetadataEntry{};
  context.currentValue.frame = frame;
  context.pairElementIndex = 0;
  progress.pairElementFailed = false;
}

std::shared_ptr<KtrxSidecarReadHandler> MakeSidecarRootHandler(SidecarParseProgress& progress) {
  return std::make_shared<KtrxSidecarRootReadHandler>(progress);
}

// Works in place and keeps the length, so "Lens Model" becomes "lens_model". Bytes outside ASCII
// stay as they are.
void FoldMemberName(char* chars, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    char& c = chars[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '_';
  }
}

bool ParseNumberText(KtrxSidecarReadContext& context, MetadataValueType valueType, const char* text, std::size_t length,
                     bool& converted) {
  converted = false;
  bool ok = false;
  switch (valueType) {
    case MetadataValueType::U16: {
      // Read into a wider type first, so that 70000 or -1 parses and is then refused by the range
      // test instead of being cut to 16 bits.
      std::int32_t v;
      ok = LeadingInteger(text, length, v) && InRange<std::uint16_t>(v);
      if (ok) WriteEntryValue(context.currentValue, static_cast<std::uint16_t>(v));
      break;
    }
    case MetadataValueType::U32: {
      std::int64_t v;
      ok = LeadingInteger(text, length, v) && InRange<std::uint32_t>(v);
      if (ok) WriteEntryValue(context.currentValue, static_cast<std::uint32_t>(v));
      break;
    }
    case MetadataValueType::S16: {
      std::int32_t v;
      ok = LeadingInteger(text, length, v) && InRange<std::int16_t>(v);
      if (ok) WriteEntryValue(context.currentValue, static_cast<std::int16_t>(v));
      break;
    }
    case MetadataValueType::Float32: {
      float v;
      ok = ToFloat(text, length, v);
      if (ok) WriteEntryValue(context.currentValue, v);
      break;
    }
    // Strings, pairs and S32 end up here: a key of such a type cannot take a plain number, and the
    // caller passes the false on.
    default:
      context.ReportError(std::string_view(text, length));
      return false;
  }
  if (ok) {
    context.currentValue.unset = 0;
    converted = true;
  } else {
    context.ReportWarning(std::string_view(text, length));
  }
  return true;
}

// A key without a validator is refused as well, so nothing is stored unless a validator has
// accepted it.
bool RunValidator(KtrxSidecarReadContext& context, MetadataValidator validator) {
  const CameraModel* camera = context.GetCameraModel();
  if (camera == nullptr || !camera->IsValid() || validator == nullptr) return false;
  // The gain is passed as the raw bits of its 32-bit value; a numeric conversion would hand the
  // validator a different number.
  return validator(camera, std::bit_cast<std::uint32_t>(context.GetAnalogGain()), &context.currentValue);
}

// ---- shared --------------------------------------------------------------------

template <typename Handler>
bool KtrxSidecarValueReadHandler::Push(KtrxSidecarReadContext& context) {
  context.PushHandler(std::make_shared<Handler>(progress_));
  return true;
}

bool KtrxSidecarValueReadHandler::PopForwardEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
  // Taken after the pop, when the top is the handler that opened the array. Holding it in a local
  // pointer keeps it alive while its OnEndArray pops it in turn.
  const std::shared_ptr<KtrxSidecarReadHandler> below = context.TopHandler();
  return below && below->OnEndArray(context);
}

bool KtrxSidecarValueReadHandler::PopForwardEndMap(KtrxSidecarReadContext& context) {
  context.PopHandler();
  const std::shared_ptr<KtrxSidecarReadHandler> below = context.TopHandler();
  return below && below->OnEndMap(context);
}

// ---- document ------------------------------------------------------------------

bool KtrxSidecarRootReadHandler::OnStartMap(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarKeyReadHandler>(context);
}

bool KtrxSidecarRootReadHandler::OnEndMap(KtrxSidecarReadContext& context) {
  context.PopHandler();
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  return delegate == nullptr || delegate->EndSection();
}

bool KtrxSidecarKeyReadHandler::OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text,
                                         std::size_t length) {
  const std::string_view written = View(text, length);
  // Folding works on a copy, because the warnings below quote the name as it was written.
  std::string folded(written);
  FoldMemberName(folded.data(), folded.size());

  // Both keys are cleared before the search, so a name found in neither table cannot pick up the
  // key of an earlier member.
  context.currentClipKey = nullptr;
  context.currentPerFrameKey = nullptr;
  BeginValue(context, progress_);
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    if (folded == row.name) {
      context.currentClipKey = &row;
      break;
    }
  }
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    if (folded == row.name) {
      context.currentPerFrameKey = &row;
      break;
    }
  }
  if (context.currentClipKey == nullptr && context.currentPerFrameKey == nullptr) {
    context.ReportWarning(written);
    // The skip handler takes the whole value and pops itself, which brings this handler back on
    // top for the next name.
    context.PushHandler(std::make_shared<KtrxSidecarMetadataSkipHandler>());
    return true;
  }
  // A name that matches only after folding is accepted, but reported.
  if (folded != written) context.ReportWarning(written);

  KtrxSidecarParseDelegate* delegate = context.Delegate();
  if (context.currentClipKey != nullptr) {
    // A name present in both tables is treated as a clip key.
    context.currentPerFrameKey = nullptr;
    // The delegate is asked before a value handler is pushed, so whether a repeated name is
    // accepted rests with it. Its refusal makes this return false.
    if (delegate && !delegate->IsClipKeyUnset(static_cast<KtrxMetadataKey>(context.currentClipKey->key))) return false;
    return Push<KtrxSidecarMetadataRootReadHandler>(context);
  }
  if (delegate &&
      !delegate->IsPerFrameKeyUnset(static_cast<KtrxMetadataPerFrameKey>(context.currentPerFrameKey->key))) {
    return false;
  }
  return Push<KtrxSidecarMetadataPerFrameRootReadHandler>(context);
}

bool KtrxSidecarKeyReadHandler::OnEndMap(KtrxSidecarReadContext& context) {
  // Set nowhere else in these handlers, so input that ends before the outermost closing brace
  // leaves the flag false.
  progress_.documentClosed = true;
  context.PopHandler();
  return true;
}

// ---- clip values ---------------------------------------------------------------

bool KtrxSidecarMetadataRootReadHandler::Store(KtrxSidecarReadContext& context, const void* data, std::size_t size) {
  const ClipMetadataKeyInfo* key = context.currentClipKey;
  // The key is cleared before the delegate is called, so the row needed for that call is held in a
  // local.
  context.currentClipKey = nullptr;
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  return delegate == nullptr ||
         delegate->SetClipValue(static_cast<KtrxMetadataKey>(key->key), context.currentValue, data, size);
}

bool KtrxSidecarMetadataRootReadHandler::OnNull(KtrxSidecarReadContext& context) {
  context.PopHandler();
  // Has to come before the validator, which judges the entry with its final unset flag.
  if (NullClearsType(context.currentClipKey->valueType, true)) context.currentValue.unset = 1;
  if (!RunValidator(context, context.currentClipKey->validator)) {
    context.ReportWarning("null");
    context.currentClipKey = nullptr;
    return true;
  }
  return Store(context, nullptr, 0);
}

// The handler is popped before anything is converted, so it is off the stack on each way out. A
// number that fails to convert was already reported by ParseNumberText; the warning here is for
// one that converted but was refused by the validator.
bool KtrxSidecarMetadataRootReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                  std::size_t length) {
  context.PopHandler();
  bool converted = false;
  if (!ParseNumberText(context, context.currentClipKey->valueType, text, length, converted)) return false;
  if (converted) {
    if (RunValidator(context, context.currentClipKey->validator)) return Store(context, nullptr, 0);
    context.ReportWarning(std::string_view(text, length));
  }
  context.currentClipKey = nullptr;
  return true;
}

bool KtrxSidecarMetadataRootReadHandler::OnString(KtrxSidecarReadContext& context, const unsigned char* text,
                                                  std::size_t length) {
  context.PopHandler();
  const char* chars = reinterpret_cast<const char*>(text);
  // A string given for a key of another type is only passed over with a warning, whereas bad
  // characters in a real string value make the call return false.
  if (context.currentClipKey->valueType != MetadataValueType::String) {
    context.ReportWarning(View(text, length));
    context.currentClipKey = nullptr;
    return true;
  }
  if (!ValidateStringChars(chars, length)) {
    context.ReportWarning(View(text, length));
    return false;
  }
  context.currentValue.unset = 0;
  // The entry itself records the key, length and hash of the string, not its characters; those
  // travel separately through Store. All three are written before validation so that the validator
  // sees a complete entry.
  WriteEntryValue(context.currentValue, context.currentClipKey->key, kStringEntryKeyOffset);
  WriteEntryValue(context.currentValue, static_cast<std::uint32_t>(length), kMetadataEntryStringLengthOffset);
  WriteEntryValue(context.currentValue, HashChars(chars, length), kMetadataEntryStringHashOffset);
  if (!RunValidator(context, context.currentClipKey->validator)) {
    context.ReportWarning(View(text, length));
    context.currentClipKey = nullptr;
    return true;
  }
  return Store(context, chars, length);
}

// Unlike the scalar cases this does not pop: the pair handler goes on top, and this one waits
// below for the forwarded end of the array. The key's type is not checked here but at the first
// number.
bool KtrxSidecarMetadataRootReadHandler::OnStartArray(KtrxSidecarReadContext& context) {
  context.pairElementIndex = 0;
  progress_.pairElementFailed = false;
  return Push<KtrxSidecarMetadataPairReadHandler>(context);
}

// For [3, 4] the pair handler has counted to 2, popped itself and called this. PairComplete resets
// the count and validates, and only then is the pair stored.
bool KtrxSidecarMetadataRootReadHandler::OnEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
  if (PairComplete(context, progress_, context.currentClipKey->validator)) return Store(context, nullptr, 0);
  context.currentClipKey = nullptr;
  return true;
}

bool KtrxSidecarMetadataPairReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                  std::size_t length) {
  return PairElement(context, progress_, context.currentClipKey->valueType, true, text, length);
}

// ---- per-frame members ---------------------------------------------------------

bool KtrxSidecarMetadataPerFrameRootReadHandler::OnStartMap(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarMetadataPerFrameTimecodeReadHandler>(context);
}

// Ends one per-frame member. The key is cleared here and not after each entry, because all
// timecodes of the member share it. If the delegate refuses the end of the section, the handler is
// left on the stack.
bool KtrxSidecarMetadataPerFrameRootReadHandler::OnEndMap(KtrxSidecarReadContext& context) {
  context.currentClipKey = nullptr;
  context.currentPerFrameKey = nullptr;
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  if (delegate && !delegate->EndSection()) return false;
  context.PopHandler();
  return true;
}

bool KtrxSidecarMetadataPerFrameTimecodeReadHandler::OnMapKey(KtrxSidecarReadContext& context,
                                                              const unsigned char* text, std::size_t length) {
  // The name of each member is a timecode, and the clip's base, rate and drop-frame setting are
  // needed to turn it into a frame number.
  TimecodeInfo timecode;
  timecode.baseFrame = context.GetTimecodeBase();
  timecode.framesPerSecond = context.GetFrameRate();
  timecode.dropFrame = context.GetDropFrame() != 0;
  std::uint64_t frame = 0;
  if (FrameOfTimecode(timecode, context.GetFrameCount(), View(text, length), frame)) {
    // Starts a fresh value that already carries its frame, so the entry handler never has to deal
    // with the timecode.
    BeginValue(context, progress_, frame);
    return Push<KtrxSidecarMetadataPerFrameEntryReadHandler>(context);
  }
  context.ReportWarning(View(text, length));
  // Only this entry is passed over; the timecode handler is on top again afterwards and goes on
  // with the next one.
  context.PushHandler(std::make_shared<KtrxSidecarMetadataEntrySkipHandler>());
  return true;
}

// Leaves currentPerFrameKey set, unlike the clip version, since further timecodes of the same
// member may follow. The frame travels inside the entry.
bool KtrxSidecarMetadataPerFrameEntryReadHandler::Store(KtrxSidecarReadContext& context) {
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  return delegate == nullptr ||
         delegate->SetPerFrameValue(static_cast<KtrxMetadataPerFrameKey>(context.currentPerFrameKey->key),
                                    context.currentValue);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnNull(KtrxSidecarReadContext& context) {
  context.PopHandler();
  // A null that passes the validator is still handed to the delegate as an entry for its frame,
  // not dropped.
  if (NullClearsType(context.currentPerFrameKey->valueType, false)) context.currentValue.unset = 1;
  if (!RunValidator(context, context.currentPerFrameKey->validator)) {
    context.ReportWarning("null");
    return true;
  }
  return Store(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                           std::size_t length) {
  context.PopHandler();
  bool converted = false;
  if (!ParseNumberText(context, context.currentPerFrameKey->valueType, text, length, converted)) return false;
  if (!converted) return true;
  if (!RunValidator(context, context.currentPerFrameKey->validator)) {
    context.ReportWarning(std::string_view(text, length));
    return true;
  }
  return Store(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnString(KtrxSidecarReadContext& context, const unsigned char* text,
                                                           std::size_t length) {
  context.PopHandler();
  const char* chars = reinterpret_cast<const char*>(text);
  if (context.currentPerFrameKey->valueType != MetadataValueType::FixedString) {
    context.ReportWarning(View(text, length));
    return true;
  }
  if (!ValidateFixedStringChars(chars, length)) {
    context.ReportWarning(View(text, length));
    return false;
  }
  // Unlike clip strings, the characters are kept inside the entry. Copy and terminator take length
  // + 1 bytes of value, so the length must have been limited to fit before this point.
  std::memcpy(context.currentValue.value, chars, length);
  context.currentValue.value[length] = 0;
  context.currentValue.unset = 0;
  if (!RunValidator(context, context.currentPerFrameKey->validator)) {
    context.ReportWarning(View(text, length));
    return true;
  }
  return Store(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnStartArray(KtrxSidecarReadContext& context) {
  context.pairElementIndex = 0;
  progress_.pairElementFailed = false;
  return Push<KtrxSidecarMetadataPerFramePairReadHandler>(context);
}

// The key stays set whether or not the pair is stored, so a refused pair does not disturb the
// entries after it.
bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
  if (!PairComplete(context, progress_, context.currentPerFrameKey->validator)) return true;
  return Store(context);
}

// The false flag selects the signed reading of integer pairs, the one difference in conversion
// from a clip pair.
bool KtrxSidecarMetadataPerFramePairReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                          std::size_t length) {
  return PairElement(context, progress_, context.currentPerFrameKey->valueType, false, text, length);
}

}  // namespace kestrix
