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
// hands out, and every call a host can be inside with nothing else counted,
// the exports' included. Each row keeps its object (or its thread inside the
// call) and lets go of the factory, the codec and the clip; DllCanUnloadNow
// must answer S_FALSE until the host lets go of that too, then S_OK, and the
// library must then unload without the process coming to harm. The table
// says how each row proves the answer: a row that keeps its object, or its
// thread inside the whole call, runs with close-on-ok (an S_OK is followed
// by dlclose, as a misled host would); a row whose call runs over and over
// is only sampled.
TEST(HostLifetime, DllCanUnloadNowAnswersSOkOnlyOnceNothingAHostKeepsOrIsInsideIsLeft) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  const test::CommandRun list = RunCommand(Quoted(KX_HOST_UNLOAD) + " list");
  ASSERT_EQ(list.status, 0) << list.output;
  struct Row {
    std::string name, proof;
  };
  std::vector<Row> rows;
  std::istringstream lines(list.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  ASSERT_GT(rows.size(), 50u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " (" + row.proof + ")");
    ASSERT_TRUE(row.proof == "close-on-ok" || row.proof == "sampled");
    // The shell reports a death by signal as 128 + the signal.
    const test::CommandRun run = RunCommand(
        Quoted(KX_HOST_UNLOAD) + " " + Quoted(row.name) + " " + Quoted(KX_LIBRARY) + " " + Quoted(clip) + " " +
        Quoted(KX_STAND_IN_OPENGL) + " " + Quoted(folder.path()) + (row.proof == "close-on-ok" ? " close-on-ok" : "") +
        "; s=$?; [ $s -eq 0 ] || echo \"status $s\"");
    EXPECT_EQ(run.output.find("status "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(row.name + ": S_"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace kestrix::host
