#pragma once
// The demo scene as a host sees it: libkestrix_demo_scene.so lays the planes
// of the scene's frame over a decoded buffer that the library's manual
// decode made, so that the library's process job turns the scene itself into
// a picture to measure decoded pictures against. A C interface over a library
// of its own, so that a host linked to libkestrix.so takes none of the
// library's internals with it.
#include <cstddef>
#include <cstdint>

extern "C" {

// `frameState` is the frame state (4760 bytes) that the manual flow filled
// for the frame, `decoded` the buffer its decode job (flags 0x07) wrote.
// Returns 0 and overwrites the buffer's planes with those of the scene's
// frame `frameIndex`; otherwise leaves the buffer alone, returns -1 and puts
// the reason into `why` (a NUL-terminated text of at most whyBytes).
int KestrixDemoSceneOverDecoded(const void* frameState, std::uint64_t frameStateBytes, std::uint64_t frameIndex,
                                void* decoded, std::uint64_t decodedBytes, char* why, std::size_t whyBytes);
}
