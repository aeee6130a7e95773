/*
 * Produces saves whose bytes are known except for an 8-character reel name, so a reader can tell a
 * whole sidecar from a torn one. SaverSidecar makes the expected text once, Form cuts it around
 * the reel name, and the tally compares what it reads with the two halves. SaveReelsInALoop makes
 * the same edits through its own holder, so its files match that form. SlowFlushes stretches the
 * time a save takes, and TestProcess runs a saver in a second process.
 */
#include "support/sidecar_save_race.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/failure_injection.h"
#include "sidecar/lut3d_data.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_holder.h"
#include "support/save_turns.h"
#include "support/sidecar_cache_builder.h"
#include "support/sidecar_test_support.h"
#include "support/temp_directory.h"

extern char** environ;

namespace kestrix::test {
namespace {

// Has the shape ReelLabel gives, 8 characters, so any label can stand in its place without moving
// the rest of the text.
constexpr char kLabelPattern[] = "X-000000";

struct ReelSidecarForm {
  std::string before;
  std::string after;
};

// Built on first use and then shared; the initialisation of a local static is thread-safe, so
// several readers may call this at once.
const ReelSidecarForm& Form() {
  static const ReelSidecarForm form = [] {
    const std::string text = SaverSidecar(kLabelPattern);
    const std::size_t at = text.find(kLabelPattern);
    if (at == std::string::npos) throw std::logic_error("the reel name is not in its sidecar");
    // sizeof counts the terminating NUL, hence the - 1: the second half starts 8 characters after
    // the first ends.
    return ReelSidecarForm{text.substr(0, at), text.substr(at + sizeof kLabelPattern - 1)};
  }();
  return form;
}

bool IsLabel(const std::string& text, std::size_t at) {
  // The size is tested first, so the indexing below stays inside the text. "A-000042" passes;
  // "a-000042" and "A-42" do not.
  if (text.size() < at + 8 || text[at] < 'A' || text[at] > 'Z' || text[at + 1] != '-') return false;
  for (std::size_t i = at + 2; i < at + 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

struct SaverText {
  KtrxMetadataKey key;
  const char* text;
};
constexpr SaverText kSaverTexts[] = {
    {KtrxMetadataKey::Scene, "42"},
    {KtrxMetadataKey::Take, "7"},
    {KtrxMetadataKey::Environment, "Exterior, a street at night with rain"},
    {KtrxMetadataKey::ProductionName, "The Long Evening"},
    {KtrxMetadataKey::Director, "R. Ashdown"},
    {KtrxMetadataKey::Location, "Second unit, the harbour wall beside the old customs house"},
    {KtrxMetadataKey::Post3DLutSidecarName, "look"},
};
constexpr std::uint16_t kSaverLutSize = 17;

// Eighths, which the LUT's six decimals keep exactly.
const std::vector<float>& SaverLattice() {
  static const std::vector<float> lattice = [] {
    std::vector<float> values(Lut3DEntryCount(kSaverLutSize) * 3);
    // Runs 0, 0.125, ... 1.0 and starts again: value 8 is 1.0, value 9 is 0 and value 10 is 0.125.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 9) / 8.0f;
    return values;
  }();
  return lattice;
}

}  // namespace

std::string ReelLabel(char saver, std::uint32_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "%c-%06u", saver, static_cast<unsigned>(index % 1000000));
  // The modulo keeps the label at 8 characters, which IsLabel and the size check rely on: index
  // 1000007 gives "A-000007", the same as index 7.
  return text;
}

bool GiveSaverEdits(KtrxSidecar& holder) {
  bool taken = true;
  for (const SaverText& edit : kSaverTexts) {
    // The call stands left of && so that one refused edit does not skip the ones after it; `taken`
    // only remembers the refusal.
    taken = holder.SetClipValue(edit.key, MetadataValueType::String, edit.text, std::strlen(edit.text)) && taken;
  }
  const std::vector<float>& lattice = SaverLattice();
  taken = holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarSize, MetadataValueType::U16, &kSaverLutSize,
                              sizeof kSaverLutSize) &&
          taken;
  return holder.SetClipValue(KtrxMetadataKey::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(),
                             lattice.size() * sizeof(float)) &&
         taken;
}

std::string SaverSidecar(const std::string& reel) {
  KtrxSidecar holder("unused", nullptr);  // never reads or saves
  holder.Initialise(kTestTimecodeBase, kTestTimecodeRate, 0, EditableTestCamera(), 1.0f, true);
  if (!holder.SetClipValue(KtrxMetadataKey::ReelName, MetadataValueType::String, reel.data(), reel.size()) ||
      !GiveSaverEdits(holder)) {
    throw std::logic_error("a saver edit was refused");
  }
  TempDirectory scratch;
  // The text is read back into the returned string before `scratch` is destroyed.
  return WriteSidecarText(*holder.Cache(), scratch.path().string());
}

std::optional<std::string> ReadIfThere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a name that is not there counts as nothing; other failures to open throw, so they
    // cannot pass for a missing sidecar. A file of 0 bytes gives an empty string, not nullopt.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot open " + path);
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any byte arrives; that is not the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

bool IsWholeReelSidecar(const std::string& content) {
  const ReelSidecarForm& form = Form();
  // The exact size has to hold too: in a shorter text the two halves could overlap and both still
  // match.
  return content.size() == form.before.size() + 8 + form.after.size() && content.starts_with(form.before) &&
         content.ends_with(form.after) && IsLabel(content, form.before.size());
}

std::string SaverReelOf(const std::optional<std::string>& content) {
  if (!content) return "<nothing>";
  if (!IsWholeReelSidecar(*content)) return "<not a whole saver sidecar>";
  return content->substr(Form().before.size(), 8);
}

// Raises exactly one of the four outcome counters per read, so together they add up to `reads`,
// and AllWhole needs only one comparison.
void SidecarReadTally::Count(const std::optional<std::string>& content) {
  ++reads;
  if (!content) {
    ++missing;
  } else if (content->empty()) {
    ++empty;
  } else if (IsWholeReelSidecar(*content)) {
    ++whole;
  } else {
    ++halfWritten;
  }
}

SidecarReadTally ReadUntil(const std::string& path, const std::atomic<bool>& stop) {
  SidecarReadTally tally;
  do {
    tally.Count(ReadIfThere(path));
  } while (!stop.load());
  return tally;
}

std::uint32_t SaveReelsInALoop(const std::string& stem, char saver, std::uint32_t count,
                               std::vector<double>* saveMillis) {
  SidecarReportLog log;
  KtrxSidecar holder(stem, &log);
  holder.Initialise(kTestTimecodeBase, kTestTimecodeRate, 0, EditableTestCamera(), 1.0f, true);
  holder.Load();
  GiveSaverEdits(holder);
  std::uint32_t failed = 0;
  // With a `count` of 0 this ends only with the process, so such a caller has to be killed, as
  // TestProcess::Kill does.
  for (std::uint32_t index = 0; count == 0 || index < count; ++index) {
    const std::string reel = ReelLabel(saver, index);
    const auto start = std::chrono::steady_clock::now();
    // A refused reel name skips the save and counts as one failure. The time is still recorded, so
    // `saveMillis` gets one entry per round, failed or not.
    if (!holder.SetClipValue(KtrxMetadataKey::ReelName, MetadataValueType::String, reel.data(), reel.size()) ||
        !holder.Save()) {
      ++failed;
    }
    if (saveMillis) {
      saveMillis->push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return failed;
}

SlowFlushes::SlowFlushes(std::chrono::milliseconds delay, SharedTurnTally* tally, std::string turnFile)
    : delay_(delay), tally_(tally), turnFile_(std::move(turnFile)) {
  Arm();
}

// The armed action captures `this`, so it must not stay behind when the object goes.
SlowFlushes::~SlowFlushes() { platform::ClearInjectedFailures(); }

void SlowFlushes::Arm() {
  platform::InjectAction(platform::FileOp::Sync, 1, [this] {
    // Arms the next action before the sleep, so that re-arming does not wait for the delay to
    // pass.
    Arm();
    // Looked up once and kept: the turn file may come or go during the sleep, and Enter and Leave
    // must still pair up.
    const bool inTurn = tally_ != nullptr && ::access(turnFile_.c_str(), F_OK) == 0;
    if (inTurn) tally_->Enter();
    std::this_thread::sleep_for(delay_);
    if (inTurn) tally_->Leave();
  });
}

TestProcess::TestProcess(const std::string& test, const std::vector<std::string>& environment) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw std::runtime_error("cannot find this test binary");
  // readlink does not terminate what it writes; the read above left one byte free for this.
  self[length] = '\0';
  std::vector<std::string> arguments = {self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  // argv and envp point into the strings of `arguments` and `variables`, so neither vector may
  // change between here and the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables(environment);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = ::posix_spawn(&pid_, self, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start a second test process");
}

TestProcess::~TestProcess() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
}

void TestProcess::Kill() {
  // After Wait pid_ is -1, and kill with -1 would signal every process this user may signal.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Polls each millisecond instead of blocking, so the limit can be kept. Past the limit it kills
// and goes on polling until the process is reaped. A second call returns -1 at once.
int TestProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("cannot wait for the test process");
    if (std::chrono::steady_clock::now() >= deadline) Kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Once reaped, the id may be given to another process, so Kill and the destructor must no longer
  // use it.
  pid_ = -1;
  // A process ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace kestrix::test
