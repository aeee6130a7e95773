/*
 * Skips one JSON value by pushing and popping handlers, so that once the value ends the stack is
 * back to what it was before the value's handler went on. A scalar pops the handler waiting for
 * it. An opening bracket or brace puts a handler for the inside on top and leaves the waiting one
 * below. The inner handler takes the closing event, pops itself and passes the event down, and the
 * waiting handler then pops too.
 */
#include "sidecar/sidecar_skip_handlers.h"

#include <memory>

#include "sidecar/sidecar_read_context.h"

namespace kestrix {

namespace {

bool Pop(KtrxSidecarReadContext& context) {
  context.PopHandler();
  return true;
}

// The current handler stays on the stack under the new one, because it still has to receive the
// closing event.
template <typename Handler>
bool Push(KtrxSidecarReadContext& context) {
  context.PushHandler(std::make_shared<Handler>());
  return true;
}

// Pops this handler and hands the closing event to the one below it.
bool PopAndForwardEndMap(KtrxSidecarReadContext& context) {
  context.PopHandler();
  // Read only after the pop, or this would find the handler being closed. The local copy also
  // keeps the lower handler alive while its own OnEndMap pops it.
  const auto below = context.TopHandler();
  return below && below->OnEndMap(context);
}

bool PopAndForwardEndArray(KtrxSidecarReadContext& context) {
  context.PopHandler();
  const auto below = context.TopHandler();
  return below && below->OnEndArray(context);
}

}  // namespace

bool KtrxSidecarMetadataSkipHandler::OnNull(KtrxSidecarReadContext& context) { return Pop(context); }
bool KtrxSidecarMetadataSkipHandler::OnNumber(KtrxSidecarReadContext& context, const char*, size_t) {
  return Pop(context);
}
bool KtrxSidecarMetadataSkipHandler::OnString(KtrxSidecarReadContext& context, const unsigned char*, size_t) {
  return Pop(context);
}
bool KtrxSidecarMetadataSkipHandler::OnStartMap(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarMetadataMapSkipHandler>(context);
}
// Reached by forwarding from the map handler, so one closing brace pops two handlers: the map
// handler and then this one.
bool KtrxSidecarMetadataSkipHandler::OnEndMap(KtrxSidecarReadContext& context) { return Pop(context); }
bool KtrxSidecarMetadataSkipHandler::OnStartArray(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarMetadataArraySkipHandler>(context);
}
bool KtrxSidecarMetadataSkipHandler::OnEndArray(KtrxSidecarReadContext& context) { return Pop(context); }

bool KtrxSidecarMetadataMapSkipHandler::OnNull(KtrxSidecarReadContext& context) { return Pop(context); }
bool KtrxSidecarMetadataMapSkipHandler::OnNumber(KtrxSidecarReadContext& context, const char*, size_t) {
  return Pop(context);
}
bool KtrxSidecarMetadataMapSkipHandler::OnString(KtrxSidecarReadContext& context, const unsigned char*, size_t) {
  return Pop(context);
}
// Each key pushes a handler for one value. In {"a": 1, "b": [2]} the entry handler comes and goes
// twice, and this handler is on top again at the closing brace.
bool KtrxSidecarMetadataMapSkipHandler::OnMapKey(KtrxSidecarReadContext& context, const unsigned char*, size_t) {
  return Push<KtrxSidecarMetadataEntrySkipHandler>(context);
}
bool KtrxSidecarMetadataMapSkipHandler::OnEndMap(KtrxSidecarReadContext& context) {
  return PopAndForwardEndMap(context);
}
bool KtrxSidecarMetadataMapSkipHandler::OnStartArray(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarMetadataArraySkipHandler>(context);
}
bool KtrxSidecarMetadataMapSkipHandler::OnEndArray(KtrxSidecarReadContext& context) { return Pop(context); }

bool KtrxSidecarMetadataEntrySkipHandler::OnNull(KtrxSidecarReadContext& context) { return Pop(context); }
bool KtrxSidecarMetadataEntrySkipHandler::OnNumber(KtrxSidecarReadContext& context, const char*, size_t) {
  return Pop(context);
}
bool KtrxSidecarMetadataEntrySkipHandler::OnString(KtrxSidecarReadContext& context, const unsigned char*,
                                                   size_t) {
  return Pop(context);
}
bool KtrxSidecarMetadataEntrySkipHandler::OnStartArray(KtrxSidecarReadContext& context) {
  return Push<KtrxSidecarMetadataArraySkipHandler>(context);
}
bool KtrxSidecarMetadataEntrySkipHandler::OnEndArray(KtrxSidecarReadContext& context) { return Pop(context); }

// Elements do not pop: this handler stays on top for any number of them, or none, until the
// closing bracket.
bool KtrxSidecarMetadataArraySkipHandler::OnNull(KtrxSidecarReadContext&) { return true; }
bool KtrxSidecarMetadataArraySkipHandler::OnNumber(KtrxSidecarReadContext&, const char*, size_t) { return true; }
bool KtrxSidecarMetadataArraySkipHandler::OnString(KtrxSidecarReadContext&, const unsigned char*, size_t) {
  return true;
}
bool KtrxSidecarMetadataArraySkipHandler::OnEndArray(KtrxSidecarReadContext& context) {
  return PopAndForwardEndArray(context);
}

}  // namespace kestrix
