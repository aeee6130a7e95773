#pragma once
// The fixed texts of the clip reader's failures. Callers and tests compare them.
namespace kestrix::ClipReaderMessage {

// Open.
inline constexpr char kNoVideoTrack[] = "Movie does not contain a video track, file corrupt?";
inline constexpr char kMissingVersion[] =
    "missing expected codec-specific metadata (stored in track extention), corrupt file?";
inline constexpr char kVersionTooNew[] = "Movie version too new";
inline constexpr char kSensorParams[] = "failed to determine sensor-params, corrupt file?";
inline constexpr char kAnalogGain[] = "failed to read analogGain, corrupt file?";
inline constexpr char kReadingData[] = "Failed reading data, corrupt file?";
// A typed read of a fixed-width item that holds another number of bytes.
inline constexpr char kValueWidth[] = "Metadata value not of its type's size, corrupt file?";
inline constexpr char kNoFormatFrameRate[] =
    "Unable to find format_frame_rate Metadata value for multicard recording\n";
inline constexpr char kMissingParts[] = "Unable to find all parts of a multicard recording\n";
// A frame duration or frame rate of zero would divide by zero later on.
inline constexpr char kFrameRate[] = "Invalid frame rate, corrupt file?";

// Frames.
inline constexpr char kFrameDropped[] = "Frame was dropped";
inline constexpr char kFrameOutOfRange[] = "Frame index past the end of the clip";
inline constexpr char kNotEnoughData[] = "not enough data, corrupt file?";
inline constexpr char kSampleData[] = "failed to read sample data, corrupt file?";
inline constexpr char kPerFrameMetadata[] = "failed to read per-frame metadata, corrupt file?";
inline constexpr char kBlockGranule[] = "per-frame metadata size not a multiple of 64bytes, corrupt file?";
inline constexpr char kBlockTooLarge[] = "per-frame metadata size too large! corrupt file?";
inline constexpr char kBitstreamBuffer[] = "image bitstream buffer size insufficient";
inline constexpr char kFrameHeader[] = "invalid ktrx header, corrupt file?";

// Motion.
inline constexpr char kNoMotionDestination[] = "sampleDataOut was nullptr";
inline constexpr char kNoMotionSamples[] = "getMediaSamples() failed to read any motion data samples";
inline constexpr char kMotionSampleSize[] = "Invalid motion sample size, corrupt file?";

}  // namespace kestrix::ClipReaderMessage
