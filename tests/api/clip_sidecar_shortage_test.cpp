// A clip whose sidecar is there but cannot be opened for want of descriptors
// or memory while the clip opens: the open fails as one whose card file
// cannot be opened and says why, naming the clip it was opening, which a host
// may keep and ask what it likes: it answers as a clip with no movie and
// holds no descriptor. A clip without a sidecar opens as anywhere.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "platform/counted_object.h"
#include "platform/failure_injection.h"
#include "support/sidecar_test_support.h"

namespace kestrix::api::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The descriptors below `bound` that are open, counted without taking one:
// at the limit /proc/self/fd cannot be listed.
std::size_t DescriptorsBelow(int bound) {
  std::size_t count = 0;
  for (int fd = 0; fd < bound; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

template <typename Interface>
ComRef<Interface> Query(IKestrixClip* clip, REFIID iid) {
  Interface* out = nullptr;
  if (FAILED(clip->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
  return ComRef<Interface>::Adopt(out);
}

// The calls of a clip that answered as a clip with a movie would. One whose
// open failed has no frames, metadata, camera, audio or motion, makes no job
// and has no sidecar to save or to reload.
std::vector<std::string> AnswersOfAnOpenedClip(IKestrixClip* clip, const std::string& trimPath) {
  std::vector<std::string> opened;
  auto check = [&](const char* call, bool answeredAsOpened) {
    if (answeredAsOpened) opened.push_back(call);
  };
  std::uint64_t frames = 0, size = 0;
  check("GetFrameCount", SUCCEEDED(clip->GetFrameCount(&frames)) && frames != 0);
  float rate = 0.0f;
  check("GetFrameRate", SUCCEEDED(clip->GetFrameRate(&rate)));
  std::uint32_t width = 0, attached = 0;
  check("GetWidth", SUCCEEDED(clip->GetWidth(&width)));
  Bstr timecode;
  check("GetTimecodeForFrame", SUCCEEDED(clip->GetTimecodeForFrame(0, &timecode.text)));
  Bstr cameraType;
  check("GetCameraType", SUCCEEDED(clip->GetCameraType(&cameraType.text)));
  IKestrixMetadataIterator* it = nullptr;
  check("GetMetadataIterator", SUCCEEDED(clip->GetMetadataIterator(&it)));
  if (it != nullptr) it->Release();
  check("GetMetadata", ReelOf(clip) != "<none>");
  check("SetMetadata", SUCCEEDED(SetReel(clip, "EDITED")));
  check("GetSidecarFileAttached", SUCCEEDED(clip->GetSidecarFileAttached(&attached)) && attached != 0);
  check("SaveSidecarFile", SUCCEEDED(clip->SaveSidecarFile()));
  check("ReloadSidecarFile", SUCCEEDED(clip->ReloadSidecarFile()));
  IKestrixJob* job = nullptr;
  check("CreateJobReadFrame", SUCCEEDED(clip->CreateJobReadFrame(0, &job)) || job != nullptr);
  Bstr trim(trimPath);
  check("CreateJobTrim", SUCCEEDED(clip->CreateJobTrim(trim.text, 0, 1, nullptr, nullptr, &job)) || job != nullptr);
  if (ComRef<IKestrixClipEx> ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx)) {
    check("GetMaxBitStreamSizeBytes", SUCCEEDED(ex->GetMaxBitStreamSizeBytes(&size)));
    check("GetBitStreamSizeBytes", SUCCEEDED(ex->GetBitStreamSizeBytes(0, &size)));
  }
  if (ComRef<IKestrixClipAudio> audio = Query<IKestrixClipAudio>(clip, IID_IKestrixClipAudio)) {
    std::uint64_t samples = 0;
    check("GetAudioSampleCount", SUCCEEDED(audio->GetAudioSampleCount(&samples)) && samples != 0);
  }
  if (auto attributes = Query<IKestrixClipProcessingAttributes>(clip, IID_IKestrixClipProcessingAttributes)) {
    Variant value;
    check("GetClipAttribute",
          SUCCEEDED(attributes->GetClipAttribute(kestrixClipProcessingAttributeToneCurveContrast, &value)));
  }
  if (auto motion = Query<IKestrixClipGyroscopeMotion>(clip, IID_IKestrixClipGyroscopeMotion)) {
    std::uint32_t samples = 0;
    check("gyroscope samples", SUCCEEDED(motion->GetSampleCount(&samples)) && samples != 0);
  }
  check("decoding details", static_cast<bool>(Query<IUnknown>(clip, IID_IKestrixDecodingDetails)));
  return opened;
}

// A host that shows which clip each sidecar report is about: it asks the
// clip for its frame count and for another of its interfaces, and keeps it.
// The reports here are all of opens that failed.
class HostKeepingReportedClips {
 public:
  explicit HostKeepingReportedClips(FakeClipCodec& codec) {
    codec.onReport = [this](IKestrixClip* clip) { Take(clip); };
  }

  std::size_t Kept() const { return kept_.size(); }
  // What went wrong, in the reports and in the kept clips' answers since.
  std::vector<std::string> Wrong(const std::string& trimPath) {
    std::vector<std::string> wrong = wrong_;
    for (const ComRef<IKestrixClip>& clip : kept_) {
      for (const std::string& call : AnswersOfAnOpenedClip(clip.Get(), trimPath)) {
        wrong.push_back("a kept clip answered " + call);
      }
    }
    return wrong;
  }
  void Release() { kept_.clear(); }

 private:
  void Take(IKestrixClip* clip) {
    if (clip == nullptr) {
      wrong_.push_back("a report named no clip");
      return;
    }
    std::uint64_t frames = 0, size = 0;
    if (SUCCEEDED(clip->GetFrameCount(&frames)) && frames != 0) wrong_.push_back("the reported clip has frames");
    ComRef<IKestrixClipEx> ex = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx);
    if (!ex) wrong_.push_back("the reported clip has no IKestrixClipEx");
    if (ex && SUCCEEDED(ex->GetMaxBitStreamSizeBytes(&size))) wrong_.push_back("the reported clip has a frame size");
    kept_.push_back(ComRef<IKestrixClip>::Share(clip));
  }

  std::vector<std::string> wrong_;
  std::vector<ComRef<IKestrixClip>> kept_;
};

TEST(ClipSidecarShortage, AClipOpensWithItsSidecarsValuesOrNotAtAll) {
  ASSERT_FALSE(CountedObjectsAlive());
  struct Case {
    const char* what;
    std::uint32_t cards;
    bool sidecar;
    // Which of the clip's opens is the first that fails, counted back from
    // its last (the sidecar's); a clip of two cards reads its sidecar also
    // for the check of its cards, the open before.
    std::uint32_t fromTheLast;
    int error;
  };
  const Case cases[] = {
      {"one card", 1, true, 0, EMFILE},
      {"two cards, the sidecar read after the check of the cards", 2, true, 0, EMFILE},
      {"two cards, the check of the cards", 2, true, 1, EMFILE},
      {"one card without a sidecar", 1, false, 0, EMFILE},
      {"one card, out of memory", 1, true, 0, ENOMEM},
      {"two cards, the check of the cards, out of memory", 2, true, 1, ENOMEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    const std::string sidecarPath = dir.File("clip.sidecar");
    const std::string sidecar = R"({"reel_name": "R7"})";
    SyntheticClip synthetic;
    synthetic.FrameCount(4).Cards(c.cards).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
    synthetic.Write(path);
    if (c.sidecar) kestrix::test::WriteWholeFile(sidecarPath, sidecar);
    FakeClipCodec codec;

    std::uint32_t opens = 0;
    {
      platform::ScopedFailure counting(platform::FileOp::Open, UINT32_MAX, EIO);
      ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
      ASSERT_TRUE(clip);
      EXPECT_EQ(ReelOf(clip.Get()), c.sidecar ? "R7" : "A001");
      opens = platform::InjectedOpCount(platform::FileOp::Open);
    }
    ASSERT_GT(opens, c.fromTheLast);
    codec.reports.clear();
    HostKeepingReportedClips host(codec);

    const std::size_t descriptors = OpenDescriptors();
    HRESULT result = S_OK;
    ComRef<IKestrixClip> clip;
    {
      platform::ScopedFailure shortage(platform::FileOp::Open, opens - c.fromTheLast, c.error,
                                       platform::InjectMode::FromThenOn);
      clip = OpenTestClip(codec, path, &result);
    }
    if (!c.sidecar) {
      EXPECT_EQ(result, S_OK);
      ASSERT_TRUE(clip);
      EXPECT_EQ(ReelOf(clip.Get()), "A001");
      EXPECT_THAT(codec.reports, IsEmpty());
      continue;
    }
    EXPECT_EQ(result, E_FAIL);
    EXPECT_FALSE(clip);
    EXPECT_THAT(codec.reports, ElementsAre(RecordedReport{true, sidecarPath, 0, "READ FAILURE"}));
    EXPECT_EQ(host.Kept(), 1u);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // With descriptors again the clip opens with its sidecar's values, and
    // the clip the host kept still answers as one whose open failed.
    clip = OpenTestClip(codec, path, &result);
    EXPECT_EQ(result, S_OK);
    ASSERT_TRUE(clip);
    EXPECT_EQ(ReelOf(clip.Get()), "R7");
    clip = nullptr;
    EXPECT_THAT(host.Wrong(dir.File("trim.ktrx")), IsEmpty());
    EXPECT_EQ(kestrix::test::ReadWholeFile(sidecarPath), sidecar);
    EXPECT_FALSE(std::filesystem::exists(dir.File("trim.ktrx")));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    host.Release();
    EXPECT_EQ(codec.codec.refs.load(), 1u);
    EXPECT_FALSE(CountedObjectsAlive());
  }
}

// A host opening clip after clip with sidecars at its descriptor limit,
// keeping those that open and every clip a report names: the clips that
// fail for their sidecars are reported, each naming a clip that answers as
// one whose open failed and takes no descriptor from the opens after it.
// Two limits, so that one leaves a clip just its own files free.
TEST(ClipSidecarShortage, AtTheDescriptorLimitEveryReportNamesAClipTheHostMayKeep) {
  ASSERT_FALSE(CountedObjectsAlive());
  std::size_t reported = 0;
  for (const rlim_t limit : {rlim_t{128}, rlim_t{129}}) {
    SCOPED_TRACE(limit);
    TempDirectory dir;
    constexpr int kClips = 200;
    SyntheticClip synthetic;
    synthetic.FrameCount(4).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
    synthetic.Write(dir.File("first.ktrx"));
    std::vector<std::string> paths, sidecars;
    for (int i = 0; i < kClips; ++i) {
      paths.push_back(dir.File("C" + std::to_string(i) + ".ktrx"));
      sidecars.push_back(dir.File("C" + std::to_string(i) + ".sidecar"));
      std::filesystem::copy_file(dir.File("first.ktrx"), paths.back());
      kestrix::test::WriteWholeFile(sidecars.back(), "{\"reel_name\": \"R" + std::to_string(i) + "\"}");
    }
    FakeClipCodec codec;
    HostKeepingReportedClips host(codec);
    // The sanitizers look at memory through a pipe of their own, which cannot
    // be had at the limit: each way an open fails there is taken once before,
    // with room, so that they know the types it meets already.
    std::filesystem::copy_file(paths[0], dir.File("warm.ktrx"));
    std::filesystem::copy_file(sidecars[0], dir.File("warm.sidecar"));
    for (std::uint32_t nth = 1;; ++nth) {
      platform::ScopedFailure shortage(platform::FileOp::Open, nth, EMFILE, platform::InjectMode::FromThenOn);
      HRESULT result = S_OK;
      if (OpenTestClip(codec, dir.File("warm.ktrx"), &result) && SUCCEEDED(result)) break;
    }
    EXPECT_THAT(host.Wrong(dir.File("trim.ktrx")), IsEmpty());
    const std::size_t before = OpenDescriptors();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_LT(before + 10, limit);
    rlimit tight = saved;
    tight.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int bound = static_cast<int>(limit);

    std::vector<ComRef<IKestrixClip>> clips;
    std::vector<std::string> wrong;
    std::size_t failed = 0;
    for (int i = 0; i < kClips; ++i) {
      const std::size_t held = DescriptorsBelow(bound);
      const std::size_t reports = codec.reports.size();
      HRESULT result = S_OK;
      ComRef<IKestrixClip> clip = OpenTestClip(codec, paths[i], &result);
      if (SUCCEEDED(result)) {
        clips.push_back(clip);
        continue;
      }
      ++failed;
      if (result != E_FAIL || clip) wrong.push_back(paths[i] + " failed with a clip or not with E_FAIL");
      if (DescriptorsBelow(bound) != held) wrong.push_back(paths[i] + " kept descriptors of its failed open");
      if (codec.reports.size() > reports &&
          codec.reports.back() != RecordedReport{true, sidecars[i], 0, "READ FAILURE"}) {
        wrong.push_back(paths[i] + " failed with another report");
      }
    }
    const std::size_t opened = clips.size();
    // Still at the limit, then with room again: the kept clips answer alike.
    std::vector<std::string> atTheLimit = host.Wrong(dir.File("trim.ktrx"));
    clips.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_THAT(wrong, IsEmpty());
    EXPECT_THAT(atTheLimit, IsEmpty());
    EXPECT_GT(opened, 50u);
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(host.Kept(), codec.reports.size());
    EXPECT_THAT(host.Wrong(dir.File("trim.ktrx")), IsEmpty());
    EXPECT_EQ(OpenDescriptors(), before);
    for (int i = 0; i < kClips; ++i) {
      EXPECT_EQ(kestrix::test::ReadWholeFile(sidecars[i]), "{\"reel_name\": \"R" + std::to_string(i) + "\"}");
    }
    reported += host.Kept();
    host.Release();
    EXPECT_EQ(codec.codec.refs.load(), 1u);
    EXPECT_FALSE(CountedObjectsAlive());
  }
  // One of the limits leaves a clip its own files and not its sidecar.
  EXPECT_GT(reported, 0u);
}

}  // namespace
}  // namespace kestrix::api::test
