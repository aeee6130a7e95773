#pragma once
// Reading a 64-bit little-endian ELF file: one named section's bytes, and
// the names the file exports. Every offset and size is checked against the
// file, so a damaged or hostile file is refused, never read past.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::platform {

// The bytes of section `name`; nullopt when the file is no such ELF file or
// has no such section (or its bounds do not hold).
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& path, const std::string& name);
std::optional<std::vector<std::uint8_t>> ElfSectionOf(const std::vector<std::uint8_t>& file, const std::string& name);

// The defined global or weak symbols of the dynamic symbol table, in table
// order; nullopt when the image is not a readable ELF file.
std::optional<std::vector<std::string>> ElfExportedSymbols(const std::vector<std::uint8_t>& file);

// The whole file, or nullopt; refuses files above `limit` bytes.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t limit);

}  // namespace kestrix::platform
