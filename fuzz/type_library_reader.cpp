// The type-library readers: an ELF image searched for the description's
// section, and the description itself, from hostile bytes. Byte 0 chooses
// whether the input is read as an ELF image or as a description.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/type_library.h"
#include "fuzz/seeds.h"
#include "platform/elf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrix;
  static const bool seedsWanted = fuzz::SeedsWanted();
  static bool seedsWritten = false;
  if (seedsWanted && !seedsWritten) {
    seedsWritten = true;
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), api::typelib::kEmbeddedDescription,
                api::typelib::kEmbeddedDescription + api::typelib::kEmbeddedDescriptionSize);
    fuzz::WriteSeed("description", seed);
  }
  if (size == 0) return 0;
  if (data[0] & 1) {
    const std::vector<uint8_t> image(data + 1, data + size);
    if (const auto section = platform::ElfSectionOf(image, api::typelib::kSectionName))
      api::ParseTypeLibrary(section->data(), section->size());
    platform::ElfExportedSymbols(image);
  } else {
    api::ParseTypeLibrary(data + 1, size - 1);
  }
  return 0;
}
