#pragma once
// What the checks of concurrent sidecar saves share: sidecars that hold one
// reel name, a tally of what reads of the sidecar's name see while others
// save, a loop of saves through a holder of its own, and this test binary run
// again as a second saving process.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace kestrix {
class KtrxSidecar;
}

namespace kestrix::test {

// "<saver>-<index, 6 digits>": the reel name a saver's save number `index` writes.
std::string ReelLabel(char saver, std::uint32_t index);
// Gives `holder` the edits every saver of these tests holds besides its reel
// name: a few clip texts and a 17-point sidecar LUT, so that a save takes a
// number of writes. False when one is refused.
bool GiveSaverEdits(KtrxSidecar& holder);
// The whole sidecar a saver writes: reel_name = `reel` and the saver edits.
std::string SaverSidecar(const std::string& reel);

// What was at a name when it was read once: nothing, or its bytes.
std::optional<std::string> ReadIfThere(const std::string& path);

struct SidecarReadTally {
  std::uint64_t reads = 0;
  std::uint64_t whole = 0;        // the SaverSidecar of a ReelLabel
  std::uint64_t empty = 0;        // a file of 0 bytes
  std::uint64_t halfWritten = 0;  // anything else
  std::uint64_t missing = 0;      // nothing at the name
  void Count(const std::optional<std::string>& content);
  bool AllWhole() const { return reads == whole; }
};
// Whether `content` is the SaverSidecar of a ReelLabel.
bool IsWholeReelSidecar(const std::string& content);
// The reel name of a SaverSidecar, or "<not a whole saver sidecar>" (short
// enough for a test to print).
std::string SaverReelOf(const std::optional<std::string>& content);
// Reads `path` over and over until `stop` is set (at least once).
SidecarReadTally ReadUntil(const std::string& path, const std::atomic<bool>& stop);

// Through one holder of the sidecar of the clip stem `stem`, loaded first as
// a clip's is and given the saver edits: `count` saves of reel names
// ReelLabel(saver, 0), (saver, 1), ..., or saves without end when `count` is
// 0. Returns how many saves failed; `saveMillis`, when given, gets how long
// each save took.
std::uint32_t SaveReelsInALoop(const std::string& stem, char saver, std::uint32_t count,
                               std::vector<double>* saveMillis = nullptr);

class SharedTurnTally;

// While it lives, every flush of the seam's file operations (a file's or a
// folder's) takes `delay` longer, as on a slow card or share. With a
// `tally`, each such delay while `turnFile` (a save's ".new") is there, as it
// is while that save has its turn, is counted in it.
class SlowFlushes {
 public:
  explicit SlowFlushes(std::chrono::milliseconds delay, SharedTurnTally* tally = nullptr, std::string turnFile = {});
  ~SlowFlushes();
  SlowFlushes(const SlowFlushes&) = delete;
  SlowFlushes& operator=(const SlowFlushes&) = delete;

 private:
  void Arm();
  std::chrono::milliseconds delay_;
  SharedTurnTally* tally_;
  std::string turnFile_;
};

// This test binary again, running only the test `test` ("Suite.Name", which
// may be a disabled one) with `environment` ("NAME=value") added to its own;
// its standard output is dropped.
class TestProcess {
 public:
  TestProcess(const std::string& test, const std::vector<std::string>& environment);
  ~TestProcess();  // kills and reaps a process still running
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  void Kill();
  // Waits for the end, killing the process once `limit` has passed (by
  // default a bound for a machine many times slower than a quiet one): its
  // exit status, or 128 + the signal that ended it.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
};

}  // namespace kestrix::test
