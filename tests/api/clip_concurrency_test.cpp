// Threads on a fresh clip: attribute, resolution, motion and decoding-details
// readers and frame-state builders while one thread changes attributes.
// Each lazily made object is made once. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "api/frame.h"
#include "clip_test_support.h"

namespace kestrix::api::test {
namespace {

// Six readers and one writer wait on a shared flag and then use one newly opened clip together, so
// that their first requests for its lazily made objects can collide. Readers fetch those objects,
// read attributes and resolutions and build frame states, while the writer switches the contrast.
// Each reader notes the addresses it was given, and after the joins the merged addresses must come
// to four.
TEST(ClipConcurrency, ReadersAndAWriterOnAFreshClip) {
  SyntheticClip synthetic;
  synthetic.FrameCount(4).Gyroscope(100).Accelerometer(100);
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  ComRef<Frame> frame = ReadTestFrame(test.Object(), 0);
  constexpr int kReaders = 6, kRounds = 40;
  std::atomic<bool> go{false};
  // One set per reader, all made before the threads start, so no lock is needed and the vector
  // never moves under them.
  std::vector<std::set<void*>> seen(kReaders);
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        void* object = nullptr;
        const IID* lazy[] = {&IID_IKestrixClipGyroscopeMotion, &IID_IKestrixClipAccelerometerMotion,
                             &IID_IKestrixClipOrientationMotion, &IID_IKestrixDecodingDetails};
        for (const IID* iid : lazy) {
          if (test.clip->QueryInterface(*iid, &object) == S_OK) {
            seen[t].insert(object);
            // The reference is dropped at once; the stored address serves only for comparison.
            static_cast<IUnknown*>(object)->Release();
          }
        }
        IKestrixClipProcessingAttributes* attributes = nullptr;
        test.clip->QueryInterface(IID_IKestrixClipProcessingAttributes, reinterpret_cast<void**>(&attributes));
        Variant contrast;
        attributes->GetClipAttribute(kestrixClipProcessingAttributeToneCurveContrast, &contrast);
        attributes->Release();
        IKestrixClipResolutions* resolutions = nullptr;
        test.clip->QueryInterface(IID_IKestrixClipResolutions, reinterpret_cast<void**>(&resolutions));
        std::uint32_t count = 0;
        EXPECT_EQ(resolutions->GetResolutionCount(&count), S_OK);
        resolutions->Release();
        FrameState state{};
        frame->PopulateFrameState(state, 0x0F, nullptr, nullptr);
        const float key = state.colourSetupKey.toneCurveContrast;
        // 1.0 is both the default and the writer's even-round value, so a read before the first
        // write passes too.
        EXPECT_TRUE(key == 1.0f || key == 1.5f) << key;
      }
    });
  }
  std::thread writer([&] {
    while (!go.load()) std::this_thread::yield();
    IKestrixClipProcessingAttributes* attributes = nullptr;
    test.clip->QueryInterface(IID_IKestrixClipProcessingAttributes, reinterpret_cast<void**>(&attributes));
    for (int round = 0; round < kRounds; ++round) {
      Variant value;
      SetVariantFloat32(&value, round % 2 ? 1.5f : 1.0f);
      EXPECT_EQ(attributes->SetClipAttribute(kestrixClipProcessingAttributeToneCurveContrast, &value), S_OK);
    }
    attributes->Release();
  });
  go = true;
  // The sets may be read only after their threads have ended.
  for (auto& thread : threads) thread.join();
  writer.join();
  std::set<void*> all;
  for (const auto& objects : seen) all.insert(objects.begin(), objects.end());
  EXPECT_EQ(all.size(), 4u);  // one object per lazy interface, whoever asked first
}

}  // namespace
}  // namespace kestrix::api::test
