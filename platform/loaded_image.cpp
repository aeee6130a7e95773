#include "platform/loaded_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace kestrix::platform {
namespace {

// Libraries have about ten program headers; a file with more than this many
// is refused rather than compared in part.
constexpr ElfW(Half) kMaxProgramHeaders = 64;
// Notes hold a build id and a few properties, some tens of bytes; each note
// segment is compared up to this size.
constexpr std::uint64_t kMaxNoteBytes = 4096;

// The loader's entry for a library: where it is mapped, and the program
// headers it mapped it by.
struct LoadedObject {
  const link_map* map = nullptr;
  bool found = false;
  ElfW(Addr) bias = 0;
  const ElfW(Phdr)* headers = nullptr;
  ElfW(Half) count = 0;
};

// Whether the loader's entry `info` is the object of `map`: the same load
// bias and the same dynamic section.
bool IsObjectOf(const dl_phdr_info& info, const link_map& map) {
  if (info.dlpi_addr != map.l_addr) return false;
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) return info.dlpi_addr + header.p_vaddr == reinterpret_cast<ElfW(Addr)>(map.l_ld);
  }
  return false;
}

int FindObject(dl_phdr_info* info, size_t, void* data) {
  LoadedObject& object = *static_cast<LoadedObject*>(data);
  if (!IsObjectOf(*info, *object.map)) return 0;
  object.found = true;
  object.bias = info->dlpi_addr;
  object.headers = info->dlpi_phdr;
  object.count = info->dlpi_phnum;
  return 1;
}

bool ReadAt(int descriptor, void* buffer, std::uint64_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::uint64_t done = 0; done < size;) {
    const ssize_t got = ::pread(descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The memory at which a readable load segment maps [vaddr, vaddr + size) of
// the file; null when no segment maps all of it.
const unsigned char* MappedAt(const LoadedObject& object, std::uint64_t vaddr, std::uint64_t size) {
  for (ElfW(Half) i = 0; i < object.count; ++i) {
    const ElfW(Phdr)& load = object.headers[i];
    if (load.p_type != PT_LOAD || !(load.p_flags & PF_R)) continue;
    if (vaddr >= load.p_vaddr && size <= load.p_filesz && vaddr - load.p_vaddr <= load.p_filesz - size)
      return reinterpret_cast<const unsigned char*>(object.bias + vaddr);
  }
  return nullptr;
}

// The ELF header as a segment maps it, if one does.
const unsigned char* MappedHeader(const LoadedObject& object) {
  for (ElfW(Half) i = 0; i < object.count; ++i) {
    const ElfW(Phdr)& load = object.headers[i];
    if (load.p_type == PT_LOAD && load.p_offset == 0) return MappedAt(object, load.p_vaddr, sizeof(ElfW(Ehdr)));
  }
  return nullptr;
}

bool SameNotes(const LoadedObject& object, int descriptor) {
  unsigned char note[kMaxNoteBytes];
  for (ElfW(Half) i = 0; i < object.count; ++i) {
    const ElfW(Phdr)& header = object.headers[i];
    if (header.p_type != PT_NOTE) continue;
    const std::uint64_t size = header.p_filesz < kMaxNoteBytes ? header.p_filesz : kMaxNoteBytes;
    const unsigned char* mapped = MappedAt(object, header.p_vaddr, size);
    if (mapped == nullptr || !ReadAt(descriptor, note, size, header.p_offset) || std::memcmp(mapped, note, size) != 0)
      return false;
  }
  return true;
}

}  // namespace

bool IsLoadedImageOf(void* library, const File& file) noexcept {
  LoadedObject object;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &object.map) != 0 || object.map == nullptr) return false;
  ::dl_iterate_phdr(&FindObject, &object);
  if (!object.found || object.count == 0 || object.count > kMaxProgramHeaders) return false;

  const int descriptor = file.Descriptor();
  ElfW(Ehdr) header;
  if (!ReadAt(descriptor, &header, sizeof header, 0)) return false;
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum != object.count) return false;
  const unsigned char* mappedHeader = MappedHeader(object);
  if (mappedHeader != nullptr && std::memcmp(mappedHeader, &header, sizeof header) != 0) return false;

  ElfW(Phdr) headers[kMaxProgramHeaders];
  if (!ReadAt(descriptor, headers, sizeof(ElfW(Phdr)) * object.count, header.e_phoff)) return false;
  if (std::memcmp(headers, object.headers, sizeof(ElfW(Phdr)) * object.count) != 0) return false;
  return SameNotes(object, descriptor);
}

}  // namespace kestrix::platform
