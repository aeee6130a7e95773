// Every frame-indexed call of a clip whose frames include dropped ones: the
// last frame answers, the frame count and anything past it are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "jobs/read_test_support.h"

namespace kestrix::test {
namespace {

using api::ComRef;

// One call under test. The expected result past the end is kept per call because
// GetBitStreamSizeBytes answers E_UNEXPECTED where the others answer E_INVALIDARG.
struct FrameCall {
  const char* name;
  std::function<HRESULT(IKestrixClip&, std::uint64_t)> call;
  HRESULT pastTheEnd;
};

// The returned functions outlive this one, so they capture the helpers and trimPath by value.
// Capturing by reference there would leave them dangling.
std::vector<FrameCall> FrameIndexedCalls(const std::string& trimPath) {
  auto ex = [](IKestrixClip& clip) {
    IKestrixClipEx* out = nullptr;
    EXPECT_EQ(clip.QueryInterface(IID_IKestrixClipEx, reinterpret_cast<void**>(&out)), S_OK);
    // QueryInterface hands out a reference, and the ComRef takes it over to release it.
    return ComRef<IKestrixClipEx>::Adopt(out);
  };
  // Creates a job and lets go of it at once.
  auto created = [](auto create) {
    IKestrixJob* job = nullptr;
    const HRESULT result = create(&job);
    // A refused call leaves the pointer null, and then there is nothing to release.
    if (job != nullptr) job->Release();
    return result;
  };
  return {
      {"GetBitStreamSizeBytes",
       [=](IKestrixClip& clip, std::uint64_t index) {
         std::uint64_t size = 0;
         return ex(clip)->GetBitStreamSizeBytes(index, &size);
       },
       E_UNEXPECTED},
      {"GetTimecodeForFrame",
       [](IKestrixClip& clip, std::uint64_t index) {
         api::test::Bstr text;
         return clip.GetTimecodeForFrame(index, &text.text);
       },
       E_INVALIDARG},
      {"CreateJobReadFrame",
       [=](IKestrixClip& clip, std::uint64_t index) {
         return created([&](IKestrixJob** job) { return clip.CreateJobReadFrame(index, job); });
       },
       E_INVALIDARG},
      {"IKestrixClipEx::CreateJobReadFrame",
       [=](IKestrixClip& clip, std::uint64_t index) {
         // Static, so the memory outlasts any job made on it. The job is created but not submitted
         // here.
         alignas(8) static std::uint8_t buffer[64];
         return created(
             [&](IKestrixJob** job) { return ex(clip)->CreateJobReadFrame(index, buffer, sizeof buffer, job); });
       },
       E_INVALIDARG},
      {"CreateJobTrim",
       [=](IKestrixClip& clip, std::uint64_t index) {
         api::test::Bstr name(trimPath);
         return created(
             [&](IKestrixJob** job) { return clip.CreateJobTrim(name.text, index, 1, nullptr, nullptr, job); });
       },
       E_INVALIDARG},
  };
}

TEST(FrameIndexRange, EveryFrameIndexedCallEndsAtTheFrameCountOfAClipWithDroppedFrames) {
  const DroppedFramesClip clips[] = {
      {"frame 5 of 12 dropped", 12, {5}, 1},
      {"frames 1 and 2 of 8 dropped", 8, {1, 2}, 1},
      {"frame 4 of 10 on two cards dropped", 10, {4}, 2},
  };
  for (const DroppedFramesClip& c : clips) {
    SCOPED_TRACE(c.name);
    ReadHost host;
    ComRef<IKestrixClip> clip = host.Open(c.Make());
    ASSERT_TRUE(clip);
    std::uint64_t count = 0;
    ASSERT_EQ(clip->GetFrameCount(&count), S_OK);
    // Dropped frames count too: the first clip must report 12, not 11.
    ASSERT_EQ(count, c.frames);
    for (const FrameCall& call : FrameIndexedCalls(host.dir.File("trim.ktrx"))) {
      SCOPED_TRACE(call.name);
      // The last valid index, 11 for a clip of 12 frames.
      EXPECT_EQ(call.call(*clip.Get(), count - 1), S_OK);
      // The largest value catches a bound check that adds to the index, since max + 1 wraps to 0
      // and would look valid.
      for (std::uint64_t index : {count, count + 1, count + 2, std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(call.call(*clip.Get(), index), call.pastTheEnd) << "frame " << index;
      }
    }
  }
}

}  // namespace
}  // namespace kestrix::test
