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
  const std::from_chars_result result = std::from_chars(text, text + length, out);
  return result.ec == std::errc{};
}

// Overflow and underflow, subnormal results included, are range errors.
bool ToFloat(const char* text, std::size_t length, float& out) {
  const std::from_chars_result result = std::from_chars(text, text + length, out, std::chars_format::general);
  return result.ec == std::errc{} && (out == 0.0f || std::fabs(out) >= std::numeric_limits<float>::min());
}

template <typename T>
bool InRange(std::int64_t value) {
  return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

bool IsPairType(MetadataValueType type) {
  return type == MetadataValueType::U32Pair || type == MetadataValueType::Float32Pair;
}

// One number of a two-number array into element `index` of the value.
bool ConvertPairElement(MetadataValueType type, bool clipKey, const char* text, std::size_t length,
                        MetadataEntry& value, std::uint32_t index) {
  const std::size_t offset = index * sizeof(std::uint32_t);
  if (type == MetadataValueType::Float32Pair) {
    float element;
    if (!ToFloat(text, length, element)) return false;
    WriteEntryValue(value, element, offset);
    return true;
  }
  if (clipKey) {
    std::int64_t element;
    if (!LeadingInteger(text, length, element) || !InRange<std::uint32_t>(element)) return false;
    WriteEntryValue(value, static_cast<std::uint32_t>(element), offset);
    return true;
  }
  std::int32_t element;
  if (!LeadingInteger(text, length, element)) return false;
  WriteEntryValue(value, static_cast<std::uint32_t>(element), offset);
  return true;
}

bool PairElement(KtrxSidecarReadContext& context, SidecarValueParseState& state, MetadataValueType type,
                 bool clipKey, const char* text, std::size_t length) {
  if (context.pairElementIndex >= 2 || !IsPairType(type)) {
    context.ReportError(std::string_view(text, length));
    return false;
  }
  if (ConvertPairElement(type, clipKey, text, length, state.value, context.pairElementIndex)) {
    state.value.unset = 0;
  } else {
    context.ReportWarning(std::string_view(text, length));
    state.pairElementFailed = true;
  }
  ++context.pairElementIndex;
  return true;
}

// Whether the array just closed makes a value to store. An array with fewer
// than two numbers, or with one that did not convert, stores nothing.
bool PairComplete(KtrxSidecarReadContext& context, SidecarValueParseState& state, MetadataValidator validator) {
  const bool complete = context.pairElementIndex == 2 && !state.pairElementFailed;
  context.pairElementIndex = 0;
  if (!complete) {
    if (!state.pairElementFailed) context.ReportWarning(kRefusedPair);
    return false;
  }
  if (!RunValidator(context, state, validator)) {
    context.ReportWarning(kRefusedPair);
    return false;
  }
  return true;
}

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

void SidecarValueParseState::BeginValue(KtrxSidecarReadContext& context, std::uint64_t frame) {
  value = MetadataEntry{};
  value.frame = frame;
  pairElementFailed = false;
  context.pairElementIndex = 0;
}

std::shared_ptr<KtrxSidecarReadHandler> MakeSidecarRootHandler(SidecarValueParseState& state) {
  return std::make_shared<KtrxSidecarRootReadHandler>(state);
}

void FoldMemberName(char* chars, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    char& c = chars[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '_';
  }
}

bool ParseNumberText(KtrxSidecarReadContext& context, SidecarValueParseState& state, MetadataValueType valueType,
                     const char* text, std::size_t length, bool& converted) {
  converted = false;
  bool ok = false;
  switch (valueType) {
    case MetadataValueType::U16: {
      std::int32_t v;
      ok = LeadingInteger(text, length, v) && InRange<std::uint16_t>(v);
      if (ok) WriteEntryValue(state.value, static_cast<std::uint16_t>(v));
      break;
    }
    case MetadataValueType::U32: {
      std::int64_t v;
      ok = LeadingInteger(text, length, v) && InRange<std::uint32_t>(v);
      if (ok) WriteEntryValue(state.value, static_cast<std::uint32_t>(v));
      break;
    }
    case MetadataValueType::S16: {
      std::int32_t v;
      ok = LeadingInteger(text, length, v) && InRange<std::int16_t>(v);
      if (ok) WriteEntryValue(state.value, static_cast<std::int16_t>(v));
      break;
    }
    case MetadataValueType::Float32: {
      float v;
      ok = ToFloat(text, length, v);
      if (ok) WriteEntryValue(state.value, v);
      break;
    }
    default:
      context.ReportError(std::string_view(text, length));
      return false;
  }
  if (ok) {
    state.value.unset = 0;
    converted = true;
  } else {
    context.ReportWarning(std::string_view(text, length));
  }
  return true;
}

bool RunValidator(KtrxSidecarReadContext& context, const SidecarValueParseState& state, MetadataValidator validator) {
  const CameraModel* camera = context.GetCameraModel();
  if (camera == nullptr || !camera->IsValid() || validator == nullptr) return false;
  return validator(camera, std::bit_cast<std::uint32_t>(context.GetAnalogGain()), &state.value);
}

// ---- shared --------------------------------------------------------------------

template <typename Handler>
bool KtrxSidecarValueReadHandler::Push(KtrxSidecarReadContext& context) {
  context.PushHandler(std::make_shared<Handler>(state_));
  return true;
}

bool KtrxSidecarValueReadHandler::PopForwardEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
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
  std::string folded(written);
  FoldMemberName(folded.data(), folded.size());

  state_.clipKey = nullptr;
  state_.perFrameKey = nullptr;
  state_.BeginValue(context);
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    if (folded == row.name) {
      state_.clipKey = &row;
      break;
    }
  }
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    if (folded == row.name) {
      state_.perFrameKey = &row;
      break;
    }
  }
  if (state_.clipKey == nullptr && state_.perFrameKey == nullptr) {
    context.ReportWarning(written);
    context.PushHandler(std::make_shared<KtrxSidecarMetadataSkipHandler>());
    return true;
  }
  if (folded != written) context.ReportWarning(written);

  KtrxSidecarParseDelegate* delegate = context.Delegate();
  if (state_.clipKey != nullptr) {
    state_.perFrameKey = nullptr;
    if (delegate && !delegate->IsClipKeyUnset(static_cast<KtrxMetadataKey>(state_.clipKey->key))) return false;
    return Push<KtrxSidecarMetadataRootReadHandler>(context);
  }
  if (delegate && !delegate->IsPerFrameKeyUnset(static_cast<KtrxMetadataPerFrameKey>(state_.perFrameKey->key))) {
    return false;
  }
  return Push<KtrxSidecarMetadataPerFrameRootReadHandler>(context);
}

bool KtrxSidecarKeyReadHandler::OnEndMap(KtrxSidecarReadContext& context) {
  state_.documentClosed = true;
  context.PopHandler();
  return true;
}

// ---- clip values ---------------------------------------------------------------

bool KtrxSidecarMetadataRootReadHandler::Store(KtrxSidecarReadContext& context, const void* data,
                                               std::size_t size) {
  const ClipMetadataKeyInfo* key = state_.clipKey;
  state_.clipKey = nullptr;
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  return delegate == nullptr || delegate->SetClipValue(static_cast<KtrxMetadataKey>(key->key), state_.value, data, size);
}

bool KtrxSidecarMetadataRootReadHandler::OnNull(KtrxSidecarReadContext& context) {
  context.PopHandler();
  if (NullClearsType(state_.clipKey->valueType, true)) state_.value.unset = 1;
  if (!RunValidator(context, state_, state_.clipKey->validator)) {
    context.ReportWarning("null");
    state_.clipKey = nullptr;
    return true;
  }
  return Store(context, nullptr, 0);
}

bool KtrxSidecarMetadataRootReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                  std::size_t length) {
  context.PopHandler();
  bool converted = false;
  if (!ParseNumberText(context, state_, state_.clipKey->valueType, text, length, converted)) return false;
  if (converted) {
    if (RunValidator(context, state_, state_.clipKey->validator)) return Store(context, nullptr, 0);
    context.ReportWarning(std::string_view(text, length));
  }
  state_.clipKey = nullptr;
  return true;
}

bool KtrxSidecarMetadataRootReadHandler::OnString(KtrxSidecarReadContext& context, const unsigned char* text,
                                                  std::size_t length) {
  context.PopHandler();
  const char* chars = reinterpret_cast<const char*>(text);
  if (state_.clipKey->valueType != MetadataValueType::String) {
    context.ReportWarning(View(text, length));
    state_.clipKey = nullptr;
    return true;
  }
  if (!ValidateStringChars(chars, length)) {
    context.ReportWarning(View(text, length));
    return false;
  }
  state_.value.unset = 0;
  WriteEntryValue(state_.value, state_.clipKey->key, kStringEntryKeyOffset);
  WriteEntryValue(state_.value, static_cast<std::uint32_t>(length), kMetadataEntryStringLengthOffset);
  WriteEntryValue(state_.value, HashChars(chars, length), kMetadataEntryStringHashOffset);
  if (!RunValidator(context, state_, state_.clipKey->validator)) {
    context.ReportWarning(View(text, length));
    state_.clipKey = nullptr;
    return true;
  }
  return Store(context, chars, length);
}

bool KtrxSidecarMetadataRootReadHandler::OnStartArray(KtrxSidecarReadContext& context) {
  context.pairElementIndex = 0;
  state_.pairElementFailed = false;
  return Push<KtrxSidecarMetadataPairReadHandler>(context);
}

bool KtrxSidecarMetadataRootReadHandler::OnEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
  if (PairComplete(context, state_, state_.clipKey->validator)) return Store(context, nullptr, 0);
  state_.clipKey = nullptr;
  return true;
}

bool KtrxSidecarMetadataPairReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                  std::size_t length) {
  return PairElement(context, state_, state_.clipKey->valueType, true, text, length);
}

// ---- per-frame members ---------------------------------------------------------

bool KtrxSidecarMetadataPerFrameRootReadHandler::OnStartMap(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarMetadataPerFrameTimecodeReadHandler>(context);
}

bool KtrxSidecarMetadataPerFrameRootReadHandler::OnEndMap(KtrxSidecarReadContext& context) {
  state_.clipKey = nullptr;
  state_.perFrameKey = nullptr;
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  if (delegate && !delegate->EndSection()) return false;
  context.PopHandler();
  return true;
}

bool KtrxSidecarMetadataPerFrameTimecodeReadHandler::OnMapKey(KtrxSidecarReadContext& context,
                                                              const unsigned char* text, std::size_t length) {
  std::uint64_t frame = 0;
  const std::uint32_t base = context.GetTimecodeBase();
  if (TimecodeToFrames(View(text, length), context.GetFrameRate(), context.GetDropFrame() != 0, frame) &&
      frame >= base) {
    state_.BeginValue(context, frame - base);
    return Push<KtrxSidecarMetadataPerFrameEntryReadHandler>(context);
  }
  context.ReportWarning(View(text, length));
  context.PushHandler(std::make_shared<KtrxSidecarMetadataEntrySkipHandler>());
  return true;
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::Store(KtrxSidecarReadContext& context) {
  KtrxSidecarParseDelegate* delegate = context.Delegate();
  return delegate == nullptr ||
         delegate->SetPerFrameValue(static_cast<KtrxMetadataPerFrameKey>(state_.perFrameKey->key), state_.value);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnNull(KtrxSidecarReadContext& context) {
  context.PopHandler();
  if (NullClearsType(state_.perFrameKey->valueType, false)) state_.value.unset = 1;
  if (!RunValidator(context, state_, state_.perFrameKey->validator)) {
    context.ReportWarning("null");
    return true;
  }
  return Store(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                           std::size_t length) {
  context.PopHandler();
  bool converted = false;
  if (!ParseNumberText(context, state_, state_.perFrameKey->valueType, text, length, converted)) return false;
  if (!converted) return true;
  if (!RunValidator(context, state_, state_.perFrameKey->validator)) {
    context.ReportWarning(std::string_view(text, length));
    return true;
  }
  return Store(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnString(KtrxSidecarReadContext& context,
                                                           const unsigned char* text, std::size_t length) {
  context.PopHandler();
  const char* chars = reinterpret_cast<const char*>(text);
  if (state_.perFrameKey->valueType != MetadataValueType::FixedString) {
    context.ReportWarning(View(text, length));
    return true;
  }
  if (!ValidateFixedStringChars(chars, length)) {
    context.ReportWarning(View(text, length));
    return false;
  }
  std::memcpy(state_.value.value, chars, length);
  state_.value.value[length] = 0;
  state_.value.unset = 0;
  if (!RunValidator(context, state_, state_.perFrameKey->validator)) {
    context.ReportWarning(View(text, length));
    return true;
  }
  return Store(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnStartArray(KtrxSidecarReadContext& context) {
  context.pairElementIndex = 0;
  state_.pairElementFailed = false;
  return Push<KtrxSidecarMetadataPerFramePairReadHandler>(context);
}

bool KtrxSidecarMetadataPerFrameEntryReadHandler::OnEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
  if (!PairComplete(context, state_, state_.perFrameKey->validator)) return true;
  return Store(context);
}

bool KtrxSidecarMetadataPerFramePairReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text,
                                                          std::size_t length) {
  return PairElement(context, state_, state_.perFrameKey->valueType, false, text, length);
}

}  // namespace kestrix
