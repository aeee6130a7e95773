// The COM run time: strings, arrays, variants and identifier text. Leaks are
// judged by LeakSanitizer in the sanitizer configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "include/kestrix_com.h"
#include "platform/com_runtime/com_test_hooks.h"

namespace {

// Lives on the stack, so Release only counts and never deletes. The count starts at 1 for the test
// itself; what exceeds that is held by arrays and variants.
struct CountedObject : IUnknown {
  ULONG count = 1;
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
};

// Makes the nth allocation from here on fail, 1 being the next one. The destructor disarms the
// hook, so a failure that was not reached cannot hit a later test.
class AllocationFailure {
 public:
  explicit AllocationFailure(std::uint32_t nth) { KestrixComFailAllocation(nth); }
  ~AllocationFailure() { KestrixComFailAllocation(0); }
};

TEST(ComStrings, LayoutLengthsAndNulls) {
  BSTR text = SysAllocString(u"h\u00e9llo");
  ASSERT_NE(text, nullptr);
  // Five UTF-16 units, é being one of them, make ten bytes.
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(SysStringByteLen(text), 10u);
  // The four bytes before the text hold its length in bytes, not in units, and leave out the
  // terminator.
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 10u);
  EXPECT_EQ(text[5], 0);
  SysFreeString(text);

  // A null BSTR counts as an empty string: its length is 0 and freeing it does nothing.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  // An empty string is still a real allocation with a terminator, distinct from null.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);

  // An odd byte length: the length is kept, a wide NUL follows the bytes.
  BSTR bytes = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // Three bytes hold one whole unit, 3 / 2 = 1; the odd byte shows only in the byte length.
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(reinterpret_cast<char*>(bytes)[3], 0);
  EXPECT_EQ(reinterpret_cast<char*>(bytes)[4], 0);
  SysFreeString(bytes);

  // Embedded NULs are part of a counted string.
  BSTR counted = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(counted), 3u);
  // Takes the address because the string may move: the old one is freed and counted then points at
  // the new one.
  EXPECT_TRUE(SysReAllocString(&counted, u"xyz1"));
  EXPECT_EQ(std::u16string(counted, SysStringLen(counted)), u"xyz1");
  SysFreeString(counted);

  // 0x7FFFFFFF units are 4,294,967,294 bytes, and the prefix and terminator on top would pass 32
  // bits. The request has to fail before any size wraps round to a small one.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
}

TEST(ComStrings, FailedAllocationGivesNull) {
  AllocationFailure fail(1);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  // Only the one allocation fails; the next succeeds while the hook's owner is still alive.
  BSTR second = SysAllocString(u"y");
  EXPECT_NE(second, nullptr);
  SysFreeString(second);
}

TEST(ComArrays, CreateBoundsAndElementTypes) {
  struct Case {
    VARTYPE type;
    ULONG elements;
    LONG lower;
    UINT elementSize;
  };
  // The 8 bytes of strings and interfaces are the size of a pointer in a 64-bit build, and a
  // VARIANT there takes 24.
  const Case cases[] = {
      {VT_UI1, 0, 0, 1}, {VT_UI1, 5, 0, 1}, {VT_I2, 3, -2, 2}, {VT_UI4, 2, 0, 4}, {VT_R4, 7, 1, 4},
      {VT_R8, 1, 0, 8},  {VT_BSTR, 2, 0, 8}, {VT_VARIANT, 2, 0, 24}, {VT_UNKNOWN, 1, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SAFEARRAY* array = SafeArrayCreateVector(c.type, c.lower, c.elements);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), c.elementSize);
    EXPECT_TRUE(array->fFeatures & FADF_HAVEVARTYPE);
    VARTYPE type = 0;
    EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, c.type);
    LONG lower = 99, upper = 99;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, c.lower);
    // The upper bound is inclusive: three elements from -2 end at 0, and an empty array from 0
    // ends at -1.
    EXPECT_EQ(upper, c.lower + LONG(c.elements) - 1);
    // Dimensions are numbered from 1, so both 0 and 2 are out of range for a vector.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(array, 0, &lower), DISP_E_BADINDEX);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    // Holds for the empty array as well: no elements still means a data pointer.
    EXPECT_NE(data, nullptr);
    // Ends the lock taken by SafeArrayAccessData, without which the destroy below would be
    // refused.
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  }
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(0x7FF, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0xFFFFFFFFu), nullptr);  // over 2 GB
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(ComArrays, ElementAccessChecksBoundsInEveryDimension) {
  // A bound is the element count followed by the lower bound, so {2, 10} is two elements from 10.
  SAFEARRAYBOUND bounds[2] = {{2, 10}, {3, -1}};  // leftmost 10..11, rightmost -1..1
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  LONG lower = 0;
  SafeArrayGetLBound(array, 1, &lower);
  EXPECT_EQ(lower, 10);
  SafeArrayGetLBound(array, 2, &lower);
  EXPECT_EQ(lower, -1);
  for (LONG left = 10; left <= 11; ++left)
    for (LONG right = -1; right <= 1; ++right) {
      // Indices are passed with the rightmost dimension first, the reverse of the bounds given to
      // SafeArrayCreate.
      LONG indices[2] = {right, left};
      std::int32_t value = left * 100 + right;
      EXPECT_EQ(SafeArrayPutElement(array, indices, &value), S_OK);
    }
  // In memory the rightmost index runs fastest: [11][1] lies at (11 - 10) * 3 + (1 + 1) = 5 and
  // holds 11 * 100 + 1 = 1101.
  const auto* data = static_cast<const std::int32_t*>(array->pvData);
  EXPECT_EQ(data[0], 999);   // [10][-1]
  EXPECT_EQ(data[5], 1101);  // [11][1]
  // Pairs of right and left index. Each steps just past one bound while the other index is valid,
  // so both ends of both dimensions are tried.
  const LONG outside[][2] = {{2, 10}, {-2, 10}, {0, 12}, {0, 9}};
  for (const auto& index : outside) {
    LONG indices[2] = {index[0], index[1]};
    std::int32_t value = 0;
    void* element = nullptr;
    EXPECT_EQ(SafeArrayGetElement(array, indices, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(array, indices, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPtrOfIndex(array, indices, &element), DISP_E_BADINDEX);
  }
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(ComArrays, LockedArrayIsNotDestroyed) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_SAFEARRAY;
  v.parray = array;
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_SAFEARRAY);  // left as it was
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  // The one lock is already gone; a further unlock is an error and must not take the count below
  // zero.
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(ComArrays, OwningElementsAreReleasedAndDeepCopied) {
  CountedObject object;
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  LONG index = 1;
  EXPECT_EQ(SafeArrayPutElement(objects, &index, &object), S_OK);
  // The array takes its own reference on the object, beside the test's.
  EXPECT_EQ(object.count, 2u);
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(objects, &copy), S_OK);
  // The copy holds one more reference. Slot 0 is null in both arrays and adds none.
  EXPECT_EQ(object.count, 3u);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(objects);
  EXPECT_EQ(object.count, 1u);

  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 3);
  BSTR text = SysAllocString(u"kept");
  index = 2;
  EXPECT_EQ(SafeArrayPutElement(strings, &index, text), S_OK);
  SysFreeString(text);  // the array holds its own copy
  BSTR replacement = SysAllocString(u"replaced");
  // Overwriting a filled slot has to free the string "kept", or it would leak.
  EXPECT_EQ(SafeArrayPutElement(strings, &index, replacement), S_OK);
  SysFreeString(replacement);
  ASSERT_EQ(SafeArrayCopy(strings, &copy), S_OK);
  BSTR read = nullptr;
  EXPECT_EQ(SafeArrayGetElement(copy, &index, &read), S_OK);
  EXPECT_EQ(std::u16string(read), u"replaced");
  // SafeArrayGetElement hands out a string of the caller's own, which is why it is freed below.
  EXPECT_NE(read, static_cast<BSTR*>(strings->pvData)[2]);
  SysFreeString(read);
  SafeArrayDestroy(copy);

  // A copy that runs out of memory half way leaves nothing behind: the
  // allocations are the descriptor, the data, string 0, then string 2.
  static_cast<BSTR*>(strings->pvData)[0] = SysAllocString(u"first");
  {
    // Slot 1 is null and needs no allocation, so the fourth is string 2. By then string 0 has been
    // copied and has to be freed again.
    AllocationFailure fail(4);
    EXPECT_EQ(SafeArrayCopy(strings, &copy), E_OUTOFMEMORY);
    // copy still held the address of the array destroyed above, so null here shows that the
    // failing call resets it.
    EXPECT_EQ(copy, nullptr);
  }
  SafeArrayDestroy(strings);
}

TEST(ComVariants, ClearAndCopyOfEveryShape) {
  CountedObject object;
  VARIANT shapes[5];
  for (VARIANT& v : shapes) VariantInit(&v);
  shapes[0].vt = VT_UI4, shapes[0].ulVal = 7;
  shapes[1].vt = VT_BSTR, shapes[1].bstrVal = SysAllocString(u"text");
  shapes[2].vt = VT_SAFEARRAY, shapes[2].parray = SafeArrayCreateVector(VT_R4, 0, 2);
  shapes[3].vt = VT_ARRAY | VT_UI1, shapes[3].parray = SafeArrayCreateVector(VT_UI1, 0, 0);
  // The variant owns a reference of its own, which the VariantClear at the end gives back; the
  // count is now 2.
  shapes[4].vt = VT_UNKNOWN, shapes[4].punkVal = &object, object.AddRef();
  static_cast<float*>(shapes[2].parray->pvData)[1] = 2.5f;
  for (VARIANT& v : shapes) {
    SCOPED_TRACE(v.vt);
    VARIANT copy;
    VariantInit(&copy);
    copy.vt = VT_BSTR, copy.bstrVal = SysAllocString(u"overwritten");  // cleared first
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(copy.vt, v.vt);
    if (v.vt == VT_BSTR) {
      EXPECT_NE(copy.bstrVal, v.bstrVal);
      EXPECT_EQ(std::u16string(copy.bstrVal), u"text");
    } else if (v.vt == VT_SAFEARRAY || v.vt == (VT_ARRAY | VT_UI1)) {
      EXPECT_NE(copy.parray, v.parray);
      EXPECT_EQ(copy.parray->rgsabound[0].cElements, v.parray->rgsabound[0].cElements);
      if (v.vt == VT_SAFEARRAY) {
        EXPECT_EQ(static_cast<float*>(copy.parray->pvData)[1], 2.5f);
      }
    } else if (v.vt == VT_UNKNOWN) {
      // One reference each for the test, the shape and the copy.
      EXPECT_EQ(object.count, 3u);
    }
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
  }
  for (VARIANT& v : shapes) EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.count, 1u);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  VARIANT target;
  VariantInit(&target);
  EXPECT_EQ(VariantCopy(&target, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(ComIdentifiers, TextIsBracedUpperCaseAndParsedStrictly) {
  const GUID id = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  // 38 characters and the terminating NUL.
  OLECHAR text[39];
  EXPECT_EQ(StringFromGUID2(id, text, 39), 39);
  // The first three fields print as numbers and the last eight bytes in order, two of them before
  // the final hyphen.
  EXPECT_EQ(std::u16string(text), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  // One unit short of the terminator gives 0, not a cut text.
  EXPECT_EQ(StringFromGUID2(id, text, 38), 0);
  CLSID parsed{};
  EXPECT_EQ(CLSIDFromString(text, &parsed), S_OK);
  EXPECT_EQ(parsed, id);
  EXPECT_EQ(CLSIDFromString(u"{0123abcd-4567-89ef-fedc-ba9876543210}", &parsed), S_OK);
  EXPECT_EQ(parsed, id);
  // One defect each: no braces, no closing brace, text after it, a missing hyphen, a digit that is
  // not hexadecimal, a space for a digit, too few digits, nothing at all.
  const char16_t* bad[] = {
      u"0123ABCD-4567-89EF-FEDC-BA9876543210",    u"{0123ABCD-4567-89EF-FEDC-BA9876543210",
      u"{0123ABCD-4567-89EF-FEDC-BA9876543210}x", u"{0123ABCD-4567-89EF-FEDCBA9876543210}",
      u"{0123ABCD-4567-89EF-FEDC-BA987654321G}", u"{ 123ABCD-4567-89EF-FEDC-BA9876543210}",
      u"{0123ABCD-4567-89EF-FEDC-BA98765432}",    u"",
  };
  for (const char16_t* t : bad) {
    SCOPED_TRACE(std::string(t, t + std::char_traits<char16_t>::length(t)));
    GUID untouched = id;
    EXPECT_EQ(CLSIDFromString(t, &untouched), CO_E_CLASSSTRING);
    // The same bad text is reported with a different code by each of the two functions.
    EXPECT_EQ(IIDFromString(t, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, id);
  }
  EXPECT_EQ(CLSIDFromString(nullptr, &parsed), CO_E_CLASSSTRING);
}

TEST(ComResultCodes, WindowsValues) {
  // HRESULT is signed and failures are negative, hence the casts before comparing with unsigned
  // constants.
  EXPECT_EQ(std::uint32_t(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(std::uint32_t(E_FAIL), 0x80004005u);
  EXPECT_EQ(std::uint32_t(E_OUTOFMEMORY), 0x8007000Eu);
  // The Win32 code 1015 is 0x3F7, placed in the low 16 bits under 0x80070000.
  EXPECT_EQ(std::uint32_t(HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT)), 0x800703F7u);
  // Zero is success and must not become the failure 0x80070000.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(FAILED(E_POINTER) && SUCCEEDED(S_FALSE));
}

}  // namespace
