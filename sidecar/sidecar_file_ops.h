#pragma once
// The sidecar's file names.
#include <string>
#include <string_view>

namespace kestrix {

inline constexpr std::string_view kClipExtension = ".ktrx";
inline constexpr std::string_view kSidecarExtension = ".sidecar";
inline constexpr std::string_view kSidecarNewSuffix = ".new";
inline constexpr std::string_view kSidecarRecoverSuffix = ".recover";

// The clip path with the last ".ktrx" (exact, case-sensitive, wherever it
// stands) removed; unchanged when it holds none.
std::string SidecarPathStem(std::string_view clipPath);
// The stem followed by ".sidecar": A001_C002.ktrx gives A001_C002.sidecar.
std::string SidecarPathForClip(std::string_view clipPath);

}  // namespace kestrix
