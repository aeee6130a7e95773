/*
 * Parses a little-endian binary type library into a TypeLibrary. ParseTypeLibrary checks the
 * header, then reads the library's attributes, enumerations, interfaces and classes in the order
 * they are stored. Reader does the bounds checks and remembers the first failure, so most reads go
 * unchecked until the end. The result is either a complete library or nothing.
 */
#include "api/type_library.h"

#include <cstring>

namespace kestrix::api {
namespace {

// Every element needs at least this many bytes, so a count larger than the
// bytes left is refused before anything is reserved for it.
constexpr std::size_t kMinimumElementBytes = 4;

// Once a read fails, ok_ stays false and later reads yield zero or empty values without moving.
// The bytes are not copied, so they must outlive the reader.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == size_; }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }

  std::string Text() {
    const std::uint32_t length = U32();
    // The length is checked before the string is built, so an oversized prefix allocates nothing.
    if (!Has(length)) return {};
    std::string text(reinterpret_cast<const char*>(bytes_ + at_), length);
    at_ += length;
    return text;
  }

  GUID Id() {
    GUID g{};
    // Takes 16 bytes: the first three fields are little-endian numbers, while Data4 is read byte
    // by byte in stored order.
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    for (std::uint8_t& b : g.Data4) b = U8();
    return g;
  }

  // A count of elements that can still fit in the bytes left.
  std::uint32_t Count() {
    const std::uint32_t n = U32();
    // With 40 bytes left, a count of 10 passes and 11 fails. A failed count returns 0, so the
    // caller's loop does not run.
    if (ok_ && n > (size_ - at_) / kMinimumElementBytes) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  bool Has(std::size_t n) {
    // at_ never exceeds size_, so the subtraction cannot wrap, whereas at_ + n could.
    if (!ok_ || n > size_ - at_) ok_ = false;
    return ok_;
  }
  std::uint32_t Number(std::size_t n) {
    if (!Has(n)) return 0;
    std::uint32_t v = 0;
    // The lowest byte comes first: 0x34 followed by 0x12 gives 0x1234.
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
    at_ += n;
    return v;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<TypeLibrary> ParseTypeLibrary(const std::uint8_t* bytes, std::size_t size) {
  if (!bytes && size != 0) return std::nullopt;
  Reader r(bytes, size);
  // The || evaluates left to right, which fixes the order of the two reads.
  if (r.U32() != typelib::kMagic || r.U32() != typelib::kFormatVersion) return std::nullopt;
  const std::uint32_t total = r.U32();
  // The stored total covers the whole input, header included, so truncated or extended data is
  // refused early.
  if (!r.ok() || total != size) return std::nullopt;
  TypeLibrary lib;
  lib.name = r.Text();
  lib.attributes.guid = r.Id();
  lib.attributes.majorVersion = r.U16();
  lib.attributes.minorVersion = r.U16();
  lib.attributes.lcid = r.U32();
  lib.attributes.sysKind = r.U32();
  lib.help = r.Text();
  // The count is read once, in the loop's initialiser; testing ok() stops the loop at the first
  // failed element.
  for (std::uint32_t e = 0, n = r.Count(); r.ok() && e < n; ++e) {
    TypeLibraryEnumeration enumeration;
    enumeration.name = r.Text();
    for (std::uint32_t v = 0, m = r.Count(); r.ok() && v < m; ++v) {
      TypeLibraryEnumValue value;
      value.name = r.Text();
      value.value = r.U32();
      enumeration.values.push_back(std::move(value));
    }
    lib.enumerations.push_back(std::move(enumeration));
  }
  for (std::uint32_t i = 0, n = r.Count(); r.ok() && i < n; ++i) {
    TypeLibraryInterface itf;
    itf.name = r.Text();
    itf.iid = r.Id();
    itf.help = r.Text();
    itf.base = r.Text();
    for (std::uint32_t m = 0, mn = r.Count(); r.ok() && m < mn; ++m) {
      TypeLibraryMethod method;
      method.name = r.Text();
      method.returnType = r.Text();
      for (std::uint32_t p = 0, pn = r.Count(); r.ok() && p < pn; ++p) {
        TypeLibraryParameter parameter;
        const std::uint8_t direction = r.U8();
        // A failed read yields 0, which is also out of range and ends the parse here.
        if (direction < 1 || direction > 3) return std::nullopt;
        parameter.direction = static_cast<typelib::Direction>(direction);
        parameter.type = r.Text();
        parameter.name = r.Text();
        method.parameters.push_back(std::move(parameter));
      }
      itf.methods.push_back(std::move(method));
    }
    lib.interfaces.push_back(std::move(itf));
  }
  for (std::uint32_t c = 0, n = r.Count(); r.ok() && c < n; ++c) {
    TypeLibraryClass cls;
    cls.name = r.Text();
    cls.clsid = r.Id();
    cls.help = r.Text();
    cls.defaultInterface = r.Text();
    lib.classes.push_back(std::move(cls));
  }
  // Catches failures from the reads above, and refuses bytes left over after the last class.
  if (!r.ok() || !r.AtEnd()) return std::nullopt;
  return lib;
}

}  // namespace kestrix::api
