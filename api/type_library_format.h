#pragma once
// The binary form of the type-library description, written by the build's
// description compiler and carried by the library in its own ELF section.
// All numbers little-endian; a text is a u32 byte count and UTF-8 bytes.
//
//   u32 magic 'KXTL', u32 format version, u32 total size
//   library: text name, GUID, u16 major, u16 minor, u32 locale, u32 system kind, text help
//   u32 enumeration count; each: text name, u32 value count; each value: text name, u32 value
//   u32 interface count; each: text name, GUID, text help, text base,
//       u32 method count; each: text name, text return type, u32 parameter count;
//       each parameter: u8 direction, text type, text name
//   u32 class count; each: text name, GUID, text help, text default interface
#include <cstddef>
#include <cstdint>

namespace kestrix::api::typelib {

constexpr std::uint32_t kMagic = 0x4C54584Bu;  // "KXTL" in file order
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::uint32_t kSysKindWin64 = 3;
constexpr const char* kSectionName = ".kestrix_typelib";

enum class Direction : std::uint8_t { In = 1, Out = 2, InOut = 3 };

// The description of the library itself, linked in from the generated source.
extern const std::uint8_t kEmbeddedDescription[];
extern const std::size_t kEmbeddedDescriptionSize;

}  // namespace kestrix::api::typelib
