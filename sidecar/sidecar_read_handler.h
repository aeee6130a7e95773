#pragma once
// One place in the sidecar grammar. The read driver keeps a stack of these and
// hands every parser event to the one on top; a handler pushes the handler for
// what comes next and pops itself when its part of the document is done.
// Returning false stops the parse.
//
// The base bodies report the unexpected token as an error and return false.
#include <cstddef>

namespace kestrix {

class KtrxSidecarReadContext;

class KtrxSidecarReadHandler {
 public:
  virtual ~KtrxSidecarReadHandler() = default;

  virtual bool OnNull(KtrxSidecarReadContext& context);
  // The number's text as written in the file.
  virtual bool OnNumber(KtrxSidecarReadContext& context, const char* text, size_t length);
  // The decoded string, not NUL-terminated.
  virtual bool OnString(KtrxSidecarReadContext& context, const unsigned char* text, size_t length);
  virtual bool OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, size_t length);
  virtual bool OnStartMap(KtrxSidecarReadContext& context);
  virtual bool OnEndMap(KtrxSidecarReadContext& context);
  virtual bool OnStartArray(KtrxSidecarReadContext& context);
  virtual bool OnEndArray(KtrxSidecarReadContext& context);
};

}  // namespace kestrix
