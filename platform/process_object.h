#pragma once
// Process-wide objects that a codec's engine threads and reapers use. A host
// may return from main while a codec it let go still ends its jobs on those
// threads, so these objects are not destroyed with the other statics: the
// library destroys them (DestroyProcessObjects) when it is unloaded, or the
// process exits, with nothing of it in use (no object it handed out, no
// thread of its own, no call in progress into what it hands out without a
// reference); otherwise they stay. They are not objects handed out, and do
// not count as such.
//
//   static ProcessObject<Table> table(arguments);
//   return *table;
#include <atomic>
#include <new>
#include <utility>

namespace kestrix {

class ProcessObjectLink {
 public:
  ProcessObjectLink(const ProcessObjectLink&) = delete;
  ProcessObjectLink& operator=(const ProcessObjectLink&) = delete;

 protected:
  explicit ProcessObjectLink(void (*destroy)(ProcessObjectLink*)) noexcept : destroy_(destroy) {}
  ~ProcessObjectLink() = default;
  // Once the object is built: it is destroyed with the others.
  void Link() noexcept;

 private:
  friend void DestroyProcessObjects() noexcept;
  void (*destroy_)(ProcessObjectLink*);
  ProcessObjectLink* next_ = nullptr;
};

template <typename T>
class ProcessObject final : ProcessObjectLink {
 public:
  template <typename... Args>
  explicit ProcessObject(Args&&... args) : ProcessObjectLink(&Destroy) {
    new (storage_) T(std::forward<Args>(args)...);
    Link();
  }
  T& operator*() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() noexcept { return &**this; }

 private:
  static void Destroy(ProcessObjectLink* link) noexcept { (**static_cast<ProcessObject*>(link)).~T(); }
  alignas(T) unsigned char storage_[sizeof(T)];
};

// Destroys every process object of this library, the last built first. Only
// for the library's unloading, once no thread of it runs.
void DestroyProcessObjects() noexcept;

}  // namespace kestrix
