// Every tool and script asked for its usage, or given arguments it cannot
// take: --help prints the usage on standard output and exits 0; arguments
// it refuses get the usage on standard error, exit status 2 and nothing
// done.
#include <filesystem>
#include <string>
#include <vector>

#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

// What a command printed on each stream, run apart.
struct Streams {
  int status = -1;
  std::string out, err;
};
// Runs the command twice, once for each stream, so it must behave the same both times. The status
// is that of the first run alone.
Streams RunApart(const std::string& command) {
  Streams streams;
  const CommandRun out = RunCommand("(" + command + " 2>/dev/null)");
  // The order of the redirections matters: standard error first takes the place of standard
  // output, and only then is standard output thrown away. The other way round, both would be lost.
  const CommandRun err = RunCommand("(" + command + " 2>&1 >/dev/null)");
  streams.status = out.status;
  streams.out = out.output;
  streams.err = err.output;
  return streams;
}

// Takes a path relative to the source tree and quotes the whole of it, so a source folder with
// spaces in its name still works.
std::string Script(const char* path) { return Quoted(std::string(KX_SOURCE_DIR) + "/" + path); }

struct Tool {
  std::string command;
  const char* usage;  // how its usage begins
};
std::vector<Tool> Tools() {
  // The space after a program's name is part of the match: without it, "usage: kestrix-host" would
  // also accept the usage of kestrix-host-bench.
  return {{Quoted(KX_HOST_PROGRAM), "usage: kestrix-host "},
          {Quoted(KX_HOST_BENCH), "usage: kestrix-host-bench "},
          {Quoted(KX_PICTURE_PROGRAM), "usage: kestrix-picture "},
          {Quoted(KX_PICTURE_BENCH), "usage: kestrix-picture-bench "},
          {Quoted(KX_DEMO_PROGRAM), "usage: kestrix-demo "},
          {Quoted(KX_IDL_PROGRAM), "usage: kestrix-idl "},
          {Script("tools/run-demo.sh"), "usage: tools/run-demo.sh"},
          {Script("tools/test-all.sh"), "usage: tools/test-all.sh"},
          {Script("tools/install-deps.sh"), "usage: tools/install-deps.sh"},
          {Script("tools/fuzz-smoke.sh"), "usage: tools/fuzz-smoke.sh"},
          {Script("tools/fuzz-regressions.sh"), "usage: tools/fuzz-regressions.sh"},
          {Script("tools/check-build-order.py"), "usage: check-build-order.py"},
          {Script("tools/check-readme-commands.py"), "usage: tools/check-readme-commands.py"},
          {Script("bench/compare-intra-codec.sh"), "usage: bench/compare-intra-codec.sh"}};
}

TEST(ToolUsage, HelpPrintsTheUsageOnStandardOutputAndExitsZero) {
  // 14 tools with two flags each make 28 cases, and RunApart starts each of them twice. The
  // expectations don't stop the loop, so one run reports every tool that fails.
  for (const Tool& tool : Tools()) {
    for (const char* flag : {"--help", "-h"}) {
      const Streams run = RunApart(tool.command + " " + flag);
      EXPECT_EQ(run.status, 0) << tool.command << " " << flag << "\n" << run.out << run.err;
      EXPECT_NE(run.out.find(tool.usage), std::string::npos) << tool.command << " " << flag << "\n" << run.out;
      EXPECT_EQ(run.err, "") << tool.command << " " << flag;
    }
  }
}

// Each case names a clip that is not there: had the arguments been taken,
// the tool would have failed on the clip (exit status 1) or written into
// the folder.
TEST(ToolUsage, ArgumentsThatAreNotNumbersOrNotTakenAreRefusedWithTheUsage) {
  TempFolder folder;
  const std::string clip = Quoted(folder.File("missing.ktrx"));
  // Nothing creates `out`. It appears in the folder only if a tool accepts its arguments and
  // writes there.
  const std::string out = Quoted(folder.File("out"));
  struct Case {
    std::string command;
    const char* usage;
  };
  const std::string bench = Quoted(KX_HOST_BENCH), host = Quoted(KX_HOST_PROGRAM);
  const std::string picture = Quoted(KX_PICTURE_PROGRAM), pictureBench = Quoted(KX_PICTURE_BENCH);
  // The numbers fail in different ways: "2x" has a tail after its digits, ' 2' is quoted so that
  // the leading space reaches the tool, and 99999999999999999999 is above 18446744073709551615,
  // the largest 64-bit value. Some cases have too few arguments instead, such as the bench alone
  // or check-build-order.py, which refuses to run without any.
  const Case cases[] = {
      {bench + " " + clip + " 2x abc zz", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2x 1", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2 abc", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2 1 zz", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2 1 -1", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2 0", "usage: kestrix-host-bench "},
      {bench + " " + clip + " ' 2' 1", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2 1 0 all 2x", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 2 1 0 rgbau8_tenth", "usage: kestrix-host-bench "},
      {bench + " " + clip + " 99999999999999999999 1", "usage: kestrix-host-bench "},
      {bench, "usage: kestrix-host-bench "},
      {host + " inspect " + clip + " many", "usage: kestrix-host "},
      {host + " stare " + clip, "usage: kestrix-host "},
      {picture + " show " + clip + " 1x", "usage: kestrix-picture "},
      {picture + " show " + clip + " -1", "usage: kestrix-picture "},
      {picture + " draw " + out, "usage: kestrix-picture "},
      {pictureBench + " clip 64x 32 0 0 " + out, "usage: kestrix-picture-bench "},
      {pictureBench + " clip 64 32 0 lots " + out, "usage: kestrix-picture-bench "},
      {pictureBench + " source 64 32 2 " + out, "usage: kestrix-picture-bench "},
      {Quoted(KX_DEMO_PROGRAM) + " write", "usage: kestrix-demo "},
      {Quoted(KX_IDL_PROGRAM) + " " + out, "usage: kestrix-idl "},
      {Script("tools/run-demo.sh") + " --folder", "usage: tools/run-demo.sh"},
      {Script("tools/run-demo.sh") + " " + out + " " + out, "usage: tools/run-demo.sh"},
      {Script("tools/test-all.sh") + " default", "usage: tools/test-all.sh"},
      {Script("tools/install-deps.sh") + " ffmpeg", "usage: tools/install-deps.sh"},
      {Script("tools/fuzz-smoke.sh") + " 5", "usage: tools/fuzz-smoke.sh"},
      {Script("tools/fuzz-regressions.sh") + " --build", "usage: tools/fuzz-regressions.sh"},
      {Script("tools/check-build-order.py"), "usage: check-build-order.py"},
      {Script("tools/check-readme-commands.py") + " a b", "usage: tools/check-readme-commands.py"},
      {Script("bench/compare-intra-codec.sh") + " 2x", "usage: bench/compare-intra-codec.sh"},
      {Script("bench/compare-intra-codec.sh") + " 2 0", "usage: bench/compare-intra-codec.sh"},
  };
  for (const Case& c : cases) {
    const Streams run = RunApart(c.command);
    EXPECT_EQ(run.status, 2) << c.command << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.usage), std::string::npos) << c.command << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.command;
  }
  // Looked at once after all the cases, so a failure here says that some command wrote into the
  // folder, but not which one.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// The usage's names for show's pictures, filled in for a clip and a frame,
// are the files show writes.
TEST(ToolUsage, PictureShowWritesTheFilesItsUsageNames) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  // An ASSERT, because everything below needs the clip.
  ASSERT_TRUE(WriteClip("scene", clip));
  const Streams usage = RunApart(Quoted(KX_PICTURE_PROGRAM) + " --help");
  const std::string::size_type start = usage.out.find("-frame<N>-show-*.png");
  ASSERT_NE(start, std::string::npos) << usage.out;
  // Steps back from the match to the start of the word that holds it. If neither a space nor a
  // newline comes before it, find_last_of gives npos, and adding 1 wraps that to 0, the start of
  // the text.
  const std::string::size_type begin = usage.out.find_last_of(" \n", start) + 1;
  std::string pattern = usage.out.substr(begin, start - begin) + "-frame1-show-";
  for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"<clip>", "scene.ktrx"},
                                           std::pair<std::string, std::string>{"<name>", "scene"}}) {
    // Replaces a placeholder only at the start of the pattern, so at most one of the two applies:
    // "<clip>-frame1-show-" becomes "scene.ktrx-frame1-show-", and "<name>-frame1-show-" becomes
    // "scene-frame1-show-".
    if (pattern.rfind(placeholder, 0) == 0) pattern = value + pattern.substr(placeholder.size());
  }
  const CommandRun show = RunCommand(Quoted(KX_PICTURE_PROGRAM) + " show " + Quoted(clip) + " 1");
  ASSERT_EQ(show.status, 0) << show.output;
  int named = 0, written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    // The clip lies in the same folder and must not be counted as a picture.
    if (entry.path().extension() != ".png") continue;
    ++written;
    // rfind from position 0 can match only at the start, which makes it a prefix test; its result
    // adds 0 or 1.
    named += entry.path().filename().string().rfind(pattern, 0) == 0;
  }
  EXPECT_EQ(written, 4) << show.output;
  // With four pictures written, a single one under another name gives 3 against 4 and fails.
  EXPECT_EQ(named, written) << "the usage names " << pattern << "*.png\n" << show.output;
}

}  // namespace
}  // namespace kestrix::host::test
