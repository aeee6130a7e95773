#pragma once
// The six pipelines and the plug-in libraries that provide them.
#include <cstdint>

namespace kestrix {

struct PluginTableRow {
  std::int32_t index;
  const char* libraryName;  // base name; the platform adds its extension
  const char* pipelineName;
  std::uint32_t pipeline;   // the type library's pipeline value
};

inline constexpr std::int32_t kPluginRowCount = 6;
inline constexpr std::int32_t kCpuPipelineRow = 3;

inline constexpr PluginTableRow kPluginTable[kPluginRowCount] = {
    {0, "VelqorMetal", "Metal", 0x6D65746Cu},     // 'metl'
    {1, "VelqorCUDA", "CUDA", 0x63756461u},       // 'cuda'
    {2, "VelqorOpenCL", "OpenCL", 0x6F70636Cu},   // 'opcl'
    {3, "VelqorCPU", "CPU", 0x63707562u},         // 'cpub'
    {4, "VelqorRef", "Reference", 0x72656666u},   // 'reff'
    {5, "VelqorHalide", "Halide", 0x68616C64u},   // 'hald'
};

// The row of a pipeline value; -1 for a value without one.
constexpr std::int32_t PluginRowOfPipeline(std::uint32_t pipeline) {
  for (const PluginTableRow& row : kPluginTable)
    if (row.pipeline == pipeline) return row.index;
  return -1;
}

}  // namespace kestrix
