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

}  // namespace
}  // namespace kestrix::host::test
