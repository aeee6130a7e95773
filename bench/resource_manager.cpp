// A resource-manager hit against a miss for one 1920x1080 RGBA 16-bit
// buffer whose pages are touched once, as a job's output buffer is. The hit
// must allocate nothing; allocations are counted by wrapping aligned_alloc.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

#include "api/resource_manager.h"
#include "bench/interleaved_timing.h"
#include "platform/memory.h"

namespace {

std::atomic<uint64_t> g_alignedAllocations{0};

}  // namespace

extern "C" void* __libc_memalign(size_t alignment, size_t size);

// The page-aligned buffers of the resource manager come from here.
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  g_alignedAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}

namespace kestrix {
namespace {

constexpr ULONG kFrameBytes = 1920u * 1080u * 8u;

void TouchPages(void* buffer) {
  auto* bytes = static_cast<volatile uint8_t*>(buffer);
  for (size_t offset = 0; offset < kFrameBytes; offset += platform::PageSize()) bytes[offset] = 1;
}

void* Create(ResourceManager* manager) {
  void* buffer = nullptr;
  manager->CreateResource(nullptr, nullptr, kFrameBytes, kestrixResourceTypeBufferCPU,
                          kestrixResourceUsageReadCPUWriteCPU, &buffer);
  return buffer;
}

void BM_CachedBufferAgainstFreshAllocation(benchmark::State& state) {
  auto* manager = new ResourceManager(kestrixPipelineCPU, nullptr);
  // One buffer released before the run, so the first measured request hits.
  manager->ReleaseResource(nullptr, nullptr, Create(manager), kestrixResourceTypeBufferCPU);
  uint64_t hitAllocations = 0;
  uint64_t hits = 0;
  bench::TimeInterleaved(
      state, 1,
      [&] {
        const uint64_t before = g_alignedAllocations.load();
        void* buffer = Create(manager);
        hitAllocations += g_alignedAllocations.load() - before;
        ++hits;
        TouchPages(buffer);
        manager->ReleaseResource(nullptr, nullptr, buffer, kestrixResourceTypeBufferCPU);
        return buffer;
      },
      [&] {
        // Emptying the cache first makes the request a miss.
        manager->EvictAll();
        void* buffer = Create(manager);
        TouchPages(buffer);
        manager->ReleaseResource(nullptr, nullptr, buffer, kestrixResourceTypeBufferCPU);
        return buffer;
      });
  manager->Release();
  state.counters["hit_allocations"] = static_cast<double>(hitAllocations);
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_CachedBufferAgainstFreshAllocation)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
