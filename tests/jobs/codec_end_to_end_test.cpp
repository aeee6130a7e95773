// A host's whole road on the CPU pipeline: the factory, a codec, the
// pipeline prepared on a preparation thread, and frame jobs decoded and
// processed by the real engine and kernels, each calling back once, in
// order, with their buffers back in the resource manager afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "api/codec.h"
#include "api/resource_manager.h"
#include "platform/cpu_features.h"
#include "support/codec_test_support.h"
#include "support/frame_header_builder.h"
#include "support/test_encoder.h"

namespace kestrix {
namespace {

using test::RecordingCallback;

// A coding-mode-0 frame of flat grey: every coefficient level zero.
std::vector<uint8_t> FlatFrame() {
  test::FrameHeaderBuilder builder;
  builder.CodingMode(0).Frame(256, 128).TileGrid(2, 2);
  const std::vector<test::Mode0MacroblockLevels> macroblocks(8 * 8);
  const std::vector<uint8_t> tile = test::EncodeMode0Tile(macroblocks, 0);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t r = 0; r < 2; ++r) builder.TilePayload(c, r, 0, tile);
  return builder.Build();
}

TEST(CodecEndToEnd, FrameJobsRunOnTheRealEngineAndCallBackInOrder) {
  if (!platform::CurrentCpuFeatures().sse41) GTEST_SKIP() << "no SSE 4.1";
  IKestrixFactory* factory = CreateKestrixFactoryInstance();
  ASSERT_NE(factory, nullptr);
  IKestrix* codec = nullptr;
  ASSERT_EQ(factory->CreateCodec(&codec), S_OK);
  auto* callback = new RecordingCallback;
  codec->SetCallback(callback);
  int tag = 0;
  ASSERT_EQ(codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, &tag), S_OK);
  ASSERT_EQ(codec->FlushJobs(), S_OK);
  ASSERT_EQ(callback->Events().size(), 1u);
  EXPECT_EQ(callback->Events()[0].result, S_OK);

  const test::TestFrame frame = test::MakeTestFrameFrom(FlatFrame(), 0x0F, kestrixResourceFormatRGBAU8);
  std::vector<IKestrixJob*> jobs;
  for (int i = 0; i < 3; ++i) {
    JobBufferSet set = test::FrameJobBuffers(frame);
    IKestrixJob* job = nullptr;
    ASSERT_EQ(static_cast<Codec*>(codec)->CreateDecodeJob(&job, nullptr, 0x0F, 0, nullptr, &set), S_OK);
    ASSERT_EQ(job->Submit(), S_OK);
    jobs.push_back(job);
  }
  for (IKestrixJob* job : jobs) job->Release();
  ASSERT_EQ(codec->FlushJobs(), S_OK);
  const auto events = callback->Events();
  ASSERT_EQ(events.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i + 1].kind, RecordingCallback::Kind::Process);
    EXPECT_EQ(events[i + 1].result, S_OK);
    EXPECT_EQ(events[i + 1].job, jobs[i]);
  }
  auto images = callback->TakeImages();
  ASSERT_EQ(images.size(), 3u);
  void* pixels = nullptr;
  images[0]->GetResource(&pixels);
  ASSERT_NE(pixels, nullptr);
  // Flat grey in, one grey out: every pixel equals the first.
  const auto* rgba = static_cast<const uint32_t*>(pixels);
  for (uint32_t i = 0; i < frame.state.processedWidth * frame.state.processedHeight; ++i) ASSERT_EQ(rgba[i], rgba[0]) << i;

  IKestrixResourceManager* manager = nullptr;
  IKestrixConfigurationEx* config = nullptr;
  codec->QueryInterface(IID_IKestrixConfigurationEx, reinterpret_cast<void**>(&config));
  config->GetResourceManager(&manager);
  config->Release();
  for (IKestrixProcessedImage* image : images) image->Release();
  EXPECT_EQ(static_cast<ResourceManager*>(manager)->InUseCount(), 0u);
  manager->Release();
  codec->Release();
  callback->Release();
  factory->Release();
}

}  // namespace
}  // namespace kestrix
