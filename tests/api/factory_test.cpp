// The factory, its class object and the pipeline enumerators, in process.
// Every test gives back what it takes, so the process-wide factory is gone
// again at its end.
#include <gtest/gtest.h>

#include <string>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "kestrix_decoder_services.h"
#include "platform/cpu_features.h"

namespace {

// Takes over the string: it is converted first and then freed, so the caller must not use or free
// it afterwards. Each name returned by a getter is handed over once.
std::string Text(BSTR text) {
  std::string out;
  kestrix::api::BstrToUtf8(text, out);
  SysFreeString(text);
  return out;
}

// Reads the reference count from what Release returns. AddRef comes first so that this Release
// cannot drop the last reference: a count of 2 goes to 3 and comes back as 2. The number is
// reliable only while no other thread touches the object.
ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(Factory, OneInstancePerProcessAndAFreshOneAfterTheLastRelease) {
  IKestrixFactory* first = CreateKestrixFactoryInstance();
  ASSERT_NE(first, nullptr);
  IKestrixFactory* second = CreateKestrixFactoryInstance();
  EXPECT_EQ(first, second);
  EXPECT_EQ(CountOf(first), 2u);

  void* services = nullptr;
  // Unlike the other queries, this one hands out a pointer without a reference, so it is not
  // released and is good only while the factory lives.
  EXPECT_EQ(first->QueryInterface(IID_IKestrixDecoderServices, &services), S_OK);
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(CountOf(first), 2u);  // no reference for the manager
  auto* manager = static_cast<kestrix::DecoderServices*>(services);
  EXPECT_STREQ(manager->GetPipelineName(3), "CPU");

  void* same = nullptr;
  EXPECT_EQ(first->QueryInterface(IID_IUnknown, &same), S_OK);
  EXPECT_EQ(same, static_cast<void*>(first));
  static_cast<IUnknown*>(same)->Release();
  void* other = &same;
  EXPECT_EQ(first->QueryInterface(IID_IKestrixClip, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(first->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  EXPECT_EQ(second->Release(), 1u);
  EXPECT_EQ(first->Release(), 0u);
  // The old instance is gone at this point. The new one is recognised by its count of 1 and not by
  // its address, which the allocator may hand out again.
  IKestrixFactory* third = CreateKestrixFactoryInstance();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(CountOf(third), 1u);
  EXPECT_EQ(third->Release(), 0u);
}

TEST(Factory, NoFactoryWithoutSse41) {
  kestrix::platform::SetCpuFeaturesOverride(kestrix::platform::CpuFeatures{false, false, false});
  EXPECT_EQ(CreateKestrixFactoryInstance(), nullptr);
  IClassFactory* classFactory = nullptr;
  // The class object can be had without SSE 4.1; the refusal comes when it is asked for a factory,
  // as E_OUTOFMEMORY.
  ASSERT_EQ(DllGetClassObject(CLSID_CKestrixFactory, IID_IClassFactory, reinterpret_cast<void**>(&classFactory)),
            S_OK);
  void* object = nullptr;
  EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, &object), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  classFactory->Release();
  // Without this reset the tests that follow would get no factory either.
  kestrix::platform::SetCpuFeaturesOverride(std::nullopt);
}

TEST(Factory, ClassObjectRoad) {
  // Holds its own address as a mark. DllGetClassObject leaves the out pointer alone on failure,
  // unlike the class object's QueryInterface below, which clears it.
  void* untouched = &untouched;
  EXPECT_EQ(DllGetClassObject(IID_IKestrix, IID_IClassFactory, &untouched), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(untouched, &untouched);
  EXPECT_EQ(DllGetClassObject(CLSID_CKestrixFactory, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(DllGetClassObject(CLSID_CKestrixFactory, IID_IKestrix, &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, &untouched);
  // Holds only if no object is alive in the process, so it also relies on earlier tests having
  // released theirs.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  IClassFactory* classFactory = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_CKestrixFactory, IID_IClassFactory, reinterpret_cast<void**>(&classFactory)),
            S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  void* object = nullptr;
  EXPECT_EQ(classFactory->CreateInstance(classFactory, IID_IKestrixFactory, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, nullptr), E_POINTER);
  EXPECT_EQ(classFactory->LockServer(TRUE), E_NOTIMPL);
  void* noInterface = &object;
  EXPECT_EQ(classFactory->QueryInterface(IID_IKestrix, &noInterface), E_NOINTERFACE);
  EXPECT_EQ(noInterface, nullptr);
  EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, &object), S_OK);
  auto* factory = static_cast<IKestrixFactory*>(object);
  IKestrixFactory* direct = CreateKestrixFactoryInstance();
  EXPECT_EQ(direct, factory);  // both roads reach the one factory
  // This gives back only the reference of the direct road; the one from CreateInstance keeps the
  // factory alive past the release of the class object.
  direct->Release();
  classFactory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the factory still lives
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Factory, CodecCreationChecksItsOutPointer) {
  IKestrixFactory* factory = CreateKestrixFactoryInstance();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->CreateCodec(nullptr), E_POINTER);
  EXPECT_EQ(factory->CreatePipelineIterator(kestrixInteropNone, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreatePipelineDeviceIterator(kestrixPipelineCPU, kestrixInteropNone, nullptr), E_POINTER);
  factory->Release();
}

TEST(PipelineIterators, TheCpuPipelineAndItsBuiltInDevice) {
  IKestrixFactory* factory = CreateKestrixFactoryInstance();
  ASSERT_NE(factory, nullptr);
  IKestrixPipelineIterator* pipelines = nullptr;
  ASSERT_EQ(factory->CreatePipelineIterator(kestrixInteropNone, &pipelines), S_OK);
  factory->Release();  // the iterator keeps the factory alive
  BSTR name = nullptr;
  // A new iterator already stands on its first entry, so the name is read before any Next.
  ASSERT_EQ(pipelines->GetName(&name), S_OK);
  EXPECT_EQ(Text(name), "CPU");
  KestrixPipeline pipeline{};
  EXPECT_EQ(pipelines->GetPipeline(&pipeline), S_OK);
  EXPECT_EQ(pipeline, kestrixPipelineCPU);
  KestrixInterop interop{};
  EXPECT_EQ(pipelines->GetInterop(&interop), S_OK);
  EXPECT_EQ(interop, kestrixInteropNone);
  // Stepping off the last entry gives S_FALSE once; after that Next and the getters for name and
  // pipeline give E_FAIL.
  EXPECT_EQ(pipelines->Next(), S_FALSE);
  EXPECT_EQ(pipelines->Next(), E_FAIL);
  EXPECT_EQ(pipelines->GetName(&name), E_FAIL);
  EXPECT_EQ(pipelines->GetPipeline(&pipeline), E_FAIL);
  EXPECT_EQ(pipelines->Release(), 0u);

  // The first factory went away with its iterator. This one is held to the end, where a count of 0
  // shows that no iterator, device or helper still refers to it.
  factory = CreateKestrixFactoryInstance();
  IKestrixPipelineDeviceIterator* devices = nullptr;
  ASSERT_EQ(factory->CreatePipelineDeviceIterator(kestrixPipelineCPU, kestrixInteropNone, &devices), S_OK);
  IKestrixPipelineDevice* device = nullptr;
  ASSERT_EQ(devices->CreateDevice(&device), S_OK);
  ASSERT_EQ(device->GetName(&name), S_OK);
  EXPECT_EQ(Text(name), "SSE 4.1");
  KestrixInstructionSet set{};
  EXPECT_EQ(device->GetInstructionSet(&set), S_OK);
  EXPECT_EQ(set, kestrixInstructionSetSSE41);
  std::uint32_t index = 99;
  EXPECT_EQ(device->GetIndex(&index), S_OK);
  EXPECT_EQ(index, 0u);
  void* context = &context;
  void* queue = &queue;
  EXPECT_EQ(device->GetPipeline(&pipeline, nullptr, &queue), E_POINTER);
  EXPECT_EQ(device->GetPipeline(&pipeline, &context, &queue), S_OK);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(queue, nullptr);
  ASSERT_EQ(device->GetPipelineName(&name), S_OK);
  EXPECT_EQ(Text(name), "CPU");
  EXPECT_EQ(device->SetInstructionSet(kestrixInstructionSetNEON), E_FAIL);
  EXPECT_EQ(device->SetBestInstructionSet(), S_OK);
  IKestrixOpenGLInteropHelper* helper = nullptr;
  EXPECT_EQ(device->GetOpenGLInteropHelper(nullptr), E_POINTER);
  ASSERT_EQ(device->GetOpenGLInteropHelper(&helper), S_OK);
  IKestrixPipelineDevice* helperDevice = nullptr;
  // The helper answers this query with the device itself and adds a reference, which is released
  // below.
  EXPECT_EQ(helper->QueryInterface(IID_IKestrixPipelineDevice, reinterpret_cast<void**>(&helperDevice)), S_OK);
  EXPECT_EQ(helperDevice, device);
  helperDevice->Release();
  KestrixResourceFormat preferred{};
  EXPECT_EQ(helper->GetPreferredResourceFormat(&preferred), S_OK);
  EXPECT_EQ(preferred, kestrixResourceFormatRGBAU8);
  helper->Release();  // the helper held the device, and through it the factory
  EXPECT_EQ(devices->Next(), S_FALSE);
  EXPECT_EQ(devices->Next(), E_FAIL);
  // The refused call must leave device unchanged, since the reference it holds is still to be
  // released below.
  EXPECT_EQ(devices->CreateDevice(&device), E_FAIL);
  devices->Release();
  device->Release();

  IKestrixPipelineDeviceIterator* none = nullptr;
  // A pipeline value without devices still gets an iterator, but an empty one: its first Next is
  // E_FAIL, with no S_FALSE before it.
  ASSERT_EQ(factory->CreatePipelineDeviceIterator(static_cast<KestrixPipeline>(7), kestrixInteropNone, &none), S_OK);
  EXPECT_EQ(none->Next(), E_FAIL);
  EXPECT_EQ(none->CreateDevice(&device), E_FAIL);
  none->Release();
  EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace

#include <thread>
#include <vector>

namespace {

// Four threads run 300 rounds each, 1200 in all. No factory is held outside the loops, so the
// count can fall to 0 in one thread while another is asking for the instance, which is the race
// under test.
TEST(FactoryConcurrency, RacingCreateAndReleaseNeverYieldsADeadInstance) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) {
        IKestrixFactory* factory = CreateKestrixFactoryInstance();
        ASSERT_NE(factory, nullptr);
        // A dead instance would be used after free here.
        void* same = nullptr;
        ASSERT_EQ(factory->QueryInterface(IID_IKestrixFactory, &same), S_OK);
        static_cast<IKestrixFactory*>(same)->Release();
        factory->Release();
      }
    });
  for (std::thread& t : threads) t.join();
  // Checked after the joins, when the threads are done with their objects: S_OK means that no
  // reference was left over from the rounds.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
