// kestrix-host as a person runs it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

// The PNG files of a folder by name, with their bytes.
std::map<std::string, std::string> Pictures(const TempFolder& folder) {
  // The map is keyed by bare file name, so two snapshots of one folder can be compared entry by
  // entry. The clip shares the folder and is left out by its extension.
  std::map<std::string, std::string> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    if (entry.path().extension() != ".png") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    // Indexing creates the entry before any byte is read, so a picture that cannot be read still
    // counts, with empty contents.
    pictures[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file), {});
  }
  return pictures;
}

TEST(HostProgram, TheDemoWritesItsPicturesBesideTheClipAndPrintsTheirDistances) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  ASSERT_TRUE(WriteClip("scene", clip));
  // Frames count from 0, so in this clip of 4 frames the last is 3 and 4 is the first one past the
  // end. It is a well-formed number, hence status 1 rather than the 2 of a bad argument.
  const CommandRun past = RunCommand(Quoted(KX_HOST_PROGRAM) + " demo " + Quoted(clip) + " 4");
  EXPECT_EQ(past.status, 1) << past.output;
  EXPECT_NE(past.output.find("has 4 frames"), std::string::npos) << past.output;

  const CommandRun run = RunCommand(Quoted(KX_HOST_PROGRAM) + " demo " + Quoted(clip) + " 1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Per-frame metadata"), std::string::npos) << run.output;
  for (const char* name : {"scene-frame1-rgba8.png", "scene-frame1-rgba8-half.png", "scene-frame1-rgb16.png",
                           "scene-frame1-rgba8-3200K.png"}) {
    // file_size throws when the file is missing, which also fails the test. The bound only shows
    // that something was written, not that the picture is right.
    EXPECT_GT(std::filesystem::file_size(folder.File(name)), 100u) << name;
    EXPECT_NE(run.output.find(folder.File(name)), std::string::npos) << name << "\n" << run.output;
  }
  EXPECT_NE(run.output.find(" dB "), std::string::npos) << run.output;
}

// kestrix-picture's show decodes the same frame through the scheduler into
// pictures of another size: they go under names of their own, beside the
// demo's, which stay as the demo wrote them.
TEST(HostProgram, ThePictureToolsShowAndTheDemoKeepEachOthersPictures) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  ASSERT_TRUE(WriteClip("scene", clip));
  const CommandRun demo = RunCommand(Quoted(KX_HOST_PROGRAM) + " demo " + Quoted(clip) + " 1");
  ASSERT_EQ(demo.status, 0) << demo.output;
  // Taken before show runs, since both programs write into this folder.
  const std::map<std::string, std::string> demoPictures = Pictures(folder);
  ASSERT_EQ(demoPictures.size(), 4u);

  const CommandRun show = RunCommand(Quoted(KX_PICTURE_PROGRAM) + " show " + Quoted(clip) + " 1");
  ASSERT_EQ(show.status, 0) << show.output;
  const std::map<std::string, std::string> pictures = Pictures(folder);
  // 4 pictures and 4 more make 8. Had show reused a demo name, the total would be lower.
  EXPECT_EQ(pictures.size(), demoPictures.size() + 4) << show.output;
  for (const auto& [name, bytes] : demoPictures) {
    const auto now = pictures.find(name);
    // The end check comes first, so a picture that has vanished is reported as changed and not
    // dereferenced.
    EXPECT_TRUE(now != pictures.end() && now->second == bytes) << name << " changed\n" << show.output;
  }
  for (const auto& [name, bytes] : pictures) {
    if (demoPictures.count(name) == 0) {
      EXPECT_NE(show.output.find(folder.File(name)), std::string::npos) << name << "\n" << show.output;
    }
  }
}

TEST(HostProgram, BadArgumentsAndClipsAreRefusedCleanly) {
  TempFolder folder;
  const std::string program = Quoted(KX_HOST_PROGRAM);
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  };
  // No row's clip exists. Rows expecting status 2 therefore also show that arguments are judged
  // before the clip is opened; otherwise "a.ktrx" would give "cannot open" and 1.
  const Case cases[] = {{"", 2, "usage"},
                        {"inspect", 2, "usage"},
                        {"show " + Quoted(folder.File("a.ktrx")), 2, "usage"},
                        {"inspect " + Quoted(folder.File("a.ktrx")) + " many", 2, "not a number"},
                        {"demo " + Quoted(folder.File("a.ktrx")) + " -1", 2, "not a number"},
                        {"inspect " + Quoted(folder.File("missing.ktrx")), 1, "cannot open"},
                        {"demo " + Quoted(folder.File("missing.ktrx")), 1, "cannot open"}};
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(program + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
  }
  // This holds only because the test writes no clip of its own: a refused run must leave no file
  // behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
}  // namespace kestrix::host::test
