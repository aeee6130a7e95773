#pragma once
// Clip keys of a fixed-width type (u32, float pair, u16, float) whose items
// hold another number of bytes, as another writer may store them.
#include <cstdint>
#include <vector>

#include "movie/metadata_keys.h"
#include "support/synthetic_clip.h"

namespace kestrix::test {

struct OtherWidthItem {
  KtrxMetadataKey key;
  std::vector<uint8_t> bytes;
};

inline std::vector<OtherWidthItem> OtherWidthItems() {
  return {
      {KtrxMetadataKey::CodecBitrate, {0x12, 0x34}},                     // u32 in 2 bytes
      {KtrxMetadataKey::SensorAreaCaptured, {0x3F, 0x80, 0x00, 0x00}},  // float pair in 4
      {KtrxMetadataKey::AnalogGainIsConstant, {0x00, 0x00, 0x00, 0x01}},  // u16 in 4
      {KtrxMetadataKey::OisEnable, {0x00, 0x00, 0x00, 0x01}},             // u16 in 4
      {KtrxMetadataKey::ToneCurveSaturation, {0x3F, 0x80, 0x00, 0x00, 0x7F}},  // float in 5
  };
}

inline SyntheticClip& AddOtherWidthItems(SyntheticClip& clip) {
  for (const OtherWidthItem& item : OtherWidthItems()) clip.Metadata(item.key, item.bytes);
  return clip;
}

}  // namespace kestrix::test
