/*
 * Picks sections and exported names out of a 64-bit little-endian ELF image held whole in memory.
 * Both parsers first turn the section header table into a list, then look names up in a string
 * table section that is itself an entry of that list. Image::Read tests no bounds, so the range it
 * reads has to be tested with Image::Has beforehand. A file that cannot be read or parsed gives
 * nullopt.
 */
#include "platform/elf_file.h"

#include <cstring>
#include <exception>

#include "platform/file.h"

namespace kestrix::platform {
namespace {

constexpr std::uint64_t kMaxElfFile = std::uint64_t{1} << 32;

struct Image {
  const std::vector<std::uint8_t>& bytes;

  // Compares size with what is left after offset instead of adding the two, so a huge offset
  // cannot wrap round. With 100 bytes, offset 90 and size 20 ask whether 20 <= 10 and are refused.
  bool Has(std::uint64_t offset, std::uint64_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  }
  template <typename T>
  T Read(std::uint64_t offset) const {
    T v{};
    // Copied rather than read through a cast pointer, as the offset need not be aligned for T.
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }
};

struct Section {
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
  std::uint64_t entrySize;
};

constexpr std::uint64_t kSectionHeaderSize = 64;

// The section headers, or nullopt when the header or the table is out of bounds.
std::optional<std::vector<Section>> Sections(const Image& image, std::uint16_t* namesIndex) {
  static constexpr std::uint8_t kIdent[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
  if (!image.Has(0, 64) || std::memcmp(image.bytes.data(), kIdent, sizeof kIdent) != 0) return std::nullopt;
  const auto tableOffset = image.Read<std::uint64_t>(0x28);
  const auto entrySize = image.Read<std::uint16_t>(0x3A);
  const auto count = image.Read<std::uint16_t>(0x3C);
  *namesIndex = image.Read<std::uint16_t>(0x3E);
  // Entries larger than 64 bytes are accepted: entrySize is the stride and the fields come from
  // the front of each entry. The product cannot overflow, since both factors are 16-bit fields.
  if (entrySize < kSectionHeaderSize || !image.Has(tableOffset, std::uint64_t{entrySize} * count))
    return std::nullopt;
  std::vector<Section> sections;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t at = tableOffset + std::uint64_t{entrySize} * i;
    Section s{image.Read<std::uint32_t>(at), image.Read<std::uint32_t>(at + 4),  image.Read<std::uint64_t>(at + 0x18),
              image.Read<std::uint64_t>(at + 0x20), image.Read<std::uint32_t>(at + 0x28),
              image.Read<std::uint64_t>(at + 0x38)};
    sections.push_back(s);
  }
  return sections;
}

// A NUL-terminated name inside a string table section; nullopt when unterminated.
std::optional<std::string> NameAt(const Image& image, const Section& table, std::uint64_t offset) {
  constexpr std::uint32_t kNoBits = 8;
  // A section of this type takes up no bytes in the file, so its offset and size describe no names
  // to read.
  if (table.type == kNoBits || !image.Has(table.offset, table.size) || offset >= table.size) return std::nullopt;
  const auto* begin = reinterpret_cast<const char*>(image.bytes.data() + table.offset + offset);
  // The search ends with the table, so an unterminated last name does not run on into whatever
  // follows it.
  const void* end = std::memchr(begin, 0, table.size - offset);
  if (!end) return std::nullopt;
  return std::string(begin, static_cast<const char*>(end));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ElfSectionOf(const std::vector<std::uint8_t>& file, const std::string& name) {
  const Image image{file};
  std::uint16_t namesIndex = 0;
  const auto sections = Sections(image, &namesIndex);
  // An empty section table ends here too, since no index is below a count of zero.
  if (!sections || namesIndex >= sections->size()) return std::nullopt;
  for (const Section& s : *sections) {
    const auto sectionName = NameAt(image, (*sections)[namesIndex], s.name);
    // A section with an unreadable name is passed over, and the first section with the wanted name
    // decides the result.
    if (!sectionName || *sectionName != name) continue;
    if (!image.Has(s.offset, s.size)) return std::nullopt;
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(s.offset),
                                     file.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ElfExportedSymbols(const std::vector<std::uint8_t>& file) {
  constexpr std::uint32_t kDynSym = 11;
  constexpr std::uint64_t kSymbolSize = 24;
  const Image image{file};
  std::uint16_t namesIndex = 0;
  const auto sections = Sections(image, &namesIndex);
  if (!sections) return std::nullopt;
  std::vector<std::string> names;
  for (const Section& s : *sections) {
    if (s.type != kDynSym) continue;
    // The link field of a symbol table is the index of the string table that holds its names.
    if (s.entrySize != kSymbolSize || !image.Has(s.offset, s.size) || s.link >= sections->size()) return std::nullopt;
    // A remainder shorter than one entry is ignored: a size of 60 gives the entries at 0 and 24
    // only.
    for (std::uint64_t at = s.offset; at + kSymbolSize <= s.offset + s.size; at += kSymbolSize) {
      const auto info = image.Read<std::uint8_t>(at + 4);
      const auto sectionIndex = image.Read<std::uint16_t>(at + 6);
      // The binding is the upper half of the byte, 1 for global and 2 for weak: 0x12 gives 1.
      const int binding = info >> 4;
      if (sectionIndex == 0 || (binding != 1 && binding != 2)) continue;  // undefined, or local
      const auto name = NameAt(image, (*sections)[s.link], image.Read<std::uint32_t>(at));
      if (!name) return std::nullopt;
      names.push_back(*name);
    }
  }
  return names;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::uint64_t limit) {
  try {
    const File file = File::OpenRead(path);
    const std::uint64_t size = file.Size();
    // Tested before the buffer is made, so an oversized file costs no memory.
    if (size > limit || size > kMaxElfFile) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.ReadExactAt(bytes.data(), bytes.size(), 0);
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& path, const std::string& name) {
  const auto file = ReadWholeFile(path, kMaxElfFile);
  if (!file) return std::nullopt;
  return ElfSectionOf(*file, name);
}

}  // namespace kestrix::platform
