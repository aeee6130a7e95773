// Loading and letting go of the AVX2 services library, as the services
// registry does once per codec: through LoadLibrary (which looks at the file
// first and confirms that what loads is that file) beside the loader alone
// given the same path, in one run, so that the ratio is what the look and
// the confirmation cost.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "platform/dynamic_library.h"

namespace {

const std::string kLibrary = std::string(KX_VEKTANE_FOLDER) + "VektaneAVX2.so";

void LoaderAlone(benchmark::State& state) {
  for (auto _ : state) {
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      state.SkipWithError("the library does not load");
      break;
    }
    ::dlclose(library);
  }
}

void ThroughLoadLibrary(benchmark::State& state) {
  for (auto _ : state) {
    void* library = kestrix::platform::LoadLibrary(kLibrary);
    if (library == nullptr) {
      state.SkipWithError("the library does not load");
      break;
    }
    kestrix::platform::FreeLibrary(library);
  }
}

}  // namespace

BENCHMARK(LoaderAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThroughLoadLibrary)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
