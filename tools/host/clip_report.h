#pragma once
// A readable report of an opened clip, read through its public interfaces:
// camera, video, timecode, audio, motion, sidecar, processing attributes,
// processed resolutions with the scales its first frame decodes at, decoding
// details, the clip metadata and the per-frame values of the first frames.
#include <cstdint>
#include <functional>
#include <string>

#include "com_objects.h"

namespace kestrix::host {

// Frames whose per-frame values are shown side by side (at most).
inline constexpr std::uint64_t kInspectedFrames = 4;
// What a FrameReader sets `failure` to for a dropped frame.
inline constexpr const char* kDroppedFrame = "dropped";

// Gives frame `index` (a read job's result), or an empty reference with
// `failure` set.
using FrameReader = std::function<Ref<IKestrixFrame>(std::uint64_t index, std::string& failure)>;

// Decodes `frame` at `scale`: empty when it decodes, else why it does not.
using ScaleDecoder = std::function<std::string(IKestrixFrame* frame, KestrixResolutionScale scale)>;

class HostSession;
// Frames read by the session's read jobs (the clip must outlive the reader).
FrameReader ReadJobFrames(const HostSession& session, IKestrixClip* clip);
// Decodes by the session's decode-and-process jobs (the session must outlive
// the decoder).
ScaleDecoder DecodeJobScales(const HostSession& session);

// A scale is said to decode only when the first frame decodes at it: a clip
// may list a resolution that no job of its frames converts.
std::string InspectClip(IKestrixClip* clip, const std::string& path, const FrameReader& readFrame,
                        const ScaleDecoder& decode, std::uint64_t frames = kInspectedFrames);

}  // namespace kestrix::host
