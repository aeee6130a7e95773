#pragma once
// A host of the job tests: a codec on the fake decode engine with a
// recording callback of the test's kind, and a folder for the clips it opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KestrixAPI.h"
#include "api/clip_test_support.h"
#include "api/com_ref.h"
#include "support/codec_test_support.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace kestrix::test {

template <typename Recorder>
struct CodecHost {
  explicit CodecHost(std::shared_ptr<ReadJobAllocator> allocator = {})
      : codec(FakeDecodeScheduler::Completion::Inline, false, {}, std::move(allocator)), recorder(new Recorder) {
    codec.codec->SetCallback(recorder);
  }
  ~CodecHost() {
    ReleaseCodec();
    recorder->Release();
  }
  CodecHost(const CodecHost&) = delete;
  CodecHost& operator=(const CodecHost&) = delete;

  // Writes the synthetic clip under `name` in the folder and opens it.
  api::ComRef<IKestrixClip> Open(const SyntheticClip& clip, const std::string& name = "clip.ktrx") {
    const std::string path = dir.File(name);
    clip.Write(path);
    return OpenPath(path);
  }
  api::ComRef<IKestrixClip> OpenPath(const std::string& path) {
    api::test::Bstr name(path);
    IKestrixClip* opened = nullptr;
    EXPECT_EQ(codec.codec->OpenClip(name.text, &opened), S_OK) << path;
    return api::ComRef<IKestrixClip>::Adopt(opened);
  }

  // An engine may still hold a job, and through it the codec, a moment after
  // the test let go of it: the flush makes the codec go here, before the
  // test's objects do. A test that keeps a job past its host, or stopped
  // early, leaves the codec to that job.
  void ReleaseCodec() {
    if (flushAtEnd && codec.codec && !::testing::Test::HasFatalFailure()) codec.codec->FlushJobs();
    codec.ReleaseCodec();
  }

  TempDirectory dir;
  FakeCodec codec;
  Recorder* recorder;
  bool flushAtEnd = true;
};

}  // namespace kestrix::test
