// Loading and letting go of a library as the library does (LoadLibrary looks
// at the file first and confirms that what loads is that file) in
// alternation with the loader alone given the same path, in one run, so that
// the ratio is what the look and the confirmation cost; and the memory each
// leaves resident while the library is loaded. The libraries: the AVX2
// services library, as the services registry loads it once per codec, and a
// plug-in with 100 MB of constants.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/file.h"
#include "platform/loaded_image.h"

namespace {

const std::string kLibraries[] = {std::string(KX_VEKTANE_FOLDER) + "VektaneAVX2.so", KX_LARGE_CONSTANTS_PLUGIN};

using Clock = std::chrono::steady_clock;

void* LoaderAlone(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* ThroughLoadLibrary(const std::string& path) { return kestrix::platform::LoadLibrary(path); }

// The process's resident memory in kB.
double ResidentKilobytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Seconds one load and free takes, with the resident memory it added while
// loaded; false when the library does not load.
bool LoadOnce(void* (*load)(const std::string&), const std::string& path, double* seconds, double* residentKb) {
  const double before = ResidentKilobytes();
  const auto t0 = Clock::now();
  void* library = load(path);
  const auto t1 = Clock::now();
  if (library == nullptr) return false;
  *residentKb += ResidentKilobytes() - before;
  const auto t2 = Clock::now();
  ::dlclose(library);
  const auto t3 = Clock::now();
  *seconds += std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count();
  return true;
}

void LoadAgainstTheLoaderAlone(benchmark::State& state) {
  const std::string& path = kLibraries[state.range(0)];
  double loadSeconds = 0, loaderSeconds = 0, loadKb = 0, loaderKb = 0;
  for (auto _ : state) {
    if (!LoadOnce(&ThroughLoadLibrary, path, &loadSeconds, &loadKb) ||
        !LoadOnce(&LoaderAlone, path, &loaderSeconds, &loaderKb)) {
      state.SkipWithError(("the library does not load: " + path).c_str());
      return;
    }
  }
  const double n = double(state.iterations());
  state.counters["ratio"] = loadSeconds / loaderSeconds;
  state.counters["load_us"] = loadSeconds * 1e6 / n;
  state.counters["loader_us"] = loaderSeconds * 1e6 / n;
  state.counters["load_resident_kB"] = loadKb / n;
  state.counters["loader_resident_kB"] = loaderKb / n;
  state.SetLabel(path.substr(path.find_last_of('/') + 1));
}

// The confirmation alone, on a library kept loaded.
void ConfirmationAlone(benchmark::State& state) {
  const std::string& path = kLibraries[state.range(0)];
  const kestrix::platform::File file = kestrix::platform::File::OpenRead(path);
  void* library = LoaderAlone(path);
  for (auto _ : state) {
    if (!kestrix::platform::IsLoadedImageOf(library, file)) {
      state.SkipWithError(("the loaded library is not its file: " + path).c_str());
      break;
    }
  }
  ::dlclose(library);
  state.SetLabel(path.substr(path.find_last_of('/') + 1));
}

}  // namespace

BENCHMARK(ConfirmationAlone)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadAgainstTheLoaderAlone)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
