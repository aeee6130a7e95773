#pragma once
// The read handlers that turn parser events into sidecar values: the document,
// the member names of the top-level object, clip values (scalars, strings and
// two-number arrays) and per-frame members with their timecode entries. They
// plug into the read driver's handler stack; the skip handlers pass over what
// is not stored.
//
// The handlers keep the member being read and the value being built in the
// read context. What the context has no place for lives in a
// SidecarParseProgress that the caller owns for the length of the read; every
// handler of that read refers to it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"
#include "sidecar/sidecar_read_handler.h"

namespace kestrix {

class KtrxSidecarReadContext;

struct SidecarParseProgress {
  // An element of the current two-number array did not convert.
  bool pairElementFailed = false;
  // The top-level object was closed: the document was read to its end.
  bool documentClosed = false;
};

// Starts the value of a member or of a per-frame entry afresh (unset), so that
// nothing an earlier value left is ever stored.
void BeginValue(KtrxSidecarReadContext& context, SidecarParseProgress& progress, std::uint64_t frame = 0);

// The handler the driver starts from; `progress` must outlive the read.
std::shared_ptr<KtrxSidecarReadHandler> MakeSidecarRootHandler(SidecarParseProgress& progress);

// Converts a number's text into the context's current value. False (after an
// error report) for a value type that takes no plain number. `converted` is
// false, after a warning quoting the text, when no value was had: no digits, a
// range error, or a value outside the type's range.
bool ParseNumberText(KtrxSidecarReadContext& context, MetadataValueType valueType, const char* text, std::size_t length,
                     bool& converted);

// The key's validator on the current value, with the clip's camera and analog
// gain; false without a valid camera.
bool RunValidator(KtrxSidecarReadContext& context, MetadataValidator validator);

// Member names are folded before they are looked up: ASCII letters to lower
// case, spaces to underscores.
void FoldMemberName(char* chars, std::size_t length) noexcept;

class KtrxSidecarValueReadHandler : public KtrxSidecarReadHandler {
 public:
  explicit KtrxSidecarValueReadHandler(SidecarParseProgress& progress) : progress_(progress) {}

 protected:
  template <typename Handler>
  bool Push(KtrxSidecarReadContext& context);
  // Pops this handler and hands the end of the array or object to the handler below.
  static bool PopForwardEndArray(KtrxSidecarReadContext& context);
  static bool PopForwardEndMap(KtrxSidecarReadContext& context);

  SidecarParseProgress& progress_;
};

class KtrxSidecarRootReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnStartMap(KtrxSidecarReadContext& context) override;
  bool OnEndMap(KtrxSidecarReadContext& context) override;
};

class KtrxSidecarKeyReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, std::size_t length) override;
  bool OnEndMap(KtrxSidecarReadContext& context) override;
};

class KtrxSidecarMetadataRootReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnNull(KtrxSidecarReadContext& context) override;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, std::size_t length) override;
  bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, std::size_t length) override;
  bool OnStartArray(KtrxSidecarReadContext& context) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override;

 private:
  bool Store(KtrxSidecarReadContext& context, const void* data, std::size_t size);
};

class KtrxSidecarMetadataPairReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, std::size_t length) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override { return PopForwardEndArray(context); }
};

class KtrxSidecarMetadataPerFrameRootReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnStartMap(KtrxSidecarReadContext& context) override;
  bool OnEndMap(KtrxSidecarReadContext& context) override;
};

class KtrxSidecarMetadataPerFrameTimecodeReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, std::size_t length) override;
  bool OnEndMap(KtrxSidecarReadContext& context) override { return PopForwardEndMap(context); }
};

class KtrxSidecarMetadataPerFrameEntryReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnNull(KtrxSidecarReadContext& context) override;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, std::size_t length) override;
  bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, std::size_t length) override;
  bool OnStartArray(KtrxSidecarReadContext& context) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override;

 private:
  bool Store(KtrxSidecarReadContext& context);
};

class KtrxSidecarMetadataPerFramePairReadHandler final : public KtrxSidecarValueReadHandler {
 public:
  using KtrxSidecarValueReadHandler::KtrxSidecarValueReadHandler;
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, std::size_t length) override;
  bool OnEndArray(KtrxSidecarReadContext& context) override { return PopForwardEndArray(context); }
};

}  // namespace kestrix
