#pragma once
// Handlers that pass over a member's value without storing anything: the value
// of a member whose name matches no key, and the 3D LUT data member whose
// string the parser skips. A skipped value may be a scalar, an array of
// scalars, or an object whose member values are scalars or arrays of scalars;
// anything nested deeper is an error. The JSON literals true and false reach
// no handler.
#include "sidecar/sidecar_read_handler.h"

namespace kestrix {

// The value of a skipped member.
class KtrxSidecarMetadataSkipHandler : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext& context) override;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, size_t length) override;
  bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override;
  bool OnStartMap(KtrxSidecarReadContext& context) override;
  bool OnEndMap(KtrxSidecarReadContext& context) override;
  bool OnStartArray(KtrxSidecarReadContext& context) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override;
};

// The inside of an object being skipped.
class KtrxSidecarMetadataMapSkipHandler : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext& context) override;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, size_t length) override;
  bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override;
  bool OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override;
  bool OnEndMap(KtrxSidecarReadContext& context) override;
  bool OnStartArray(KtrxSidecarReadContext& context) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override;
};

// The value of a member inside a skipped object, or of a skipped timecode entry.
class KtrxSidecarMetadataEntrySkipHandler : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext& context) override;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, size_t length) override;
  bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override;
  bool OnStartArray(KtrxSidecarReadContext& context) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override;
};

// The inside of an array being skipped.
class KtrxSidecarMetadataArraySkipHandler : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext& context) override;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, size_t length) override;
  bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override;
};

}  // namespace kestrix
