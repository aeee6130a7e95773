// Loads libraries as the library does, for a test to run under a debugger
// or a tracer:
//   library_probe value <library> <function>   prints "value N", N what the
//                                               library's int() function
//                                               answers, or "not loaded"
//   library_probe services <folder>            prints "best N", the widest
//                                               instruction set the SIMD
//                                               services libraries in the
//                                               folder give
#include <cstdio>
#include <cstring>

#include "isa/sse41_services.h"
#include "jobs/plugins/simd_services_registry.h"
#include "platform/dynamic_library.h"

// The leak checker of a sanitizer build cannot run under a debugger or a
// tracer, where this program is run.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  using namespace kestrix;
  if (argc == 4 && std::strcmp(argv[1], "value") == 0) {
    platform::LibraryHandle library = platform::LoadLibrary(argv[2]);
    auto function = reinterpret_cast<int (*)()>(platform::FindSymbol(library, argv[3]));
    if (function == nullptr) {
      std::printf("not loaded\n");
    } else {
      std::printf("value %d\n", function());
    }
    platform::FreeLibrary(library);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "services") == 0) {
    SimdServicesRegistry registry(&SSE41Services::Instance(), {});
    registry.LoadLibraries(argv[2]);
    std::printf("best %u\n", static_cast<unsigned>(registry.GetBestInstructionSet()));
    return 0;
  }
  std::fprintf(stderr, "usage: library_probe value <library> <function> | services <folder>\n");
  return 2;
}
