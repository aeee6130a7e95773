/*
 * Fills a ProcessorDescription from the CPUID instruction. DescribeProcessor zeroes it first, so
 * what the processor does not report stays 0, and asks for further leaves only up to the highest
 * one supported. DescribeCaches walks leaf 4 until a type of 0 or the sixth descriptor.
 */
#include "platform/processor_description.h"

#include <cpuid.h>

#include <cstring>

#include "platform/cpu_features.h"

namespace kestrix::platform {
namespace {

struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf = 0) {
  CpuidRegisters r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

uint32_t Bits(uint32_t value, int low, int high) {
  const int width = high - low + 1;
  // Both ends count: bits 5 to 7 give width 3 and mask 7. The full width needs its own case, as
  // shifting a 32-bit value by 32 is undefined.
  return (value >> low) & (width >= 32 ? ~0u : ((1u << width) - 1));
}

void DescribeCaches(uint32_t maxLeaf, ProcessorDescription* out) {
  if (maxLeaf < 4) return;
  for (uint32_t sub = 0; sub < 6; ++sub) {
    const CpuidRegisters r = Cpuid(4, sub);
    const uint32_t type = Bits(r.eax, 0, 4);
    if (type == 0) break;
    // CPUID gives this count less one: a field of 63 means 64-byte lines.
    const uint32_t lineSize = Bits(r.ebx, 0, 11) + 1;
    const uint64_t size = uint64_t{Bits(r.ebx, 22, 31) + 1} * (uint64_t{r.ecx} + 1) * lineSize;
    out->caches[sub] = {type, Bits(r.eax, 5, 7), lineSize, static_cast<uint32_t>(size),
                        Bits(r.eax, 14, 25) + 1};
  }
}

}  // namespace

void DescribeProcessor(ProcessorDescription* out) {
  std::memset(out, 0, sizeof *out);
  out->logicalProcessors = LogicalProcessorCount();

  const CpuidRegisters vendor = Cpuid(0);
  const uint32_t maxLeaf = vendor.eax;
  // The vendor text lies in EBX, EDX, ECX, in that order.
  std::memcpy(out->vendor + 0, &vendor.ebx, 4);
  std::memcpy(out->vendor + 4, &vendor.edx, 4);
  std::memcpy(out->vendor + 8, &vendor.ecx, 4);

  if (maxLeaf >= 1) {
    const CpuidRegisters r = Cpuid(1);
    out->sse = Bits(r.edx, 25, 25);
    out->sse2 = Bits(r.edx, 26, 26);
    out->sse3 = Bits(r.ecx, 0, 0);
    out->sse42 = Bits(r.ecx, 20, 20);
  }
  const CpuFeatures features = CurrentCpuFeatures();
  out->sse41 = features.sse41;
  out->avx = features.avx;
  out->avx2 = features.avx2;

  DescribeCaches(maxLeaf, out);

  const uint32_t maxExtended = Cpuid(0x80000000u).eax;
  if (maxExtended >= 0x80000006u) out->secondLevelLineSize = Bits(Cpuid(0x80000006u).ecx, 0, 7);
  for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u && leaf <= maxExtended; ++leaf) {
    const CpuidRegisters r = Cpuid(leaf);
    // Each leaf carries 16 characters: 0x80000003 fills brand from offset 16.
    char* text = out->brand + (leaf - 0x80000002u) * 16;
    std::memcpy(text + 0, &r.eax, 4);
    std::memcpy(text + 4, &r.ebx, 4);
    std::memcpy(text + 8, &r.ecx, 4);
    std::memcpy(text + 12, &r.edx, 4);
  }
  // The three leaves can fill all 48 bytes, so the last is forced to NUL.
  out->brand[sizeof out->brand - 1] = 0;
}

}  // namespace kestrix::platform
