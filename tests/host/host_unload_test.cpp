// Hosts that keep one thing of the library and ask whether it may be
// unloaded: whatever a host keeps, or is inside, keeps the library loaded.
#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "tests/host_tools/host_tools_test_support.h"

namespace kestrix::host {
namespace {

using test::Quoted;
using test::RunCommand;

// The rows are the host program's table: every kind of object the library
// hands out, and every call a host can be inside with nothing else counted.
// Each row keeps its object (or its thread inside the call) and lets go of
// the factory, the codec and the clip; DllCanUnloadNow must answer S_FALSE
// until the host lets go of that too, then S_OK, and the library must then
// unload without the process coming to harm.
TEST(HostLifetime, DllCanUnloadNowAnswersSOkOnlyOnceNothingAHostKeepsOrIsInsideIsLeft) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  const test::CommandRun list = RunCommand(Quoted(KX_HOST_UNLOAD) + " list");
  ASSERT_EQ(list.status, 0) << list.output;
  std::vector<std::string> rows;
  std::istringstream names(list.output);
  for (std::string name; std::getline(names, name);) rows.push_back(name);
  ASSERT_GT(rows.size(), 50u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    // The shell reports a death by signal as 128 + the signal.
    const test::CommandRun run =
        RunCommand(Quoted(KX_HOST_UNLOAD) + " " + Quoted(row) + " " + Quoted(KX_LIBRARY) + " " + Quoted(clip) + " " +
                   Quoted(KX_STAND_IN_OPENGL) + " " + Quoted(folder.path()) + "; s=$?; [ $s -eq 0 ] || echo \"status $s\"");
    EXPECT_EQ(run.output.find("status "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(row + ": S_"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace kestrix::host
