// The registry file parser: any text is parsed or refused, and whatever is
// parsed formats into a text that parses back to the same form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/seeds.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool seedsWanted = kestrix::fuzz::SeedsWanted();
  static bool seedsWritten = false;
  if (seedsWanted && !seedsWritten) {
    seedsWritten = true;
    const std::string seed = "KESTRIX-REGISTRY 1\n[\"CLSID\"]\n[\"CLSID\\\\{A}\"]\n\"\"=\"Codec\"\n\"Threading\"=\"Both\"\n";
    kestrix::fuzz::WriteSeed("registry", std::vector<uint8_t>(seed.begin(), seed.end()));
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = kestrix::platform::ParseRegistryText(text);
  if (!tree) return 0;
  const std::string formatted = kestrix::platform::FormatRegistryText(*tree);
  const auto again = kestrix::platform::ParseRegistryText(formatted);
  if (!again || kestrix::platform::FormatRegistryText(*again) != formatted) std::abort();
  return 0;
}
