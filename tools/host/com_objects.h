#pragma once
// What a host needs around the boundary types: counted interface pointers,
// owned BSTRs and VARIANTs, UTF-8 text, and failures that carry an HRESULT.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "KestrixAPI.h"

namespace kestrix::host {

// A failed call of the library: its HRESULT and what the host was doing.
class HostError : public std::runtime_error {
 public:
  HostError(HRESULT result, const std::string& what);
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// "0x80004005 (E_FAIL)".
std::string HresultText(HRESULT result);
// Throws HostError(result, "<what>: <hresult>") when result is a failure.
void Check(HRESULT result, const char* what);

// Holds one reference on an interface.
template <typename Interface>
class Ref {
 public:
  Ref() = default;
  // Takes a reference of its own.
  explicit Ref(Interface* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  // Takes over the reference that came with the pointer.
  static Ref Adopt(Interface* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Reset(); }

  void Reset() {
    if (Interface* object = std::exchange(object_, nullptr)) object->Release();
  }
  Interface* Get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For out parameters: the reference the call hands back is adopted.
  Interface** Out() {
    Reset();
    return &object_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

 private:
  Interface* object_ = nullptr;
};

// The interface `iid` of `from`, or an empty reference.
template <typename Interface>
Ref<Interface> Query(IUnknown* from, REFIID iid) {
  Ref<Interface> ref;
  if (from == nullptr || FAILED(from->QueryInterface(iid, ref.OutVoid()))) ref.Reset();
  return ref;
}

// UTF-8 <-> the BSTR's UTF-16; ill-formed input becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// An owned BSTR, freed with SysFreeString.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }

  BSTR Get() const { return text_; }
  BSTR* Out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  std::string Utf8() const { return Utf8Of(text_); }
  // A BSTR that the caller keeps (a callback argument).
  static std::string Utf8Of(BSTR text);

 private:
  BSTR text_ = nullptr;
};

// An owned VARIANT, cleared with VariantClear.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  VARIANT* Get() { return &value_; }
  const VARIANT& operator*() const { return value_; }
  const VARIANT* operator->() const { return &value_; }
  VARIANT* Out() {
    VariantClear(&value_);
    return &value_;
  }
  static Variant U32(std::uint32_t value);
  static Variant Float(float value);
  // The value as a person reads it: numbers, quoted strings, array sizes.
  std::string Text() const;

 private:
  VARIANT value_;
};

// Text shown on one line: control characters escaped, long texts shortened.
std::string Printable(std::string_view text);
// 1234567 -> "1,234,567".
std::string WithThousands(std::uint64_t value);

}  // namespace kestrix::host
