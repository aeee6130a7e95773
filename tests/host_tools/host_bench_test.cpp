// kestrix-host-bench as the comparison script runs it.
#include <string>

#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

// The codec's pool is sized by the processors the process may run on, so a
// one-thread figure is only one thread when the bench limits itself.
TEST(HostBench, OneThreadRunsOnOneProcessorAndTimesTheOutputAsked) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  ASSERT_TRUE(WriteClip("scene", clip));
  const CommandRun run = RunCommand(Quoted(KX_HOST_BENCH) + " " + Quoted(clip) + " 1 2 0 rgbau8_half");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("processors 1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("rgbau8_half_cpu_ms "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("rgbau8_half_output_bytes "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("rgbau8_full"), std::string::npos) << run.output;

  const CommandRun all = RunCommand(Quoted(KX_HOST_BENCH) + " " + Quoted(clip) + " 2 1");
  ASSERT_EQ(all.status, 0) << all.output;
  for (const char* name : {"rgbau8_full_cpu_ms", "rgbau8_eighth_cpu_ms", "rgbf32_full_cpu_ms"})
    EXPECT_NE(all.output.find(name), std::string::npos) << name << "\n" << all.output;
}

// Jobs kept in flight run on frames of their own; every output is timed.
// A count outside 1 to 8 is refused before the clip is opened.
TEST(HostBench, KeepsJobsInFlightAndRefusesCountsOutOfRange) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  ASSERT_TRUE(WriteClip("scene", clip));
  const CommandRun run = RunCommand(Quoted(KX_HOST_BENCH) + " " + Quoted(clip) + " 2 5 0 all 3");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("in_flight 3\n"), std::string::npos) << run.output;
  for (const char* name : {"rgbau8_full_cpu_ms", "rgbau8_quarter_wall_ms", "rgbf32_full_output_bytes"})
    EXPECT_NE(run.output.find(name), std::string::npos) << name << "\n" << run.output;
  for (const char* count : {"0", "9", "x"}) {
    const CommandRun refused =
        RunCommand(Quoted(KX_HOST_BENCH) + " " + Quoted(folder.File("missing.ktrx")) + " 1 1 0 all " + count);
    EXPECT_EQ(refused.status, 2) << count << "\n" << refused.output;
    EXPECT_NE(refused.output.find("in flight"), std::string::npos) << refused.output;
  }
}

// An output name it does not know measures nothing: the bench says so, with
// the names it knows, and fails before it opens the clip.
TEST(HostBench, RefusesAnOutputItDoesNotKnowNamingTheOutputsItKnows) {
  TempFolder folder;
  const std::string clip = folder.File("scene.ktrx");
  ASSERT_TRUE(WriteClip("scene", clip));
  for (const char* output : {"rgbau8_tenth", "RGBAU8_FULL", ""}) {
    const CommandRun run = RunCommand(Quoted(KX_HOST_BENCH) + " " + Quoted(clip) + " 1 1 0 " + Quoted(output));
    EXPECT_EQ(run.status, 2) << output << "\n" << run.output;
    for (const char* name : {"rgbau8_full", "rgbau8_half", "rgbau8_quarter", "rgbau8_eighth", "rgbf32_full", "all"})
      EXPECT_NE(run.output.find(name), std::string::npos) << output << ": " << name << "\n" << run.output;
    EXPECT_EQ(run.output.find("_ms "), std::string::npos) << output << "\n" << run.output;
  }
}

}  // namespace
}  // namespace kestrix::host::test
