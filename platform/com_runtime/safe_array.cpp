// SAFEARRAY: the descriptor is allocated with a 16-byte header in front whose
// last four bytes hold the element type (FADF_HAVEVARTYPE); the data block
// is separate. The descriptor's bounds run from the rightmost dimension
// (rgsabound[0], contiguous in memory) to the leftmost, and index vectors
// use the same order, as on the platform the layout comes from.
#include <cstring>
#include <new>

#include "include/kestrix_com.h"
#include "platform/com_runtime/com_allocation.h"

namespace {

// The type needs only the last four bytes; a full 16 keeps the descriptor on the same 16-byte
// alignment as the block it sits in.
constexpr std::size_t kHeaderSize = 16;
constexpr UINT kMaxDimensions = 64;
// Largest data block of one array, as on the platform the layout comes from.
constexpr std::uint64_t kMaxDataBytes = 0x7FFFFFFFu;

// A size of 0 means the type cannot be an element; SafeArrayCreate refuses it on that ground.
std::uint32_t ElementSize(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_DECIMAL: return 16;
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// The flag beside FADF_HAVEVARTYPE tells ClearElements what each element owns. A type without such
// a flag is plain bytes and needs no release, so a new owning type needs an entry here, in
// ElementSize, in ClearElements, in CopyElement and in SafeArrayPutElement.
USHORT FeaturesOf(VARTYPE type) {
  switch (type) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

// Valid only for a descriptor that has the header in front, which FADF_HAVEVARTYPE vouches for;
// SafeArrayGetVartype checks that flag before it reads the slot.
VARTYPE* TypeSlot(SAFEARRAY* array) {
  return reinterpret_cast<VARTYPE*>(reinterpret_cast<std::uint8_t*>(array) - 4);
}

bool ElementCount(const SAFEARRAY* array, std::uint64_t* count) {
  std::uint64_t n = 1;
  for (UINT d = 0; d < array->cDims; ++d) {
    const std::uint64_t c = array->rgsabound[d].cElements;
    // Tested by division before multiplying, since the product itself would wrap. A dimension of 0
    // elements skips the test, which would divide by zero, and makes the whole count 0.
    if (c != 0 && n > UINT64_MAX / c) return false;
    n *= c;
  }
  *count = n;
  return true;
}

bool DataSize(const SAFEARRAY* array, std::uint64_t* bytes) {
  std::uint64_t n = 0;
  if (!ElementCount(array, &n) || (array->cbElements != 0 && n > UINT64_MAX / array->cbElements))
    return false;
  *bytes = n * array->cbElements;
  // The limit applies to the bytes, not the elements: 2^29 elements of 4 bytes make 2^31, one more
  // than allowed, and fail.
  return *bytes <= kMaxDataBytes;
}

// A descriptor with its bounds, no data yet.
SAFEARRAY* AllocateDescriptor(VARTYPE type, UINT dimensions) {
  // SAFEARRAY already contains one bound, so three dimensions add room for two more. The dimension
  // count must be at least 1, or the subtraction wraps; both callers check that first.
  const std::size_t size = kHeaderSize + sizeof(SAFEARRAY) + (dimensions - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<std::uint8_t*>(kestrix::com::AllocateZeroed(size));
  if (!block) return nullptr;
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kHeaderSize);
  array->cDims = static_cast<USHORT>(dimensions);
  array->fFeatures = FeaturesOf(type);
  // Set before DataSize is called, which multiplies by it.
  array->cbElements = ElementSize(type);
  *TypeSlot(array) = type;
  return array;
}

void FreeDescriptor(SAFEARRAY* array) {
  // The allocator knows the block by the start of its header, not by the descriptor's address.
  kestrix::com::Free(reinterpret_cast<std::uint8_t*>(array) - kHeaderSize);
}

// Releases what the elements own; the data block itself stays.
void ClearElements(SAFEARRAY* array) {
  std::uint64_t n = 0;
  // An array without data has nothing to release.
  if (!array->pvData || !ElementCount(array, &n)) return;
  if (array->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(array->pvData);
    // Each slot is nulled once freed, so clearing twice releases nothing twice.
    for (std::uint64_t i = 0; i < n; ++i) SysFreeString(items[i]), items[i] = nullptr;
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* items = static_cast<IUnknown**>(array->pvData);
    for (std::uint64_t i = 0; i < n; ++i)
      if (items[i]) items[i]->Release(), items[i] = nullptr;
  } else if (array->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(array->pvData);
    for (std::uint64_t i = 0; i < n; ++i) VariantClear(&items[i]);
  }
}

// The data offset of an index vector, or false when an index is out of bounds.
bool OffsetOf(SAFEARRAY* array, const LONG* indices, std::uint64_t* offset) {
  std::uint64_t position = 0;
  std::uint64_t stride = 1;
  for (UINT d = 0; d < array->cDims; ++d) {
    const SAFEARRAYBOUND& bound = array->rgsabound[d];
    // Widened to 64 bits, because an index of 2147483647 with a lower bound of -1 would overflow
    // 32.
    const std::int64_t relative = std::int64_t{indices[d]} - bound.lLbound;
    // A dimension of 0 elements refuses every index here.
    if (relative < 0 || static_cast<std::uint64_t>(relative) >= bound.cElements) return false;
    position += static_cast<std::uint64_t>(relative) * stride;
    // The stride grows by each dimension passed. With 4 elements from 0 in rgsabound[0] and 3 from
    // 1 in rgsabound[1], indices {2, 3} give 2 * 1 + 2 * 4 = 10, which is byte offset 40 for
    // 4-byte elements.
    stride *= bound.cElements;
  }
  *offset = position * array->cbElements;
  return true;
}

// Copies one element into uninitialised or zeroed storage, deep for the types that own.
HRESULT CopyElement(VARTYPE type, const void* from, void* to, std::uint32_t size) {
  switch (type) {
    case VT_BSTR: {
      const BSTR source = *static_cast<const BSTR*>(from);
      BSTR copy = nullptr;
      if (source) {
        // Copied by byte length rather than up to a NUL, so embedded NULs and odd byte lengths
        // survive. A null string stays null and is no failure.
        copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
        if (!copy) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* object = *static_cast<IUnknown* const*>(from);
      // The copy shares the object and holds a reference of its own, which ClearElements or the
      // receiver of the element has to release.
      if (object) object->AddRef();
      *static_cast<IUnknown**>(to) = object;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination before writing, so storage holding stray bytes must
      // first become an empty VARIANT.
      VariantInit(static_cast<VARIANT*>(to));
      return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    default:
      std::memcpy(to, from, size);
      return S_OK;
  }
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds) {
  // The count is checked before AllocateDescriptor computes a size from it.
  if (!bounds || dimensions == 0 || dimensions > kMaxDimensions || ElementSize(type) == 0) return nullptr;
  SAFEARRAY* array = AllocateDescriptor(type, dimensions);
  if (!array) return nullptr;
  // The caller lists the leftmost dimension first and the descriptor stores it last: bounds {3
  // rows, 4 columns} become rgsabound[0] = 4 and rgsabound[1] = 3.
  for (UINT d = 0; d < dimensions; ++d) array->rgsabound[dimensions - 1 - d] = bounds[d];
  std::uint64_t bytes = 0;
  // Zeroed data is a valid start for the owning types: null strings, null objects and empty
  // VARIANTs. An array of no elements still gets a block, because the allocator turns a size of 0
  // into 1.
  if (!DataSize(array, &bytes) || !(array->pvData = kestrix::com::AllocateZeroed(bytes))) {
    FreeDescriptor(array);
    return nullptr;
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // A locked array is refused before anything is released, so a pointer obtained through
  // SafeArrayAccessData stays valid until its matching unlock.
  if (__atomic_load_n(&array->cLocks, __ATOMIC_ACQUIRE) != 0) return DISP_E_ARRAYISLOCKED;
  // The elements go first, as their pointers live in the data block, and the descriptor last, as
  // it holds the pointer to that block.
  ClearElements(array);
  kestrix::com::Free(array->pvData);
  FreeDescriptor(array);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Only a first guess: a failed exchange below reloads the current count into locks, and the
  // limit is tested again on that value before the next try.
  ULONG locks = __atomic_load_n(&array->cLocks, __ATOMIC_RELAXED);
  do {
    // At 65535 locks a further one is refused and the count stays as it is.
    if (locks == 0xFFFFu) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&array->cLocks, &locks, locks + 1, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED));
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  ULONG locks = __atomic_load_n(&array->cLocks, __ATOMIC_RELAXED);
  do {
    // An unlock without a matching lock is refused, which keeps the count from wrapping below 0.
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&array->cLocks, &locks, locks - 1, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(array);
  // On failure no lock is held and the caller's pointer is not written, so there is nothing to
  // unaccess.
  if (FAILED(hr)) return hr;
  *data = array->pvData;
  return S_OK;
}

// Gives back the one lock that SafeArrayAccessData took; each successful access needs its own
// call.
HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
  if (!array || !type) return E_INVALIDARG;
  // Without the flag there may be no header in front of the descriptor to read.
  if (!(array->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
  *type = *TypeSlot(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  // Copying no array succeeds and yields null.
  if (!source) return S_OK;
  VARTYPE type = 0;
  // The type decides how elements are copied, so an array that does not record one cannot be
  // copied.
  if (FAILED(SafeArrayGetVartype(source, &type)) || source->cDims == 0 || source->cDims > kMaxDimensions)
    return E_INVALIDARG;
  SAFEARRAY* array = AllocateDescriptor(type, source->cDims);
  if (!array) return E_OUTOFMEMORY;
  // Both descriptors use the same stored order, so the bounds are copied as they lie, without the
  // reversal SafeArrayCreate does. The lock count is not carried over: the copy starts unlocked.
  std::memcpy(array->rgsabound, source->rgsabound, source->cDims * sizeof(SAFEARRAYBOUND));
  std::uint64_t bytes = 0, count = 0;
  // A size over the limit is reported as lack of memory too.
  if (!DataSize(array, &bytes) || !ElementCount(array, &count) ||
      !(array->pvData = kestrix::com::AllocateZeroed(bytes))) {
    FreeDescriptor(array);
    return E_OUTOFMEMORY;
  }
  const auto* from = static_cast<const std::uint8_t*>(source->pvData);
  auto* to = static_cast<std::uint8_t*>(array->pvData);
  // Both blocks have the same layout, so a flat walk over the elements serves any number of
  // dimensions.
  for (std::uint64_t i = 0; i < count; ++i) {
    const HRESULT hr = CopyElement(type, from + i * array->cbElements, to + i * array->cbElements,
                                   array->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);  // elements not reached yet are zero: nothing to release
      return hr;
    }
  }
  *copy = array;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound) {
  if (!array || !lowerBound) return E_INVALIDARG;
  // Dimensions count from 1, the leftmost, whose bound is stored last: of two, dimension 1 reads
  // rgsabound[1] and dimension 2 reads rgsabound[0].
  if (dimension == 0 || dimension > array->cDims) return DISP_E_BADINDEX;
  *lowerBound = array->rgsabound[array->cDims - dimension].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound) {
  if (!array || !upperBound) return E_INVALIDARG;
  if (dimension == 0 || dimension > array->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: 3 elements from 1 end at 3, and an empty dimension from 0
  // answers -1.
  const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - dimension];
  *upperBound = static_cast<LONG>(std::int64_t{bound.lLbound} + bound.cElements - 1);
  return S_OK;
}

// The pointer leads into the array's own data, not to a copy, and no lock is taken for it.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element) {
  if (!array || !indices || !element) return E_INVALIDARG;
  std::uint64_t offset = 0;
  if (!OffsetOf(array, indices, &offset)) return DISP_E_BADINDEX;
  *element = static_cast<std::uint8_t*>(array->pvData) + offset;
  return S_OK;
}

// The caller owns what it receives: a new string, an added reference or a copied VARIANT. The
// storage at value is overwritten without releasing what it held before.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (!array || !indices || !value) return E_INVALIDARG;
  VARTYPE type = 0;
  if (FAILED(SafeArrayGetVartype(array, &type))) return E_INVALIDARG;
  std::uint64_t offset = 0;
  if (!OffsetOf(array, indices, &offset)) return DISP_E_BADINDEX;
  return CopyElement(type, static_cast<std::uint8_t*>(array->pvData) + offset, value, array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (!array || !indices) return E_INVALIDARG;
  VARTYPE type = 0;
  if (FAILED(SafeArrayGetVartype(array, &type))) return E_INVALIDARG;
  std::uint64_t offset = 0;
  if (!OffsetOf(array, indices, &offset)) return DISP_E_BADINDEX;
  void* slot = static_cast<std::uint8_t*>(array->pvData) + offset;
  // The element's new value is built aside, so a failed copy leaves the old one.
  alignas(16) std::uint8_t fresh[sizeof(VARIANT)] = {};
  if (type == VT_BSTR) {
    // A BSTR element is given as the string itself, not a pointer to one.
    BSTR text = static_cast<BSTR>(value);
    if (FAILED(CopyElement(type, &text, fresh, array->cbElements))) return E_OUTOFMEMORY;
  } else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    IUnknown* object = static_cast<IUnknown*>(value);
    // Takes the array's own reference; the caller keeps its own. This cannot fail, and a null
    // object is stored as null.
    CopyElement(type, &object, fresh, array->cbElements);
  } else {
    // Only the string and object types give a null value a meaning, so the check waits until here.
    if (!value) return E_INVALIDARG;
    const HRESULT hr = CopyElement(type, value, fresh, array->cbElements);
    if (FAILED(hr)) return hr;
  }
  // The old element is released only now, after the new value has its own copy or reference.
  // Putting an object back into the slot that holds its last reference therefore does not destroy
  // it.
  if (type == VT_BSTR) SysFreeString(*static_cast<BSTR*>(slot));
  else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    if (IUnknown* old = *static_cast<IUnknown**>(slot)) old->Release();
  } else if (type == VT_VARIANT) VariantClear(static_cast<VARIANT*>(slot));
  // A plain byte move hands ownership from fresh to the slot, so fresh must not be cleared
  // afterwards.
  std::memcpy(slot, fresh, array->cbElements);
  return S_OK;
}

}  // extern "C"
