// The configuration embedded in a codec: defaults, the pipeline rules and
// their freezing by the first preparation, instruction sets, resource managers.
#include <gtest/gtest.h>

#include "api/codec.h"
#include "api/resource_manager.h"
#include "support/codec_test_support.h"
#include "platform/cpu_features.h"

namespace kestrix {
namespace {

using test::FakeCodec;

// Holds a codec and both of its configuration interfaces for one test. The destructor body gives
// the two references back before the member fake is destroyed, so neither is released after the
// codec is gone. Tests change settings through config and configEx, and use fake.Impl() for what
// they do not offer, such as preparing the pipeline.
struct Configured {
  FakeCodec fake;
  IKestrixConfiguration* config = nullptr;
  IKestrixConfigurationEx* configEx = nullptr;
  Configured() {
    fake.codec->QueryInterface(IID_IKestrixConfiguration, reinterpret_cast<void**>(&config));
    fake.codec->QueryInterface(IID_IKestrixConfigurationEx, reinterpret_cast<void**>(&configEx));
  }
  ~Configured() {
    configEx->Release();
    config->Release();
  }
  // Lends the current manager without a reference: GetResourceManager adds one, and it is given
  // back at once. The pointer is good only while the configuration or the test itself still holds
  // the manager, so callers must not release it.
  IKestrixResourceManager* Manager() {
    IKestrixResourceManager* manager = nullptr;
    EXPECT_EQ(configEx->GetResourceManager(&manager), S_OK);
    manager->Release();
    return manager;
  }
};

TEST(Configuration, AFreshCodecHasTheDefaults) {
  Configured c;
  KestrixPipeline pipeline{};
  // Both start non-null, so the null checks below prove that GetPipeline wrote them.
  void* context = reinterpret_cast<void*>(1);
  void* queue = reinterpret_cast<void*>(1);
  ASSERT_EQ(c.config->GetPipeline(&pipeline, &context, &queue), S_OK);
  EXPECT_EQ(pipeline, kestrixPipelineCPU);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(queue, nullptr);
  uint32_t value = 0;
  ASSERT_EQ(c.config->GetWriteMetadataPerFrame(&value), S_OK);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(c.config->GetCPUThreads(&value), S_OK);
  EXPECT_EQ(value, platform::LogicalProcessorCount());
  ASSERT_EQ(c.config->GetMaxCPUThreadCount(&value), S_OK);
  EXPECT_EQ(value, platform::LogicalProcessorCount());
  KestrixInstructionSet set{};
  ASSERT_EQ(c.configEx->GetInstructionSet(&set), S_OK);
  EXPECT_EQ(set, kestrixInstructionSetSSE41);  // no AVX services library beside the tests
  EXPECT_EQ(c.config->GetCPUThreads(nullptr), E_INVALIDARG);
  EXPECT_EQ(c.config->GetMaxCPUThreadCount(nullptr), E_POINTER);
  EXPECT_EQ(c.config->GetWriteMetadataPerFrame(nullptr), E_POINTER);
  EXPECT_TRUE(c.fake.Impl().Config().UsesBuiltInResourceManager());
  EXPECT_EQ(static_cast<ResourceManager*>(c.Manager())->Pipeline(), kestrixPipelineCPU);
}

TEST(Configuration, QueryInterfaceAnswersOnlyItsOwnInterfaces) {
  Configured c;
  void* object = nullptr;
  EXPECT_EQ(c.config->QueryInterface(IID_IKestrixConfigurationEx, &object), S_OK);
  EXPECT_EQ(object, c.configEx);
  c.configEx->Release();
  // object still holds the pointer from the first query, so the null below shows that a refused
  // query clears it.
  EXPECT_EQ(c.config->QueryInterface(IID_IKestrixConstants, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(c.config->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(Configuration, ThePipelineKeepsItsContextAndFreezesOnPreparation) {
  Configured c;
  int a = 0, b = 0;
  // CUDA can be selected without its library; only the preparation further down needs it.
  ASSERT_EQ(c.config->SetPipeline(kestrixPipelineCUDA, &a, &a), S_OK);
  // Setting the same pipeline again succeeds but keeps the first context: &a is read back, not &b.
  ASSERT_EQ(c.config->SetPipeline(kestrixPipelineCUDA, &b, &b), S_OK);
  KestrixPipeline pipeline{};
  void* context = nullptr;
  ASSERT_EQ(c.config->GetPipeline(&pipeline, &context, nullptr), S_OK);
  EXPECT_EQ(pipeline, kestrixPipelineCUDA);
  EXPECT_EQ(context, &a);
  // The built-in manager follows the pipeline.
  EXPECT_EQ(static_cast<ResourceManager*>(c.Manager())->Pipeline(), kestrixPipelineCUDA);
  EXPECT_EQ(c.config->SetPipeline(static_cast<KestrixPipeline>(0x12345678), nullptr, nullptr), E_FAIL);

  // No CUDA library here: the preparation fails and leaves the pipeline changeable.
  EXPECT_EQ(c.fake.Impl().EnsurePipelineReady(), E_FAIL);
  // The CPU pipeline does not keep a context: &b is passed here, yet the next read turns context
  // from &a into null.
  ASSERT_EQ(c.config->SetPipeline(kestrixPipelineCPU, &b, &b), S_OK);
  ASSERT_EQ(c.config->GetPipeline(&pipeline, &context, nullptr), S_OK);
  EXPECT_EQ(context, nullptr);

  ASSERT_EQ(c.fake.Impl().EnsurePipelineReady(), S_OK);
  EXPECT_EQ(c.config->SetPipeline(kestrixPipelineOpenCL, nullptr, nullptr), E_FAIL);
  // The thread count can still change after the pipeline is frozen, and 0 brings back the
  // processor count instead of being stored.
  EXPECT_EQ(c.config->SetCPUThreads(3), S_OK);
  uint32_t threads = 0;
  c.config->GetCPUThreads(&threads);
  EXPECT_EQ(threads, 3u);
  EXPECT_EQ(c.config->SetCPUThreads(0), S_OK);
  c.config->GetCPUThreads(&threads);
  EXPECT_EQ(threads, platform::LogicalProcessorCount());
}

TEST(Configuration, InstructionSetsMustBeRegistered) {
  Configured c;
  EXPECT_EQ(c.configEx->SetInstructionSet(kestrixInstructionSetNEON), E_FAIL);
  EXPECT_EQ(c.configEx->SetInstructionSet(kestrixInstructionSetSSE41), S_OK);
  EXPECT_EQ(c.configEx->GetInstructionSet(nullptr), E_POINTER);
  uint32_t supported = 7;
  EXPECT_EQ(c.config->IsPipelineSupported(kestrixPipelineCPU, &supported), S_OK);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(c.config->IsPipelineSupported(kestrixPipelineMetal, &supported), S_OK);
  EXPECT_EQ(supported, 0u);
  // A value that names no pipeline is answered with S_OK and 0 here, whereas SetPipeline refuses
  // such a value with E_FAIL.
  EXPECT_EQ(c.config->IsPipelineSupported(static_cast<KestrixPipeline>(1), &supported), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(c.config->IsPipelineSupported(kestrixPipelineCPU, nullptr), E_POINTER);
}

TEST(Configuration, AHostManagerIsKeptUntilANullOneRestoresTheBuiltIn) {
  Configured c;
  // The test keeps its own reference until the end, so host is still alive when its address is
  // compared with the restored manager's.
  auto* host = new ResourceManager(kestrixPipelineCPU, nullptr);
  ASSERT_EQ(c.configEx->SetResourceManager(host), S_OK);
  EXPECT_EQ(c.Manager(), host);
  EXPECT_FALSE(c.fake.Impl().Config().UsesBuiltInResourceManager());
  // A pipeline switch keeps a host's manager.
  ASSERT_EQ(c.config->SetPipeline(kestrixPipelineRef, nullptr, nullptr), S_OK);
  EXPECT_EQ(c.Manager(), host);
  ASSERT_EQ(c.configEx->SetResourceManager(nullptr), S_OK);
  IKestrixResourceManager* builtIn = c.Manager();
  EXPECT_NE(builtIn, host);
  // The restored manager carries the Ref pipeline, which was selected while the host's manager was
  // in place.
  EXPECT_EQ(static_cast<ResourceManager*>(builtIn)->Pipeline(), kestrixPipelineRef);
  ASSERT_EQ(c.config->SetPipeline(kestrixPipelineCPU, nullptr, nullptr), S_OK);
  EXPECT_EQ(static_cast<ResourceManager*>(c.Manager())->Pipeline(), kestrixPipelineCPU);
  host->Release();
  EXPECT_EQ(c.configEx->GetResourceManager(nullptr), E_POINTER);
}

}  // namespace
}  // namespace kestrix
