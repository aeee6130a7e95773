// BSTR: [u32 byte length][UTF-16 characters][u16 NUL]; the pointer handed out
// points at the characters.
#include <cstring>

#include "include/kestrix_com.h"
#include "platform/com_runtime/com_allocation.h"

namespace {

// Largest byte length a string may have, so that prefix + NUL stay in range.
constexpr std::uint32_t kMaxByteLength = 0x7FFFFFF0u;

std::uint32_t* PrefixOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(text) - 1; }

BSTR AllocateBytes(const void* bytes, std::uint64_t byteLength) {
  if (byteLength > kMaxByteLength) return nullptr;
  auto* block = static_cast<std::uint8_t*>(
      kestrix::com::Allocate(sizeof(std::uint32_t) + byteLength + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto length32 = static_cast<std::uint32_t>(byteLength);
  std::memcpy(block, &length32, sizeof length32);
  std::uint8_t* chars = block + sizeof(std::uint32_t);
  if (bytes) std::memcpy(chars, bytes, byteLength);
  // One wide NUL after the bytes; an odd byte length gets its pad byte zeroed too.
  chars[byteLength] = 0;
  chars[byteLength + 1] = 0;
  return reinterpret_cast<BSTR>(chars);
}

std::uint64_t WideLength(const OLECHAR* text) {
  std::uint64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocateBytes(text, WideLength(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocateBytes(text, std::uint64_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocateBytes(bytes, length); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (!target) return FALSE;
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  if (!text) {
    SysFreeString(*target);
    *target = nullptr;
    return TRUE;
  }
  const std::uint64_t length = WideLength(text);
  if (length > kMaxByteLength / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(target, text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text) kestrix::com::Free(PrefixOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length;
  std::memcpy(&length, PrefixOf(text), sizeof length);
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

}  // extern "C"
