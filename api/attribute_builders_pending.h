#pragma once
// Stands in for the codec's shared attribute builders (ranges, lists, frame
// attribute values, the ISO list) until they are built; deleted then, and the
// clip and frame objects use those instead.
#include <cstdint>

#include "KestrixAPI.h"
#include "colour/camera_model.h"
#include "movie/per_frame_record.h"

namespace kestrix::api {

HRESULT BuildClipAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin, VARIANT* valueMax,
                                uint32_t* isReadOnly);
HRESULT BuildClipAttributeList(const CameraModel& camera, uint32_t attribute, VARIANT* array,
                               uint32_t* arrayElementCount, uint32_t* isReadOnly);
HRESULT FrameAttributeToVariant(const PerFrameMetadataRecord& record, uint32_t attribute, VARIANT* value);
HRESULT BuildFrameAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin, VARIANT* valueMax,
                                 uint32_t* isReadOnly);
HRESULT BuildFrameAttributeList(const CameraModel& camera, float analogGain, uint32_t attribute, VARIANT* array,
                                uint32_t* arrayElementCount, uint32_t* isReadOnly);
HRESULT BuildIsoListForAnalogGain(const CameraModel& camera, float analogGain, uint32_t analogGainIsConstant,
                                  uint32_t* array, uint32_t* arrayElementCount, uint32_t* isReadOnly);

}  // namespace kestrix::api
