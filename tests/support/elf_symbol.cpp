#include "support/elf_symbol.h"

#include <elf.h>

#include <cstring>
#include <vector>

#include "platform/elf_file.h"

namespace kestrix::test {
namespace {

template <typename T>
bool ReadAt(const std::vector<std::uint8_t>& file, std::uint64_t offset, T* value) {
  if (offset > file.size() || sizeof(T) > file.size() - offset) return false;
  std::memcpy(value, file.data() + offset, sizeof(T));
  return true;
}

// The symbol's address in the file's own address space; nullopt when absent.
std::optional<std::uint64_t> SymbolValue(const std::vector<std::uint8_t>& file, const Elf64_Ehdr& header,
                                         const std::string& name) {
  for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols, strings;
    if (!ReadAt(file, header.e_shoff + std::uint64_t{i} * sizeof symbols, &symbols)) return std::nullopt;
    if (symbols.sh_type != SHT_DYNSYM) continue;
    if (!ReadAt(file, header.e_shoff + std::uint64_t{symbols.sh_link} * sizeof strings, &strings)) return std::nullopt;
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!ReadAt(file, symbols.sh_offset + at, &symbol)) return std::nullopt;
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) continue;
      const std::uint64_t text = strings.sh_offset + symbol.st_name;
      if (text >= file.size()) continue;
      const auto* begin = reinterpret_cast<const char*>(file.data() + text);
      if (::strnlen(begin, file.size() - text) == name.size() && name.compare(0, name.size(), begin, name.size()) == 0)
        return symbol.st_value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> SymbolFileOffset(const std::string& path, const std::string& name) {
  const auto file = platform::ReadWholeFile(path, std::uint64_t{1} << 30);
  Elf64_Ehdr header;
  if (!file || !ReadAt(*file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  const auto value = SymbolValue(*file, header, name);
  if (!value) return std::nullopt;
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!ReadAt(*file, header.e_phoff + std::uint64_t{i} * sizeof segment, &segment)) return std::nullopt;
    if (segment.p_type == PT_LOAD && *value >= segment.p_vaddr && *value - segment.p_vaddr < segment.p_filesz)
      return *value - segment.p_vaddr + segment.p_offset;
  }
  return std::nullopt;
}

}  // namespace kestrix::test
