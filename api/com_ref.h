#pragma once
// An owning reference to a reference-counted object of this library, whose
// AddRef and Release do not throw. A host's object is held through
// AddRefQuietly and ReleaseQuietly (jobs/host_call.h) instead.
#include <utility>

namespace kestrix::api {

template <typename T>
class ComRef {
 public:
  ComRef() noexcept = default;
  ComRef(std::nullptr_t) noexcept {}
  // Adopts a reference the caller already owns.
  static ComRef Adopt(T* object) noexcept {
    ComRef ref;
    ref.object_ = object;
    return ref;
  }
  // Takes a reference of its own.
  static ComRef Share(T* object) noexcept {
    if (object) object->AddRef();
    return Adopt(object);
  }
  ComRef(const ComRef& other) noexcept : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() { Reset(); }

  void Reset() noexcept {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(object_, nullptr); }
  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace kestrix::api
