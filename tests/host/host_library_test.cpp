// Hosts that load libkestrix.so: its exports and type library, both roads to
// the factory, unloading, and the plug-ins it loads beside it.
#include <unistd.h>

#include <set>
#include <vector>

#include "api/type_library.h"
#include "host_test_support.h"
#include "kestrix_decoder_services.h"
#include "platform/elf_file.h"

namespace kestrix::host {
namespace {

// Reads the library as a file and parses its ELF symbols and type library section, so nothing here
// depends on the library being loaded.
TEST(HostLibrary, ExportsExactlyTheSixEntryPointsAndCarriesItsTypeLibrary) {
  // The cast makes the shift 64 bits wide; shifting a 32-bit int by 32 would be undefined.
  const auto file = platform::ReadWholeFile(KX_LIBRARY, std::uint64_t{1} << 32);
  ASSERT_TRUE(file);
  const auto exports = platform::ElfExportedSymbols(*file);
  ASSERT_TRUE(exports);
  const std::set<std::string> names(exports->begin(), exports->end());
  EXPECT_EQ(names, (std::set<std::string>{"CreateKestrixFactoryInstance", "DllCanUnloadNow", "DllGetClassObject",
                                          "DllMain", "DllRegisterServer", "DllUnregisterServer"}));
  // The set above folds duplicates together, so a name listed twice would pass that comparison;
  // the length of the raw list catches it.
  EXPECT_EQ(exports->size(), 6u);

  const auto section = platform::ElfSectionOf(*file, api::typelib::kSectionName);
  ASSERT_TRUE(section);
  const auto lib = api::ParseTypeLibrary(section->data(), section->size());
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->attributes.guid, LIBID_KestrixAPI);
  EXPECT_EQ(lib->interfaces.size(), 34u);
  // Checking both ends as well as the count pins the order of the table: an interface added,
  // dropped or moved at either end shows up here.
  EXPECT_EQ(lib->interfaces.front().iid, IID_IKestrix);
  EXPECT_EQ(lib->interfaces.back().iid, IID_IKestrixDecodingDetails);
  EXPECT_EQ(lib->enumerations.size(), 12u);
  EXPECT_EQ(lib->enumerations[1].values[0].value, 0x63707562u);  // 'cpub'
}

TEST(HostLibrary, ClassFactoryRoadThenUnloadAndReload) {
  {
    // The inner block ends this object's life before the IsLoaded check below, which needs the
    // handle gone.
    LoadedLibrary library;
    ASSERT_TRUE(library.ok());
    const Entries e = library.entries();
    EXPECT_EQ(e.dllMain(nullptr, 1, nullptr), TRUE);
    // Points at itself, so the value is known and not null: a refused call that cleared or
    // overwrote the pointer would be noticed.
    void* untouched = &untouched;
    EXPECT_EQ(e.getClassObject(IID_IKestrixClip, IID_IClassFactory, &untouched), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(untouched, &untouched);
    EXPECT_EQ(e.getClassObject(CLSID_CKestrixFactory, IID_IClassFactory, nullptr), E_POINTER);
    // The two refused requests above must leave no count behind, or the library could never report
    // that it may be unloaded.
    EXPECT_EQ(e.canUnloadNow(), S_OK);

    IClassFactory* classFactory = nullptr;
    ASSERT_EQ(e.getClassObject(CLSID_CKestrixFactory, IID_IClassFactory, reinterpret_cast<void**>(&classFactory)), S_OK);
    EXPECT_EQ(e.canUnloadNow(), S_FALSE);
    void* object = nullptr;
    // Any non-null outer object asks for aggregation; the class factory itself serves as one here.
    // The out pointer is valid, so the outer object is the only reason to refuse.
    EXPECT_EQ(classFactory->CreateInstance(classFactory, IID_IKestrixFactory, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, nullptr), E_POINTER);
    ASSERT_EQ(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, &object), S_OK);
    classFactory->Release();
    EXPECT_EQ(e.canUnloadNow(), S_FALSE);  // only the factory is left
    static_cast<IKestrixFactory*>(object)->Release();
    EXPECT_EQ(e.canUnloadNow(), S_OK);
  }
  EXPECT_FALSE(IsLoaded(KX_LIBRARY));

  // A second load must start from clean state: the new factory holds exactly one reference, so a
  // single Release brings it to 0.
  LoadedLibrary again;
  ASSERT_TRUE(again.ok());
  IKestrixFactory* factory = again.entries().createFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->Release(), 0u);
}

TEST(HostLibrary, DirectRoadAndPluginsGoneAfterTheLastRelease) {
  TempFolder folder;
  const std::string plugin = folder.Copy(KX_FAKE_OK, "VelqorCUDA.so");
  LoadedLibrary library;
  ASSERT_TRUE(library.ok());
  const Entries e = library.entries();
  IKestrixFactory* factory = e.createFactory();
  ASSERT_NE(factory, nullptr);
  // While a factory lives, the entry point returns the same object with one more reference.
  // Releasing that reference leaves the count at 1, which is what CountOf finds further down.
  IKestrixFactory* same = e.createFactory();
  EXPECT_EQ(same, factory);
  same->Release();

  void* services = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IKestrixDecoderServices, &services), S_OK);
  // Still 1 after QueryInterface: the services pointer adds no reference to the factory. It is
  // therefore never released here, and must not be used once the factory is gone.
  EXPECT_EQ(CountOf(factory), 1u);
  auto* manager = static_cast<DecoderServices*>(services);
  // The folder has to be set before services are asked for, since GetServices is what loads the
  // plug-in from it.
  ASSERT_TRUE(manager->SetFolderA(folder.path().c_str()));
  EXPECT_NE(manager->GetServices(1), nullptr);
  EXPECT_TRUE(IsLoaded(plugin));

  IKestrixPipelineIterator* pipelines = nullptr;
  ASSERT_EQ(factory->CreatePipelineIterator(kestrixInteropNone, &pipelines), S_OK);
  KestrixPipeline first{};
  EXPECT_EQ(pipelines->GetPipeline(&first), S_OK);
  EXPECT_EQ(first, kestrixPipelineCUDA);  // rows in order: CUDA before CPU
  EXPECT_EQ(pipelines->Next(), S_OK);
  EXPECT_EQ(pipelines->GetPipeline(&first), S_OK);
  EXPECT_EQ(first, kestrixPipelineCPU);
  EXPECT_EQ(pipelines->Next(), S_FALSE);
  // The iterator goes first so that the factory's own Release can return 0.
  pipelines->Release();

  EXPECT_EQ(factory->Release(), 0u);
  // The library itself is still loaded at this point, so it is the end of the factory that unloads
  // the plug-in.
  EXPECT_FALSE(IsLoaded(plugin));
}

TEST(HostLibrary, LibrariesWithoutServicesAreUnloaded) {
  TempFolder folder;
  const std::string noEntry = folder.Copy(KX_FAKE_NOENTRY, "VelqorOpenCL.so");
  const std::string null = folder.Copy(KX_FAKE_NULL, "KestrixAPI/VelqorOpenCL.so");
  LoadedLibrary library;
  IKestrixFactory* factory = library.entries().createFactory();
  ASSERT_NE(factory, nullptr);
  void* services = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IKestrixDecoderServices, &services), S_OK);
  auto* manager = static_cast<DecoderServices*>(services);
  ASSERT_TRUE(manager->SetFolderA(folder.path().c_str()));
  EXPECT_EQ(manager->GetServices(2), nullptr);
  EXPECT_FALSE(IsLoaded(noEntry));
  EXPECT_FALSE(IsLoaded(null));
  factory->Release();
}

TEST(HostLibrary, EachPluginContextIsReleasedOnceAlsoAfterTheFactoryWent) {
  TempFolder folder;
  const std::string plugin = folder.Copy(KX_FAKE_OK, "VelqorHalide.so");
  // The test keeps its own handle to read the plug-in's counters.
  void* own = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Opening the same file again yields the same loaded object, so the counters read through this
  // handle are the ones the library's calls change. The handle also keeps them readable after the
  // library has let the plug-in go.
  ASSERT_NE(own, nullptr);
  auto counts = reinterpret_cast<void (*)(int*, int*)>(::dlsym(own, "FakeContextCounts"));
  ASSERT_NE(counts, nullptr);

  LoadedLibrary library;
  IKestrixFactory* factory = library.entries().createFactory();
  ASSERT_NE(factory, nullptr);
  void* services = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IKestrixDecoderServices, &services), S_OK);
  ASSERT_TRUE(static_cast<DecoderServices*>(services)->SetFolderA(folder.path().c_str()));

  IKestrixPipelineDeviceIterator* devices = nullptr;
  ASSERT_EQ(factory->CreatePipelineDeviceIterator(kestrixPipelineHalide, kestrixInteropNone, &devices), S_OK);
  IKestrixPipelineDevice* defaultDevice = nullptr;
  IKestrixPipelineDevice* nextDevice = nullptr;
  ASSERT_EQ(devices->CreateDevice(&defaultDevice), S_OK);
  EXPECT_EQ(devices->Next(), S_OK);
  ASSERT_EQ(devices->CreateDevice(&nextDevice), S_OK);
  EXPECT_EQ(devices->Next(), S_FALSE);
  // Neither device has index 9, so a GetIndex that wrote nothing would fail the check.
  std::uint32_t index = 9;
  defaultDevice->GetIndex(&index);
  EXPECT_EQ(index, 1u);  // the iteration starts at the default device
  nextDevice->GetIndex(&index);
  EXPECT_EQ(index, 0u);
  void *context = nullptr, *queue = nullptr;
  KestrixPipeline pipeline{};
  EXPECT_EQ(nextDevice->GetPipeline(&pipeline, &context, &queue), S_OK);
  EXPECT_NE(context, nullptr);

  // The count falls from 4 to 3. The factory and its services outlive the test's own reference,
  // until the iterator and both devices are released.
  EXPECT_EQ(factory->Release(), 3u);  // the iterator and the two devices hold it
  int created = 0, released = 0;
  devices->Release();
  defaultDevice->Release();
  counts(&created, &released);
  // Only the default device's context has gone; the other device still holds its own.
  EXPECT_EQ(released, 1);
  nextDevice->Release();  // the last holder: the factory goes with it
  counts(&created, &released);
  EXPECT_EQ(created, 2);
  // Equal to the number created: a context released twice would make it 3, a leaked one 1.
  EXPECT_EQ(released, 2);
  EXPECT_EQ(library.entries().canUnloadNow(), S_OK);
  ::dlclose(own);
}

}  // namespace
}  // namespace kestrix::host

namespace kestrix::host {
namespace {

// Takes ownership: the string is freed here and the caller must not use it again. Null gives an
// empty string. Each character is narrowed to one byte, which suits plain ASCII names only.
std::string TextOf(BSTR text) {
  std::string out;
  for (UINT i = 0; text && i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  SysFreeString(text);
  return out;
}

TEST(HostLibrary, SimdServicesLibrariesBesideTheLibraryAreDevicesBestFirst) {
  // The expected lists below include the AVX2 device, so they hold only on a processor that has
  // it.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
  TempFolder folder;
  // The library is copied into the folder and loaded from there, because it looks for the services
  // libraries beside itself.
  const std::string copy = folder.Copy(KX_LIBRARY, "libkestrix.so");
  folder.Copy(KX_FAKE_VEKTANE_AVX, "VektaneAVX.so");
  folder.Copy(KX_FAKE_VEKTANE_AVX2, "VektaneAVX2.so");
  LoadedLibrary library(copy);
  ASSERT_TRUE(library.ok());
  IKestrixFactory* factory = library.entries().createFactory();
  ASSERT_NE(factory, nullptr);
  IKestrixPipelineDeviceIterator* devices = nullptr;
  ASSERT_EQ(factory->CreatePipelineDeviceIterator(kestrixPipelineCPU, kestrixInteropNone, &devices), S_OK);
  std::vector<std::uint32_t> indices;
  std::vector<std::string> names;
  HRESULT step = S_OK;
  // The iterator already stands on its first device, so the device is created before Next is
  // called; calling Next first would skip the best one.
  do {
    IKestrixPipelineDevice* device = nullptr;
    ASSERT_EQ(devices->CreateDevice(&device), S_OK);
    std::uint32_t index = 0;
    device->GetIndex(&index);
    indices.push_back(index);
    BSTR name = nullptr;
    ASSERT_EQ(device->GetName(&name), S_OK);
    names.push_back(TextOf(name));
    device->Release();
    step = devices->Next();
  } while (step == S_OK);
  // The loop stops on anything but S_OK; this tells the normal end from an error.
  EXPECT_EQ(step, S_FALSE);
  // The best device leads and the others follow in index order: 2 (AVX2), then 0 (SSE 4.1) and 1
  // (AVX). The index names the device, not its place in the iteration.
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{2, 0, 1}));
  EXPECT_EQ(names, (std::vector<std::string>{"AVX2", "SSE 4.1", "AVX"}));
  devices->Release();
  factory->Release();
}

}  // namespace
}  // namespace kestrix::host
