#pragma once
// The answers that the constants interface, the clip and frame attribute
// objects share: attribute ranges, attribute lists, frame attribute values
// and the ISO list for an analog gain. Out pointers are written only when
// given; an invalid camera model gives E_INVALIDARG where one is required.
#include <cstdint>

#include "KestrixAPI.h"
#include "colour/camera_model.h"
#include "movie/per_frame_record.h"

namespace kestrix {

HRESULT BuildClipAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin,
                                VARIANT* valueMax, uint32_t* isReadOnly);
// `array` must have room for every entry: ask with a null array for the count.
HRESULT BuildClipAttributeList(const CameraModel& camera, uint32_t attribute, VARIANT* array,
                               ULONG* arrayElementCount, uint32_t* isReadOnly);

HRESULT FrameAttributeToVariant(const PerFrameMetadataRecord& record, uint32_t attribute, VARIANT* value);
HRESULT BuildFrameAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin,
                                 VARIANT* valueMax, uint32_t* isReadOnly);
// The ISOs of the analog gain, as U32 VARIANTs; `array` sized as for the clip list.
HRESULT BuildFrameAttributeList(const CameraModel& camera, float analogGain, uint32_t attribute, VARIANT* array,
                                ULONG* arrayElementCount, uint32_t* isReadOnly);
// `arrayElementCount` is the array's capacity on entry and the count on return.
HRESULT BuildIsoListForAnalogGain(const CameraModel& camera, float analogGain, uint32_t analogGainIsConstant,
                                  ULONG* array, ULONG* arrayElementCount, uint32_t* isReadOnly);

}  // namespace kestrix
