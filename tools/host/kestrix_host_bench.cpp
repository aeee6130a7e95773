// kestrix-host-bench: times decode-and-process jobs as a host sees them,
// through libkestrix.so and its public header only, for the comparison
// script in bench/.
//
//   kestrix-host-bench <clip> <threads> <repeats> [frame [output [in_flight]]]
//
// Reads the frame with read jobs, once per job kept in flight, then for each
// output (RGBAU8 at the four scales, RGBF32 at full resolution) runs one
// round of jobs to warm up and `repeats` more jobs, keeping `in_flight` of
// them submitted (1, the default: one at a time, each waited for; 2 or 3 as
// a playback host queues frames; at most 8). Prints "key value" lines: the
// instruction set, the processors used, the jobs in flight, and per output
// the wall and CPU milliseconds per frame (from the first Submit to the last
// ProcessComplete over the number of jobs; CPU time of the whole process,
// worker threads included) and the bytes of the processed picture. The
// codec's worker pool has one worker per processor the process may run on,
// so the process first limits itself to <threads> processors. Given an
// output name (e.g. rgbau8_eighth; "all" for every one), only that output is
// timed, for profiling one scale. An argument that is not a number in its
// range, or an output name it does not know, is refused with the usage
// (exit status 2); --help prints the usage.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "host_session.h"

namespace {

using namespace kestrix::host;

// Each job in flight holds its own decoded and processed buffers (about
// 60 MB for a 4096x2160 frame).
constexpr int kMaxInFlight = 8;

struct Output {
  const char* name;
  KestrixResolutionScale scale;
  KestrixResourceFormat format;
};
constexpr Output kOutputs[] = {{"rgbau8_full", kestrixResolutionScaleFull, kestrixResourceFormatRGBAU8},
                               {"rgbau8_half", kestrixResolutionScaleHalf, kestrixResourceFormatRGBAU8},
                               {"rgbau8_quarter", kestrixResolutionScaleQuarter, kestrixResourceFormatRGBAU8},
                               {"rgbau8_eighth", kestrixResolutionScaleEighth, kestrixResourceFormatRGBAU8},
                               {"rgbf32_full", kestrixResolutionScaleFull, kestrixResourceFormatRGBF32}};
constexpr const char* kAllOutputs = "all";

bool IsOutputName(const std::string& name) {
  if (name == kAllOutputs) return true;
  for (const Output& output : kOutputs)
    if (name == output.name) return true;
  return false;
}

std::string OutputNames() {
  std::string names;
  for (const Output& output : kOutputs) names += std::string(output.name) + ", ";
  return names + kAllOutputs;
}

double ProcessCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Timing {
  double wallMs = 0, cpuMs = 0;
  std::uint64_t outputBytes = 0;
};

// Keeps the first `threads` processors of the process's affinity mask and
// answers how many it kept.
int LimitProcessors(std::uint32_t threads) {
  cpu_set_t current, kept;
  CPU_ZERO(&kept);
  if (sched_getaffinity(0, sizeof(current), &current) != 0) throw HostError(E_FAIL, "the affinity mask is unreadable");
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(threads); ++cpu) {
    if (!CPU_ISSET(cpu, &current)) continue;
    CPU_SET(cpu, &kept);
    ++taken;
  }
  if (sched_setaffinity(0, sizeof(kept), &kept) != 0) throw HostError(E_FAIL, "the affinity mask is not settable");
  return CPU_COUNT(&kept);
}

// `repeats` jobs over the frames in turn, `inFlight` of them submitted at a
// time, each waited for in the order of submission.
Timing TimeJobs(const HostSession& session, const std::vector<Ref<IKestrixFrame>>& frames, int repeats,
                int inFlight) {
  std::deque<Ref<IKestrixJob>> queue;
  int submitted = 0;
  Timing timing;
  const double cpuStart = ProcessCpuMilliseconds();
  const auto wallStart = std::chrono::steady_clock::now();
  const auto submit = [&] {
    Ref<IKestrixJob> job;
    Check(frames[submitted % frames.size()]->CreateJobDecodeAndProcessFrame(nullptr, nullptr, job.Out()),
          "decode-and-process job not created");
    session.Submit(job.Get(), "decode-and-process job");
    queue.push_back(std::move(job));
    ++submitted;
  };
  while (submitted < std::min(inFlight, repeats)) submit();
  while (!queue.empty()) {
    const JobOutcome outcome = session.Wait(queue.front().Get(), "decode-and-process job");
    queue.pop_front();
    Check(outcome.result, "the decode-and-process job");
    if (!outcome.image) throw HostError(E_FAIL, "the decode-and-process job gave no picture");
    Check(outcome.image->GetResourceSizeBytes(&timing.outputBytes), "processed image size");
    if (submitted < repeats) submit();
  }
  timing.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count() /
                  repeats;
  timing.cpuMs = (ProcessCpuMilliseconds() - cpuStart) / repeats;
  return timing;
}

int Run(const std::string& path, std::uint32_t threads, int repeats, std::uint64_t frameIndex,
        const std::string& only, int inFlight) {
  const int processors = LimitProcessors(threads);
  HostSession session;
  // The configuration is read when the first clip opens.
  Ref<IKestrixConfiguration> configuration = Query<IKestrixConfiguration>(session.Codec(), IID_IKestrixConfiguration);
  if (!configuration) throw HostError(E_NOINTERFACE, "the codec has no configuration");
  Check(configuration->SetCPUThreads(threads), "the codec refuses the thread count");
  Ref<IKestrixClip> clip = session.OpenClip(path);
  // A frame object of its own, with its own bitstream, for each job in flight.
  std::vector<Ref<IKestrixFrame>> frames;
  for (int i = 0; i < inFlight; ++i) frames.push_back(session.ReadFrame(clip.Get(), frameIndex));
  std::printf("instruction_set %s\nprocessors %d\nin_flight %d\n", InstructionSetName(session.InstructionSet()).c_str(),
              processors, inFlight);

  for (const Output& c : kOutputs) {
    if (only != kAllOutputs && only != c.name) continue;
    for (const Ref<IKestrixFrame>& frame : frames) {
      Check(frame->SetResolutionScale(c.scale), "the frame refuses the resolution scale");
      Check(frame->SetResourceFormat(c.format), "the frame refuses the resource format");
    }
    TimeJobs(session, frames, inFlight, inFlight);  // buffers, parameter pool, colour set-up
    const Timing t = TimeJobs(session, frames, repeats, inFlight);
    std::printf("%s_wall_ms %.3f\n%s_cpu_ms %.3f\n%s_output_bytes %llu\n", c.name, t.wallMs, c.name, t.cpuMs, c.name,
                static_cast<unsigned long long>(t.outputBytes));
  }
  return 0;
}

// Usage names the outputs from the table it times.
std::string Usage() {
  return "usage: kestrix-host-bench <clip> <threads> <repeats> [frame [output [in_flight]]]\n"
         "  times decode-and-process jobs of the frame (0 unless given) on <threads> processors (1 to 1024),\n"
         "  <repeats> jobs (at least 1) per output after one round to warm up, with in_flight jobs in\n"
         "  flight (1 to " + std::to_string(kMaxInFlight) + ", 1 unless given); output is one of " + OutputNames() +
         "\n  (all unless given); prints \"key value\" lines: instruction_set, processors, in_flight, and per\n"
         "  output <output>_wall_ms, <output>_cpu_ms, <output>_output_bytes\n";
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "kestrix-host-bench: %s\n%s", why.c_str(), Usage().c_str());
  return 2;
}

// A whole decimal number from min to max.
bool ParseNumber(const char* text, unsigned long long min, unsigned long long max, unsigned long long& value) {
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return *end == '\0' && errno == 0 && value >= min && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (argc < 4 || argc > 7) return Refuse("a clip, a thread count and a repeat count are needed");
  unsigned long long threads = 0, repeats = 0, frame = 0, inFlight = 1;
  if (!ParseNumber(argv[2], 1, 1024, threads)) return Refuse(std::string("the thread count \"") + argv[2] +
                                                             "\" is not a number from 1 to 1024");
  if (!ParseNumber(argv[3], 1, std::numeric_limits<int>::max(), repeats)) {
    return Refuse(std::string("the repeat count \"") + argv[3] + "\" is not a number from 1");
  }
  if (argc >= 5 && !ParseNumber(argv[4], 0, std::numeric_limits<std::uint64_t>::max(), frame)) {
    return Refuse(std::string("the frame \"") + argv[4] + "\" is not a number");
  }
  if (argc == 7 && !ParseNumber(argv[6], 1, kMaxInFlight, inFlight)) {
    return Refuse(std::string("the jobs in flight \"") + argv[6] + "\" are not a number from 1 to " +
                  std::to_string(kMaxInFlight));
  }
  const std::string output = argc >= 6 ? argv[5] : kAllOutputs;
  if (!IsOutputName(output)) return Refuse("no output \"" + output + "\"");
  try {
    return Run(argv[1], static_cast<std::uint32_t>(threads), static_cast<int>(repeats), frame, output,
               static_cast<int>(inFlight));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-host-bench: %s\n", e.what());
    return 1;
  }
}
