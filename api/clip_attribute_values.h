#pragma once
// The clip processing attributes as values: their VARIANT forms, the value
// checks both holders share, and the clip key each one is stored under.
#include <cstdint>
#include <optional>

#include "api/clip_processing_settings.h"
#include "KestrixAPI.h"
#include "movie/metadata_keys.h"

namespace kestrix::api {

// The attribute's value from the settings: E_POINTER for a null VARIANT,
// E_FAIL for a LUT attribute without its LUT, E_INVALIDARG for a value that
// is no attribute.
HRESULT ClipAttributeToVariant(const ClipProcessingSettings& settings, std::uint32_t attribute, VARIANT* value);

// The user-editable clip key an attribute is written to; empty for the
// read-only attributes and for values that are no attribute.
std::optional<KtrxMetadataKey> ClipKeyOfAttribute(std::uint32_t attribute) noexcept;

// The tone-curve limits both holders enforce on VT_R4 values.
struct FloatRange {
  float min;
  float max;
};
std::optional<FloatRange> ToneCurveRange(KtrxMetadataKey key) noexcept;

// Index of a display name in a name list; empty when it is none of them.
std::optional<std::uint32_t> Post3DLutModeOfText(const std::string& text) noexcept;
std::optional<std::uint32_t> GammaOfDisplayName(const std::string& text) noexcept;
std::optional<std::uint32_t> GamutOfDisplayName(const std::string& text) noexcept;

}  // namespace kestrix::api
