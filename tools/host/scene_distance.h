#pragma once
// How far a decoded picture of a demo clip is from the scene that was
// encoded: the scene's own planes, laid over the manual flow's decoded
// buffer (libkestrix_demo_scene.so), processed by the library with the same
// settings into the same format, against the picture (PSNR over R, G and B;
// peak 255 for 8-bit pictures, 1.0 for float ones).
#include <cstdint>
#include <string>

#include "host_session.h"

namespace kestrix::host {

// NaN, with the reason in `why`, when there is no such reference (a frame of
// another coding mode or scale than the scene is drawn for).
double DistanceFromScene(const HostSession& session, IKestrixClip* clip, std::uint64_t index,
                         const DecodeRequest& request, const DecodedImage& decoded, std::string& why);

// PSNR of `test` against `reference`, both of one size and format.
double PicturePsnr(const DecodedImage& reference, const DecodedImage& test);

}  // namespace kestrix::host
