// kestrix-host as a person runs it.
#include <filesystem>

#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

TEST(HostProgram, TheDemoWritesItsPicturesBesideTheClipAndPrintsTheirDistances) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  ASSERT_TRUE(WriteClip("scene", clip));
  const CommandRun past = RunCommand(Quoted(KX_HOST_PROGRAM) + " demo " + Quoted(clip) + " 4");
  EXPECT_EQ(past.status, 1) << past.output;
  EXPECT_NE(past.output.find("has 4 frames"), std::string::npos) << past.output;

  const CommandRun run = RunCommand(Quoted(KX_HOST_PROGRAM) + " demo " + Quoted(clip) + " 1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Per-frame metadata"), std::string::npos) << run.output;
  for (const char* name : {"scene-frame1-rgba8.png", "scene-frame1-rgba8-half.png", "scene-frame1-rgb16.png",
                           "scene-frame1-rgba8-3200K.png"}) {
    EXPECT_GT(std::filesystem::file_size(folder.File(name)), 100u) << name;
    EXPECT_NE(run.output.find(folder.File(name)), std::string::npos) << name << "\n" << run.output;
  }
  EXPECT_NE(run.output.find(" dB "), std::string::npos) << run.output;
}

TEST(HostProgram, BadArgumentsAndClipsAreRefusedCleanly) {
  TempFolder folder;
  const std::string program = Quoted(KX_HOST_PROGRAM);
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  };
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
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
}  // namespace kestrix::host::test
