#pragma once
// Where a library's exported function is in its file, as a tracer needs it
// to set a probe.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrix::test {

// The file offset of the code of the defined dynamic symbol `name` of the
// 64-bit ELF file at `path`; nullopt when there is none.
std::optional<std::uint64_t> SymbolFileOffset(const std::string& path, const std::string& name);

}  // namespace kestrix::test
