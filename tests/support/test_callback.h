#pragma once
// The COM identity of the objects tests hand to the library (host
// callbacks, resource managers): IUnknown and one interface, an atomic
// count, deleted at zero. Test objects derive from it and implement the
// interface's own methods.
#include <atomic>

#include "KestrixAPI.h"

namespace kestrix::test {

template <typename Interface>
class TestComObject : public Interface {
 public:
  explicit TestComObject(const IID& iid) : iid_(iid) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ULONG References() const { return refs_.load(); }

 protected:
  virtual ~TestComObject() = default;

 private:
  const IID iid_;
  std::atomic<ULONG> refs_{1};
};

class TestCallback : public TestComObject<IKestrixCallback> {
 public:
  TestCallback() : TestComObject(IID_IKestrixCallback) {}
};

}  // namespace kestrix::test
