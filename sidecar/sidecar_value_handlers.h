#pragma once
// The read handlers that turn parser events into sidecar values: the document,
// the member names of the top-level object, clip values (scalars, strings and
// two-number arrays) and per-frame members with their timecode entries. They
// plug into the read driver's handler stack; the skip handlers pass over what
// is not stored.
//
// What one parse has seen so far (the member being read, its value being
// built) lives in a SidecarValueParseState that the caller owns for the length
// of the read; every handler of that read refers to it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"
#include "sidecar/sidecar_read_handler.h"

namespace kestrix {

class KtrxSidecarReadContext;

struct SidecarValueParseState {
  // The member being read: a clip key, a per-frame key, or neither.
  const ClipMetadataKeyInfo* clipKey = nullptr;
  const PerFrameMetadataKeyInfo* perFrameKey = nullptr;
  // The value being built; it starts afresh (unset) for every member and
  // every per-frame entry, so nothing of an earlier value is ever stored.
  MetadataEntry value;
  // An element of the current two-number array did not convert.
  bool pairElementFailed = false;
  // The top-level object was closed: the document was read to its end.
  bool documentClosed = false;

  void BeginValue(KtrxSidecarReadContext& context, std::uint64_t frame = 0);
};

// The handler the driver starts from; `state` must outlive the read.
std::shared_ptr<KtrxSidecarReadHandler> MakeSidecarRootHandler(SidecarValueParseState& state);

// Converts a number's text into the current value. False (after an error
// report) for a value type that takes no plain number. `converted` is false,
// after a warning quoting the text, when no value was had: no digits, a range
// error, or a value outside the type's range.
bool ParseNumberText(KtrxSidecarReadContext& context, SidecarValueParseState& state, MetadataValueType valueType,
                     const char* text, std::size_t length, bool& converted);

// The key's validator on the current value, with the clip's camera and analog
// gain; false without a valid camera.
bool RunValidator(KtrxSidecarReadContext& context, const SidecarValueParseState& state, MetadataValidator validator);

// Member names are folded before they are looked up: ASCII letters to lower
// case, spaces to underscores.
void FoldMemberName(char* chars, std::size_t length) noexcept;

class KtrxSidecarValueReadHandler : public KtrxSidecarReadHandler {
 public:
  explicit KtrxSidecarValueReadHandler(SidecarValueParseState& state) : state_(state) {}

 protected:
  template <typename Handler>
  bool Push(KtrxSidecarReadContext& context);
  // Pops this handler and hands the end of the array or object to the handler below.
  static bool PopForwardEndArray(KtrxSidecarReadContext& context);
  static bool PopForwardEndMap(KtrxSidecarReadContext& context);

  SidecarValueParseState& state_;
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
