#pragma once
// The memory hooks of the JSON parser: every allocation the parser makes goes
// through one of these records, so a caller can hand it an arena.
#include <cstddef>

namespace kestrix {

struct JsonAllocator {
  void* (*malloc)(void* ctx, size_t size);
  void* (*realloc)(void* ctx, void* block, size_t size);
  void (*free)(void* ctx, void* block);
  void* ctx;
};

// The C heap; ignores ctx.
const JsonAllocator& DefaultJsonAllocator();

}  // namespace kestrix
