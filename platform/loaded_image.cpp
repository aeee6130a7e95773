#include "platform/loaded_image.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace kestrix::platform {
namespace {

// A read-only load segment: where it is in memory, and where in its file.
struct Segment {
  const unsigned char* memory = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Libraries have two or three such segments; one with more than this many is
// refused rather than compared in part.
constexpr int kMaxSegments = 16;

struct Search {
  const link_map* map = nullptr;
  bool found = false;
  bool tooMany = false;
  int count = 0;
  Segment segments[kMaxSegments];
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

int CollectSegments(dl_phdr_info* info, size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  if (!IsObjectOf(*info, *search.map)) return 0;
  search.found = true;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) || !(header.p_flags & PF_R) || header.p_filesz == 0)
      continue;
    if (search.count == kMaxSegments) {
      search.tooMany = true;
      break;
    }
    search.segments[search.count++] = {reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr),
                                       header.p_offset, header.p_filesz};
  }
  return 1;
}

#if defined(__SANITIZE_ADDRESS__)
#define KX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ADDRESS_SANITIZER 1
#endif
#endif

#if KX_ADDRESS_SANITIZER
// An instrumented library keeps poisoned redzones between its constants,
// which the sanitizer's memcmp would report: the bytes are read as mapped.
__attribute__((no_sanitize("address"))) bool SameBytes(const unsigned char* memory, const unsigned char* file,
                                                       size_t size) {
  unsigned char difference = 0;
  for (size_t i = 0; i < size; ++i) difference |= memory[i] ^ file[i];
  return difference == 0;
}
#else
bool SameBytes(const unsigned char* memory, const unsigned char* file, size_t size) {
  return std::memcmp(memory, file, size) == 0;
}
#endif

bool HoldsFileBytes(const Segment& segment, int descriptor, unsigned char* buffer, size_t capacity) {
  for (std::uint64_t done = 0; done < segment.size;) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(capacity, segment.size - done));
    const ssize_t got = ::pread(descriptor, buffer, want, static_cast<off_t>(segment.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !SameBytes(segment.memory + done, buffer, static_cast<size_t>(got))) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

bool IsLoadedImageOf(void* library, const File& file) noexcept {
  Search search;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &search.map) != 0 || search.map == nullptr) return false;
  ::dl_iterate_phdr(&CollectSegments, &search);
  if (!search.found || search.tooMany || search.count == 0) return false;
  constexpr size_t kBuffer = 64 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBuffer]);
  if (!buffer) return false;
  for (int i = 0; i < search.count; ++i) {
    if (!HoldsFileBytes(search.segments[i], file.Descriptor(), buffer.get(), kBuffer)) return false;
  }
  return true;
}

}  // namespace kestrix::platform
