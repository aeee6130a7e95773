/*
 * Lets a host walk the pipelines that have devices, and then the devices of one pipeline. Both
 * iterators stand on their first entry once built, so a host reads the current entry before it
 * calls Next. The pipeline iterator takes a snapshot in its constructor, while the device iterator
 * keeps the list and asks it for the count on each step. A shared base does the reference counting
 * and holds the factory.
 */
#include "api/pipeline_iterators.h"

#include <atomic>

#include "api/bstr_conversion.h"
#include "api/com_guard.h"
#include "api/pipeline_device.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "platform/counted_object.h"

namespace kestrix::api {
namespace {

// Reference counting and the factory reference shared by both iterators.
template <typename Interface>
class IteratorBase : CountedObject, public Interface {
 public:
  explicit IteratorBase(IKestrixFactory* factory) : factory_(factory) { factory_->AddRef(); }

  // Own() supplies the interface ID of the derived iterator, so one implementation serves both.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Own()) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) {
      // The pointer is copied out because the member is gone after the delete. The factory is
      // released here and not in the destructor, so that derived and base destructors have
      // finished before plug-in code may be unloaded.
      IKestrixFactory* factory = factory_;
      delete this;
      factory->Release();  // last: it may unload the plug-ins this iterator used
    }
    return now;
  }

 protected:
  virtual ~IteratorBase() = default;
  virtual const IID& Own() const = 0;

 private:
  std::atomic<ULONG> count_{1};
  IKestrixFactory* factory_;
};

// Moves to the next entry: E_FAIL when already past the end, S_FALSE when
// this step went past the last entry.
HRESULT Advance(std::uint64_t& index, std::uint64_t count) {
  // With two entries, the calls from index 0 give S_OK (index 1), S_FALSE (index 2), then E_FAIL
  // with the index unchanged. An empty list gives E_FAIL at once.
  if (index >= count) return E_FAIL;
  ++index;
  return index >= count ? S_FALSE : S_OK;
}

// Lists the pipelines usable with the given interop, in plug-in table order.
class PipelineIterator final : public IteratorBase<IKestrixPipelineIterator> {
 public:
  static constexpr std::size_t kMaxEntries = 8;

  PipelineIterator(IKestrixFactory* factory, KestrixInterop interop)
      : IteratorBase(factory), interop_(interop) {
    PluginLibraryManager* manager = GetPluginManager();
    for (const PluginTableRow& row : kPluginTable) {
      PipelineServices* services = manager->GetServices(row.index);
      if (!services) continue;
      PipelineDeviceList* list =
          services->GetDeviceList(interop_, manager->GetBuiltInServices()->GetBestInstructionSet());
      // Pipelines without a list or without devices are left out, so an entry shown to the host
      // had at least one device when the iterator was built. Rows beyond kMaxEntries are dropped,
      // which keeps the write below inside the array.
      if (!list || list->GetDeviceCount() == 0 || count_ == kMaxEntries) continue;
      entries_[count_++] = {row.index, static_cast<KestrixPipeline>(row.pipeline)};
    }
  }

  HRESULT Next() override { return Advance(index_, count_); }
  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    // After the last step index_ equals count_, which is no valid entry, so reads there must fail.
    if (index_ >= count_) return E_FAIL;
    return Guarded([&] {
      BSTR result = MakeBstr(GetPluginManager()->GetPipelineName(entries_[index_].row));
      if (!result) return E_FAIL;
      *name = result;
      return S_OK;
    });
  }
  HRESULT GetInterop(KestrixInterop* interop) override {
    if (!interop) return E_POINTER;
    *interop = interop_;
    return S_OK;
  }
  HRESULT GetPipeline(KestrixPipeline* pipeline) override {
    if (!pipeline) return E_POINTER;
    if (index_ >= count_) return E_FAIL;
    *pipeline = entries_[index_].pipeline;
    return S_OK;
  }

 private:
  const IID& Own() const override { return IID_IKestrixPipelineIterator; }

  // The row finds the name in the plug-in manager; the pipeline value is what hosts receive.
  struct Entry {
    std::int32_t row;
    KestrixPipeline pipeline;
  };
  KestrixInterop interop_;
  Entry entries_[kMaxEntries] = {};
  std::uint64_t count_ = 0;
  std::uint64_t index_ = 0;
};

// Walks one pipeline's devices, beginning with the default one.
class PipelineDeviceIterator final : public IteratorBase<IKestrixPipelineDeviceIterator> {
 public:
  PipelineDeviceIterator(IKestrixFactory* factory, KestrixPipeline pipeline, KestrixInterop interop)
      : IteratorBase(factory), factory_(factory), pipeline_(pipeline), interop_(interop) {
    PluginLibraryManager* manager = GetPluginManager();
    const std::int32_t row = PluginRowOfPipeline(pipeline);
    // A negative row means the pipeline is not in the table. Construction still succeeds with a
    // null list: GetPipeline and GetInterop answer, while Next and CreateDevice return E_FAIL.
    services_ = row >= 0 ? manager->GetServices(row) : nullptr;
    if (services_)
      list_ = services_->GetDeviceList(interop_, manager->GetBuiltInServices()->GetBestInstructionSet());
  }

  HRESULT Next() override {
    if (!list_) return E_FAIL;
    return Advance(index_, list_->GetDeviceCount());
  }
  HRESULT GetPipeline(KestrixPipeline* pipeline) override {
    if (!pipeline) return E_POINTER;
    *pipeline = pipeline_;
    return S_OK;
  }
  HRESULT GetInterop(KestrixInterop* interop) override {
    if (!interop) return E_POINTER;
    *interop = interop_;
    return S_OK;
  }
  HRESULT CreateDevice(IKestrixPipelineDevice** device) override {
    if (!device) return E_POINTER;
    if (!list_) return E_FAIL;
    const std::uint64_t count = list_->GetDeviceCount();
    if (index_ >= count) return E_FAIL;
    // Rotates the order so the default device comes first. With three devices and default 1,
    // positions 0, 1, 2 give devices 1, 2, 0. The check above also rules out a modulo by zero.
    const auto index = static_cast<std::uint32_t>((index_ + list_->GetDefaultDeviceIndex()) % count);
    // The device's constructor throws when no context can be made; the out pointer is then not
    // assigned.
    return Guarded([&] {
      *device = new PipelineDevice(factory_, pipeline_, interop_, services_, list_, index);
      return S_OK;
    });
  }

 private:
  const IID& Own() const override { return IID_IKestrixPipelineDeviceIterator; }

  // The base's copy is private, so this one exists for CreateDevice. It adds no reference and
  // relies on the one the base holds.
  IKestrixFactory* factory_;
  KestrixPipeline pipeline_;
  KestrixInterop interop_;
  PipelineServices* services_ = nullptr;
  PipelineDeviceList* list_ = nullptr;
  std::uint64_t index_ = 0;
};

}  // namespace

IKestrixPipelineIterator* MakePipelineIterator(IKestrixFactory* factory, KestrixInterop interop) {
  return new PipelineIterator(factory, interop);
}

IKestrixPipelineDeviceIterator* MakePipelineDeviceIterator(IKestrixFactory* factory, KestrixPipeline pipeline,
                                                           KestrixInterop interop) {
  return new PipelineDeviceIterator(factory, pipeline, interop);
}

}  // namespace kestrix::api
