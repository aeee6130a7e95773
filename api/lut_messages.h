#pragma once
// Texts of the post 3D LUT construction errors.
namespace kestrix::api::LutMessage {

inline constexpr char kMalformed[] = "Malformed LUT";
inline constexpr char kAllocation[] = "Failed to allocate";
inline constexpr char kArrayLength[] = "Could not get array length from variant";
inline constexpr char kFloatArray[] = "Could not get float array from variant";

}  // namespace kestrix::api::LutMessage
