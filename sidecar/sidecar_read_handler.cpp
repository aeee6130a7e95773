/*
 * Supplies the fallback for every parser event: the offending token goes out as an error, with the
 * file name and line added by the context, and the parse stops. A derived handler therefore
 * overrides just the events its place in the grammar allows, and whatever it leaves alone is
 * rejected here.
 */
#include "sidecar/sidecar_read_handler.h"

#include <string_view>

#include "sidecar/sidecar_read_context.h"

namespace kestrix {

namespace {

// Returns false so that a handler method can report and refuse in a single return statement.
bool Unexpected(KtrxSidecarReadContext& context, std::string_view token) {
  context.ReportError(token);
  return false;
}

// Refers to the parser's bytes without copying them, so the view is for use during the event only.
std::string_view View(const unsigned char* text, size_t length) {
  return std::string_view(reinterpret_cast<const char*>(text), length);
}

}  // namespace

bool KtrxSidecarReadHandler::OnNull(KtrxSidecarReadContext& context) { return Unexpected(context, "null"); }
bool KtrxSidecarReadHandler::OnNumber(KtrxSidecarReadContext& context, const char* text, size_t length) {
  return Unexpected(context, std::string_view(text, length));
}
bool KtrxSidecarReadHandler::OnString(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) {
  return Unexpected(context, View(text, length));
}
bool KtrxSidecarReadHandler::OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) {
  return Unexpected(context, View(text, length));
}
bool KtrxSidecarReadHandler::OnStartMap(KtrxSidecarReadContext& context) { return Unexpected(context, "{"); }
bool KtrxSidecarReadHandler::OnEndMap(KtrxSidecarReadContext& context) { return Unexpected(context, "}"); }
bool KtrxSidecarReadHandler::OnStartArray(KtrxSidecarReadContext& context) { return Unexpected(context, "["); }
bool KtrxSidecarReadHandler::OnEndArray(KtrxSidecarReadContext& context) { return Unexpected(context, "]"); }

}  // namespace kestrix
