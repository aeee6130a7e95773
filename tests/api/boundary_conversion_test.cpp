// UTF conversion, BSTR <-> UTF-8, the VARIANT shapes, the metadata value
// conversion and aligned buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/aligned_alloc.h"
#include "api/bstr_conversion.h"
#include "api/hresult_error.h"
#include "api/metadata_variant.h"
#include "api/utf_conversion.h"
#include "api/variant_shapes.h"
#include "platform/com_runtime/com_test_hooks.h"

namespace kestrix::api {
namespace {

TEST(UtfConversion, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // A prefix that could still begin a valid sequence is replaced as one unit, and other bad bytes
  // one by one. E2 82 before z is such a prefix and gives one U+FFFD; ED A0 80 gives three,
  // because A0 may not follow ED and neither A0 nor 80 can start a sequence.
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00e9\u20ac\U0001F600"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong two-byte lead", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"truncated three-byte", "\xE2\x82z", u"\uFFFDz"},
      {"truncated at end", "a\xF0\x9F\x98", u"a\uFFFD"},
      {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xF5\xFF", u"\uFFFD\uFFFD"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    // The length function must agree with the converter on bad input too. It counts code units, so
    // the four-byte emoji counts as 2.
    EXPECT_EQ(Utf16LengthOfUtf8(c.utf8), c.utf16.size());
  }
}

TEST(UtfConversion, UnpairedSurrogatesBecomeReplacement) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600\u00e9"), "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(BstrConversion, RoundTripsNullsAndEmbeddedNul) {
  const char* text = "Kestrix \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80";
  // Utf8ToBstr must overwrite its target without reading or freeing it: b holds this placeholder
  // now and already freed pointers further down.
  BSTR b = reinterpret_cast<BSTR>(1);
  Utf8ToBstr(&b, text);
  ASSERT_NE(b, nullptr);
  // Eight units for the first word and its space, one each for the two accented or currency
  // characters and the second space, and two for the emoji, which needs a surrogate pair.
  EXPECT_EQ(SysStringLen(b), 13u);
  std::string back = "old contents";
  BstrToUtf8(b, back);
  EXPECT_EQ(back, text);
  SysFreeString(b);

  Utf8ToBstr(&b, nullptr);
  EXPECT_EQ(b, nullptr);
  Utf8ToBstr(&b, "");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 0u);
  BstrToUtf8(b, back);
  EXPECT_EQ(back, "");
  SysFreeString(b);
  back = "x";
  BstrToUtf8(nullptr, back);
  EXPECT_EQ(back, "");

  // The BSTR is five units long, but conversion stops at the first NUL, so c and d are dropped.
  BSTR embedded = SysAllocStringLen(u"ab\0cd", 5);
  BstrToUtf8(embedded, back);
  EXPECT_EQ(back, "ab");
  SysFreeString(embedded);

  KestrixComFailAllocation(1);
  // b still holds a freed pointer here, so the null check proves that a failed allocation stores
  // null. The hook is reset before the check.
  Utf8ToBstr(&b, "no memory");
  KestrixComFailAllocation(0);
  EXPECT_EQ(b, nullptr);
}

TEST(VariantShapes, ScalarsTextAndArrays) {
  // v starts uninitialised, and the setters overwrite it without clearing. The scalars own nothing
  // and can follow one another; text and arrays need VariantClear before v is reused.
  VARIANT v;
  ASSERT_EQ(SetVariantU16(&v, 0xBEEF), S_OK);
  EXPECT_EQ(v.vt, VT_UI2);
  EXPECT_EQ(v.uiVal, 0xBEEF);
  ASSERT_EQ(SetVariantS16(&v, -3), S_OK);
  EXPECT_EQ(v.vt, VT_I2);
  ASSERT_EQ(SetVariantS32(&v, -70000), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  ASSERT_EQ(SetVariantFloat32(&v, 1.5f), S_OK);
  EXPECT_EQ(v.vt, VT_R4);
  EXPECT_EQ(v.fltVal, 1.5f);

  ASSERT_EQ(SetVariantText(&v, ""), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  ASSERT_NE(v.bstrVal, nullptr);
  EXPECT_EQ(VariantClear(&v), S_OK);

  ASSERT_EQ(SetVariantFloat32Pair(&v, 0.25f, -4.0f), S_OK);
  EXPECT_EQ(v.vt, kVariantTypeArray);
  VARTYPE element = 0;
  EXPECT_EQ(SafeArrayGetVartype(v.parray, &element), S_OK);
  EXPECT_EQ(element, VT_R4);
  std::vector<std::uint8_t> raw;
  std::size_t count = 0;
  ASSERT_TRUE(ReadVariantArray(&v, VT_R4, raw, &count));
  ASSERT_EQ(count, 2u);
  float pair[2];
  std::memcpy(pair, raw.data(), 8);
  EXPECT_EQ(pair[0], 0.25f);
  EXPECT_EQ(pair[1], -4.0f);
  // Both element types are four bytes wide, so this refusal rests on the array's type and not on
  // its size.
  EXPECT_FALSE(ReadVariantArray(&v, VT_UI4, raw, &count));
  EXPECT_EQ(VariantClear(&v), S_OK);

  ASSERT_EQ(SetVariantBytes(&v, nullptr, 0), S_OK);
  EXPECT_EQ(v.parray->rgsabound[0].cElements, 0u);
  EXPECT_EQ(VariantClear(&v), S_OK);

  EXPECT_EQ(SetVariantU32(nullptr, 1), E_INVALIDARG);
  KestrixComFailAllocation(1);
  EXPECT_EQ(SetVariantU32Pair(&v, 1, 2), E_FAIL);
  KestrixComFailAllocation(0);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

// A cursor over a table of typed values, shaped like the clip and per-frame
// metadata iterators.
struct FakeCursor {
  MetadataValueType type;
  std::vector<std::uint8_t> bytes;
  MetadataValueType GetValueType() const { return type; }
  // The size works in and out: at most that many bytes are copied, then the full length is
  // reported, so a null buffer serves to ask for the length.
  void GetData(void* buffer, std::uint64_t* size) const {
    if (buffer && !bytes.empty()) std::memcpy(buffer, bytes.data(), std::min<std::size_t>(*size, bytes.size()));
    *size = bytes.size();
  }
  template <typename T>
  T As(std::size_t offset = 0) const {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  std::uint16_t GetU16() const { return As<std::uint16_t>(); }
  std::uint32_t GetU32() const { return As<std::uint32_t>(); }
  std::pair<std::uint32_t, std::uint32_t> GetU32Pair() const { return {As<std::uint32_t>(), As<std::uint32_t>(4)}; }
  std::pair<float, float> GetFloatPair() const { return {As<float>(), As<float>(4)}; }
};

// Gives the host's byte order, which is also how a VARIANT holds its values, so results can be
// compared with memcmp.
template <typename T>
std::vector<std::uint8_t> BytesOf(std::initializer_list<T> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

TEST(MetadataValueToVariant, EveryValueType) {
  struct Case {
    MetadataValueType type;
    std::vector<std::uint8_t> bytes;
    VARTYPE vt;
    VARTYPE element;  // for arrays
    // Elements for arrays, UTF-16 units for strings, unused for scalars. The five-byte String
    // value holds one two-byte character and so gives 4 units.
    std::size_t count;
  };
  const Case cases[] = {
      {MetadataValueType::Bytes, {1, 2, 3}, kVariantTypeArray, VT_UI1, 3},
      {MetadataValueType::Bytes, {}, kVariantTypeArray, VT_UI1, 0},
      {MetadataValueType::U16, BytesOf<std::uint16_t>({0x1234}), VT_UI2, 0, 0},
      {MetadataValueType::U32, BytesOf<std::uint32_t>({0x12345678}), VT_UI4, 0, 0},
      {MetadataValueType::U32Pair, BytesOf<std::uint32_t>({24000, 1001}), kVariantTypeArray, VT_UI4, 2},
      {MetadataValueType::S16, BytesOf<std::int16_t>({-5}), VT_I2, 0, 0},
      {MetadataValueType::S32, BytesOf<std::int32_t>({-70000}), VT_I4, 0, 0},
      {MetadataValueType::Float32, BytesOf<float>({2.5f}), VT_R4, 0, 0},
      {MetadataValueType::Float32Pair, BytesOf<float>({0.5f, 0.25f}), kVariantTypeArray, VT_R4, 2},
      {MetadataValueType::FixedString, {'A', '0', '0', '1'}, VT_BSTR, 0, 4},
      {MetadataValueType::String, {'r', 0xC3, 0xA9, 'e', 'l'}, VT_BSTR, 0, 4},
      {MetadataValueType::String, {}, VT_BSTR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    FakeCursor cursor{c.type, c.bytes};
    VARIANT v;
    v.vt = VT_UI4;  // whatever was there is not cleared, only overwritten
    ASSERT_EQ(MetadataValueToVariant(cursor, &v), S_OK);
    ASSERT_EQ(v.vt, c.vt);
    if (c.vt == kVariantTypeArray) {
      VARTYPE element = 0;
      SafeArrayGetVartype(v.parray, &element);
      EXPECT_EQ(element, c.element);
      ASSERT_EQ(v.parray->rgsabound[0].cElements, c.count);
      if (c.count != 0) {
        EXPECT_EQ(std::memcmp(v.parray->pvData, c.bytes.data(), c.bytes.size()), 0);
      }
    } else if (c.vt == VT_BSTR) {
      ASSERT_NE(v.bstrVal, nullptr);
      EXPECT_EQ(SysStringLen(v.bstrVal), c.count);
    } else {
      // The scalar members of the VARIANT union share one address, so llVal serves for all of them
      // as long as only the value's own bytes are compared.
      EXPECT_EQ(std::memcmp(&v.llVal, c.bytes.data(), c.bytes.size()), 0);
    }
    EXPECT_EQ(VariantClear(&v), S_OK);
  }
  FakeCursor unknown{static_cast<MetadataValueType>(10), {}};
  VARIANT v;
  EXPECT_EQ(MetadataValueToVariant(unknown, &v), E_FAIL);
  EXPECT_EQ(v.vt, VT_EMPTY);
  // The type is unknown here as well, so E_INVALIDARG shows that the null target is checked before
  // the type.
  EXPECT_EQ(MetadataValueToVariant(unknown, static_cast<VARIANT*>(nullptr)), E_INVALIDARG);
}

TEST(AlignedAlloc, AlignmentsAndRefusals) {
  for (std::size_t alignment : {1, 2, 8, 16, 128, 4096}) {
    void* block = AlignedAlloc(100, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
    AlignedFree(block);
  }
  // 24 is a multiple of 8 but no power of two; it is refused like 0, with a null result and not an
  // exception.
  EXPECT_EQ(AlignedAlloc(16, 24), nullptr);
  EXPECT_EQ(AlignedAlloc(16, 0), nullptr);
  AlignedFree(nullptr);
}

}  // namespace
}  // namespace kestrix::api
