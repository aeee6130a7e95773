// What a host pays in descriptors for the clips it keeps open: a media
// browser or a conform tool keeps hundreds open at once, within the
// process's limit on open files.
#include <dirent.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_session.h"
#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return count - 1;  // the listing's own
}

// `count` copies of a clip of the writer's `kind`, each with all its card files.
std::vector<std::string> ClipCopies(const TempFolder& folder, const std::string& kind, int cards, int count) {
  const std::string first = folder.File("first.ktrx");
  EXPECT_TRUE(WriteClip(kind, first));
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const std::string path = folder.File("C" + std::to_string(i) + ".ktrx");
    std::filesystem::copy_file(first, path);
    for (int card = 2; card <= cards; ++card) {
      std::filesystem::copy_file(first + std::to_string(card), path + std::to_string(card));
    }
    paths.push_back(path);
  }
  return paths;
}

// A clip's metadata, which makes it look for its sidecar.
void TouchMetadata(IKestrixClip* clip) {
  IKestrixMetadataIterator* it = nullptr;
  if (SUCCEEDED(clip->GetMetadataIterator(&it)) && it != nullptr) it->Release();
}

// An open clip keeps its card files and its folder, which its sidecar
// shares: nothing more, whatever it has been asked.
TEST(ClipDescriptors, AnOpenClipKeepsItsCardFilesAndOneFolder) {
  struct Case {
    const char* kind;
    int cards;
  };
  for (const Case& c : {Case{"dropped", 1}, Case{"report", 2}}) {
    SCOPED_TRACE(c.kind);
    TempFolder folder;
    constexpr int kClips = 100;
    const std::vector<std::string> paths = ClipCopies(folder, c.kind, c.cards, kClips);
    HostSession session;
    {
      Ref<IKestrixClip> warm = session.OpenClip(folder.File("first.ktrx"));
      TouchMetadata(warm.Get());
    }
    const std::size_t before = OpenDescriptors();
    std::vector<Ref<IKestrixClip>> clips;
    for (const std::string& path : paths) {
      clips.push_back(session.OpenClip(path));
      TouchMetadata(clips.back().Get());
    }
    const std::size_t kept = OpenDescriptors() - before;
    EXPECT_EQ(kept, static_cast<std::size_t>(kClips * (c.cards + 1)));
    clips.clear();
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// At the process's limit the next clip is a clean error, and closing clips
// makes room again.
TEST(ClipDescriptors, ClipsOpenUpToTheDescriptorLimitThenFailCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check memory through a pipe of their own, which cannot be
  // had at the limit: their checks would fail, not the library.
  GTEST_SKIP() << "the sanitizers need descriptors of their own at the limit";
#endif
  TempFolder folder;
  constexpr int kCopies = 160;
  const std::vector<std::string> paths = ClipCopies(folder, "dropped", 1, kCopies);
  HostSession session;
  {
    Ref<IKestrixClip> warm = session.OpenClip(folder.File("first.ktrx"));
    TouchMetadata(warm.Get());
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for 100 clips of two descriptors, and a few to spare.
  constexpr std::size_t kRoom = 205;
  rlimit tight = saved;
  tight.rlim_cur = OpenDescriptors() + kRoom;
  ASSERT_LE(tight.rlim_cur, saved.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  std::vector<Ref<IKestrixClip>> clips;
  HRESULT failure = S_OK;
  for (const std::string& path : paths) {
    try {
      clips.push_back(session.OpenClip(path));
    } catch (const HostError& error) {
      failure = error.Result();
      break;
    }
  }
  const std::size_t opened = clips.size();
  clips.resize(opened / 2);
  Ref<IKestrixClip> again;
  try {
    again = session.OpenClip(paths.back());
  } catch (const HostError&) {
  }
  clips.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_GE(opened, 100u);
  EXPECT_LT(opened, static_cast<std::size_t>(kCopies));
  EXPECT_EQ(failure, E_FAIL);
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace kestrix::host::test
